// The records every component shares, built before main.
#include "core/globals.h"

#include "core/live_data.h"

// Built in this order and destroyed in reverse.
DynamicData DD;
StatusData SV;
GlobalFlag gFlags;
GlobalData gData;

GlobalData::GlobalData() {}

// Both change under one hold of the lock, so CopyLastDial cannot pair a new address with an old
// date.
void PublishLastDial(const char* address, const char* date) {
    std::lock_guard<std::mutex> hold(gData.lastDialLock);
    if (address) gData.lastDialupIP = address;
    if (date) gData.lastDialupDate = date;
}

void CopyLastDial(String* address, String* date) {
    std::lock_guard<std::mutex> hold(gData.lastDialLock);
    if (address) *address = gData.lastDialupIP;
    if (date) *date = gData.lastDialupDate;
}
