// The country calling codes the communications screen offers with the
// controller's phone number: each row's code and its display name.
#pragma once

struct CountryRow {
    const char* code;  // decimal digits, no plus sign
    const char* name;  // the name followed by the code in parentheses
};

constexpr int kCountryRows = 92;
extern const CountryRow CountryPhoneNumbers[kCountryRows];

// The row a stored code selects: the last row with that code, row 0 for an
// empty code, `current` for a code no row has.
int CountryRowOfCode(const char* code, int current);
// The row `step` rows on, wrapping at both ends.
int CountryStep(int row, int step);
