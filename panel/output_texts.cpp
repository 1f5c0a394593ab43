#include "panel/output_texts.h"

#include "control/input_manager.h"
#include "control/sensor.h"
#include "core/acf_vocab.h"
#include "core/date.h"
#include "core/globals.h"
#include "core/live_data.h"
#include "core/section.h"
#include "panel/gui_port.h"

namespace {
const char* const kStatusWords[] = {
    "",           "Off",        "On",         "Time Out",   "A/Dstartup", "Hand",       "Manual Off",
    "Failure",    "Invalid",    "Calibrate",  "Cal S1",     "Cal S2",     "Cal S3",     "Cal S4",
    "Normal",     "Overrange",  "Underrange", "Loop Cal",   "Sensor Err", "IntrnlLock", "Unknown",
    "DA Lockout", "DB Lockout", "DC Lockout", "D1 Lockout", "D2 Lockout", "D3 Lockout", "D4 Lockout",
    "D5 Lockout", "D6 Lockout", "R1 Lockout", "R2 Lockout", "R3 Lockout", "R4 Lockout", "R5 Lockout",
    "R6 Lockout", "R7 Lockout", "R8 Lockout", "Unused",     "Waiting",    "Smplng",     "Holding",
    "Blowdwn",    "NoPsiFlCfg", "UnitMsmtch", "DispLckout", "BioLockout", "PrbldLckot", "Prebld",
    "TrgVolWait", "On Delay",   "Pending",    "BldLckoutT", "BioAdd",     "DispAd",
};
constexpr int kStatusWordCount = sizeof kStatusWords / sizeof kStatusWords[0];

const String kUnitsSection("Global Units");
const String kLiquidUnits("LiquidUnits");
const String kTempUnits("TempUnits");
String kAssnInput("RXAssnInput");
String kFlowMeterUnits("AFMXUnits");
String kCounterUnits("CUXUnits");
String kGenericUnits("GXUnits");
const String kFlowMeters("FlowMeters");
const String kCounters("Counters");
const String kGenerics("Generics");

String Read(const String& section, const String& key) { return gData.acf->getFieldValue(section, key); }

String First(const String& s) { return s.length > 0 ? String(s.text[0]) : String(); }

// The unit word of a conductivity channel's sensor object; false without one.
bool CondUnits(int channel, String& out) {
    CritLock lock(InputManager.objects);
    CSensor* s = channel >= 0 && channel < kSensorChannels ? Sensor[channel] : nullptr;
    if (!s) return false;
    switch (s->GetCondUnits()) {
        case 2: out = LookupString(1); return true;
        case 1: {
            int range = s->GetRange();
            out = range == 1 || range == 2 ? "mS" : LookupString(2);
            return true;
        }
        case 3: out = "%"; return true;
        default: return false;
    }
}
}  // namespace

void GenerateOutputStatusString(const OutStatus* status, String& out) {
    if (!status->on) {
        out = LookupString(147);
        out.padright(4, ' ');
    } else {
        char buf[24];
        out = Secs2HrMinSec(static_cast<unsigned>(status->secsShown), buf);
        out.padright(8, ' ');
    }
    if (status->status >= 0 && status->status < kStatusWordCount) out += kStatusWords[status->status];
    else out = "";
}

void GetUnits(String& out, int relay) {
    if (!gData.acf || relay < 0 || relay > 7) {
        out = "";
        return;
    }
    String liquid = Read(kUnitsSection, kLiquidUnits);
    const char* liquidText = liquid == "L" ? LookupString(99) : liquid == "G" ? LookupString(39) : LookupString(357);
    kAssnInput[1] = static_cast<char>('1' + relay);
    String source = Read(a_sRelays, kAssnInput);
    char kind = source.length > 0 ? source.text[0] : '\0';
    char digit = source.length > 1 ? source.text[1] : '0';
    switch (kind) {
        case 'C':
        case 'P':
            out = String(liquidText[0]) + "/m";
            return;
        case 'F':
            kFlowMeterUnits[3] = digit;
            out = First(Read(kFlowMeters, kFlowMeterUnits)) + "/m";
            return;
        case 'J':
            kCounterUnits[2] = digit;
            out = First(Read(kCounters, kCounterUnits)) + "/m";
            return;
        case 'G':
            kGenericUnits[1] = digit;
            out = Read(kGenerics, kGenericUnits);
            return;
        case 'L':
            out = liquidText;
            return;
        case 'X':
            out = String(liquidText[0]);
            return;
        case 'T':
            out = Read(kUnitsSection, kTempUnits) == "C" ? LookupString(30) : LookupString(31);
            return;
        case 'S':
            switch (GetSensorType(digit - '0', *gData.acf)) {
                case kSensTPh: out = LookupString(18); return;
                case kSensTOrp: out = LookupString(20); return;
                case kSensTCCond:
                case kSensTECond:
                case kSensTHCond: CondUnits(digit - '1', out); return;
                default: out = ""; return;
            }
        default:
            out = "";
            return;
    }
}
