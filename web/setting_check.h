// What a value entered from outside (the settings form, a UCF upload) must
// be beyond the store's own line rule: a key whose factory default is a
// number takes only a number.
#pragma once
#include "core/section.h"

// An optional sign, digits and at most one decimal point, nothing else.
bool IsDecimalNumber(const char* text);
// The factory defaults the rule is read from; empty when the file is missing.
void ReadFactoryDefaults(IniSection& defaults);
// True when the value may go under the key: not a numeric key, or a number.
bool NumberWhereDue(const IniSection& defaults, const char* section, const char* key, const char* value);
// The refusal shown for a value that is no number.
constexpr const char* kNotANumberText = "Setting refused: not a number";
