// The event log: a snapshot of every relay and interlock input with the time,
// written whenever a relay switches or an interlock input changes. Started
// afresh when the set of configured interlock sources changes.
#pragma once
#include <cstdint>

#include "core/clog.h"
#include "core/critsec.h"

class CEventLog : public CStampedLog {
public:
    static constexpr uint32_t kSetRecorded = 0x40000000;

    CEventLog();
    ~CEventLog() override;

    void Init();
    int Log();
    int Update() override;
    int ReadACF();
    int Report(char* buffer, int length) override;

    // State word of the record: bit r-1 relay r on, bit 7+d interlock d locking.
    static uint32_t StateWord();
    int32_t SourceSet() const { return sourceSet_; }

private:
    int32_t sourceSet_ = 0;
    // Relays switch on more than one thread; the ring position is not the
    // file's to guard.
    CritSec lock_;
};

extern CEventLog EventLog;
