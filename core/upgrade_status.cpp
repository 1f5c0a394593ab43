/*
 * Keeps one status text that writers replace whole and readers copy out under the same lock, cut
 * to the room given; a null text clears it.
 */
#include "core/upgrade_status.h"

#include <cstdio>

#include "core/critsec.h"

namespace {
CritSec csUpgradeStatus;
char gsSofwareUpgradeStatus[kUpgradeStatusRoom];
}  // namespace

void SetSoftwareUpgradeStatus(const char* text) {
    CritLock hold(csUpgradeStatus);
    snprintf(gsSofwareUpgradeStatus, sizeof gsSofwareUpgradeStatus, "%s", text ? text : "");
}

void GetSoftwareUpgradeStatus(char* out, int room) {
    if (!out || room < 1) return;
    CritLock hold(csUpgradeStatus);
    snprintf(out, static_cast<size_t>(room), "%s", gsSofwareUpgradeStatus);
}
