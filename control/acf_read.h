// Reading and writing the live configuration for the measurement objects:
// numbers as the inputs read them (per-channel keys come from AcfKey).
#pragma once
#include "core/String.h"

// A value of the live store; "" when there is no store or no such key.
String AcfText(const String& section, const String& key);
// A missing, empty or non-numeric value reads as 0; so does a value that is
// not a finite number, which no coefficient or limit may become.
float AcfFloat(const String& section, const String& key);
// A whole number never wraps: past the 32-bit range (or lo..hi) it gives the
// nearest end; non-numeric text reads as 0, held within lo..hi.
long AcfLong(const String& section, const String& key);
long AcfLongIn(const String& section, const String& key, long lo, long hi);
// Writes into the live store (no flush request); the store's result.
int AcfWrite(const String& section, const String& key, const String& value);
// A number as the calibrations store it: gcvt with width 5.
String GcvtText(double value);
