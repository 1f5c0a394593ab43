// Pump-stroke verification: a metering pump reports each stroke on a
// digital input; while the relay driving it is on, strokes must keep coming
// or the meter raises its pump-failure alarm. Strokes add to a total kept in
// the live record and in FRAM.
#pragma once
#include <atomic>
#include <cstdint>

#include "control/meter_total.h"

struct PumpStrokeData;

class CZozoDozoMeter {
public:
    static constexpr int kMeters = 9;

    CZozoDozoMeter();
    ~CZozoDozoMeter();
    CZozoDozoMeter(const CZozoDozoMeter&) = delete;
    CZozoDozoMeter& operator=(const CZozoDozoMeter&) = delete;

    void Init(int meter);
    void ReadACF();
    void Update(bool slowTick);
    void UpdateDD(float volume, float rate);
    // Scan thread only; other threads use RequestReset.
    void ResetTotal(int writeInSeconds = 60);
    void RequestReset() { resetRequest.store(1); }

    int meter;
    int relay;
    int input;
    float volumePerStroke;
    int32_t alarmDelay;
    uint32_t deadline;
    uint8_t* relayFlag;
    uint8_t* alarmByte;
    PumpStrokeData* record;
    FramPair fram;
    std::atomic<uint8_t> resetRequest{0};
};

extern CZozoDozoMeter ZozoDozo[CZozoDozoMeter::kMeters];
