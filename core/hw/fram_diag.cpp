// The FRAM name table and the diagnostic tools that show and edit the
// stored fields by row.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/clog.h"
#include "core/hw/fram_layout.h"
#include "core/hw/hardware.h"

// These tools turn a row number into a stored FRAM field and show or change it on the interface
// board. The row gives a name, an address and a type code, and the code picks the width and the
// type name that the other steps share. Showing a row reads that many bytes from the board and
// formats them into a buffer of the calling thread, from which the text is copied to the caller.
// Editing takes the same path from row to address and ends in a board write. The listing of the
// table needs no board access.
const FramName FRAM_NameTable[kFramNameRows] = {
    {"DataVersion", 2038, kFramShort},
    {"SerialNumber", 2023, kFramText15},
    {"ModelNumber", 1992, kFramText31},
    {"FileListName", 1980, kFramText12},
    {"LastUpTime", 1532, kFramTime},
    {"RestartCode", 1530, kFramShort},
    {"FM1Total", 1526, kFramFloat},
    {"FM2Total", 1522, kFramFloat},
    {"FM3Total", 1518, kFramFloat},
    {"FM4Total", 1514, kFramFloat},
    {"FM5Total", 1510, kFramFloat},
    {"FM6Total", 1506, kFramFloat},
    {"FM7Total", 1502, kFramFloat},
    {"FM8Total", 1498, kFramFloat},
    {"FM9Total", 1494, kFramFloat},
    {"FM10Total", 1490, kFramFloat},
    {"FM11Total", 1486, kFramFloat},
    {"FM12Total", 1482, kFramFloat},
    {"FM13Total", 1478, kFramFloat},
    {"FM14Total", 1474, kFramFloat},
    {"FM15Total", 1470, kFramFloat},
    {"FM16Total", 1466, kFramFloat},
    {"FM17Total", 1462, kFramFloat},
    {"FM1TtlCopy", 1458, kFramFloat},
    {"FM2TtlCopy", 1454, kFramFloat},
    {"FM3TtlCopy", 1450, kFramFloat},
    {"FM4TtlCopy", 1446, kFramFloat},
    {"FM5TtlCopy", 1442, kFramFloat},
    {"FM6TtlCopy", 1438, kFramFloat},
    {"FM7TtlCopy", 1434, kFramFloat},
    {"FM8TtlCopy", 1430, kFramFloat},
    {"FM9TtlCopy", 1426, kFramFloat},
    {"FM10TtlCopy", 1422, kFramFloat},
    {"FM11TtlCopy", 1418, kFramFloat},
    {"FM12TtlCopy", 1414, kFramFloat},
    {"FM13TtlCopy", 1410, kFramFloat},
    {"FM14TtlCopy", 1406, kFramFloat},
    {"FM15TtlCopy", 1402, kFramFloat},
    {"FM16TtlCopy", 1398, kFramFloat},
    {"FM17TtlCopy", 1394, kFramFloat},
    {"Posi1Total", 1390, kFramFloat},
    {"Posi1Copy", 1386, kFramFloat},
    {"Posi2Total", 1382, kFramFloat},
    {"Posi2Copy", 1378, kFramFloat},
    {"Posi3Total", 1374, kFramFloat},
    {"Posi3Copy", 1370, kFramFloat},
    {"Posi4Total", 1366, kFramFloat},
    {"Posi4Copy", 1362, kFramFloat},
    {"Posi5Total", 1358, kFramFloat},
    {"Posi5Copy", 1354, kFramFloat},
    {"Posi6Total", 1350, kFramFloat},
    {"Posi6Copy", 1346, kFramFloat},
    {"Posi7Total", 1342, kFramFloat},
    {"Posi7Copy", 1338, kFramFloat},
    {"Posi8Total", 1334, kFramFloat},
    {"Posi8Copy", 1330, kFramFloat},
    {"Posi9Total", 1326, kFramFloat},
    {"Posi9Copy", 1322, kFramFloat},
    {"O1Save", 1306, kFramBytes16},
    {"O2Save", 1290, kFramBytes16},
    {"O3Save", 1274, kFramBytes16},
    {"O4Save", 1258, kFramBytes16},
    {"O5Save", 1242, kFramBytes16},
    {"O6Save", 1226, kFramBytes16},
    {"O7Save", 1210, kFramBytes16},
    {"O8Save", 1194, kFramBytes16},
    {"O1Copy", 1178, kFramBytes16},
    {"O2Copy", 1162, kFramBytes16},
    {"O3Copy", 1146, kFramBytes16},
    {"O4Copy", 1130, kFramBytes16},
    {"O5Copy", 1114, kFramBytes16},
    {"O6Copy", 1098, kFramBytes16},
    {"O7Copy", 1082, kFramBytes16},
    {"O8Copy", 1066, kFramBytes16},
    {"AltOutMapSave", 1065, kFramChar},
    {"AltOutMapCopy", 1064, kFramChar},
    {"O11Save", 1048, kFramBytes16},
    {"O12Save", 1032, kFramBytes16},
    {"O13Save", 1016, kFramBytes16},
    {"O14Save", 1000, kFramBytes16},
    {"O15Save", 984, kFramBytes16},
    {"O16Save", 968, kFramBytes16},
    {"O17Save", 952, kFramBytes16},
    {"O18Save", 936, kFramBytes16},
    {"O11Copy", 920, kFramBytes16},
    {"O12Copy", 904, kFramBytes16},
    {"O13Copy", 888, kFramBytes16},
    {"O14Copy", 872, kFramBytes16},
    {"O15Copy", 856, kFramBytes16},
    {"O16Copy", 840, kFramBytes16},
    {"O17Copy", 824, kFramBytes16},
    {"O18Copy", 808, kFramBytes16},
    {"ModemBaudSave", 804, kFramInt},
    {"ModemBaudCopy", 800, kFramInt},
};

namespace {
// The longest texts are 48 characters for sixteen hex bytes and 47 for the largest negative float,
// so nothing is cut.
constexpr int kValueRoom = 128;
// A name line is at most 16 + 10 + 12 = 38 characters with the present rows. A longer name or type
// text must still fit here with its terminator.
constexpr int kNameRoom = 48;

// A width of 0 marks a type that cannot be read.
struct TypeInfo {
    const char* name;
    int width;
};
// The position is the FRAM_Types code, so the order must follow that enum: code 7 gives char[15]
// with 15 bytes. Entry 0 catches codes that are not in the enum.
const TypeInfo kTypes[] = {
    {"<unknown>", 0}, {"int", 4},       {"short", 2},      {"float", 4},     {"char", 1},
    {"time_t", 4},    {"char[12]", 12}, {"char[15]", 15}, {"char[31]", 31}, {"bytes[16]", 16},
};
constexpr int kTypeCount = static_cast<int>(sizeof kTypes / sizeof kTypes[0]);

// Codes outside 1 to 9, such as -1 or 10, fall back to entry 0, so the table is not indexed out of
// range.
const TypeInfo& Type(int code) { return kTypes[code > 0 && code < kTypeCount ? code : 0]; }
}  // namespace

int CHardware::FramContentCount() { return kFramNameRows; }

const char* CHardware::DisplayFRAMType(int code) { return Type(code).name; }

// The result is "?" for an unknown code or a failed read. Other results point into a buffer that
// the next call on the same thread overwrites, so a caller that keeps the text must copy it, as
// GetFramValue does.
const char* CHardware::DisplayFRAMValue(unsigned short address, int code) {
    static thread_local char text[kValueRoom];
    int width = Type(code).width;
    // The widest field has 31 bytes, which leaves one for the terminator. A wider type needs a
    // larger array.
    unsigned char raw[32];
    // Fields shorter than four bytes leave the rest of the word below zero instead of undefined.
    memset(raw, 0, sizeof raw);
    if (width == 0 || FRAM_Read(address, raw, width) != 0) return "?";
    uint32_t word = GetLe32(raw);
    switch (code) {
        case kFramInt:
            snprintf(text, sizeof text, "%d", static_cast<int32_t>(word));
            break;
        case kFramShort:
            // The cast to 16 bits restores the sign: bytes FE FF make 0xFFFE, shown as -2.
            snprintf(text, sizeof text, "%d", static_cast<int16_t>(raw[0] | raw[1] << 8));
            break;
        case kFramFloat: {
            float f;
            // Copying the bits keeps the stored pattern, so 0x3F800000 shows as 1.000000; a cast
            // would convert the integer instead.
            memcpy(&f, &word, sizeof f);
            snprintf(text, sizeof text, "%f", static_cast<double>(f));
            break;
        }
        case kFramChar:
            // Bytes outside printable ASCII appear as a number in braces, for example {200}.
            if (raw[0] >= 32 && raw[0] <= 126)
                snprintf(text, sizeof text, "%c", raw[0]);
            else
                snprintf(text, sizeof text, "{%d}", raw[0]);
            break;
        case kFramTime: {
            // Going through 32 signed bits turns FF FF FF FF into -1 even where time_t is wider,
            // and the test below then shows it as unknown, like zero.
            time_t when = static_cast<time_t>(static_cast<int32_t>(word));
            struct tm tm {};
            if (when < 1 || !localtime_r(&when, &tm) || strftime(text, sizeof text, "%X %x", &tm) == 0)
                snprintf(text, sizeof text, "unknown");
            break;
        }
        case kFramText12:
        case kFramText15:
        case kFramText31:
            // The stored text may fill its field without a terminator, so one is added behind it.
            raw[width] = '\0';
            // A field that starts with four FF bytes is shown as empty text.
            snprintf(text, sizeof text, "%s", word == 0xFFFFFFFFu ? "" : reinterpret_cast<char*>(raw));
            break;
        default:  // bytes[16]
            text[0] = '\0';
            // Each byte takes three characters, so byte i starts at 3 * i and overwrites the
            // terminator of the one before; byte 15 starts at 45.
            for (int i = 0; i < width; ++i) snprintf(text + 3 * i, sizeof text - 3 * i, "%02X ", raw[i]);
            break;
    }
    return text;
}

// A null pointer or a row outside 0 to 93 returns 1 and leaves both buffers alone. A failed board
// read still returns 0, with "?" as the value. Row 0 gives a name line with DataVersion padded to
// 16 characters, then [7F6,2038] and the type padded to 10.
int CHardware::GetFramValue(char* name, char* value, int row) {
    if (!name || !value || row < 0 || row >= kFramNameRows) return 1;
    const FramName& r = FRAM_NameTable[row];
    snprintf(name, kNameRoom, "%16s[%03X,%d](%10s)", r.name, r.address, r.address, DisplayFRAMType(r.type));
    snprintf(value, kValueRoom, "%s", DisplayFRAMValue(r.address, r.type));
    return 0;
}

// The data are raw bytes in stored order, as many as the smaller of four and the field width. Only
// the address of this row is written; a Copy slot is a row of its own. The result is that of
// FRAM_Write, or 1 for a bad argument.
int CHardware::EditFramValue(int row, const void* data) {
    if (!data || row < 0 || row >= kFramNameRows) return 1;
    const FramName& r = FRAM_NameTable[row];
    // Four bytes, but never past a narrower field into its neighbour.
    int width = Type(r.type).width;
    // RestartCode at 1530 gets 2 bytes, since four would run into LastUpTime at 1532. SerialNumber
    // is 15 wide, and only its first four bytes change.
    return FRAM_Write(r.address, data, width < 4 ? width : 4);
}

void CHardware::PrintFRAMTable() {
    printf("FRAM Table:\n{");
    for (const FramName& r : FRAM_NameTable)
        printf("  %4d:%03X:%-15s   (%s)\n", r.address, r.address, r.name, DisplayFRAMType(r.type));
    printf("}");
}
