#include "web/file_list_name.h"

#include <cstring>

#include "core/hw/fram_layout.h"
#include "core/hw/hardware.h"

namespace {
bool isNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.';
}
}  // namespace

String FramFileListName() {
    // Not necessarily terminated in FRAM: cut at the first byte that cannot
    // be part of a name.
    char name[kFramFileListNameSize + 1];
    memset(name, 0, sizeof name);
    HW.FRAM_Read(kFramFileListName, name, kFramFileListNameSize);
    int n = 0;
    while (n < kFramFileListNameSize && isNameChar(name[n])) ++n;
    name[n] = '\0';
    return String(name);
}

void FramStoreFileListName(const String& name) {
    // FRAM keeps the first 12 characters, the rest of the field zero.
    char field[kFramFileListNameSize];
    memset(field, 0, sizeof field);
    size_t n = name.length > 0 ? static_cast<size_t>(name.length) : 0;
    memcpy(field, name.c_str(), n < sizeof field ? n : sizeof field);
    HW.FRAM_WriteProtected(kFramFileListName, field, kFramFileListNameSize);
}
