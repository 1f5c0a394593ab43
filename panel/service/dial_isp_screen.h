// Internet Dialup: starts and ends a dial-up connection to the provider by
// hand and shows what the modem thread publishes: the state of the modem
// and link (with the idle count-down), the address and date of the last
// connection.
#pragma once
#include "core/String.h"
#include "panel/kit/peg_controls.h"
#include "panel/kit/peg_live_window.h"
#include "panel/kit/peg_window.h"

// The status line for a modem status word, the idle seconds left and the
// idle period; empty for a word outside the table.
String DialStatusText(int status, int timeLeft, int timeOut);
// The date line: the stored date and time without its seconds, or nothing
// for a text too short to hold them.
String DialDateText(const String& stored);

class P16_Dial_ISP : public PegLiveWindow<PegDecoratedWindow> {
    using Live = PegLiveWindow<PegDecoratedWindow>;

public:
    P16_Dial_ISP(SIGNED x = 0, SIGNED y = 0);
    int Message(const PegMessage& mesg) override;
    void UpdateLiveData() override;
    void InitClient() override;

private:
    PegPrompt* status_;
    PegPrompt* address_;
    PegPrompt* date_;
};
