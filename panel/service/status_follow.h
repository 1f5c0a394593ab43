// What the upgrade and USB screens share: a status text published by other
// code, appended to the screen's box whenever it differs from the text the
// screen appended last.
#pragma once
#include <string>

#include "panel/kit/peg_controls.h"

class StatusFollower {
public:
    // Appends now (then suffix) when it differs from the last text appended;
    // true when it did.
    bool Follow(PegTextBox* box, const char* now, const char* suffix = nullptr);

private:
    std::string last_;
};

// The software upgrade status text, read whole under its lock.
std::string UpgradeStatusText();
