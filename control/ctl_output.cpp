/*
 * Holds what the controls share: switching a relay, timing it, locking it out, and saving and
 * restoring its state. Update is the scan step: it runs Background, then the logic of the current
 * mode, and then drives lamp and coil from on_. In Auto, Process calls On or Off, which under a
 * lock merely note the wish in wantedOn_ and savedStatus_ for Unlock to carry out. Initialize must
 * come before the first Update, as it reads the settings and restores the saved state.
 */
#include "control/ctl_output.h"

#include <cmath>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "control/acf_read.h"
#include "control/interlocks.h"
#include "control/live_word.h"
#include "control/output_mgr.h"
#include "core/acf_vocab.h"
#include "core/clog.h"
#include "core/event_log.h"
#include "core/hw/hardware.h"
#include "core/system_alarms.h"
#include "core/timer.h"

CritSec output_change("output_change");
// Starts set, so a control built before it is cleared begins locked by IL_Hold.
std::atomic<uint8_t> ctl_hold{1};

namespace {
thread_local bool switching = false;
}  // namespace

// A thread inside a switch passes through: the controls' own calls (Reset,
// Init, ReadACF, Lock...) switch their relay from under Mode, and a second
// Enter on the same thread would never return.
SwitchLock::SwitchLock() : taken_(!switching) {
    // Only the outermost lock on a thread has taken_ set, so only that one leaves the critical
    // section.
    if (!taken_) return;
    output_change.Enter();
    switching = true;
}

SwitchLock::~SwitchLock() {
    if (!taken_) return;
    switching = false;
    output_change.Leave();
}
// One scratch buffer serves every control: AutoControl fills it and writes it out in the same
// step, so nothing may be kept in it between calls.
unsigned char ctl_state_buffer[CtlOutput::kStateBytes];

// Entries 0-7 are the relays' own slots and 8-15 their alternates. Slots lie 16 bytes apart, so a
// longer record would run into its neighbour.
const unsigned short FRAM_Addr[16] = {1306, 1290, 1274, 1258, 1242, 1226, 1210, 1194,
                                      1048, 1032, 1016, 1000, 984,  968,  952,  936};
const unsigned short FRAM_Addr2[16] = {1178, 1162, 1146, 1130, 1114, 1098, 1082, 1066,
                                       920,  904,  888,  872,  856,  840,  824,  808};

namespace {
void ResetRecord(OutStatus& r) {
    LiveStore<int32_t>(r.status, OS_Blank);
    LiveStore<int32_t>(r.secsShown, 0);
    LiveStore<int32_t>(r.onSecs, 0);
    LiveStore<int32_t>(r.mode, HOA_Auto);
    LiveStoreByte(r.on, static_cast<uint8_t>(0));
}

// Minutes as seconds, held within the int range.
int MinutesAsSeconds(long minutes) {
    constexpr long kMax = INT_MAX / 60;
    if (minutes > kMax) minutes = kMax;
    if (minutes < -kMax) minutes = -kMax;
    return static_cast<int>(minutes * 60);
}

// The input named by a source key ("1".."9", 0 for none), or 0 when the key
// does not name one within 1..count.
int SourceInput(const String& section, const String& tmpl, int pos, int n, int count) {
    long v = AcfLong(section, AcfKey(tmpl, pos, n));
    return v >= 1 && v <= count ? static_cast<int>(v) : 0;
}

int Digit(const String& s, int at) {
    if (s.length <= at) return -1;
    char c = s[at];
    return c >= '0' && c <= '9' ? c - '0' : -1;
}
}  // namespace

CtlOutput::CtlOutput(int relay, char letter) : letter_(letter), relay_(relay) {
    if (relay < 0 || relay >= NumRelays) {
        fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", "output >= 0 && output < NumRelays", "ctlOutput", 150);
        abort();
    }
    lockMask_ = ctl_hold.load() ? 1 << IL_Hold : 0;
    timeOutAlarm_ = &SV.alarms.byte[AlarmByteOf(kAlarmOutputTime1, relay_ + 1)];
    ResetRecord(Record());
    memset(ctl_state_buffer, 0xFF, sizeof ctl_state_buffer);
}

CtlOutput::~CtlOutput() {
    LiveStoreByte(*timeOutAlarm_, 0);
    Off(OS_Blank);
    ResetRecord(Record());
}

int CtlOutput::Message(int, int, int) { return 0; }

void CtlOutput::Initialize(bool restore) {
    // An inverted relay is off with its coil energized; this puts it there before the first
    // Update.
    if (inverted_) HW.RelayOn(relay_);
    // Reset sets the base volume and settings that Restore then adjusts, so it must run first.
    Reset();
    if (restore) Restore(ctl_state_buffer, kStateBytes);
    Update();
}

void CtlOutput::Update() {
    inUpdate_ = true;
    if (onBeforeCoil_) {
        // The start-up Hold is released before the first scan has read its
        // inputs: a period timed from then would run short by that time, and
        // a restored one shorter than start-up would end unseen.
        onBeforeCoil_ = false;
        long now = rtime();
        if (on_) {
            if (timerStart_ != 0 && timerStart_ < now) timerStart_ = now;
            if (onStart_ != 0 && onStart_ < now) onStart_ = now;
        }
    }
    // Runs in each mode and under a lock too, where Process does not.
    Background();
    switch (mode_) {
        case HOA_Hand:
            HandControl();
            break;
        case HOA_Off:
            if (on_) Off(OS_ManualOff);
            break;
        case HOA_Auto:
            AutoControl();
            break;
        default:
            Mode(HOA_Auto);
            break;
    }
    // The lamp shows the logical state, and the coil is flipped for an inverted relay: off gives
    // false != true, so the coil is energized.
    SetOutput(on_, on_ != (inverted_ != 0));
    LiveStore<int32_t>(Record().onSecs, on_ ? static_cast<int32_t>(Elapsed(onStart_)) : 0);
    inUpdate_ = false;
}

void CtlOutput::AutoControl() {
    OutStatus& rec = Record();
    // A time-out latches here: Process stays out until the record shows another status.
    if (lockMask_ != 0 || rec.status == OS_TimeOut) return;
    Process();
    // The limit itself is still allowed: with 600 s the relay trips at 601.
    if (on_ && outputLimit_ != 0 && Elapsed(timerStart_) > outputLimit_) {
        Off(OS_TimeOut);
        LiveStoreByte(*timeOutAlarm_, 1);
    }
    if (timerStart_ > 0)
        LiveStore<int32_t>(rec.secsShown, static_cast<int32_t>(timerLength_ ? Remaining(timerStart_, timerLength_) : Elapsed(timerStart_)));
    else
        LiveStore<int32_t>(rec.secsShown, 0);
    if (Locked() && wantedOn_)
        LockStatus();
    else
        LiveStore<int32_t>(rec.status, status_);
    int n = Save(ctl_state_buffer, kStateBytes);
    if (n > 0) HW.FRAM_Write2(FRAM_Addr[relay_], FRAM_Addr2[relay_], ctl_state_buffer, n < kStateBytes ? n : kStateBytes);
}

// With a limit the display counts down, and at 0 the relay goes off and back to Auto; 450 s into a
// limit of 600 s it shows 150. Without one it counts up and Hand lasts until something else ends
// it.
void CtlOutput::HandControl() {
    OutStatus& rec = Record();
    if (handLimit_ == 0) {
        LiveStore<int32_t>(rec.secsShown, static_cast<int32_t>(Elapsed(handStart_)));
        return;
    }
    long remaining = handLimit_ - Elapsed(handStart_);
    if (remaining < 0) remaining = 0;
    LiveStore<int32_t>(rec.secsShown, static_cast<int32_t>(remaining));
    if (remaining == 0) {
        Off(OS_Blank);
        Mode(HOA_Auto);
    }
}

void CtlOutput::Mode(HOA_e m) {
    if (m == mode_) return;
    HOA_e next = m;
    // An unknown mode becomes Auto, and so does Hand when the hand limit is negative, which thus
    // forbids Hand.
    if (m < HOA_Hand || m > HOA_Auto || (m == HOA_Hand && handLimit_ < 0)) next = HOA_Auto;
    ModeChanged(next);
    SwitchLock hold;
    HOA_e previous = mode_;
    mode_ = next;
    LiveStore<int32_t>(Record().mode, next);
    if (next == HOA_Hand) {
        Record().cycleActive = 0;
        handStart_ = rtime();
        RelayOn(OS_Hand);
    } else if (next == HOA_Off) {
        Record().cycleActive = 0;
        RelayOff(OS_ManualOff);
    } else {
        int locks = lockMask_;
        // mode_ is already Auto, so with the locks in place RelayOff would only note the wish and
        // leave a relay coming from Hand switched on.
        lockMask_ = 0;
        RelayOff(OS_Blank);
        lockMask_ = locks;
        timerLength_ = 0;
        timerStart_ = 0;
        // Leaving Off starts the control afresh; leaving Hand keeps what it has counted.
        if (previous == HOA_Off) Reset();
        if (Locked()) {
            if (wantedOn_) {
                // Leaving Hand or Off does not bring back an output the lock
                // had held: the relay resumes only from Auto.
                mode_ = HOA_Off;
                RelayOff(OS_Blank);
                mode_ = HOA_Auto;
            }
            LockStatus();
        } else {
            Status(OS_Blank);
        }
        // The alarm outlives a mode change, and with its status back AutoControl goes on skipping
        // Process.
        if (*timeOutAlarm_) Status(OS_TimeOut);
    }
}

void CtlOutput::On(OutSt_e s) {
    SwitchLock hold;
    RelayOn(s);
}

void CtlOutput::Off(OutSt_e s) {
    SwitchLock hold;
    RelayOff(s);
}

// Already on, it only changes the status. Locked in Auto, it notes the wish for Unlock and leaves
// the relay alone; the lock does not hold back Hand, as mode_ is tested too. Otherwise it switches
// and logs the change.
void CtlOutput::RelayOn(OutSt_e s) {
    OutStatus& rec = Record();
    if (on_) {
        Status(s);
        LiveStoreByte(rec.on, static_cast<uint8_t>(on_));
        savedStatus_ = s;
        wantedOn_ = true;
        return;
    }
    if (Locked() && mode_ == HOA_Auto) {
        savedStatus_ = s;
        wantedOn_ = true;
        return;
    }
    if (timerStart_ == 0) timerStart_ = onStart_ = rtime();
    // The next Update moves such a start up to its own time, so the period does not begin before
    // the coil can follow.
    if (!inUpdate_) onBeforeCoil_ = true;
    status_ = s;
    on_ = true;
    LiveStore<int32_t>(rec.status, s);
    LiveStoreByte(rec.on, static_cast<uint8_t>(1));
    Changed();
    EventLog.Log();
}

void CtlOutput::RelayOff(OutSt_e s) {
    OutStatus& rec = Record();
    if (!on_) {
        Status(s);
        LiveStoreByte(rec.on, static_cast<uint8_t>(on_));
        savedStatus_ = s;
        wantedOn_ = false;
        return;
    }
    if (Locked() && mode_ == HOA_Auto) {
        savedStatus_ = s;
        wantedOn_ = false;
        return;
    }
    LiveStore<int32_t>(rec.secsShown, 0);
    status_ = s;
    on_ = false;
    LiveStore<int32_t>(rec.status, s);
    LiveStoreByte(rec.on, static_cast<uint8_t>(0));
    // Taken before onStart_ is cleared below. A caller that times a closed valve must set the
    // timer after Off, as it is cleared here too.
    LiveStore<int32_t>(rec.onSecs, static_cast<int32_t>(Elapsed(onStart_)));
    Changed();
    EventLog.Log();
    onStart_ = 0;
    timerLength_ = 0;
    timerStart_ = 0;
}

void CtlOutput::Status(OutSt_e s) {
    if (s == status_) return;
    status_ = s;
    LiveStore<int32_t>(Record().status, s);
    // Unlock puts savedStatus_ back, so a change made under the lock has to reach it.
    if (Locked() && mode_ == HOA_Auto) savedStatus_ = s;
}

void CtlOutput::Lock(Interlock_e k) {
    if (k < 0 || k > IL_Save) return;
    // wantedOn_ and savedStatus_ are set by the first lock; a second one finds the relay already
    // off and must not overwrite them.
    if (Locked()) {
        lockMask_ |= 1 << k;
        return;
    }
    if (mode_ == HOA_Auto) {
        wantedOn_ = on_;
        savedStatus_ = status_;
        if (on_) {
            // Off clears the timer, so the rest is put back afterwards: 100 s into 300 s leaves
            // 200 s, which run from the next switch-on. The lock bit is set only after Off, or
            // RelayOff would note a wish instead of switching.
            long keep = timerLength_ ? Remaining(timerStart_, timerLength_) : 0;
            Off(OS_Blank);
            timerLength_ = keep;
        }
    }
    lockMask_ |= 1 << k;
    LockStatus();
    if (wantedOn_ && mode_ == HOA_Auto) LiveStore<int32_t>(Record().secsShown, 0);
}

void CtlOutput::Unlock(Interlock_e k) {
    if (k < 0 || k > IL_Save || !(lockMask_ & (1 << k))) return;
    lockMask_ &= ~(1 << k);
    if (Locked()) {
        LockStatus();
        LiveStore<int32_t>(Record().secsShown, 0);
        return;
    }
    // With the mask clear, Status leaves savedStatus_ as it is for the lines below.
    Status(OS_Blank);
    if (wantedOn_)
        On(savedStatus_);
    else
        Status(savedStatus_);
}

// Writes the lock's status to the record only; status_ keeps the control's own state. Of several
// locks, LockPriority picks the one shown.
void CtlOutput::LockStatus() {
    if (mode_ != HOA_Auto) return;
    LiveStore<int32_t>(Record().status, Interlock::LockStatus(static_cast<Interlock_e>(Interlock::LockPriority(lockMask_))));
    LiveStore<int32_t>(Record().secsShown, 0);
}

// Forgets the on state and the timers without going through RelayOff, so nothing is logged here
// and the record stays as it is.
void CtlOutput::HandOver() {
    SwitchLock hold;
    on_ = false;
    wantedOn_ = false;
    onStart_ = timerStart_ = 0;
    timerLength_ = 0;
}

void CtlOutput::SetOutput(bool led, bool coil) {
    if (led)
        HW.LEDOn(relay_);
    else
        HW.LEDOff(relay_);
    if (coil)
        HW.RelayOn(relay_);
    else
        HW.RelayOff(relay_);
}

void CtlOutput::ReadACF() {
    outputLimit_ = RelayOutputLimit(relay_);
    handLimit_ = RelayTimeLimit(a_fRelayXHandTimeLimit, relay_);
    inputChannel_ = -1;
    String source = AcfText(a_sRelays, AcfKey(a_fRelayXAssignedInput, a_fiRelayXIndex, relay_ + 1));
    float* value = nullptr;
    OutStatus* relayStatus = nullptr;
    DecodeInputSource(source, value, relayStatus, inputChannel_);
    // Init is virtual and a derived one may wipe settings and counts, so a ReadACF override must
    // read its own settings after this call.
    if (value != inputValue_ || relayStatus != inputRelay_) {
        inputValue_ = value;
        inputRelay_ = relayStatus;
        Init();
    }
}

// Every digit is checked against its family: the configuration may come from
// an upload, and a digit past the records would point outside them.
void CtlOutput::DecodeInputSource(String& source, float*& value, OutStatus*& relayStatus, int& channel) {
    value = nullptr;
    relayStatus = nullptr;
    if (source.length < 1) return;
    int n = Digit(source, 1);
    switch (source[0]) {
        case 'S':
        case 'H':
            if (n < 1 || n > 4) return;
            value = &DD.sensor[n - 1].value;
            channel = n - 1;
            inputIs420_ = 0;
            break;
        case 'T':
            if (n < 1 || n > 4) return;
            value = &DD.sensor[n - 1].temperature;
            channel = n - 1;
            break;
        case 'C':
        case 'J':
        // The number names a contact, counter or paddlewheel entry, whose source setting in turn
        // names the digital input to read. Without a valid source, value stays null.
        case 'P': {
            if (n < 1 || n > 9) return;
            int input = source[0] == 'C'   ? SourceInput(a_sContact, a_fContactXSource, a_fiContactXSource, n, 9)
                        : source[0] == 'J' ? SourceInput(a_sCounter, a_fCounterXSource, a_fiCounterXSource, n, 9)
                                           : SourceInput(a_sPaddlewheel, a_fPaddlewheelXSource, a_fiPaddlewheelXIndex, n, 9);
            if (input) value = &DD.digitalFlow[input - 1].total;
            break;
        }
        case 'F': {
            if (n < 1 || n > 9) return;
            int input = SourceInput(a_sFlowMeters, a_fFlowMeterXSource, a_fiFlowMeterXSource, n, 8);
            if (input) value = &DD.analogFlow[input - 1].total;
            break;
        }
        case 'G':
        case 'L':
            if (n < 1 || n > 8) return;
            value = source[0] == 'G' ? &DD.genericValue[n - 1] : &DD.levelValue[n - 1];
            channel = n - 1;
            inputIs420_ = 1;
            break;
        case 'R':
            if (n < 1 || n > NumRelays) return;
            relayStatus = &SV.output[n - 1];
            break;
        default:
            break;
    }
}

// The time is added to the whole length, also during a feed: 20 s into 60 s, another 60 makes the
// length 120 with 100 left.
void CtlOutput::AddFeedTime(long seconds) {
    if (seconds <= 0) return;
    // A day more than any feed asks for, so the sum never overflows.
    constexpr long kMaxOwed = 10L * 86400L;
    long owed = timerLength_ + seconds;
    timerLength_ = owed > kMaxOwed || owed < 0 ? kMaxOwed : owed;
}

void CtlOutput::ResumeTimedFeed(long left, OutSt_e status) {
    if (left > 0) {
        timerLength_ = 0;
        AddFeedTime(left);
        On(status);
    } else {
        Off(status);
    }
}

// A base of 500 with 30 saved becomes 470, so the 30 count again. With the base still unknown they
// wait in pending until a first total sets it.
void CtlOutput::RestorePartVolume(float saved, float& base, float& pending) {
    if (!std::isfinite(saved) || saved <= 0.0f) return;
    if (base <= kValueInvalid)
        pending = saved;
    else
        base -= saved;
}

void CtlOutput::RunTimedFeed() {
    if (on_) {
        if (Remaining(timerStart_, timerLength_) == 0) {
            Off(OS_Blank);
            timerLength_ = 0;
        }
    } else if (timerLength_ != 0) {
        On(OS_Blank);
    }
}

bool CtlOutput::ReadSavedRecord(unsigned char* record, unsigned size) const {
    if (size > static_cast<unsigned>(kStateBytes)) return false;
    int slot = output_mgr.OutputStateInAltLoc(relay_);
    return HW.FRAM_Read2(FRAM_Addr[slot], FRAM_Addr2[slot], record, size) == 0;
}

// Bytes 0 and 1 hold letter and mode, 4 the seconds left, 8 the counted volume and 12 the status.
// RestoreVolumeFeed reads the same places, so both must change together.
int CtlOutput::SaveVolumeFeed(void* buffer, unsigned size, float counted) {
    int n = StartRecord(buffer, size, kVolumeFeedRecord);
    if (n == 0) return 0;
    unsigned char* p = static_cast<unsigned char*>(buffer);
    PutLe32(p + 4, static_cast<uint32_t>(static_cast<int32_t>(on_ ? FeedTimeLeft() : 0)));
    PutRecordFloat(p + 8, counted);
    PutLe32(p + 12, static_cast<uint32_t>(status_));
    return n;
}

bool CtlOutput::RestoreVolumeFeed(const char* kind, float& base, float& pending) {
    unsigned char rec[kVolumeFeedRecord];
    if (!ReadSavedRecord(rec, sizeof rec)) return false;
    printf("restoring feed(%s) status..\n", kind);
    int32_t status = static_cast<int32_t>(GetLe32(rec + 12));
    if (status < 0) {
        printf("feed status invalid setting it to empty.\n");
        status = 0;
    }
    // A record from another algorithm is refused before anything is switched.
    if (rec[0] != static_cast<unsigned char>(letter_)) return false;
    int32_t left = static_cast<int32_t>(GetLe32(rec + 4));
    printf("  %d remaining\n", left);
    ResumeTimedFeed(left, SavedStatus(status));
    RestorePartVolume(GetRecordFloat(rec + 8), base, pending);
    return true;
}

int CtlOutput::StartRecord(void* buffer, unsigned size, unsigned length) const {
    if (!buffer || size < length) return 0;
    unsigned char* p = static_cast<unsigned char*>(buffer);
    p[0] = static_cast<unsigned char>(letter_);
    p[1] = static_cast<unsigned char>(mode_);
    return static_cast<int>(length);
}

void CtlOutput::PutRecordFloat(unsigned char* out, float v) {
    uint32_t bits;
    memcpy(&bits, &v, sizeof bits);
    PutLe32(out, bits);
}

float CtlOutput::GetRecordFloat(const unsigned char* in) {
    uint32_t bits = GetLe32(in);
    float v;
    memcpy(&v, &bits, sizeof v);
    return v;
}

int CtlOutput::MoveOutputStateAltFRAMLoc(int relay, char& mask) {
    if (relay < 0 || relay >= NumRelays) return 0;
    unsigned char record[kStateBytes];
    if (HW.FRAM_Read2(FRAM_Addr[relay], FRAM_Addr2[relay], record, kStateBytes) != 0) {
        // An older record may still sit in the alternate slot with a good
        // complement; the bit set below must not bring it back.
        memset(record, 0, sizeof record);
    }
    HW.FRAM_Write2(FRAM_Addr[relay + 8], FRAM_Addr2[relay + 8], record, kStateBytes);
    // The bit marks the alternate slot as the one in use, so it is stored only after the record
    // has been written there; relay 2 sets 0x04.
    mask = static_cast<char>(static_cast<unsigned char>(mask) | (1u << relay));
    unsigned char m = static_cast<unsigned char>(mask);
    return HW.FRAM_Write2(kFramAltMask, kFramAltMaskCopy, &m, 1) == 0 ? 1 : 0;
}

// The panel pads the number with blanks.
int RelayTimeLimit(const String& tmpl, int relay) {
    return MinutesAsSeconds(AcfLong(a_sRelays, AcfKey(tmpl, a_fiRelayXIndex, relay + 1)));
}

// An output limit has no meaning below 0: none, not an alarm at once.
int RelayOutputLimit(int relay) {
    int limit = RelayTimeLimit(a_fRelayXOutputTimeLimit, relay);
    return limit > 0 ? limit : 0;
}

int TrackVolume(float total, float step, float* mark, float* last) {
    if (!(step > 0.0f)) return 0;
    // A total below the last one is taken as a meter restart: a mark of 130, a last total of 134
    // and a new total of 3 give a mark of -4, so 7 units count.
    if (total < *last) *mark -= *last;
    *last = total;
    // Counted in one step: adding a small step to a large float mark one at a
    // time stops moving the mark, and the loop would never end.
    double steps = (static_cast<double>(total) - *mark) / step;
    // With a mark of 100, a step of 10 and a total of 134, steps is 3.4: 3 is returned, the mark
    // moves to 130 and 4 units stay for later.
    if (!(steps >= 1.0)) return 0;
    if (steps > INT_MAX) steps = INT_MAX;
    int n = static_cast<int>(steps);
    *mark = static_cast<float>(*mark + static_cast<double>(n) * step);
    return n;
}

// The deadband delays only the result for a relay that is on. For DIR_ForceLower with a setpoint
// of 1000 and a deadband of 50, an off relay gets 2 above 1000 and an on relay gets 1 below 950;
// otherwise the result is 0. A missing reading gives 18 in either state.
int Setpoint(float value, float setpoint, float deadband, Direction_e direction, bool on) {
    if (value <= kValueInvalid) return 18;
    if (on) {
        if (direction == DIR_ForceLower) return value < setpoint - deadband ? 1 : 0;
        return value > setpoint + deadband ? 1 : 0;
    }
    if (direction == DIR_ForceLower) return value > setpoint ? 2 : 0;
    return value < setpoint ? 2 : 0;
}

bool InputRangeError(float value, float low, float high) { return value <= kValueInvalid || value < low || value > high; }

float VolConvFact(char from, char to) {
    struct Factor {
        char from, to;
        float factor;
    };
    static const Factor kFactors[] = {
        {'L', 'G', 0.264172f}, {'L', 'm', 0.001f},      {'G', 'L', 3.785412f},
        {'G', 'm', 0.00378541f}, {'m', 'G', 264.17218f}, {'m', 'L', 999.99994f},
    };
    for (const Factor& f : kFactors)
        if (f.from == from && f.to == to) return f.factor;
    // Equal or unknown units leave the volume unchanged.
    return 1.0f;
}
