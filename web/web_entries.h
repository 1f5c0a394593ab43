// What the dispatch hands on to the applet data, the applet commands, the
// configuration export and the upgrade status page. The request layer has
// checked the session; "ACCESS_LEVEL" of the query is the session's own
// level ("1" highest), never the client's.
#pragma once
#include "web/http_records.h"

class AssocArray;
class URI;
class IniSection;

// Applet data ("app_dd_" kind 10, "app_sv_" kind 11).
short ServeAppletData(REQ_INPUTS& in, REQ_OUTPUTS& out, URI& uri, AssocArray& query, short kind);
// Applet commands ("cmd_").
int HandleAppletCommand(REQ_INPUTS& in, REQ_OUTPUTS& out, URI& uri, AssocArray& query);
// The user-configuration export ("ucf." names); level one only.
void ExportUcf(REQ_INPUTS* in, REQ_OUTPUTS* out, AssocArray& query);
// The software-upgrade status page; showing it never starts an upgrade.
void ServeUpgradeStatusPage(REQ_INPUTS& in, REQ_OUTPUTS& out, AssocArray& query);
