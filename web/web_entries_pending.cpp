// The least forms of the applet commands, the configuration export and the
// upgrade status page until their own code is in.
#include "core/String.h"
#include "web/network_data_manager.h"
#include "web/request_layer.h"
#include "web/upgrade_status.h"
#include "web/web_entries.h"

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
