/*
 * Reads the session's entries in the query to decide its rights and derive its calibration owner
 * id.
 */
#include "web/web_levels.h"

#include <cstdint>
#include <cstdlib>

#include "control/sensor.h"
#include "core/assoc_array.h"

bool WebLevelAllows(AssocArray& query, int needed) {
    String text = query.get("ACCESS_LEVEL");
    char* end = nullptr;
    long level = strtol(text.c_str(), &end, 10);
    // Empty text or trailing characters, as in "2x", refuse access.
    if (end == text.c_str() || *end) return false;
    return level >= kWebLevelAdmin && level <= needed;
}

int WebCalibrationOwner(AssocArray& query) {
    // Session ids are 50 random characters: their hash names the session.
    String id = query.get("SESSION_ID");
    uint32_t h = 2166136261u;
    for (const char* p = id.c_str(); *p; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
    const uint32_t firstFree = kCalOwnerWeb + 1;
    // The sum lies between firstFree and 0x7FFFFFFE, so it fits a positive int.
    return static_cast<int>(firstFree + h % (0x7FFFFFFFu - firstFree));
}
