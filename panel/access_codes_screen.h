// The access-code screen: the user name and a new code for each level, each
// change checked against that level's present code.
#pragma once
#include "core/String.h"
#include "panel/access_code_field.h"
#include "panel/kit/peg_window.h"

class P9_AccessCodes : public PegDecoratedWindow {
public:
    P9_AccessCodes(SIGNED x = 0, SIGNED y = 0);
    int Message(const PegMessage& mesg) override;
    void UpdateLiveData() {}
    void PWChange(String present, char* key, PegString* newField, PegString* presentField);
    // Whether a result is held on the display (keys are not taken then).
    bool Holding() const { return holding_; }

private:
    struct Level {
        AccessCodeField* present;
        AccessCodeField* fresh;
        String remembered;
    };
    void Hold(PegString* a, PegString* b);
    void EndHold();
    void StoreUserName();
    void ForgetCodes();

    Level levels_[3];
    AccessCodeField* user_name_;
    PegString* held_fields_[2] = {};
    bool holding_ = false;
};
