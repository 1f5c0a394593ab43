#include "web/web_login.h"

#include <cstring>

#include "core/section.h"

namespace {
const char* const kCodeKeys[3] = {"LevelOneAccessCode", "LevelTwoAccessCode", "LevelThreeAccessCode"};
constexpr size_t kRoom = 80;

bool sameCode(const char* stored, const char* entered) {
    size_t a = strnlen(stored, kRoom), b = strnlen(entered, kRoom);
    unsigned diff = (a == b && a > 0) ? 0u : 1u;
    for (size_t i = 0; i < kRoom; ++i) {
        unsigned char x = i < a ? static_cast<unsigned char>(stored[i]) : 0;
        unsigned char y = i < b ? static_cast<unsigned char>(entered[i]) : 0;
        diff |= x ^ y;
    }
    return diff == 0;
}
}  // namespace

int WebLoginLevel(IniSection& acf, const char* entered) {
    if (!entered) return 0;
    int level = 0;
    for (int i = 0; i < 3; ++i) {
        String stored = acf.getFieldValue(String("Hardware"), String(kCodeKeys[i]));
        if (sameCode(stored.c_str(), entered) && level == 0) level = i + 1;
    }
    return level;
}
