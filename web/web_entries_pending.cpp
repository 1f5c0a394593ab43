// The least forms of the applet data, commands, UCF export and upgrade page
// until their own code is in: enough for the pages a browser shows.
#include <cstdio>
#include <cstring>

#include "alarms/alarm_manager.h"
#include "alarms/alarm_texts.h"
#include "control/controls_lock.h"
#include "core/assoc_array.h"
#include "core/globals.h"
#include "core/live_data.h"
#include "core/section.h"
#include "web/network_data_manager.h"
#include "web/request_layer.h"
#include "web/upgrade_status.h"
#include "web/uri.h"
#include "web/web_entries.h"

namespace {

void item(String& out, const char* key, const char* value) {
    out += key;
    out += "=";
    out += value;
    out += ";";
}

void number(String& out, const char* key, double v) {
    char buf[48];
    snprintf(buf, sizeof buf, "%.2f", v);
    item(out, key, buf);
}

// The alarm texts, the sensors and the relays: what the home page shows.
String systemSummary() {
    SystemAlarms alarms{};
    CopyLiveAlarms(alarms);
    float value[4];
    int32_t type[4];
    uint8_t on[8];
    {
        ControlsLock hold;
        for (int i = 0; i < 4; ++i) value[i] = DD.sensor[i].value, type[i] = DD.sensor[i].type;
        for (int i = 0; i < 8; ++i) on[i] = SV.output[i].on;
    }
    String text;
    if (gData.acf) MakeAlarmStrings(*gData.acf, alarms, text);
    String out("Alarms= ");
    out += text;
    out += ";";
    char key[16];
    for (int i = 0; i < 4; ++i) {
        if (type[i] == 0) continue;
        snprintf(key, sizeof key, "s%dcur", i + 1);
        number(out, key, value[i]);
    }
    for (int i = 0; i < 8; ++i) {
        snprintf(key, sizeof key, "r%dst", i + 1);
        item(out, key, on[i] == 1 ? "On" : "Off");
    }
    return out;
}

}  // namespace

short ServeAppletData(REQ_INPUTS&, REQ_OUTPUTS& out, URI& uri, AssocArray&, short kind) {
    String text;
    if (kind == 10) text = uri.file == "SysSum" ? systemSummary() : String("Applet Error.");
    return static_cast<short>(NetworkDataManager::sendURLResponse(out, text));
}

int HandleAppletCommand(REQ_INPUTS&, REQ_OUTPUTS& out, URI&, AssocArray&) {
    return NetworkDataManager::sendURLResponse(out, String(" "));
}

void ExportUcf(REQ_INPUTS*, REQ_OUTPUTS* out, AssocArray&) {
    ErrorHandler::ErrorMessage(1002, String("ucf.ini"), *out);
}

void ServeUpgradeStatusPage(REQ_INPUTS&, REQ_OUTPUTS& out, AssocArray&) {
    char status[kUpgradeStatusRoom];
    GetSoftwareUpgradeStatus(status, sizeof status);
    BuildErrorPage(&out, "Software upgrade status: %s", status[0] ? "see the panel" : "no upgrade has run");
}
