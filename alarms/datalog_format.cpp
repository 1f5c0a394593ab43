#include "alarms/datalog_format.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/live_data.h"

const uint32_t DF[kDatalogFormats] = {
    PackFormat(4, 0, 'f'),  PackFormat(8, 2, 'f'), PackFormat(11, 0, 'g'), PackFormat(5, 0, 'f'),
    PackFormat(8, 2, 'f'),  PackFormat(8, 0, 'f'), PackFormat(6, 2, 'f'),  PackFormat(9, 2, 'f'),
    PackFormat(1, 0, 'b'),  PackFormat(1, 0, 'b'), PackFormat(5, 2, 'f'),  PackFormat(5, 2, 'f'),
};

int datalog_offsets[kDatalogColumns];

void ComputeDatalogOffsets() {
    for (int c = 0; c < kDatalogColumns; ++c) datalog_offsets[c] = ColumnComma(c);
}

namespace {

// Powers of ten as the fit test compares them, in single precision.
const float kPow10[12] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f, 99999997952.0f};
float Pow10(int n) { return kPow10[n < 0 ? 0 : n > 11 ? 11 : n]; }

int Word(char* out, int width, const char* word) {
    char field[72];
    snprintf(field, sizeof field, "%*s", width, word);
    memcpy(out, field, static_cast<size_t>(width));
    out[width] = ',';
    out[width + 1] = '\0';
    return width + 1;
}

bool Fits(float v, int w, int p) {
    if (!(v > -Pow10(w - p - 2))) return false;
    return p > 0 ? v < Pow10(w - p - 1) : v < Pow10(w);
}

}  // namespace

int FormatDatalogValue(char* out, uint32_t format, float value) {
    const int w = FormatWidth(format), p = FormatPrecision(format);
    const char c = FormatConversion(format);
    if (value == kValueInvalid) return Word(out, w, "Invalid");
    if (value == kValueNotAvailable) return Word(out, w, w <= 8 ? "N/A" : "Not Available");
    if (value == kValueOverRange) return Word(out, w, w <= 3 ? "OR" : "Over Range");
    // The text is checked, not only the value: rounding can add a digit
    // (9999.7 at no decimals), and a longer field would move every column.
    char text[64];
    if (!std::isfinite(value)) {
        // Neither a number nor a word for it: shown like a value out of range.
    } else if (Fits(value, w, p)) {
        int n = snprintf(text, sizeof text, "%*.*f", w, p, static_cast<double>(value));
        if (n == w) return Word(out, w, text);
    }
    if (c != 'f' && std::isfinite(value)) {
        int n = snprintf(text, sizeof text, "%*.*e", w, w - 7 > 0 ? w - 7 : 0, static_cast<double>(value));
        if (n == w) return Word(out, w, text);
    }
    printf("datalog range: %f [%d.%d]\n", static_cast<double>(value), w, p);
    return Word(out, w, "Range");
}
