// What a value entered from outside (the settings form, a UCF upload) must
// be beyond the store's own line rule: a key of a numeric family takes only
// a number, within the range its readers hold.
#pragma once
#include "core/section.h"

// An optional sign, digits and at most one decimal point, nothing else.
bool IsDecimalNumber(const char* text);
// The factory defaults the rule is read from; empty when the file is missing.
void ReadFactoryDefaults(IniSection& defaults);
// Null when the value may go under the key, else the refusal to show. A key
// is numeric when any key of its family (the same name but for its digits,
// as A2SetPoint is of A1SetPoint's) has a number as its factory value; a key
// the factory leaves unset may stay empty.
const char* SettingRefusal(const IniSection& defaults, const char* section, const char* key, const char* value);
// True when SettingRefusal has nothing against the value.
bool NumberWhereDue(const IniSection& defaults, const char* section, const char* key, const char* value);
// The refusals.
constexpr const char* kNotANumberText = "Setting refused: not a number";
constexpr const char* kOutOfRangeText = "Setting refused: out of range";
