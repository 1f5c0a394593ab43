// The modem event log "Modem": 16-byte records of time, connection mode,
// event number within the dial server's round and code.
#pragma once
#include <atomic>

#include "core/clog.h"

class CModemLog : public CLog {
public:
    static constexpr uint32_t kRecordLength = 16;
    CModemLog() : CLog("Modem", kRecordLength) {}
    ~CModemLog() override = default;
    int Update() override { return 0; }
    int Report(char*, int) override { return 0; }

    // One record unless the mode is 3 (ready) or the log is off.
    int Log(int event, int code);

    std::atomic<int> mode{3};
    std::atomic<int> events{0};
};

extern CModemLog modem_log;
