// The software-upgrade status page: shows the running upgrade's status and
// progress and reloads itself; a POST of a level-one session starts the
// upgrade when none runs. Showing the page starts nothing.
#include <cstdio>

#include "core/assoc_array.h"
#include "core/globals.h"
#include "core/section.h"
#include "core/trace.h"
#include "core/upgrade_status.h"
#include "web/network_data_manager.h"
#include "web/upgrade_engine.h"
#include "web/upgrade_start.h"
#include "web/web_entries.h"
#include "web/web_levels.h"

namespace {
// Kept between requests of the page, as the engine reports it.
int gPercentShown = 0;

// The maker's front page: its host is a setting, its path fixed.
String frontPage() {
    String host = gData.acf ? gData.acf->getFieldValue(String("Communications"), String("VarotekWebIP")) : String("");
    String url("http://");
    url += host.length ? host : String("127.0.0.1");
    url += "/varotek/frontdoor.asp";
    return url;
}

// Only letters and digits of the id go back into the page.
String plainId(const String& id) {
    String out;
    for (const char* p = id.c_str(); *p; ++p)
        if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9')) out += *p;
    return out;
}
}  // namespace

void ServeUpgradeStatusPage(REQ_INPUTS& in, REQ_OUTPUTS& out, AssocArray& query) {
    if (query.get("METHOD") == "POST" && WebLevelAllows(query, kWebLevelAdmin)) StartWebUpgrade(in);
    String page("<HTML><HEAD><TITLE>Software Upgrade Status</TITLE>\n");
    if (gFlags.systemState.load() == kStateUpgradeEnded || gFlags.upgradeRebootWarn.load() == 1) {
        page += "<META http-equiv=\"Refresh\" content=\"1; URL=" + frontPage() + "\">\n";
        gFlags.systemState = kStateNormal;
    } else {
        page += "<META http-equiv=\"Refresh\" content=\"5; URL=htm_swupStatus.htm?SESSION_ID=" +
                plainId(query.get("SESSION_ID")) + "\">\n";
    }
    // Showing the page starts nothing: it says so when no upgrade runs.
    if (gFlags.systemState.load() == kStateUpgrading)
        page += "</HEAD><BODY><h3>Software upgrade is in progress ...</h3><p>\n";
    else
        page += "</HEAD><BODY><h3>No software upgrade is running.</h3><p>\n";
    String text;
    int percent = 0;
    if (SoftwareUpgradeStatus(text, percent)) {
        page += text;
        SetSoftwareUpgradeStatus(text.c_str());
        Trace(1, "SWup %s", text.c_str());
        gPercentShown = percent;
        printf("per_done:=%d\n", percent);
    }
    page += "</p>";
    if (gPercentShown > 100) gPercentShown = 0;
    int p = gPercentShown;
    if (p != 0) {
        char bar[600];
        snprintf(bar, sizeof bar,
                 "<table border=\"1\" cellpadding=\"0\" cellspacing=\"0\" width=\"37%%\" bordercolor=\"#C0C0C0\" "
                 "height=\"43\" bgcolor=\"#000000\"><tr><td width=\"%d%%\" bgcolor=\"#0000FF\" height=\"41\" "
                 "align=\"center\"><b><font face=\"Tahoma\" size=\"3\" color=\"#FFFFFF\">%d%%</font></b></td>"
                 "<td width=\"%d%%\" height=\"41\">&nbsp;</td></tr></table>",
                 p, p, 100 - p);
        page += bar;
    }
    page += "</BODY></HTML>\n";
    NetworkDataManager::sendURLResponse(out, page);
}
