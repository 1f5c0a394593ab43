/*
 * Collects the heading texts of the data-log columns from the configuration store.
 * GatherDatalogColumns resets the array and fills it group by group in the order of
 * kDatalogLayout, reading the store through Reader and asking the input and output modules which
 * kind of device sits on an input or relay. HeaderCell and EndHeaderLine then give callers the
 * cell and line endings. Nothing is kept between calls, so a caller gathers again to see a changed
 * configuration.
 */
#include "alarms/datalog_columns.h"

#include <cstdio>

#include "alarms/alarm_texts.h"
#include "control/input_assign.h"
#include "control/output_mgr.h"
#include "core/acf_vocab.h"
#include "core/section.h"
#include "core/sysutil.h"

// The first entry is a single Latin-1 byte for the micro sign, not UTF-8. GetSensorUnits yields
// indexes 0 to 2.
const char* const sensor_units[4] = {"\xB5S", "ppm", "%Conc.", "mS"};
// Indexed in step with str_rateunits: the same position has to mean the same liquid unit in both.
const char* const str_volunits[3] = {"Gallons", "Liters", "Cubic Meters"};
const char* const str_rateunits[3] = {"GPM", "LPM", "m3/min"};

namespace {

struct Reader {
    IniSection* acf;
    // pos is the index of the X in the key template, 1 in SXType and 3 in AFMXSrc, and n is the
    // number that goes there. Without a store the text is empty, which the callers treat like an
    // unset field.
    std::string Get(const char* section, const char* tmpl, int pos, int n) const {
        if (!acf) return "";
        return acf->getFieldValue(String(section), AcfKey(String(tmpl), pos, n)).c_str();
    }
    std::string Get(const char* section, const char* key) const {
        if (!acf) return "";
        return acf->getFieldValue(String(section), String(key)).c_str();
    }
    int Number(const char* section, const char* tmpl, int pos, int n) const {
        return DecimalInt(Get(section, tmpl, pos, n).c_str());
    }
};

// Cuts at 63 characters. A format with one placeholder simply leaves b unused.
std::string Printf(const char* format, int a, int b = 0) {
    char buf[64];
    snprintf(buf, sizeof buf, format, a, b);
    return buf;
}
std::string PrintfChar(const char* format, char c) {
    char buf[64];
    snprintf(buf, sizeof buf, format, c);
    return buf;
}
// An empty text gives NUL, so the switches on a first letter fall to their default.
char First(const std::string& s) { return s.empty() ? '\0' : s[0]; }

std::string SensorUnit(const Reader& r, int s) {
    switch (First(r.Get("Sensors", "SXType", 1, s))) {
    case 'C':
        return sensor_units[GetSensorUnits(First(r.Get("CConds", "CXUnits", 1, s)))];
    case 'H':
        return sensor_units[GetSensorUnits(First(r.Get("HConds", "HXUnits", 1, s)))];
    case 'E': {
        int range = r.Number("EConds", "EXRange", 1, s);
        switch (First(r.Get("EConds", "EXUnits", 1, s))) {
        case 'm':
            // Only ranges 100 and 1000 are shown in mS; range 10 with the same letter still gives
            // the first entry, microsiemens.
            return range == 1000 || range == 100 ? "mS" : sensor_units[0];
        case 'c':
            return "%Conc.";
        case 'p':
            return "ppm";
        default:
            return "";
        }
    }
    case 'P':
        return "pH";
    case 'O':
        return "mV";
    default:
        return "";
    }
}

// Joins the counter's own unit with its time base: "Gal" and a rate starting with 'm' give
// "Gal/Minute". Case matters, since second, minute and hour are lower case while day and week are
// capitals. Another letter returns the rate text unchanged.
std::string CounterRateUnit(const std::string& total, const std::string& rate) {
    switch (First(rate)) {
    case 's':
        return total + "/Second";
    case 'm':
        return total + "/Minute";
    case 'h':
        return total + "/Hour";
    case 'D':
        return total + "/Day";
    case 'W':
        return total + "/Week";
    default:
        return rate;
    }
}

// The label of a pump-stroke meter's source input in the user header: '@'
// (the character before 'A') when it has none.
char SourceLabel(int source) { return source >= 1 && source <= 9 ? GetDigitalInputLabel(source - 1) : '@'; }

}  // namespace

char GetDigitalInputLabel(int input) {
    // Input 3 gives 49, the character '1', and input 8 gives 54, the character '6'.
    return static_cast<char>(input <= 2 ? 'A' + input : input + 46);
}

int GetSensorUnits(char code) {
    switch (code) {
    case 'p':
        return 1;
    case 'c':
        return 2;
    default:
        // An unset or unknown letter also ends here, so the result is a valid index into
        // sensor_units.
        return 0;
    }
}

// The output manager answers this, not the store handed to GatherDatalogColumns, so the cycle
// titles follow the relay's running setup.
bool RelayAlgoIsCoC(int relay) { return output_mgr.Message(relay, 17, 10, 0) == 'D'; }

// An empty text still yields its comma, which keeps the later cells in their columns. Titles do
// not pass through here: they bring their own comma and may be longer than 15 characters.
std::string HeaderCell(const std::string& text) { return text.substr(0, 15) + ","; }

void EndHeaderLine(std::string& line) {
    // Takes off one comma only, so empty cells at the end of a line still count: "a,,," becomes
    // "a,," and CR LF.
    if (!line.empty() && line.back() == ',') line.pop_back();
    line += "\r\n";
}

void GatherDatalogColumns(IniSection* acf, DatalogColumn out[kDatalogColumns]) {
    const Reader r{acf};
    // Callers may pass an array that was filled before, and several branches below leave name or
    // unit untouched, so old texts have to go first.
    for (int c = 0; c < kDatalogColumns; ++c) out[c] = DatalogColumn();

    const std::string tempUnit = r.Get("Global Units", "TempUnits");
    const std::string liquid = r.Get("Global Units", "LiquidUnits");
    // With an unknown liquid letter the volume keeps the configured text and the rate stays empty.
    std::string volume = liquid, rate;
    switch (First(liquid)) {
    case 'G':
        volume = str_volunits[0], rate = str_rateunits[0];
        break;
    case 'L':
        volume = str_volunits[1], rate = str_rateunits[1];
        break;
    case 'm':
        volume = str_volunits[2], rate = str_rateunits[2];
        break;
    default:
        break;
    }

    // col is the first column of the group in work. It moves through 0, 8, 16, 24, 32, 48, 66, 75
    // and 77, and the last 8 relays end at 85; a change to kDatalogLayout has to be repeated in
    // these steps.
    DatalogColumn* col = out;
    // Sensors and their temperatures.
    for (int s = 1; s <= 4; ++s) {
        DatalogColumn& v = col[s - 1];
        DatalogColumn& t = col[4 + s - 1];
        // A sensor with no type at all counts as present.
        bool present = First(r.Get("Sensors", "SXType", 1, s)) != 'N';
        v.activeTitle = v.userTitle = Printf("Sensor%d (S%d),", s, s);
        t.activeTitle = t.userTitle = Printf("Sensor Temperature%d (S%d),", s, s);
        v.name = t.name = r.Get("Sensors", "SXName", 1, s);
        v.unit = SensorUnit(r, s);
        t.unit = tempUnit;
        v.present = t.present = present;
    }
    col += 8;
    for (int a = 1; a <= 8; ++a) {
        col[a - 1].activeTitle = col[a - 1].userTitle = Printf("4-20mA_%dMeas (AI_%d),", a, a);
        col[a - 1].unit = "mA";
    }
    col += 8;
    for (int g = 1; g <= 8; ++g) {
        int src = r.Number("Generics", "GXSrc", 1, g);
        DatalogColumn& c = col[g - 1];
        // The column belongs to the generic's number and the title names the input it reads.
        // Without a source from 1 to 8 the active title says so, while the user title prints the
        // number as it stands, such as AI_0.
        c.activeTitle = src >= 1 && src <= 8 ? Printf("Generic(AI_%d),", src) : "Generic(UnAssigned),";
        c.userTitle = Printf("Generic (AI_%d),", src);
        c.name = r.Get("Generics", "GXName", 1, g);
        c.unit = r.Get("Generics", "GXUnits", 1, g);
    }
    col += 8;
    for (int l = 1; l <= 8; ++l) {
        int src = r.Number("Levels", "ALXSrc", 2, l);
        DatalogColumn& c = col[l - 1];
        c.activeTitle = src >= 1 && src <= 8 ? Printf("Level(AI_%d),", src) : "Level(UnAssigned),";
        c.userTitle = Printf("Level (AI_%d),", src);
        c.name = r.Get("Levels", "ALXName", 2, l);
        c.unit = volume;
    }
    col += 8;
    // Flow meters are placed at the 4-20 mA input they read.
    std::string meterName[8], meterUnit[8];
    // Collected by input first, because the columns follow the inputs and not the meter numbers:
    // meter 2 on input 5 goes to index 4. When two meters name the same input, the higher meter
    // number wins.
    bool hasMeter[8] = {};
    for (int m = 1; m <= 8; ++m) {
        int src = r.Number("FlowMeters", "AFMXSrc", 3, m);
        if (src < 1 || src > 8) continue;
        hasMeter[src - 1] = true;
        meterName[src - 1] = r.Get("FlowMeters", "AFMXName", 3, m);
        meterUnit[src - 1] = r.Get("FlowMeters", "AFMXUnits", 3, m);
    }
    for (int i = 1; i <= 8; ++i) {
        DatalogColumn& rt = col[i - 1];
        DatalogColumn& tot = col[8 + i - 1];
        rt.activeTitle = hasMeter[i - 1] ? Printf("FlowMeter Rate(AI_%d),", i) : "FlowMeter Rate(UnAssigned),";
        tot.activeTitle = hasMeter[i - 1] ? Printf("FlowMeter Total(AI_%d),", i) : "FlowMeter Total(UnAssigned),";
        rt.userTitle = Printf("FlowMeter Rate (AI_%d),", i);
        tot.userTitle = Printf("FlowMeter Total (AI_%d),", i);
        rt.name = tot.name = meterName[i - 1];
        rt.unit = hasMeter[i - 1] ? meterUnit[i - 1] + "/min." : "";
        tot.unit = meterUnit[i - 1];
    }
    col += 16;
    // Digital inputs by their kind.
    Dig_t dig[kDigitalInputs];
    IniSection empty;
    GetAllDigitalAssignment(dig, kDigitalInputs, acf ? *acf : empty);
    for (int d = 0; d < 9; ++d) {
        DatalogColumn& rt = col[d];
        DatalogColumn& tot = col[9 + d];
        const char label = GetDigitalInputLabel(d);
        const int n = dig[d].number;
        // Stays null for an input that is not a flow meter or counter; its columns then get the
        // unused title and empty name and units.
        const char* kind = nullptr;
        switch (dig[d].type) {
        case kDigContact:
            kind = "Contact FlowMeter";
            rt.name = tot.name = r.Get("Contacts", "COXName", 2, n);
            rt.unit = rate, tot.unit = volume;
            break;
        case kDigPaddlewheel:
            kind = "Paddlewheel FlowMeter";
            rt.name = tot.name = r.Get("Paddlewheels", "PWXName", 2, n);
            rt.unit = rate, tot.unit = volume;
            break;
        case kDigCounter: {
            kind = "Generic Counter";
            rt.name = tot.name = r.Get("Counters", "CUXName", 2, n);
            tot.unit = r.Get("Counters", "CUXUnits", 2, n);
            rt.unit = CounterRateUnit(tot.unit, r.Get("Counters", "CUXRateUnits", 2, n));
            break;
        }
        default:
            break;
        }
        if (kind) {
            // The kind becomes part of the format string, so a new kind must not contain a percent
            // sign.
            rt.activeTitle = PrintfChar((std::string(kind) + " Rate(DI_%c),").c_str(), label);
            tot.activeTitle = PrintfChar((std::string(kind) + " Total(DI_%c),").c_str(), label);
        } else {
            rt.activeTitle = tot.activeTitle = PrintfChar("Unused Digital FlowMeter(DI_%c),", label);
        }
        rt.userTitle = PrintfChar("FlowMeter Rate (DI_%c),", label);
        tot.userTitle = PrintfChar("FlowMeter Total (DI_%c),", label);
    }
    col += 18;
    for (int p = 1; p <= 9; ++p) {
        int src = r.Number("ZozoDozos", "PFXSrc", 2, p);
        DatalogColumn& c = col[p - 1];
        c.activeTitle = src >= 1 && src <= 9 ? PrintfChar("ZozoDozo Total(DI_%c),", GetDigitalInputLabel(src - 1))
                                             : "ZozoDozo Total(UnAssigned),";
        c.userTitle = PrintfChar("ZozoDozo Total (DI_%c),", SourceLabel(src));
        String name;
        if (acf) GetPosiCustomName(p, name, *acf);
        c.name = name.c_str();
        c.unit = volume;
    }
    col += 9;
    col[0].activeTitle = col[0].userTitle = "LSI,";
    col[1].activeTitle = col[1].userTitle = "RSI,";
    col += 2;
    for (int rl = 1; rl <= 8; ++rl) {
        DatalogColumn& c = col[rl - 1];
        // Titles count relays from 1, RelayAlgoIsCoC from 0.
        c.activeTitle = RelayAlgoIsCoC(rl - 1) ? Printf("(R%d) Cycles,", rl) : "No Cycles,";
        c.userTitle = Printf("(R%d)Cycles,", rl);
        c.name = r.Get("Relays", "RXName", 1, rl);
    }
}
