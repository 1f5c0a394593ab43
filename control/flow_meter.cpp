/*
 * Turns pulse counts and 4-20 mA currents into running totals, flow rates and alarms. A CFlow slot
 * owns one meter, chosen from the use configured for its input; the slot's Update takes a pending
 * configuration change, then a reset request, then runs the meter. A family meter checks its daily
 * reset, works out an increment and, where it has one, a rate, and puts them in the live record,
 * with the total also in FRAM. Alarms come last because they are judged from that record. Family
 * constructors keep a fixed order: bind, clear the reset time, read settings, load the total.
 */
#include "control/flow_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "control/acf_read.h"
#include "control/live_word.h"
#include "core/acf_archive.h"
#include "core/acf_vocab.h"
#include "core/globals.h"
#include "core/hw/cci_b.h"
#include "core/hw/fram_layout.h"
#include "core/hw/hardware.h"
#include "core/live_data.h"
#include "core/timer.h"
#include "platform/plat.h"

CFlow Flow420[8];
CFlow FlowDig[9];

namespace {
// A rate limit below 0 has no meaning: read as 0, as a missing one, not as
// an alarm at zero flow.
int32_t RateLimit(const String& section, const String& key) {
    return static_cast<int32_t>(AcfLongIn(section, key, 0, INT32_MAX));
}

constexpr long kPaddlePeriod = 5;
// One second more than the minute in which the reset time matches: a reset at 06:00:00 is still
// blocked at 06:00:59, when 59 s have passed.
constexpr long kAutoResetGap = 61;
constexpr float kMinSignal = 3.0f;
constexpr float kMaxSignal = 21.0f;

// The meter families on a digital input: section, source key, its digit
// position and the number of meters.
struct Family {
    const String* section;
    const String* source;
    int pos;
    int count;
};
const Family kPaddles{&a_sPaddlewheel, &a_fPaddlewheelXSource, 2, 5};
const Family kContacts{&a_sContact, &a_fContactXSource, 1, 7};
const Family kCounters{&a_sCounter, &a_fCounterXSource, 1, 9};
const Family kAnalogMeters{&a_sFlowMeters, &a_fFlowMeterXSource, 3, 8};

// The number of the family's meter that names this input (1-based) as its source. CoreInit takes a
// result below 1 as no meter.
int MeterNumberFor(const Family& f, int input, IniSection& acf) {
    String key(*f.source);
    return GetStdInputForSource(*f.section, key, f.pos, f.count, input, acf);
}

// Analog inputs use FRAM slots 0-7 and digital ones follow from FM_DigFirst, so digital input 2
// has slot 10.
FramPair SlotPair(int slot) { return {FramFlowTotal(slot), FramFlowTotalCopy(slot)}; }

// An index of -1 marks an alarm the meter does not have; the range check turns it into no action,
// so callers need not test for it.
void SetByte(int index, bool on) {
    if (index >= 0 && index < SystemAlarms::kCount) LiveStoreByte(SV.alarms.byte[index], on ? 1 : 0);
}

// NaN fails the comparison and infinity the second test, so neither can raise a rate alarm.
bool Valid(float v) { return v > kValueInvalid && std::isfinite(v); }
}  // namespace

// ---- base ------------------------------------------------------------------

CFlowMeter::CFlowMeter(int in, int num) : input(in), number(num) {}

CFlowMeter::~CFlowMeter() { ClearAlarmBytes(); }

// Must run before ReadACF, which fills in the reset time; run later, it would switch the daily
// reset off. The families declare an Init of their own that hides this one, hence the qualified
// calls in their constructors.
void CFlowMeter::Init() {
    hour = minute = -1;
    lastAutoReset = 0;
}

void CFlowMeter::AutoReset() {
    if (hour < 0 || minute < 0) return;
    time_t now = plat::time();
    struct tm tmv;
    if (!localtime_r(&now, &tmv) || tmv.tm_hour != hour || tmv.tm_min != minute) return;
    // The scan passes here many times within the matching minute; without the gap each pass would
    // zero the total again. A stamp of 0 means no reset has been done for this time setting.
    if (lastAutoReset != 0 && now - static_cast<time_t>(lastAutoReset) < kAutoResetGap) return;
    lastAutoReset = static_cast<uint32_t>(now);
    ResetTotal();
    printf("Resetting FlowMeter#%d\n", input);
}

// The pointers are kept, not owned. Reading settings, loading the total and evaluating alarms go
// through them, so a family constructor binds first.
void CFlowMeter::Bind(const Keys& keys, const Target& target) {
    keys_ = keys;
    target_ = target;
}

String CFlowMeter::Key(const String& tmpl) const { return AcfKey(tmpl, number); }

void CFlowMeter::LoadTotal() {
    float total = 0.0f;
    // MaxStep depends on the scaling factors, so the settings must have been read by now. Called
    // from a family's constructor, the virtual call already reaches that family's version.
    if (LoadFramTotal(target_.fram, total, MaxStep())) LiveStore(target_.record->total, total);
    else Reset(kDamagedTotalWriteSeconds);
}

void CFlowMeter::ReadCommon(const String& totalLimitKey) {
    target_.record->resetDate = AcfText(*keys_.section, Key(*keys_.resetDate));
    totalLimit = static_cast<int32_t>(AcfLong(*keys_.section, Key(totalLimitKey)));
    int16_t h = -1, m = -1;
    ReadDailyReset(*keys_.section, Key(*keys_.autoReset), Key(*keys_.autoResetTime), h, m);
    if (h < 0) {
        hour = minute = -1;
        lastAutoReset = 0;
    } else if (h != hour || m != minute) {
        // The stamp is cleared only when the time really changed. Re-reading the same time inside
        // its minute keeps the stamp, so the total is not reset twice, while a new time can fire
        // without waiting out the gap.
        hour = h;
        minute = m;
        lastAutoReset = 0;
    }
}

// The increment is kValueInvalid after a failed counter read, so AddIncrement has to be able to
// take that value. FRAM gets the sum read back from the live record, which keeps the two the same.
void CFlowMeter::AddAndStore(float increment) {
    LiveStore(target_.record->total, AddIncrement(target_.record->total, increment));
    StoreFramTotal(target_.fram, target_.record->total);
}

void CFlowMeter::Evaluate(bool sensorError) {
    float total = target_.record->total;
    float rate = target_.record->rate;
    // A total limit of 0 or less means no total alarm. Reaching the limit exactly does not raise
    // it either.
    bool totalAlarm = totalLimit > 0 && total > static_cast<float>(totalLimit);
    bool rateValid = Valid(rate);
    bool high = rateValid && rate > static_cast<float>(rateHigh);
    bool low = rateValid && rate < static_cast<float>(rateLow);
    SetByte(target_.signalByte, sensorError);
    SetByte(target_.highByte, high);
    SetByte(target_.lowByte, low);
    SetByte(target_.totalByte, totalAlarm);
    // The alarm bytes are independent, but the status shows one condition, the first that matches.
    // With a rate of 120 over a limit of 100 and the total also past its limit, both bytes are set
    // and the status is 10. A condition without a byte is passed over: a contact meter has no rate
    // alarms, whatever its unused limits compare to.
    int32_t status = 1;
    if (sensorError && target_.signalByte >= 0) status = 9;
    else if (high && target_.highByte >= 0) status = 10;
    else if (low && target_.lowByte >= 0) status = 11;
    else if (totalAlarm) status = 15;
    *target_.status = status;
}

// Alarm bytes are left alone here; the Evaluate that ends the meter's next full update clears the
// total alarm. The delay is handed on to StampResetDate for the new reset date.
void CFlowMeter::Reset(int writeInSeconds) {
    LiveStore(target_.record->total, 0.0f);
    StoreFramTotal(target_.fram, 0.0f);
    target_.record->resetDate = StampResetDate(*keys_.section, Key(*keys_.resetDate), writeInSeconds);
}

void CFlowMeter::ClearAlarmBytes() {
    SetByte(target_.signalByte, false);
    SetByte(target_.highByte, false);
    SetByte(target_.lowByte, false);
    SetByte(target_.totalByte, false);
}

// ---- contact meter ------------------------------------------------------------

CContactFlowMeter::CContactFlowMeter(CIcounter_e in, int num) : CFlowMeter(in, num) {
    // Contacts give a total and no rate, so the signal, high and low bytes are -1. Alarm bytes
    // count inputs from 1, the arrays from 0.
    Bind({&a_sContact, &a_fContactX_ResetDate, &a_fContactX_AutoReset, &a_fContactX_AutoResetTime},
         {&DD.digitalFlow[in], &SV.digitalFlowStatus[in], SlotPair(FM_DigFirst + in), -1, -1, -1,
          InputAlarmByte(kAlarmDigitalFlowTotal1, in + 1)});
    CFlowMeter::Init();
    ReadACF();
    // Inputs 0-2 alone take a filter setting. Contacts ask for 1, paddlewheels and counters for 0,
    // so changing an input from contact to paddlewheel also undoes the filter.
    if (in <= 2) CI.DigitalFilter(in, 1);
    Init();
}

CContactFlowMeter::~CContactFlowMeter() {}

void CContactFlowMeter::Init() {
    LoadTotal();
    // Set once, since Update never writes a rate for this family.
    LiveStore(target_.record->rate, kValueNotAvailable);
}

void CContactFlowMeter::ReadACF() {
    volumePerContact = AcfFloat(a_sContact, Key(a_fContactX_VolPerContact));
    ReadCommon(a_fContactX_TotalAlarmLimit);
}

void CContactFlowMeter::ResetTotal() { Reset(); }

// The most counts one read can bring, as volume. A missing or negative factor gives 0 instead of a
// negative step.
float CContactFlowMeter::MaxStep() const { return volumePerContact > 0.0f ? kMaxCountsPerRead * volumePerContact : 0.0f; }

void CContactFlowMeter::Update() {
    AutoReset();
    // The count is taken as what came in since the last read, so it is added once per update. This
    // call reports no failure, so there is no invalid case here.
    AddAndStore(static_cast<float>(HW.ReadCount(input)) * volumePerContact);
    Evaluate(false);
}

// ---- paddlewheel ----------------------------------------------------------------

CPaddleFlowMeter::CPaddleFlowMeter(CIcounter_e in, int num) : CFlowMeter(in, num) {
    int d = in + 1;
    Bind({&a_sPaddlewheel, &a_fPaddlewheelX_ResetDate, &a_fPaddlewheelX_AutoReset, &a_fPaddlewheelX_AutoResetTime},
         {&DD.digitalFlow[in], &SV.digitalFlowStatus[in], SlotPair(FM_DigFirst + in), -1,
          InputAlarmByte(kAlarmDigitalFlowHigh1, d), InputAlarmByte(kAlarmDigitalFlowLow1, d),
          InputAlarmByte(kAlarmDigitalFlowTotal1, d)});
    CFlowMeter::Init();
    ReadACF();
    if (in <= 2) CI.DigitalFilter(in, 0);
    rtime_ = 0;
    Init();
}

CPaddleFlowMeter::~CPaddleFlowMeter() {}

void CPaddleFlowMeter::Init() {
    LoadTotal();
    // With 0 here the first reading is due as soon as rtime() is 5 or more.
    rtime_ = 0;
}

void CPaddleFlowMeter::ReadACF() {
    kFactor = AcfFloat(a_sPaddlewheel, Key(a_fPaddlewheelX_KFactor));
    rateLow = RateLimit(a_sPaddlewheel, Key(a_fPaddlewheelX_RateLowAlarm));
    rateHigh = RateLimit(a_sPaddlewheel, Key(a_fPaddlewheelX_RateHighAlarm));
    ReadCommon(a_fPaddlewheelX_TotalAlarmLimit);
}

void CPaddleFlowMeter::ResetTotal() { Reset(); }

float CPaddleFlowMeter::MaxStep() const { return kFactor > 0.0f ? kMaxCountsPerRead / kFactor : 0.0f; }

void CPaddleFlowMeter::Update() {
    AutoReset();
    long now = rtime();
    // The daily reset is checked above on each call, but the counter is read at most once a
    // period. In between, the record keeps its last rate and the alarms stand.
    if (now < static_cast<long>(rtime_) + kPaddlePeriod) return;
    rtime_ = static_cast<int32_t>(now);
    float increment = kValueInvalid, rate = kValueInvalid;
    unsigned short count = 0;
    if (CI.ReadCounter(input, count) == 0) {
        // Without a (positive) K factor there is no volume and no rate.
        bool usable = kFactor > 0.0f;
        // An increment of 0 leaves the total as it is; kValueInvalid is kept for a counter that
        // could not be read.
        increment = usable ? static_cast<float>(count) / kFactor : 0.0f;
        unsigned short raw = 0;
        // The raw rate is taken as hundredths of a pulse per second and turned into whole pulses
        // per minute before the K factor divides it: 1234 * 60 / 100 gives 740, and a K factor of
        // 10 makes that 74.0 per minute. If this read fails, the rate is invalid but the counted
        // volume is still added.
        if (usable && CI.CounterRate(input, raw) == 0) rate = static_cast<float>(raw * 60 / 100) / kFactor;
    }
    LiveStore(target_.record->rate, rate);
    AddAndStore(increment);
    Evaluate(false);
}

// ---- generic counter --------------------------------------------------------------

CGenericCounter::CGenericCounter(CIcounter_e in, int num) : CFlowMeter(in, num) {
    // The rate and total alarm bytes go by counter number, not by input as in the other families.
    // The record, status and FRAM slot still go by input.
    Bind({&a_sCounter, &a_fCounterX_ResetDate, &a_fCounterX_AutoReset, &a_fCounterX_AutoResetTime},
         {&DD.digitalFlow[in], &SV.digitalFlowStatus[in], SlotPair(FM_DigFirst + in), -1,
          AlarmByteOf(kAlarmCounterHigh1, num), AlarmByteOf(kAlarmCounterLow1, num),
          AlarmByteOf(kAlarmCounterTotal1, num)});
    CFlowMeter::Init();
    ReadACF();
    if (in <= 2) CI.DigitalFilter(in, 0);
    Init();
}

CGenericCounter::~CGenericCounter() {}

void CGenericCounter::Init() { LoadTotal(); }

// Case matters: 'D' and 'W' are upper case, the others lower. The 0 for an unknown letter makes
// Update leave the rate invalid.
long CGenericCounter::UnitSeconds(char unit) {
    switch (unit) {
        case 's': return 1;
        case 'm': return 60;
        case 'h': return 3600;
        case 'D': return 86400;
        case 'W': return 604800;
        default: return 0;
    }
}

void CGenericCounter::ReadACF() {
    perPulse = AcfFloat(a_sCounter, Key(a_fCounterX_Count));
    rateLow = RateLimit(a_sCounter, Key(a_fCounterX_RateLowAlarm));
    rateHigh = RateLimit(a_sCounter, Key(a_fCounterX_RateHighAlarm));
    String units = AcfText(a_sCounter, Key(a_fCounterX_RateUnits));
    // A missing unit is written back as minutes, so the configuration shows the unit in use and
    // later reads find it.
    if (units.length == 0) {
        AcfWrite(a_sCounter, Key(a_fCounterX_RateUnits), String("m"));
        Acf.waitnflush_acf(60, gData.acf);
        rateUnit = 'm';
    } else {
        // The first character decides, so "hr" is read as 'h'.
        rateUnit = units.c_str()[0];
    }
    ReadCommon(a_fCounterX_TotalAlarmLimit);
}

void CGenericCounter::ResetTotal() { Reset(); }

float CGenericCounter::MaxStep() const { return perPulse > 0.0f ? kMaxCountsPerRead * perPulse : 0.0f; }

void CGenericCounter::Update() {
    AutoReset();
    float increment = kValueInvalid, rate = kValueInvalid;
    unsigned short count = 0;
    if (CI.ReadCounter(input, count) == 0) {
        increment = static_cast<float>(count) * perPulse;
        unsigned short raw = 0;
        long unit = UnitSeconds(rateUnit);
        // The division is in whole numbers and comes first: 250 with 'm' gives 2 * 60 = 120 pulses
        // per minute. The largest case, 655 * 604800 = 396144000, still fits a 32-bit long.
        // perPulse scales the total, not this rate.
        if (unit != 0 && CI.CounterRate(input, raw) == 0) rate = static_cast<float>(static_cast<long>(raw / 100) * unit);
    }
    LiveStore(target_.record->rate, rate);
    AddAndStore(increment);
    Evaluate(false);
}

// ---- 4-20 mA flow meter -------------------------------------------------------------

CFour20mAFlowMeter::CFour20mAFlowMeter(int in, int num) : CFlowMeter(in, num) {
    int a = in + 1;
    Bind({&a_sFlowMeters, &a_fFlowMeterXResetDate, &a_fFlowMeterXAutoReset, &a_fFlowMeterXAutoResetTime},
         {&DD.analogFlow[in], &SV.analogFlowStatus[in], SlotPair(in), InputAlarmByte(kAlarmAnalogFlowSignal1, a),
          InputAlarmByte(kAlarmAnalogFlowHigh1, a), InputAlarmByte(kAlarmAnalogFlowLow1, a),
          InputAlarmByte(kAlarmAnalogFlowTotal1, a)});
    CFlowMeter::Init();
    stamp = 0;
    ReadACF();
    Init();
}

CFour20mAFlowMeter::~CFour20mAFlowMeter() {}

void CFour20mAFlowMeter::Init() {
    LoadTotal();
    ClearAlarmBytes();
    *target_.status = 1;
}

void CFour20mAFlowMeter::ReadACF() {
    flowAt4 = AcfFloat(a_sFlowMeters, Key(a_fFlowMeterX4ma));
    // Needs flowAt4 read just before. The span may be negative when 20 mA stands for the lower
    // flow.
    span = AcfFloat(a_sFlowMeters, Key(a_fFlowMeterX20ma)) - flowAt4;
    rateLow = RateLimit(a_sFlowMeters, Key(a_fFlowMeterXLoAlarmLimit));
    rateHigh = RateLimit(a_sFlowMeters, Key(a_fFlowMeterXHiAlarmLimit));
    ReadCommon(a_fFlowMeterXTotalLimit);
}

void CFour20mAFlowMeter::ResetTotal() { Reset(); }

// The highest rate the signal range gives, over the longest gap of the
// board's millisecond stamp.
float CFour20mAFlowMeter::MaxStep() const {
    // Both ends are tried because a negative span puts the highest rate at the low current. With
    // flowAt4 0 and span 160 the ends are -10 and 170; 170 per minute over 65.535 s gives a step
    // of about 185.7.
    float low = flowAt4 + (kMinSignal - 4.0f) * 0.0625f * span;
    float high = flowAt4 + (kMaxSignal - 4.0f) * 0.0625f * span;
    float rate = std::max(0.0f, std::max(low, high));
    return std::isfinite(rate) ? rate * 65535.0f / 60000.0f : 0.0f;
}

void CFour20mAFlowMeter::Update() {
    AutoReset();
    float mA = DD.in420mA[input];
    float increment = kValueInvalid, rate = kValueInvalid;
    // Written as a negated range so that a NaN current also counts as an error.
    bool error = !(mA >= kMinSignal && mA <= kMaxSignal);
    if (error) {
        // Dropping the stamp keeps the time of the fault out of the total: the first good current
        // after it starts a new interval.
        stamp = 0;
    } else {
        // 0.0625 is 1/16, the share of the span per mA: with flowAt4 0 and span 100, 12 mA gives
        // 50. Just under 4 mA the result would be negative, so it is held at 0 and cannot lower
        // the total.
        rate = flowAt4 + (mA - 4.0f) * 0.0625f * span;
        if (rate < 0.0f) rate = 0.0f;
        unsigned short now = 0;
        if (CI.mSeconds(now) != 0) {
            stamp = 0;
            increment = 0.0f;
        } else {
            // The 16-bit difference survives one wrap of the stamp: from 65000 to 500 is 1036 ms,
            // which at 60 per minute adds 1.036. A gap longer than 65.535 s comes out short. With
            // no earlier stamp there is no interval, and the increment stays invalid.
            if (stamp != 0) increment = static_cast<float>(static_cast<uint16_t>(now - stamp)) * rate / 60000.0f;
            stamp = now;
        }
    }
    LiveStore(target_.record->rate, rate);
    AddAndStore(increment);
    Evaluate(error);
}

// ---- slots ----------------------------------------------------------------------------

CFlow::CFlow() {}

CFlow::~CFlow() { delete meter; }

bool CFlow::Init(FM_e s) {
    // Update finds the slot's change flag through this value.
    slot = s;
    return CoreInit(s);
}

// True when a new meter was built; false for a slot out of range, no configuration, or an
// unchanged use whose meter is kept.
bool CFlow::CoreInit(FM_e s) {
    if (s < FM_420First || s >= FM_Count) {
        meter = nullptr;
        return false;
    }
    IniSection* acf = gData.acf;
    if (!acf) return false;
    int change = kChgFlowSlot0 + s;
    if (s < FM_DigFirst) {
        int a = s;
        In420mAType_t use = GetAnalogInputType(a + 1, *acf);
        if (use == analogType && meter) return false;
        // The new meter's constructor reads its own settings, so the pending change is dropped
        // before that; one flagged during the read stays for the next update.
        gFlags.change[change].store(0);
        analogType = use;
        delete meter;
        meter = nullptr;
        int number = use == k420FlowMeter ? MeterNumberFor(kAnalogMeters, a + 1, *acf) : 0;
        if (number >= 1) meter = new CFour20mAFlowMeter(a, number);
        else meter = new CFlowMeter(a, 0);
        return true;
    }
    int d = s - FM_DigFirst;
    DigInType_t use = GetDigitalInputType(d + 1, *acf);
    if (use == digitalType && meter) return false;
    LiveStoreByte(SV.alarms.byte[InputAlarmByte(kAlarmDigitalFlowHigh1, d + 1)], 0);
    LiveStoreByte(SV.alarms.byte[InputAlarmByte(kAlarmDigitalFlowLow1, d + 1)], 0);
    LiveStoreByte(SV.alarms.byte[InputAlarmByte(kAlarmDigitalFlowTotal1, d + 1)], 0);
    // The plain meter never writes a status and the digital families do so only when they
    // evaluate, so the old meter's alarm status must be cleared here.
    SV.digitalFlowStatus[d] = 1;
    gFlags.change[change].store(0);
    digitalType = use;
    // The destructor clears the old meter's alarm bytes. For a generic counter these go by counter
    // number, so the stores above, which go by input, do not reach them.
    delete meter;
    meter = nullptr;
    const Family* family = use == kDigPaddlewheel ? &kPaddles
                           : use == kDigContact   ? &kContacts
                           : use == kDigCounter   ? &kCounters
                                                  : nullptr;
    // A use outside the three families, or a family with no meter naming this input, gets the
    // plain meter.
    int number = family ? MeterNumberFor(*family, d + 1, *acf) : 0;
    if (number >= 1 && use == kDigPaddlewheel) meter = new CPaddleFlowMeter(d, number);
    else if (number >= 1 && use == kDigContact) meter = new CContactFlowMeter(d, number);
    else if (number >= 1 && use == kDigCounter) meter = new CGenericCounter(d, number);
    else meter = new CFlowMeter(d, 0);
    return true;
}

void CFlow::Update() {
    if (!meter) return;
    if (gFlags.TakeChange(kChgFlowSlot0 + slot)) {
        CoreInit(slot);
        // Needed even after CoreInit, which returns early when the use is the same and only limits
        // or factors changed.
        meter->ReadACF();
    }
    // The exchange takes and clears the request in one step: several requests before an update
    // make one reset, and one arriving later waits for the next update. Counts read below go into
    // the new total.
    if (resetRequest.exchange(0)) meter->ResetTotal();
    meter->Update();
}
