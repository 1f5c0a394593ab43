// The pieces every applet reply is made of: items appended by format with no
// length limit, time texts, and the fixed status and result text tables
// ("<invalid status>" for an index outside its table).
#pragma once
#include "core/String.h"

// Appends printf-formatted text, however long.
void AppendF(String& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Seconds as "hh:mm:ss" or " d days,hh:mm:ss".
String TimeText(unsigned int seconds);

const char* InputStatusWordText(int word);   // a status word of an input
const char* OutputStatusWordText(int code);  // a relay or 4-20 mA output status
const char* ModemStateText(int word);        // the modem status word

// Result texts of the calibration calls.
enum class CalTable { Ph, Orp, Cond, Temp, In420 };
const char* CalResultText(CalTable table, int result);
