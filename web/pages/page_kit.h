// What the page plug-ins share: the reply, escaping, and the frame every
// page is drawn in. Header-only, so each plug-in carries its own copy and
// needs nothing from the program but the calls it exports.
#pragma once
#include <cstring>
#include <new>
#include <string>

#include "core/assoc_array.h"
#include "web/http_records.h"

namespace pages {

inline std::string Esc(const char* text) {
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        switch (*p) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += *p;
        }
    }
    return out;
}
inline std::string Esc(const std::string& text) { return Esc(text.c_str()); }

// Letters and digits only: what a session id may be when it goes into a
// link.
inline std::string IdOf(AssocArray& query) {
    std::string id = query.get("SESSION_ID").c_str();
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return "";
    return id;
}

// 1 when the reply holds the page.
inline short Reply(REQ_OUTPUTS& out, const std::string& html) {
    char* body = new (std::nothrow) char[html.size() + 1];
    if (!body) return 0;
    memcpy(body, html.c_str(), html.size() + 1);
    if (!out.bodyIsStatic) delete[] out.body;
    out.bodyIsStatic = false;
    out.body = body;
    out.length = static_cast<int>(html.size());
    return 1;
}

inline const char* Style() {
    return "body{font-family:sans-serif;margin:0;background:#f4f6f8;color:#222}"
           "header{background:#1d4e89;color:#fff;padding:.6em 1em}header a{color:#fff;margin-right:1em}"
           "main{padding:1em;max-width:60em}table{border-collapse:collapse;background:#fff}"
           "td,th{border:1px solid #ccc;padding:.3em .6em;text-align:left}"
           ".big{font-size:2em;font-weight:bold}.alarm{color:#b00020}.ok{color:#216e39}"
           "input[type=text],input[type=password]{width:16em}.note{color:#555}";
}

// A whole page: the title, the links of a logged-in browser when an id is
// given, and the body.
inline std::string Frame(const char* title, const std::string& id, const std::string& body) {
    std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>";
    page += Esc(title);
    page += "</title><style>";
    page += Style();
    page += "</style></head><body><header><b>";
    page += Esc(title);
    page += "</b>";
    if (!id.empty()) {
        std::string q = "?SESSION_ID=" + id;
        page += " &nbsp; <a href=\"htm_home.htm" + q + "\">Home</a><a href=\"htm_settings.htm" + q +
                "\">Settings</a><a href=\"log_access.log" + q + "\">Access log</a><a id=\"logout\" href=\"htm_logout.htm" +
                q + "\">Log out</a>";
    }
    page += "</header><main>";
    page += body;
    page += "</main></body></html>\n";
    return page;
}

}  // namespace pages
