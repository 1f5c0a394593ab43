// The login and log-out pages: a form for the user name and access code;
// a good code opens a session and leads to the home page.
#include "core/section.h"
#include "web/pages/page_kit.h"
#include "web/session_requests.h"
#include "web/web_login.h"

namespace {

// An empty message leaves the paragraph out. The empty id given to Frame drops the links that need
// a session.
std::string form(const std::string& message) {
    std::string body;
    if (!message.empty()) body += "<p class=\"alarm\" id=\"message\">" + pages::Esc(message) + "</p>";
    body +=
        "<form method=\"post\" action=\"htm_login.htm\"><input type=\"hidden\" name=\"UPDATE_ACF\" value=\"0\">"
        "<p><label>User <input type=\"text\" name=\"USER\" id=\"user\" maxlength=\"11\"></label></p>"
        "<p><label>Access code <input type=\"password\" name=\"CODE\" id=\"code\" maxlength=\"10\"></label></p>"
        "<p><input type=\"submit\" id=\"login\" value=\"Log in\"></p></form>";
    return pages::Frame("Controller login", "", body);
}

short login(AssocArray& query, REQ_OUTPUTS& out, REQ_INPUTS& in, IniSection& acf) {
    if (query.get("METHOD") != "POST") return pages::Reply(out, form(""));
    // Asked before the code is looked at, so during a hold even a correct code is turned away and
    // no further attempt is counted.
    switch (LoginHeldBack(&in)) {
        case LoginHold::none: break;
        case LoginHold::thisAddress:
            return pages::Reply(out, form("Too many failed logins from this address. Try again later."));
        case LoginHold::manyAddresses:
            return pages::Reply(out, form("Too many failed logins from many addresses. Try again later."));
    }
    String user = query.get("USER");
    String code = query.get("CODE");
    int level = WebLoginLevel(acf, code.c_str());
    // Zeroed so that an empty id can be recognized after CreateSession.
    char id[SessionSlot::kIdLength + 1] = {};
    char reused = 'n';
    // Level 0 means the code opened nothing. The reply is the same form for any such code and
    // carries no session id.
    if (level == 0) {
        TrackLogin(&in, false);
        CreateSession(&in, user.c_str(), kLevelNone, id, &reused);
        return pages::Reply(out, form("Login failed."));
    }
    // Counted before a slot is sought, so a good code is a successful login even when no session
    // is free.
    TrackLogin(&in, true);
    int slot = CreateSession(&in, user.c_str(), static_cast<AccessLevel>(level), id, &reused);
    if (slot < 0 || !id[0]) return pages::Reply(out, form("No session is free: too many users are logged in."));
    std::string home = std::string("htm_home.htm?SESSION_ID=") + id;
    // The refresh after 0 seconds leads on to the home page, and the link serves a browser that
    // does not follow it. The id travels in the address, where the home page reads it as
    // SESSION_ID.
    std::string page = "<!DOCTYPE html>\n<html><head><meta http-equiv=\"refresh\" content=\"0; URL=" + home +
                       "\"></head><body><a href=\"" + home + "\">Continue</a></body></html>\n";
    return pages::Reply(out, page);
}

short logout(AssocArray& query, REQ_OUTPUTS& out, REQ_INPUTS& in) {
    // The result is not used: the page is the same when there was no session to end.
    EndSession(query, &in);
    return pages::Reply(out, pages::Frame("Logged out", "",
                                          "<p id=\"message\">You are logged out.</p><p><a href=\"htm_login.htm\">Log in "
                                          "again</a></p>"));
}

}  // namespace

short getHtmlPage(AssocArray& query, REQ_OUTPUTS& out, REQ_INPUTS& in, IniSection& acf) {
    // The dispatcher puts the requested page into SCRIPT_NAME before the call. Any name other than
    // the log-out page gets the login.
    if (query.get("SCRIPT_NAME") == "htm_logout.htm") return logout(query, out, in);
    return login(query, out, in, acf);
}
