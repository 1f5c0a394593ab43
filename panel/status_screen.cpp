#include "panel/status_screen.h"

#include <cmath>
#include <cstdio>

#include "alarms/alarm_manager.h"
#include "core/live_data.h"
#include "panel/gui_port.h"

namespace {
// Markers, and values no measurement gives (not a number, infinite).
bool IsMarker(float v) { return !std::isfinite(v) || v <= kValueInvalid; }
}  // namespace

String ValueText(float value, int decimals) {
    if (IsMarker(value)) return String(LookupString(29));
    char buf[64];
    snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(value));
    return String(buf);
}

String WholeText(float value) {
    if (IsMarker(value)) return String(LookupString(29));
    // Cut toward zero without an int cast, which large values overflow.
    return ValueText(static_cast<float>(std::trunc(value) + 0.0), 0);  // never "-0"
}

void ShowPanelAlarms(PegThing* window, PegTextBox* box, PegThing* picture, const PegRect& narrow, int fit_lines) {
    String text = AlarmManager.PanelAlarmLines();
    if (text.length <= 0) text = LookupString(33);
    // The same text again keeps the line the user scrolled to.
    const char* shown = box->DataGet();
    if (!shown || text != shown) box->DataSet(text.c_str());
    box->Resize(PegRect(narrow.wLeft, narrow.wTop, narrow.wRight + 10, narrow.wBottom));
    if (box->GetLineCount() > fit_lines) {
        window->Add(picture);
        box->Resize(narrow);
    } else {
        window->Remove(picture);
    }
    window->Add(box);
    window->Draw();
}
