// The alarm e-mail body of the default installation: the new and the old
// alarms as an HTML page. Names come from the configuration, so every text
// is escaped before it goes into the page.
#include "alarms/alarm_texts.h"
#include "core/String.h"
#include "core/live_data.h"
#include "core/section.h"

namespace {
void Escaped(String& out, const char* text, int n) {
    for (int i = 0; i < n; ++i) {
        switch (text[i]) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += text[i]; break;
        }
    }
}

// One list item per comma-ended entry of the long alarm texts.
void List(IniSection& acf, SystemAlarms* alarms, const char* title, String& out) {
    out += "<h3>";
    out += title;
    out += "</h3><ul>";
    String texts;
    if (alarms) MakeAlarmStrings(acf, *alarms, texts);
    const char* p = texts.c_str();
    int any = 0;
    while (*p) {
        int n = 0;
        while (p[n] && p[n] != ',') ++n;
        out += "<li>";
        Escaped(out, p, n);
        out += "</li>";
        any = 1;
        p += p[n] ? n + 1 : n;
    }
    if (!any) out += "<li>none</li>";
    out += "</ul>";
}
}  // namespace

int getEMailPage(IniSection& acf, String& out, DynamicData&, StatusData&, SystemAlarms* now, SystemAlarms* old) {
    String name = acf.getFieldValue(String("Hardware"), String("ControllerName"));
    out += "<html><body><h2>Alarm summary of ";
    Escaped(out, name.c_str(), name.length);
    out += "</h2>";
    List(acf, now, "New alarms", out);
    List(acf, old, "Alarms already reported", out);
    out += "</body></html>";
    return 1;
}
