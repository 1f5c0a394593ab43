// The web access log: one record per login attempt, from the web and the panel.
#pragma once
#include "core/clog.h"

class CAccessLog : public CLog {
public:
    static constexpr uint32_t kRecordLength = 28;
    CAccessLog() : CLog("Access", kRecordLength) {}
    int Update() override { return 0; }
    int Report(char*, int) override { return 0; }
    // Appends one attempt: connection type (4 the front panel), the user
    // text as given (at most 11 characters), the web level (0 a failure)
    // and the client address in network order. 1 when queued for the
    // log writer.
    int Log(int type, const char* user, int level, unsigned long address);
};

constexpr int kConnectionFrontPanel = 4;

extern CAccessLog access_log;
