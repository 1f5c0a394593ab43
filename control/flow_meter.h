// Flow meters and totalisers: one slot per 4-20 mA input (0-7) and per
// digital input (8-16), each with the meter its input's use calls for. The
// total lives in the input's live flow record and in FRAM.
#pragma once
#include <atomic>
#include <cstdint>

#include "control/input_assign.h"
#include "control/meter_total.h"
#include "core/String.h"

struct FlowData;

enum FM_e : int { FM_420First = 0, FM_DigFirst = 8, FM_Count = 17 };
// The digital inputs 0-8 as the board's counters are numbered here.
typedef int CIcounter_e;

// The plain meter of an input no meter family names: it does nothing.
class CFlowMeter {
public:
    CFlowMeter(int input, int number);
    virtual ~CFlowMeter();
    virtual void Update() {}
    virtual void ReadACF() {}
    virtual void ResetTotal() {}
    void Init();
    void AutoReset();

    int input;
    int number;
    int32_t rateHigh = 0;
    int32_t rateLow = 0;
    int32_t totalLimit = 0;
    int16_t hour = -1;
    int16_t minute = -1;
    uint32_t lastAutoReset = 0;

protected:
    // Where a family keeps its keys (X replaced by the meter number).
    struct Keys {
        const String* section;
        const String* resetDate;
        const String* autoReset;
        const String* autoResetTime;
    };
    // The family's record, status word, FRAM pair and alarm bytes (-1: none).
    struct Target {
        FlowData* record;
        int32_t* status;
        FramPair fram;
        int signalByte, highByte, lowByte, totalByte;
    };
    void Bind(const Keys& keys, const Target& target);
    // Start: the total from FRAM, or a reset when none is usable there.
    void LoadTotal();
    // The most one update adds to the total.
    virtual float MaxStep() const { return 0.0f; }
    // Reset date, daily reset and total limit of the family (keys named by
    // the caller), read as the configuration gives them.
    void ReadCommon(const String& totalLimitKey);
    String Key(const String& tmpl) const;
    void AddAndStore(float increment);
    // Alarm bytes and status from the record; sensorError only for 4-20 mA.
    void Evaluate(bool sensorError);
    void Reset(int writeInSeconds = 60);
    void ClearAlarmBytes();

    Keys keys_{};
    Target target_{};
};

class CContactFlowMeter : public CFlowMeter {
public:
    CContactFlowMeter(CIcounter_e input, int number);
    ~CContactFlowMeter() override;
    void Update() override;
    void ReadACF() override;
    void ResetTotal() override;
    virtual void Init();

    float MaxStep() const override;
    float volumePerContact = 0.0f;
};

class CPaddleFlowMeter : public CFlowMeter {
public:
    CPaddleFlowMeter(CIcounter_e input, int number);
    ~CPaddleFlowMeter() override;
    void Update() override;
    void ReadACF() override;
    void ResetTotal() override;
    virtual void Init();

    float MaxStep() const override;
    float kFactor = 0.0f;
    int32_t rtime_ = 0;
};

class CGenericCounter : public CFlowMeter {
public:
    CGenericCounter(CIcounter_e input, int number);
    ~CGenericCounter() override;
    void Update() override;
    void ReadACF() override;
    void ResetTotal() override;
    virtual void Init();
    // Seconds of a rate unit; 0 for a unit that has none.
    static long UnitSeconds(char unit);

    float MaxStep() const override;
    float perPulse = 0.0f;
    char rateUnit = 'm';
};

class CFour20mAFlowMeter : public CFlowMeter {
public:
    CFour20mAFlowMeter(int input, int number);
    ~CFour20mAFlowMeter() override;
    void Update() override;
    void ReadACF() override;
    void ResetTotal() override;
    virtual void Init();

    float MaxStep() const override;
    float flowAt4 = 0.0f;
    float span = 0.0f;
    uint16_t stamp = 0;
};

class CFlow {
public:
    CFlow();
    ~CFlow();
    CFlow(const CFlow&) = delete;
    CFlow& operator=(const CFlow&) = delete;

    bool Init(FM_e slot);
    bool CoreInit(FM_e slot);
    void Update();
    // From any thread: the scan resets the total at the slot's next update.
    void RequestReset() { resetRequest.store(1); }

    CFlowMeter* meter = nullptr;
    In420mAType_t analogType = static_cast<In420mAType_t>(0);
    DigInType_t digitalType = static_cast<DigInType_t>(0);
    FM_e slot = FM_420First;
    std::atomic<uint8_t> resetRequest{0};
};

extern CFlow Flow420[8];
extern CFlow FlowDig[9];
