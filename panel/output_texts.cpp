/*
 * Builds the short status and unit texts that panel windows show. A status text is a padded off
 * word or time followed by a word from a table. The sensor queries check the channel number and
 * hold InputManager.objects while they touch the Sensor array. GetUnits starts from a relay's
 * assigned input, picks the matching unit setting by the input's first letter, and for sensors
 * asks for the type or the conductivity codes.
 */
#include "panel/output_texts.h"

#include "control/acf_read.h"
#include "control/input_manager.h"
#include "control/sensor.h"
#include "core/acf_vocab.h"
#include "core/date.h"
#include "core/globals.h"
#include "core/live_data.h"
#include "core/section.h"
#include "panel/gui_port.h"

namespace {
constexpr int kStatusWords = 55;
// The position is the status number, so the order must not change: status 0 is the empty word, 14
// is Normal and 54 is DispAd. A new word goes at the end, together with a higher kStatusWords.
const char* const kWords[kStatusWords] = {
    "",           "Off",        "On",         "Time Out",   "A/Dstartup", "Hand",       "Manual Off",
    "Failure",    "Invalid",    "Calibrate",  "Cal S1",     "Cal S2",     "Cal S3",     "Cal S4",
    "Normal",     "Overrange",  "Underrange", "Loop Cal",   "Sensor Err", "IntrnlLock", "Unknown",
    "DA Lockout", "DB Lockout", "DC Lockout", "D1 Lockout", "D2 Lockout", "D3 Lockout", "D4 Lockout",
    "D5 Lockout", "D6 Lockout", "R1 Lockout", "R2 Lockout", "R3 Lockout", "R4 Lockout", "R5 Lockout",
    "R6 Lockout", "R7 Lockout", "R8 Lockout", "Unused",     "Waiting",    "Smplng",     "Holding",
    "Blowdwn",    "NoPsiFlCfg", "UnitMsmtch", "DispLckout", "BioLockout", "PrbldLckot", "Prebld",
    "TrgVolWait", "On Delay",   "Pending",    "BldLckoutT", "BioAdd",     "DispAd",
};

String Config(const String& section, const String& key) { return AcfText(section, key); }

// The key of the family member a digit character names; any other character
// gives the bare template, which matches no stored key.
String KeyFor(const String& tmpl, int pos, char d) { return AcfKey(tmpl, pos, d - '0'); }

String FirstChar(const String& s) { return s.length > 0 ? String(s.c_str(), 1) : String(""); }
}  // namespace

void GenerateOutputStatusString(const OutStatus* status, String& out) {
    // The range is checked before the table is indexed; a null record or a number outside 0 to 54
    // gives an empty text.
    if (!status || status->status < 0 || status->status >= kStatusWords) {
        out = "";
        return;
    }
    if (!status->on) {
        out = LookupString(147);
        while (out.length < 4) out += " ";
    } else {
        char buf[24];
        // A time of 5 characters gets 3 spaces and the word follows in column 9. One of 8
        // characters gets no padding but a single separating space, so its word starts in column
        // 10.
        out = Secs2HrMinSec(static_cast<unsigned int>(status->secsShown), buf);
        while (out.length < 8) out += " ";
        // A time fills its eight columns: the word would touch it.
        if (out.c_str()[out.length - 1] != ' ') out += " ";
    }
    out += kWords[status->status];
}

bool SensorExists(int channel) {
    if (channel < 0 || channel >= kSensorChannels) return false;
    // The answer holds only while the lock is held, so SensorCondCodes looks the pointer up again
    // instead of relying on an earlier call here.
    CritLock hold(InputManager.objects);
    return Sensor[channel] != nullptr;
}

bool SensorCondCodes(int channel, int& units, int& range) {
    if (channel < 0 || channel >= kSensorChannels) return false;
    CritLock hold(InputManager.objects);
    CSensor* s = Sensor[channel];
    // units and range are written only on success; on false the caller's values are unchanged.
    if (!s) return false;
    units = s->GetCondUnits();
    range = s->GetRange();
    return true;
}

const char* CondUnitText(int units, int range) {
    switch (units) {
    case 2: return LookupString(1);
    case 1: return range == 1 || range == 2 ? "mS" : LookupString(2);
    case 3: return "%";
    // Other unit codes have no text, so a caller must test for null before using the result.
    default: return nullptr;
    }
}

// A missing setting or any value other than C counts as not Celsius.
bool CelsiusUnits() { return Config(a_sGlobalUnits, a_fTempUnits) == "C"; }

const char* TempUnitText() { return CelsiusUnits() ? LookupString(30) : LookupString(31); }

void GetUnits(String& out, int relay) {
    if (relay < 0 || relay > 7 || !gData.acf) {
        out = "";
        return;
    }
    String liquidSetting = Config(a_sGlobalUnits, a_fLiquidUnits);
    String liquid = liquidSetting == "L" ? LookupString(99) : liquidSetting == "G" ? LookupString(39)
                                                                                  : LookupString(357);
    // relay counts from 0 and the key from 1: relay 2 becomes the character 3, which KeyFor turns
    // back into the number 3.
    String source = Config(a_sRelays, KeyFor(a_fRelayXAssignedInput, 1, static_cast<char>('1' + relay)));
    char kind = source.length > 0 ? source[0] : 0;
    char d = source.length > 1 ? source[1] : 0;
    switch (kind) {
    case 'C':
    case 'P': out = FirstChar(liquid) + "/m"; break;
    // Flow meters and counters use their own unit setting cut to its first letter, so one that
    // starts with G gives G/m.
    case 'F': out = FirstChar(Config(a_sFlowMeters, KeyFor(a_fFlowMeterXUnits, 3, d))) + "/m"; break;
    case 'J': out = FirstChar(Config(a_sCounter, KeyFor(a_fCounterX_Units, 2, d))) + "/m"; break;
    case 'G': out = Config(a_sGenerics, KeyFor(a_fGenericXUnits, 1, d)); break;
    case 'L': out = liquid; break;
    case 'X': out = FirstChar(liquid); break;
    case 'T': out = TempUnitText(); break;
    case 'S': {
        // Only the four channels exist; any other number has no units.
        int n = d >= '1' && d <= '4' ? d - '0' : 0;
        if (!n) {
            out = "";
            break;
        }
        SensorType_t type = GetSensorType(n, *gData.acf);
        if (type == 4) out = LookupString(18);
        else if (type == 5) out = LookupString(20);
        else if (type == 2 || type == 3 || type == 6) {
            int units = 0, range = 0;
            // n counts sensors from 1 and the channel from 0: input S4 asks for type 4 above and
            // for channel 3 here.
            if (SensorCondCodes(n - 1, units, range))
                if (const char* t = CondUnitText(units, range)) out = t;
        } else out = "";
        break;
    }
    default: out = ""; break;
    }
}
