/*
 * Turns the alarm bytes into readable text in two forms, long entries ending in commas and short
 * panel lines ending in carriage returns. Both run through the same functions, which take a Form
 * holding the texts and append to the caller's string. Inputs are found through their assignments
 * in the configuration, so a text can show the position on the board while the name and often the
 * alarm byte belong to the assigned device. Output order is fixed: hardware, sensors, analog
 * inputs, digital inputs, relays, then the slave alarm.
 */
#include "alarms/alarm_texts.h"

#include <cstdio>

#include "control/input_assign.h"
#include "control/input_manager.h"
#include "core/acf_vocab.h"
#include "core/globals.h"
#include "core/sysutil.h"

namespace {

// A text with one placeholder character at pos (-1: none). Each build
// writes a copy, so the texts can be built on any thread at once.
struct Tmpl {
    const char* text;
    // Counted from 0: in " (RX)Time Limit," position 3 is the X, and Put with '2' yields "
    // (R2)Time Limit,".
    int pos;
};

// The wording of one output form. kLong and kPanel fill it by position, so a member added or moved
// here has to be added or moved in both tables, or texts end up under the wrong alarms.
struct Form {
    Tmpl outputBoard, sensor[8], relayTime, relayCycHi, relayCycLo, relayBio, relaySpike;
    Tmpl aiError, aiLow, aiHigh, aiRateLow, aiRateHigh, aiTotal;
    Tmpl diLow, diRateHigh, diRateLow, diTotal, diPump, diInterlock;
    // In the order of the bytes from kAlarmCoreBoard on: interface board, modem, Ethernet.
    const char* hardware[3];
    const char* deadDevice;
    // True puts the configured name of the input or relay before each of its texts.
    bool names;
};

// Sensor entries in the channel's byte order: board, error, low, high,
// calibration, temperature error, low, high.
const Form kLong = {
    {"4-20mA Output_X Board Failure,", 14},
    {{" (SX)Board Failure,", 3},
     {" (SX)Sensor Error,", 3},
     {" (SX)Low Alarm,", 3},
     {" (SX)High Alarm,", 3},
     {" (SX)Calibration Time,", 3},
     {" (SX)Temperature Error,", 3},
     {" (SX)Temperature Low Alarm,", 3},
     {" (SX)Temperature High Alarm,", 3}},
    {" (RX)Time Limit,", 3},
    {"(RX)Cycles High Alarm,", 2},
    {"(RX)Cycles Low Alarm,", 2},
    {"(RX)Biocide Skipped,", 2},
    {"(RX)Spike Skipped,", 2},
    {" (AI_X)Sensor Error,", 5},
    {" (AI_X)Low Alarm,", 5},
    {" (AI_X)High Alarm,", 5},
    {" (AI_X)Rate Low Alarm,", 5},
    {" (AI_X)Rate High Alarm,", 5},
    {" (AI_X)Total Alarm Limit,", 5},
    {" (DI_X)Low Alarm,", 5},
    {" (DI_X)Rate High Alarm,", 5},
    {" (DI_X)Rate Low Alarm,", 5},
    {" (DI_X)Total Alarm Limit,", 5},
    {" (DI_X)Pump Failure,", 5},
    {" (DI_X)Interlock Alarm,", 5},
    {"Core Interface Board Not Present,", "Modem Failure,", "Ethernet Failure,"},
    "Non Responding Slave,",
    true,
};

// The panel form: each entry has at most 18 characters before its carriage return, and most are
// padded with spaces to that width. Text changes should keep to it.
const Form kPanel = {
    {"4-20mAOut Brd1Fail\r", 13},
    {{"(SX) Board Failure\r", 2},
     {"(SX) Sensor Error \r", 2},
     {"(SX) Low Alarm    \r", 2},
     {"(SX) High Alarm   \r", 2},
     {"(SX) Cal. Time    \r", 2},
     {"(SX) Temp. Error  \r", 2},
     {"(SX) Temp.LowAlarm\r", 2},
     {"(SX) Temp. HiAlarm\r", 2}},
    {"(RX) Time Limit   \r", 2},
    {"(RX) CyclesHiAlarm\r", 2},
    {"(RX) CyclesLoAlarm\r", 2},
    {"(RX) Bio Skipped  \r", 2},
    {"(RX) Spike Skipped\r", 2},
    {"(AI_X)Sensor Error\r", 4},
    {"(AI_X) Low Alarm  \r", 4},
    {"(AI_X) High Alarm \r", 4},
    {"(AI_X) RateLoAlarm\r", 4},
    {"(AI_X) RateHiAlarm\r", 4},
    {"(AI_X) Total Alarm\r", 4},
    {"(DI_X) Low Alarm  \r", 4},
    {"(DI_X) RateHiAlarm\r", 4},
    {"(DI_X) RateLoAlarm\r", 4},
    {"(DI_X) Total Alarm\r", 4},
    {"(DI_X) PumpFailure\r", 4},
    {"(DI_X) Interlock\r", 4},
    {"NoCoreInterfaceBrd\r", "Modem Failure     \r", "Ethernet Failure  \r"},
    "NonRespondingSlave\r",
    false,
};
// Kept outside Form because the long version is put together from configured messages. The X is at
// position 4 here and at 5 in the long text, as GenericInput passes them.
const char kPanelGenericInput[] = "(DI_X) Active     \r";
const char kLongGenericInput[] = " (DI_X)";

bool On(const SystemAlarms& a, int byte) { return a.byte[byte] != 0; }

void Put(String& out, const Tmpl& t, char ch) {
    String s(t.text);
    if (t.pos >= 0) s[t.pos] = ch;
    out += s;
}
// Right for 0 to 9 only; a larger number would give some other character.
char Digit(int n) { return static_cast<char>('0' + n); }
// Digital inputs show by board position: A, B, C, then 1 to 6.
char DigitalLetter(int position) {
    // Position 3 gives C, position 4 gives 1 and position 9 gives 6.
    return position <= 3 ? static_cast<char>('A' + position - 1) : Digit(position - 3);
}

String Value(IniSection& acf, const char* section, const char* tmpl, int n) {
    return acf.getFieldValue(String(section), AcfKey(String(tmpl), n));
}

// Entries of one input or relay: the name is read only when one is due.
class Group {
public:
    // Keeps references and the bare section and key pointers, so a Group must not outlive what it
    // was given; here each lives within one loop turn.
    Group(const Form& f, String& out, IniSection& acf, const char* section, const char* nameKey, int n)
        : f_(f), out_(out), acf_(acf), section_(section), key_(nameKey), n_(n) {}
    void Add(bool active, const Tmpl& t, char ch) {
        if (!active) return;
        // The name comes before every active text, not once per group. The panel form skips it and
        // so never reads the configuration for it.
        if (f_.names) out_ += Name();
        Put(out_, t, ch);
    }
    const String& Name() {
        // A flag rather than a test for an empty name, so a name that is really empty is not
        // looked up again.
        if (!read_) name_ = Value(acf_, section_, key_, n_);
        read_ = true;
        return name_;
    }

private:
    const Form& f_;
    String& out_;
    IniSection& acf_;
    const char* section_;
    const char* key_;
    int n_;
    bool read_ = false;
    String name_;
};

void Hardware(const Form& f, SystemAlarms& a, String& out) {
    for (int b = 0; b < 3; ++b)
        if (On(a, kAlarmCoreBoard + b)) out += f.hardware[b];
    for (int n = 1; n <= 4; ++n)
        if (On(a, AlarmByteOf(kAlarmOutputBoard1, n))) Put(out, f.outputBoard, Digit(n));
}

void Sensors(const Form& f, IniSection& acf, SystemAlarms& a, String& out) {
    for (int s = 1; s <= 4; ++s) {
        // An absent sensor is passed over even if its bytes are still set.
        if (!SensorPresent(s)) continue;
        int first = SensorAlarmByte(kAlarmSensorBoard1, s);
        bool any = false;
        for (int k = 0; k < kAlarmSensorStride; ++k) any = any || On(a, first + k);
        if (!any) continue;
        Group g(f, out, acf, "Sensors", "SXName", s);
        // Without temperature compensation the last three entries, temperature error, low and
        // high, are left out although their bytes exist.
        int last = SensorTCPresent(s) ? 8 : 5;
        for (int k = 0; k < last; ++k) g.Add(On(a, first + k), f.sensor[k], Digit(s));
    }
}

void AnalogInputs(const Form& f, IniSection& acf, SystemAlarms& a, String& out) {
    In420mA_t all[k420Inputs];
    GetAllAnalogAssignment(all, k420Inputs, acf);
    for (int in = 1; in <= k420Inputs; ++in) {
        // Two numbers are in play: the input gives the character shown, the assigned number
        // selects the name. With level 5 on input 3 the name and alarm bytes are those of level 5,
        // while the text reads (AI_3).
        int n = all[in - 1].number;
        char ch = Digit(in);
        switch (all[in - 1].type) {
        case k420Level: {
            // The number comes from the configuration and selects the alarm byte, so one outside 1
            // to 8 would read a byte of some other alarm.
            if (n < 1 || n > 8) break;
            Group g(f, out, acf, "Levels", "ALXName", n);
            g.Add(On(a, InputAlarmByte(kAlarmLevelSensorError1, n)), f.aiError, ch);
            g.Add(On(a, InputAlarmByte(kAlarmLevelLow1, n)), f.aiLow, ch);
            break;
        }
        case k420Generic: {
            if (n < 1 || n > 8) break;
            Group g(f, out, acf, "Generics", "GXName", n);
            g.Add(On(a, InputAlarmByte(kAlarmGenericSensorError1, n)), f.aiError, ch);
            g.Add(On(a, InputAlarmByte(kAlarmGenericLow1, n)), f.aiLow, ch);
            g.Add(On(a, InputAlarmByte(kAlarmGenericHigh1, n)), f.aiHigh, ch);
            break;
        }
        case k420FlowMeter: {
            // The bytes follow the input, the name the meter's number.
            Group g(f, out, acf, "FlowMeters", "AFMXName", n);
            g.Add(On(a, InputAlarmByte(kAlarmAnalogFlowSignal1, in)), f.aiError, ch);
            g.Add(On(a, InputAlarmByte(kAlarmAnalogFlowLow1, in)), f.aiRateLow, ch);
            g.Add(On(a, InputAlarmByte(kAlarmAnalogFlowHigh1, in)), f.aiRateHigh, ch);
            g.Add(On(a, InputAlarmByte(kAlarmAnalogFlowTotal1, in)), f.aiTotal, ch);
            break;
        }
        default:
            break;
        }
    }
}

// Texts for a generic digital input, whose meaning is set in the configuration. The first letter
// of its active state decides: N gives no text, O the open message, anything else the close
// message. The long form joins name, position and message; the panel has one fixed line.
void GenericInput(const Form& f, IniSection& acf, SystemAlarms& a, String& out, int n, char ch) {
    if (!On(a, AlarmByteOf(kAlarmGenericInput1, n))) return;
    String when = Value(acf, "GenericInputs", "GIXActiveWhen", n);
    if (when.c_str()[0] == 'N') return;
    if (!f.names) {
        Put(out, Tmpl{kPanelGenericInput, 4}, ch);
        return;
    }
    out += Value(acf, "GenericInputs", "GIXName", n);
    Put(out, Tmpl{kLongGenericInput, 5}, ch);
    out += Value(acf, "GenericInputs", when.c_str()[0] == 'O' ? "GIXOpenMsg" : "GIXCloseMsg", n);
    out += ",";
}

void DigitalInputs(const Form& f, IniSection& acf, SystemAlarms& a, String& out) {
    Dig_t all[kDigitalInputs];
    GetAllDigitalAssignment(all, kDigitalInputs, acf);
    for (int p = 1; p <= kDigitalInputs; ++p) {
        int n = all[p - 1].number;
        char ch = DigitalLetter(p);
        // Guards the cases that pick the alarm byte by the assigned number. Paddlewheels, contacts
        // and interlocks pick it by board position, which the loop already bounds.
        bool member = n >= 1 && n <= 9;
        switch (all[p - 1].type) {
        case kDigPaddlewheel: {
            Group g(f, out, acf, "Paddlewheels", "PWXName", n);
            g.Add(On(a, InputAlarmByte(kAlarmDigitalFlowHigh1, p)), f.diRateHigh, ch);
            g.Add(On(a, InputAlarmByte(kAlarmDigitalFlowLow1, p)), f.diRateLow, ch);
            g.Add(On(a, InputAlarmByte(kAlarmDigitalFlowTotal1, p)), f.diTotal, ch);
            break;
        }
        case kDigContact: {
            Group g(f, out, acf, "Contacts", "COXName", n);
            g.Add(On(a, InputAlarmByte(kAlarmDigitalFlowTotal1, p)), f.diTotal, ch);
            break;
        }
        case kDigCounter: {
            if (!member) break;
            Group g(f, out, acf, "Counters", "CUXName", n);
            // Counter 4 on position 2 uses the bytes of counter 4 and shows as (DI_B).
            g.Add(On(a, AlarmByteOf(kAlarmCounterHigh1, n)), f.diRateHigh, ch);
            g.Add(On(a, AlarmByteOf(kAlarmCounterLow1, n)), f.diRateLow, ch);
            g.Add(On(a, AlarmByteOf(kAlarmCounterTotal1, n)), f.diTotal, ch);
            break;
        }
        case kDigLevelSwitch: {
            if (!member) break;
            Group g(f, out, acf, "LevelSwitchs", "LSXName", n);
            g.Add(On(a, AlarmByteOf(kAlarmLevelSwitchLow1, n)), f.diLow, ch);
            break;
        }
        case kDigGeneric:
            if (member) GenericInput(f, acf, a, out, n, ch);
            break;
        case kDigInterlock: {
            Group g(f, out, acf, "Interlocks", "IXName", n);
            // The byte follows the position p while the name above follows n; swapping them would
            // report another interlock's alarm.
            g.Add(On(a, AlarmByteOf(kAlarmInterlock1, p)), f.diInterlock, ch);
            break;
        }
        case kDigPumpStroke: {
            // Checked before the name is fetched, since GetPosiCustomName takes two configuration
            // reads.
            if (!member || !On(a, AlarmByteOf(kAlarmPumpFailure1, n))) break;
            if (f.names) {
                String name;
                GetPosiCustomName(n, name, acf);
                out += name;
            }
            Put(out, f.diPump, ch);
            break;
        }
        default:
            break;
        }
    }
}

// Relays have no assignment to consult, so all eight are checked, and a name is read only for a
// relay with an active alarm. The texts come out low before high, although Form holds the high one
// first.
void Relays(const Form& f, IniSection& acf, SystemAlarms& a, String& out) {
    for (int r = 1; r <= 8; ++r) {
        Group g(f, out, acf, "Relays", "RXName", r);
        char ch = Digit(r);
        g.Add(On(a, AlarmByteOf(kAlarmOutputTime1, r)), f.relayTime, ch);
        g.Add(On(a, AlarmByteOf(kAlarmCyclesLow1, r)), f.relayCycLo, ch);
        g.Add(On(a, AlarmByteOf(kAlarmCyclesHigh1, r)), f.relayCycHi, ch);
        g.Add(On(a, AlarmByteOf(kAlarmBiocideSkipped1, r)), f.relayBio, ch);
        g.Add(On(a, AlarmByteOf(kAlarmSpikeSkipped1, r)), f.relaySpike, ch);
    }
}

// Appends to out without clearing it, so a caller that wants only this list passes an empty
// string.
void All(const Form& f, IniSection& acf, SystemAlarms& a, String& out) {
    Hardware(f, a, out);
    Sensors(f, acf, a, out);
    AnalogInputs(f, acf, a, out);
    DigitalInputs(f, acf, a, out);
    Relays(f, acf, a, out);
    if (On(a, kAlarmDeadDevice)) out += f.deadDevice;
}

}  // namespace

void MakeAlarmStrings(IniSection& acf, SystemAlarms& alarms, String& out) { All(kLong, acf, alarms, out); }
void MakeAlarmsString_forPEG(IniSection& acf, SystemAlarms& alarms, String& out) { All(kPanel, acf, alarms, out); }

// The configuration goes unused, as hardware texts carry no configured names.
void MakeHardwareAlarms(IniSection&, SystemAlarms& alarms, String& out) { Hardware(kLong, alarms, out); }
void MakeSensorInputAlarms(IniSection& acf, SystemAlarms& alarms, String& out) { Sensors(kLong, acf, alarms, out); }
void Make420mAInputAlarms(IniSection& acf, SystemAlarms& alarms, String& out) {
    AnalogInputs(kLong, acf, alarms, out);
}
void MakeDigitalInputAlarms(IniSection& acf, SystemAlarms& alarms, String& out) {
    DigitalInputs(kLong, acf, alarms, out);
}
void MakeOutputAlarms(IniSection& acf, SystemAlarms& alarms, String& out) { Relays(kLong, acf, alarms, out); }
void MakeHardwareAlarms_forPEG(IniSection&, SystemAlarms& alarms, String& out) { Hardware(kPanel, alarms, out); }
void MakeSensorInputAlarms_forPEG(IniSection& acf, SystemAlarms& alarms, String& out) {
    Sensors(kPanel, acf, alarms, out);
}
void Make420mAInputAlarms_forPEG(IniSection& acf, SystemAlarms& alarms, String& out) {
    AnalogInputs(kPanel, acf, alarms, out);
}
void MakeDigitalInputAlarms_forPEG(IniSection& acf, SystemAlarms& alarms, String& out) {
    DigitalInputs(kPanel, acf, alarms, out);
}
void MakeOutputAlarms_forPEG(IniSection& acf, SystemAlarms& alarms, String& out) { Relays(kPanel, acf, alarms, out); }

// Finds a pump's name by way of the relay it refers to. Returns 0 for a number outside 1 to 9 or
// an empty reference, else 1, even when no relay could be read from the reference and the name
// stays empty.
int GetPosiCustomName(int meter, String& name, IniSection& acf) {
    name = "";
    if (meter < 1 || meter > 9) return 0;
    String ref = Value(acf, "ZozoDozos", "PFXName", meter);
    if (ref.length == 0) return 0;
    // The relay number is the second character: "R3" gives 3. A one-character reference gives 0,
    // and a letter there falls outside 1 to 8.
    int relay = ref.length > 1 ? ref.c_str()[1] - '0' : 0;
    // A reference without a relay digit names no relay; its key matches nothing.
    if (relay >= 1 && relay <= 8) name = Value(acf, "Relays", "RXName", relay);
    return 1;
}

// Sets the type of each absent sensor from 2 to 4 to N, then has the input assignments checked
// against the edited settings. Sensor 1 is left as it is. With writeNow false the edits stay in
// acf, and saving them is up to the caller.
void ValidateSensorInputs(IniSection& acf, bool writeNow) {
    for (int s = 2; s <= 4; ++s)
        if (!SensorPresent(s)) acf.editField(String("Sensors"), AcfKey(String("SXType"), s), String("N"));
    ValidateInputAssignment(acf);
    if (writeNow) acf.writeToFile(gData.acfFile.c_str(), gData.bacfFile.c_str());
}
