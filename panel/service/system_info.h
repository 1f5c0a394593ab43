// The hidden system information menu (five '+' presses open it): its
// "I/O Summary" opens the service view of the production test, "Hide
// SysInfo" withdraws the menu again. And the start-up console, a class the
// panel does not build.
#pragma once
#include "panel/kit/peg_controls.h"
#include "panel/kit/peg_window.h"

class P19_SystemInfo : public PegDecoratedWindow {
public:
    P19_SystemInfo(SIGNED x = 0, SIGNED y = 0);
    int Message(const PegMessage& mesg) override;

    static constexpr WORD kHide = 1900, kMemStats = 1901, kShowTrace = 1902, kIoSummary = 1903;
};

class P20_Console : public PegWindow {
public:
    P20_Console(SIGNED x = 0, SIGNED y = 0);
    int Message(const PegMessage& mesg) override;
    void UpdateLiveData();
    void TraceToConsole(const char*) {}

    static constexpr WORD kBox = 2000;
    enum Mode { kIdle = 0, kMemStatsMode = 1, kStartUpConsole = 2 };
    int mode = kIdle;

private:
    PegTextBox* box_;
};
