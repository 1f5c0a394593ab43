// The panel's texts by id; every language table shows the English ones.
#include <array>

#include "panel/gui_port.h"

namespace {
// One more than the highest id, 512, since ids index the table directly; an entry with a higher id
// needs this raised first.
constexpr int kTextCount = 513;

struct Entry {
    unsigned short id;
    const char* text;
};

// The id is the key, so gaps and order do not matter, but of two entries with one id the later
// would win. The degree texts are split after \xF8 because C and F are hex digits, which the
// escape would otherwise take in; the S after \xE6 is none and needs no split.
const Entry kTexts[] = {
    {1, "ppm"},
    {2, "\xE6S"},
    {4, "MAIN"},
    {5, "Input Summary"},
    {6, "Output Summary"},
    {7, "Alarms"},
    {8, "Calibration"},
    {9, "Relay Control (HOA)"},
    {10, "Communication"},
    {13, "RELAY CONTROL"},
    {17, "ALARMS"},
    {18, "pH"},
    {20, "mV"},
    {26, "28736"},
    {27, "Normal"},
    {30, "\xF8" "C"},
    {31, "\xF8" "F"},
    {33, "No Alarms"},
    {39, "gal"},
    {46, "CustomName_15ch"},
    {55, "Access Codes"},
    {56, "ACCESS CODES"},
    {57, "HELP"},
    {58, "Welcome to the Help Menu. \r[in development]"},
    {82, "units"},
    {86, "OFF"},
    {87, "HAND"},
    {88, "AUTO"},
    {99, "l"},
    {103, "username"},
    {105, "password"},
    {114, "Level 1: Master"},
    {116, "Level 2: Calibration"},
    {117, "Level 3: Read Only"},
    {118, "Login Name"},
    {119, "login"},
    {147, "OFF"},
    {155, "New:"},
    {158, "Continue"},
    {222, "Access Codes:"},
    {223, "User Name:"},
    {237, "Present:"},
    {238, "TOO SHORT"},
    {239, "PRESENT PW"},
    {240, "Success"},
    {241, "WRONG"},
    {242, "Authentication"},
    {243, "Please enter password"},
    {244, "Wrong password! "},
    {248, "Starting up ..."},
    {249, "Master Password Required!"},
    {250, "Master or Cal/HOA password required!"},
    {259, "Startup ..."},
    {281, "Completing"},
    {282, "System Info"},
    {298, "Relay1"},
    {299, "Relay2"},
    {300, "Relay3"},
    {301, "Relay4"},
    {302, "Relay5"},
    {303, "Relay6"},
    {304, "Relay7"},
    {305, "Relay8"},
    {357, "m3"},
    {359, "CstmNameX"},
    {404, "Set Points"},
    {405, "SET POINTS"},
    {406, "(R1) Setpts"},
    {407, "(R2) Setpts"},
    {408, "(R3) Setpts"},
    {409, "(R4) Setpts"},
    {410, "(R5) Setpts"},
    {411, "(R6) Setpts"},
    {412, "(R7) Setpts"},
    {413, "(R8) Setpts"},
    {414, "RX Set"},
    {415, "Set Point"},
    {416, "Dead Band"},
    {417, "Output Time Limit"},
    {418, "minutes"},
    {419, "Hand Time Limit"},
    {435, "min"},
    {436, "sec"},
    {456, "Subnet"},
    {467, "Time Period"},
    {468, "% of Period to Feed"},
    {469, "Output Ontime"},
    {470, "LoALarm"},
    {471, "HiAlarm"},
    {474, "XX"},
    {475, "Data1"},
    {476, "Data2"},
    {478, "XXXXX.XX"},
    {479, "On Delay"},
    {480, "2nd Setpoint"},
    {481, "XXXX"},
    {498, "Indices"},
    {500, "Software Upgrade"},
    {502, "Cancel"},
    {508, "Product Level"},
    {509, "Accumulator Setpoint"},
    {511, "Copy To USB Disk"},
    {512, "cycls"},
};

// Ids no screen uses read as empty texts, never as null.
const std::array<const char*, kTextCount> kEnglish = [] {
    std::array<const char*, kTextCount> t{};
    // The braces above leave null pointers, so the fill has to come before the entries are
    // written.
    t.fill("");
    // The id is not checked here: 512 is the last slot, and 513 would write past the array.
    for (const Entry& e : kTexts) t[e.id] = e.text;
    return t;
}();
}  // namespace

// The five slots share one array, so a changed text shows in each of them. A language of its own
// needs a full table of kTextCount pointers without nulls, because LookupString checks neither its
// length nor its entries.
const char* const* wbStringTable[5] = {kEnglish.data(), kEnglish.data(), kEnglish.data(), kEnglish.data(),
                                       kEnglish.data()};

// The id is unsigned, so the upper limit is the one check it needs; gbCurrentLanguage is used as
// it is and has to be 0 to 4.
char* LookupString(unsigned short id) {
    // Callers pass 0..512; anything else reads as an empty text.
    if (id >= kTextCount) return const_cast<char*>("");
    // The cast only suits callers that take a char*. The result is a string literal, which must be
    // neither written to nor freed.
    return const_cast<char*>(wbStringTable[gbCurrentLanguage][id]);
}
