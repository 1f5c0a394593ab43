/*
 * Turns a row number into display text by indexing one flat table.
 */
#include "control/sensor_types.h"

namespace {
// The position of a text is its number: general states take rows 0 to 15, and the calibration
// results start at 16 (4-20 mA), 20 (conductivity), 26 (temperature), 31 (pH) and 40 (ORP). A text
// inserted in the middle would shift the meaning of the rows after it.
const char* const kRows[kInputStatusRows] = {
    " ", "Normal", "Off", "On", "OK", "Self Test", "Wait", "Sampling", "Hold", "Sensor Error", "High Alarm",
    "Low Alarm", "Calibration Time", "Board Failure", "Pump Failure", "Total Alarm",
    // 4-20 mA input calibration
    "Calibration Sucess", "Range Error", "Input Error", "Calibration Cancel",
    // conductivity calibration
    "OK", "Conductivity low error", "Conductivity measure error.", "Conductivity out of limits.",
    "Conductivity calibration access denied.", "Conductivity cal. canceled.",
    // temperature calibration
    "OK", "Temperature out of limits.", "Temperature measure error.", "Temperature calibration access denied.",
    "Temperature cal. canceled",
    // pH calibration
    "OK", "Slope or Offset Out of range.", "Value is outside the range(-2,+16).", "Value is outside the range.",
    "Sensor Error(mV out of A/D range).", "Ph Temp Measure Error", "More than 5 minutes passed between 1Pt and 2Pt Cal.",
    "1Pt cal error.", "User Cal. canceled.",
    // ORP calibration
    "OK", "Slope or Offset Out of range.", "Value is outside the range(-1500,+1500).", "Value is outside the range.",
    "Sensor Error(mV out of A/D range).", "ORP Temp Measure Error", "More than 5 minutes passed between 1Pt and 2Pt Cal.",
    "1Pt cal error.", "User Cal. canceled.",
};
}  // namespace

const char* InputStatusText(int row) {
    // Rows below 0 or past the table get a fixed text, so the caller can print the result
    // unchecked.
    if (row < 0 || row >= kInputStatusRows) return "<invalid status>";
    return kRows[row];
}
