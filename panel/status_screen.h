// What the live status screens share besides the refresh timer and the
// panel-refresh byte of the setup screens: the value texts with the
// measurement markers, and the alarm list in a text box.
#pragma once
#include "core/String.h"
#include "panel/kit/peg_controls.h"
#include "panel/setup/setup_frame.h"
// The longest panel alarm text: one 19-character line per alarm byte.
constexpr int kAlarmTextChars = 19 * 284;

// A reading with the given decimals, or "Err" for a marker (at or below
// -1000000) or a value that is not a finite number; huge values print in
// full.
String ValueText(float value, int decimals);
// A reading cut toward zero, "Err" as above.
String WholeText(float value);

// The alarm manager's panel text, or "No Alarms", into box. The box is
// widened over picture's place when the text fits in fit_lines lines;
// otherwise the picture is shown beside the narrow box. The box comes to the
// front and the window is drawn.
void ShowPanelAlarms(PegThing* window, PegTextBox* box, PegThing* picture, const PegRect& narrow, int fit_lines);
