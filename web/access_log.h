// The web access log: one record per login attempt, from the web and the panel.
#pragma once
#include "core/clog.h"

class CAccessLog : public CLog {
public:
    static constexpr uint32_t kRecordLength = 28;
    CAccessLog() : CLog("Access", kRecordLength) {}
    int Update() override { return 0; }
    int Report(char*, int) override { return 0; }
};

extern CAccessLog access_log;
