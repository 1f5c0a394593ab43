// The screen the access-code key pair held at power-up opens once: it shows
// the user name and lets the person at the unit set a new level-one code
// (entered twice). Stored codes are never shown.
#pragma once
#include "panel/access_code_field.h"
#include "panel/kit/peg_window.h"

class P15_AccessCodePopUp : public PegWindow {
public:
    P15_AccessCodePopUp(SIGNED x = 0, SIGNED y = 0);
    int Message(const PegMessage& mesg) override;

private:
    void Reset();

    PegPrompt* user_name_;
    AccessCodeField* first_;
    AccessCodeField* second_;
    PegPrompt* status_;
    PegTextButton* continue_;
    char name_[80] = {};
};
