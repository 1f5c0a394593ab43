// The login window: opened by the navigation whenever a window needs a
// higher access level than the panel has.
#pragma once
#include "core/access_code.h"
#include "panel/access_code_field.h"
#include "panel/kit/peg_window.h"

class P17_Authentication : public PegDecoratedWindow {
public:
    P17_Authentication(SIGNED x = 0, SIGNED y = 0);
    ~P17_Authentication() override;
    int Message(const PegMessage& mesg) override;

    // Failed logins in a row, shared by every login of the panel.
    static access_code::FailureDelay& Delay();

private:
    void Login();
    void ShowText(const char* text);

    AccessCodeField* code_;
    PegTextBox* box_;
    PegTextButton* continue_;
};
