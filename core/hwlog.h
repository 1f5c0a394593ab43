// The hardware-change log: the hardware flags word with the time, written at
// start-up whenever it differs from the last one logged.
#pragma once
#include <cstdint>

#include "core/clog.h"

class CHWLog : public CStampedLog {
public:
    static constexpr int kReportRoom = 2304;

    CHWLog();
    ~CHWLog() override;

    // Flags of the last record logged, 0 when there is none.
    uint32_t ReadLKH();
    int Update() override;
    int Report(char* buffer, int length) override;
    // Starts the log and writes a record when the flags changed; 1 when written.
    int LogIfChanged(uint32_t flags);
};
