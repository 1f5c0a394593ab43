#include "web/setting_check.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/globals.h"

namespace {
// The name with every run of digits made one '#': the key's family.
std::string familyOf(const char* key) {
    std::string f;
    for (const char* p = key; *p; ++p) {
        if (isdigit(static_cast<unsigned char>(*p))) {
            if (f.empty() || f.back() != '#') f += '#';
        } else {
            f += *p;
        }
    }
    return f;
}

// Ranges the program itself gives a key; every other number is held to what
// its readers can take (a 32-bit integer, or a float of that size).
struct Range {
    const char* section;
    const char* key;
    double lowest, highest;
};
// Minutes: 0 (or unset) keeps sessions open all day, as the login table's
// fixed slots do; more than a week is no time-out at all.
constexpr Range kRanges[] = {
    {"Hardware", "SessionTimeout", 0, 7 * 24 * 60},
};
constexpr double kLargest = 2147483647.0;
}  // namespace

bool IsDecimalNumber(const char* text) {
    if (!text) return false;
    const char* p = text;
    if (*p == '+' || *p == '-') ++p;
    int digits = 0, points = 0;
    for (; *p; ++p) {
        if (isdigit(static_cast<unsigned char>(*p))) ++digits;
        else if (*p == '.' && ++points == 1) continue;
        else return false;
    }
    return digits > 0;
}

void ReadFactoryDefaults(IniSection& defaults) {
    if (gData.dacfFile.length > 0) defaults.readAllSections(gData.dacfFile);
}

const char* SettingRefusal(const IniSection& defaults, const char* section, const char* key, const char* value) {
    const SectionNode* s = defaults.searchSection(String(section));
    if (!s || !key || !value) return nullptr;
    std::string family = familyOf(key);
    bool numeric = false, own = false, ownSet = false;
    for (const FieldNode* f = s->fields; f; f = f->next) {
        bool self = strcmp(f->key.c_str(), key) == 0;
        if (self) {
            own = true;
            ownSet = f->value.length > 0;
        }
        if (!self && familyOf(f->key.c_str()) != family) continue;
        if (IsDecimalNumber(f->value.c_str())) numeric = true;
    }
    if (!numeric) return nullptr;
    if (!*value && (!own || !ownSet)) return nullptr;
    if (!IsDecimalNumber(value)) return kNotANumberText;
    double v = strtod(value, nullptr);
    if (!std::isfinite(v) || std::fabs(v) > kLargest) return kOutOfRangeText;
    for (const Range& r : kRanges)
        if (strcmp(r.section, section) == 0 && strcmp(r.key, key) == 0 && (v < r.lowest || v > r.highest))
            return kOutOfRangeText;
    return nullptr;
}

bool NumberWhereDue(const IniSection& defaults, const char* section, const char* key, const char* value) {
    return SettingRefusal(defaults, section, key, value) == nullptr;
}
