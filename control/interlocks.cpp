/*
 * Turns the interlock settings into relay bit masks and, scan by scan, turns changes of contacts
 * and relays into Lock and Unlock calls, each source under its own kind. Interlock owns the input
 * and relay objects and has them reread their settings when the change flag is set. Calibration
 * locks come through SetCalInterlock and ClearCalInterlock instead of the scan, so the shared
 * state is guarded by ControlsLock. That lock must be re-entrant: Update holds it while calling
 * ReadACF, which takes it again.
 */
#include "control/interlocks.h"

#include <cstring>
#include <initializer_list>

#include "control/acf_read.h"
#include "control/controls_lock.h"
#include "control/four20_out.h"
#include "control/input_assign.h"
#include "control/live_word.h"
#include "control/output_mgr.h"
#include "core/acf_vocab.h"
#include "core/event_log.h"
#include "core/globals.h"
#include "core/hw/cci_b.h"
#include "core/live_data.h"
#include "core/system_alarms.h"
#include "core/trace.h"

Interlock Interlocks;
// Each relay needs its -1 spelled out: an entry left out would start as 0, which reads as
// suspended by relay 0.
int OutputInterlock::mask[NumRelays] = {-1, -1, -1, -1, -1, -1, -1, -1};
uint8_t OutputInterlock::locking[NumRelays];

namespace {
uint8_t& InterlockAlarm(int input) { return SV.alarms.byte[AlarmByteOf(kAlarmInterlock1, input + 1)]; }

// Sensor channel 0-3 of a source text "S1".."S4", else -1.
int SensorOf(const String& s) {
    // "S3" gives 2; an empty text or another kind of source gives -1.
    if (s.length < 2 || s[0] != 'S' || s[1] < '1' || s[1] > '4') return -1;
    return s[1] - '1';
}

Interlock_e InputKind(int input) { return static_cast<Interlock_e>(IL_DI_A + input); }
Interlock_e RelayKind(int relay) { return static_cast<Interlock_e>(IL_R1 + relay); }

struct KindRow {
    const char* name;
    int status;  // OutSt_e shown while the kind is the lowest held
};
// Indexed by the Interlock_e value, so the rows must stay in the order of that enumeration.
const KindRow kKinds[IL_Unused + 1] = {
    {"Hold", 4},  {"Sensor 1 Cal", 10}, {"Sensor 2 Cal", 11}, {"Sensor 3 Cal", 12}, {"Sensor 4 Cal", 13},
    {"DI_A", 21}, {"DI_B", 22},         {"DI_C", 23},         {"DI_1", 24},         {"DI_2", 25},
    {"DI_3", 26}, {"DI_4", 27},         {"DI_5", 28},         {"DI_6", 29},         {"Bio", 46},
    {"R1", 30},   {"R2", 31},           {"R3", 32},           {"R4", 33},           {"R5", 34},
    {"R6", 35},   {"R7", 36},           {"R8", 37},           {"Save", 14},         {"xUnused", 19},
};

int KindRowOf(Interlock_e kind) { return kind < 0 || kind > IL_Unused ? IL_Unused : kind; }
}  // namespace

// Searches for each name instead of splitting the list, so order and separators do not matter:
// "R2,R5" gives 0x12, an empty text 0.
int RelayListMask(const char* text) {
    int m = 0;
    char name[3] = {'R', '0', '\0'};
    for (int r = 0; r < NumRelays; ++r) {
        name[1] = static_cast<char>('1' + r);
        if (strstr(text, name)) m |= 1 << r;
    }
    return m;
}

// ---- digital-input interlocks

InputInterlock::~InputInterlock() {
    if (input < 0 || input >= Interlock::kInputs) return;
    LiveStoreByte(InterlockAlarm(input), 0);
    DD.interlockActive[input] = 0;
}

void InputInterlock::Init(int in) {
    configured = false;
    lockWhenOpen = 0;
    lastState = -1;
    relayMask = 0;
    // A number out of range falls back to input 0, so the array accesses stay in bounds.
    input = in >= 0 && in < Interlock::kInputs ? in : 0;
    LiveStoreByte(InterlockAlarm(input), 0);
    DD.interlockActive[input] = 0;
    ReadACF();
}

void InputInterlock::ReadACF() {
    int old = relayMask;
    // Forgetting the state makes the next Update apply the locks to the new relay list even if the
    // contact has not moved.
    lastState = -1;
    String key = a_fInterlockXSource;
    int number = gData.acf ? GetStdInputForSource(a_sInterlock, key, a_fiInterlockXSource, Interlock::kInputs,
                                                  input + 1, *gData.acf)
                           : -1;
    // No entry for this input, or no settings loaded: the empty mask makes the loop below release
    // whatever was locked.
    if (number < 1) {
        configured = false;
        relayMask = 0;
    } else {
        configured = true;
        // With "O" an open contact locks; any other text makes a closed one lock.
        lockWhenOpen = AcfText(a_sInterlock, AcfKey(a_fInterlockXActiveState, a_fiInterlockXSource, number)) == "O";
        String outputs = AcfText(a_sInterlock, AcfKey(a_fInterlockXOutputs, a_fiInterlockXSource, number));
        relayMask = RelayListMask(outputs.c_str());
    }
    // Only relays dropped from the list are released: old 0x12 and new 0x02 leave 0x10, so R5 is
    // unlocked.
    for (int r = 0; r < NumRelays; ++r)
        if ((old & ~relayMask) & (1 << r)) output_mgr.Unlock(r, InputKind(input));
}

void InputInterlock::Update() {
    if (!configured) {
        LiveStoreByte(InterlockAlarm(input), 0);
        return;
    }
    bool closed = false;
    // A failed read keeps the last state and the locks as they are.
    if (CI.ReadDigitalInput(input, closed) != 0) return;
    SV.digitalInput[input] = closed ? 1 : 0;
    int open = closed ? 0 : 1;
    // Locks, alarm and log entry follow a change of state only, not each scan.
    if (open == lastState) return;
    lastState = open;
    // With lockWhenOpen 0, a closed contact gives open 0, which is equal and locks; an open one
    // gives 1 and unlocks.
    bool lock = open == lockWhenOpen;
    DD.interlockActive[input] = lock ? 1 : 0;
    for (int r = 0; r < NumRelays; ++r) {
        if (!(relayMask & (1 << r))) continue;
        if (lock)
            output_mgr.Lock(r, InputKind(input));
        else
            output_mgr.Unlock(r, InputKind(input));
    }
    LiveStoreByte(InterlockAlarm(input), lock ? 1 : 0);
    EventLog.Log();
}

// ---- relay interlocks

void OutputInterlock::Init(int r) {
    // Cleared first, so that ReadACF finds no old relays to release.
    lockMask = 0;
    relay = r >= 0 && r < NumRelays ? r : 0;
    ReadACF();
}

void OutputInterlock::ReadACF() {
    int old = lockMask;
    // Makes the next Update apply the lock to the new list even if the relay has not switched.
    refresh = true;
    String locked = AcfText(a_sRelays, AcfKey(a_fRelayXInterlockedOutputs, a_fiRelayXIndex, relay + 1));
    lockMask = RelayListMask(locked.c_str());
    // A relay that locks itself would switch off and on again every scan.
    bool self = (lockMask & (1 << relay)) != 0;
    // Traced once, not at each reread; a list without the relay itself arms the message again.
    if (self && !selfRefused) Trace(1, "Interlock: R%d cannot lock itself, ignored", relay + 1);
    selfRefused = self;
    lockMask &= ~(1 << relay);
    for (int r = 0; r < NumRelays; ++r)
        if ((old & ~lockMask) & (1 << r)) output_mgr.Unlock(r, RelayKind(relay));
}

void OutputInterlock::Update() {
    if (lockMask == 0) return;
    const OutStatus& own = SV.output[relay];
    // A relay switched on by hand locks nobody.
    bool now = (own.on || own.cycleActive) && own.status != OS_Hand;
    if (!refresh && now == active) return;
    active = now;
    refresh = false;
    for (int r = 0; r < NumRelays; ++r) {
        // A target whose lock this relay has suspended is skipped in both directions.
        if (!(lockMask & (1 << r)) || mask[r] == relay) continue;
        if (now)
            output_mgr.Lock(r, RelayKind(relay));
        else
            output_mgr.Unlock(r, RelayKind(relay));
    }
    locking[relay] = now ? 1 : 0;
}

// A target has one suspending relay at a time, and only that relay can end it; other calls return
// false and change nothing.
bool OutputInterlock::MaskLock(int target, bool suspend) {
    if (target < 0 || target >= NumRelays) return false;
    if (suspend) {
        if (mask[target] != -1) return false;
        mask[target] = relay;
    } else {
        if (mask[target] != relay) return false;
        mask[target] = -1;
    }
    // Without the refresh, Update would return early while the relay's state is unchanged, and the
    // target would not get its lock back when the suspension ends.
    refresh = true;
    Update();
    return true;
}

// ---- all of them

Interlock::Interlock() {
    memset(sensorRelayMask, 0, sizeof sensorRelayMask);
    memset(sensorOutputMask, 0, sizeof sensorOutputMask);
    memset(calLockedRelays_, 0, sizeof calLockedRelays_);
    memset(calLockedOutputs_, 0, sizeof calLockedOutputs_);
}

void Interlock::Init() {
    ControlsLock hold;
    for (int r = 0; r < NumRelays; ++r) outputs[r].Init(r);
    for (int i = 0; i < kInputs; ++i) inputs[i].Init(i);
    ReadACF_SensorInterlocks();
    gFlags.change[kChgInterlocks].store(0);
}

void Interlock::Update() {
    ControlsLock hold;
    if (gFlags.change[kChgInterlocks].load() != 0) ReadACF();
    for (InputInterlock& i : inputs) i.Update();
    for (OutputInterlock& o : outputs) o.Update();
}

void Interlock::ReadACF() {
    ControlsLock hold;
    // Cleared before reading, so a change flagged during the reread causes another one at the next
    // scan.
    gFlags.change[kChgInterlocks].store(0);
    for (InputInterlock& i : inputs) i.ReadACF();
    for (OutputInterlock& o : outputs) o.ReadACF();
    ReadACF_SensorInterlocks();
}

void Interlock::ReadACF_SensorInterlocks() {
    // The loops below only add bits, so old assignments must be wiped first.
    memset(sensorRelayMask, 0, sizeof sensorRelayMask);
    memset(sensorOutputMask, 0, sizeof sensorOutputMask);
    for (const String* tmpl : {&a_fRelayXAssignedInput, &a_fRelayXAssignedInput2}) {
        for (int r = 0; r < NumRelays; ++r) {
            int c = SensorOf(AcfText(a_sRelays, AcfKey(*tmpl, a_fiRelayXIndex, r + 1)));
            // A relay counts if either of its two inputs is the sensor: R2 on S3 sets bit 1 of
            // entry 2.
            if (c >= 0) sensorRelayMask[c] |= 1 << r;
        }
    }
    for (int j = 0; j < 4; ++j) {
        int c = SensorOf(AcfText(a_s420mAOutputs, AcfKey(a_f420mAOutputXType, a_fi420mAOutputXIndex, j + 1)));
        if (c >= 0) sensorOutputMask[c] |= 1 << j;
    }
}

void Interlock::SetCalInterlock(int channel) { CalInterlock(channel, true); }
void Interlock::ClearCalInterlock(int channel) { CalInterlock(channel, false); }

void Interlock::CalInterlock(int channel, bool set) {
    if (channel < 0 || channel >= kSensors) return;
    ControlsLock hold;
    Interlock_e kind = static_cast<Interlock_e>(IL_Sensor1Cal + channel);
    // The end releases what the start locked, even when an input was moved
    // off the sensor meanwhile.
    int relays = sensorRelayMask[channel] | calLockedRelays_[channel];
    int outputs = sensorOutputMask[channel] | calLockedOutputs_[channel];
    // If the start locked 0x02 and the assignment is 0x04 by the end, relays is 0x06: both are
    // unlocked and the record is emptied.
    calLockedRelays_[channel] = set ? relays : 0;
    calLockedOutputs_[channel] = set ? outputs : 0;
    for (int r = 0; r < NumRelays; ++r) {
        if (!(relays & (1 << r))) continue;
        if (set)
            output_mgr.Lock(r, kind);
        else
            output_mgr.Unlock(r, kind);
    }
    for (int j = 0; j < 4; ++j)
        if (outputs & (1 << j)) {
            if (set)
                CFour20Out::Lock(j, kind);
            else
                CFour20Out::Unlock(j, kind);
        }
}

// The lowest set bit wins: 0x60 gives kind 5. An empty mask gives IL_Unused.
int Interlock::LockPriority(int m) {
    for (int k = 0; k < 32; ++k)
        if (static_cast<unsigned>(m) & (1u << k)) return k;
    return IL_Unused;
}

OutSt_e Interlock::LockStatus(Interlock_e kind) { return static_cast<OutSt_e>(kKinds[KindRowOf(kind)].status); }

const char* Interlock::LockName(Interlock_e kind) { return kKinds[KindRowOf(kind)].name; }
