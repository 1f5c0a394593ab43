/*
 * Compares a polled status with the last one seen, so repeated polls add each text to the box
 * once.
 */
#include "panel/service/status_follow.h"

#include "core/upgrade_status.h"

bool StatusFollower::Follow(PegTextBox* box, const char* now, const char* suffix) {
    // A null status counts as empty text.
    std::string text = now ? now : "";
    bool changed = text != last_;
    if (changed) {
        box->Append(text.c_str());
        if (suffix) box->Append(suffix);
    }
    last_ = text;
    box->Invalidate();
    box->Draw();
    return changed;
}

std::string UpgradeStatusText() {
    char text[kUpgradeStatusRoom];
    GetSoftwareUpgradeStatus(text, sizeof text);
    return text;
}
