/*
 * Resolves a meter code to a pointer straight into the live totals, so callers see later changes.
 * Only the first two characters are examined, and the type check reads the settings on each call.
 */
#include "control/water_meter_code.h"

#include "control/acf_read.h"
#include "core/acf_vocab.h"
#include "core/live_data.h"

namespace {
char TypeLetter(const String& section, const String& tmpl, int pos, int n) {
    String type = AcfText(section, AcfKey(tmpl, pos, n));
    return type.length > 0 ? type[0] : '\0';
}
}  // namespace

float* WaterMeterTotal(const String& code, bool checkType) {
    if (code.length < 2) return nullptr;
    char kind = code[0], c = code[1];
    if (kind == 'A' && c >= '1' && c <= '8') {
        int n = c - '0';
        if (checkType && TypeLetter(a_s420mAinputs, a_f420InputXType, a_fi420InputXType, n) != 'F') return nullptr;
        return &DD.analogFlow[n - 1].total;
    }
    if (kind != 'D') return nullptr;
    // Letters A to C give inputs 1 to 3 and digits 1 to 6 give 4 to 9: "D2" is input 5, at index
    // 4.
    int input = c >= 'A' && c <= 'C' ? c - 'A' + 1 : c >= '1' && c <= '6' ? c - '1' + 4 : 0;
    if (input == 0) return nullptr;
    if (checkType) {
        char t = TypeLetter(a_sDigitalInputs, a_fDigitalINXtype, a_fiDigitalINXtype, input);
        if (t != 'P' && t != 'C') return nullptr;
    }
    return &DD.digitalFlow[input - 1].total;
}
