#include "web/setting_check.h"

#include <cctype>

#include "core/globals.h"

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

bool NumberWhereDue(const IniSection& defaults, const char* section, const char* key, const char* value) {
    if (!defaults.searchSection(String(section))) return true;
    String factory = defaults.getFieldValue(String(section), String(key));
    return !IsDecimalNumber(factory.c_str()) || IsDecimalNumber(value);
}
