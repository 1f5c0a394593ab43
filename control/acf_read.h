// Reading and writing the live configuration for the measurement objects:
// per-channel keys from templates, numbers as the inputs read them.
#pragma once
#include "core/String.h"

// The key of a template whose placeholder is at pos, for member n (1-9).
String MemberKey(const String& tmpl, int pos, int n);

// A value of the live store; "" when there is no store or no such key.
String AcfText(const String& section, const String& key);
// A missing, empty or non-numeric value reads as 0; so does a value that is
// not a finite number, which no coefficient or limit may become.
float AcfFloat(const String& section, const String& key);
long AcfLong(const String& section, const String& key);
// Writes into the live store (no flush request); the store's result.
int AcfWrite(const String& section, const String& key, const String& value);
// A number as the calibrations store it: gcvt with width 5.
String GcvtText(double value);
