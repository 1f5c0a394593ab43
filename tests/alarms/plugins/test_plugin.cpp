// A plug-in whose entry appends a fixed text and gives a fixed result
// (PLUGIN_RESULT); PLUGIN_NONE builds one without an entry. The page kind
// sets its own content type, which the program replaces.
#include "core/String.h"
#include "core/live_data.h"
#include "core/section.h"

#if defined(PLUGIN_EMAIL)
int getEMailPage(IniSection&, String& out, DynamicData&, StatusData&, SystemAlarms* now, SystemAlarms*) {
    out += "test body";
    if (now && now->byte[15]) out += " S1 high";
    return PLUGIN_RESULT;
}
#elif defined(PLUGIN_LIMIT)
int getAlarmLimitString(IniSection&, String& out) {
    out += "limits";
    return PLUGIN_RESULT;
}
#elif defined(PLUGIN_PAGE)
#include <cstring>

#include "core/assoc_array.h"
#include "web/http_records.h"
// Shows the parameters it was given, one "key=value" a line.
short getHtmlPage(AssocArray& query, REQ_OUTPUTS& out, REQ_INPUTS&, IniSection&) {
    String text("test page\n");
    for (PairNode* p = query.first; p; p = p->next) text += p->key + "=" + p->value + "\n";
    out.body = new char[text.length + 1];
    memcpy(out.body, text.c_str(), text.length + 1);
    out.length = text.length;
    strcpy(out.contentType, "text/plain");
    return PLUGIN_RESULT;
}
#else
int somethingElse() { return PLUGIN_RESULT; }
#endif
