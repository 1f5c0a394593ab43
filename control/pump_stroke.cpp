/*
 * Turns stroke counts into a volume total and a failure alarm for each metering pump. Init binds a
 * meter to its live record, alarm byte and FRAM pair, then reads the settings. Update first takes
 * a pending settings change and a reset request, then follows the relay's on flag and passes the
 * counted volume to UpdateDD. Other threads ask for a reset through resetRequest, which Update
 * serves.
 */
#include "control/pump_stroke.h"

#include <cmath>

#include "control/acf_read.h"
#include "control/live_word.h"
#include "core/acf_vocab.h"
#include "core/globals.h"
#include "core/hw/fram_layout.h"
#include "core/hw/hardware.h"
#include "core/live_data.h"
#include "core/timer.h"

CZozoDozoMeter ZozoDozo[CZozoDozoMeter::kMeters];

namespace {
constexpr int kNoRelay = 9;
constexpr int kRelays = 8;

// Unless the unit text starts with m or G, a configured stroke volume of 500 becomes 500 / 1000 =
// 0.5 per stroke.
float LiquidDivisor() {
    char unit = AcfText(a_sGlobalUnits, a_fLiquidUnits).c_str()[0];
    return unit == 'm' ? 1000000.0f : unit == 'G' ? 3785.412109375f : 1000.0f;
}
}  // namespace

CZozoDozoMeter::CZozoDozoMeter()
    : meter(-1),
      relay(kNoRelay),
      input(-1),
      volumePerStroke(0.0f),
      alarmDelay(0),
      deadline(0),
      relayFlag(nullptr),
      alarmByte(nullptr),
      record(nullptr),
      fram{0xFFFF, 0xFFFF} {}

CZozoDozoMeter::~CZozoDozoMeter() {
    if (alarmByte) LiveStoreByte(*alarmByte, 0);
}

void CZozoDozoMeter::Init(int n) {
    if (n < 0 || n >= kMeters) return;
    deadline = 0;
    // The record, alarm byte, meter number and FRAM pair must be set before ReadACF and
    // ResetTotal, which use them.
    record = &DD.pumpStroke[n];
    alarmByte = &SV.alarms.byte[AlarmByteOf(kAlarmPumpFailure1, n + 1)];
    meter = n;
    fram = {FramPosiTotal(n), FramPosiCopy(n)};
    LiveStoreByte(*alarmByte, 0);
    ReadACF();
    if (input < 0) return;
    float total = 0.0f;
    float maxStep = volumePerStroke > 0.0f ? kMaxCountsPerRead * volumePerStroke : 0.0f;
    if (LoadFramTotal(fram, total, maxStep)) LiveStore(record->total, total);
    else ResetTotal(kDamagedTotalWriteSeconds);
}

void CZozoDozoMeter::ReadACF() {
    if (meter < 0) return;
    int n = meter + 1;
    // Sources are 1-based in the settings: 3 becomes input 2, while 0 or a number above kMeters
    // becomes -1 and idles the meter.
    long src = AcfLong(a_sZozoDozo, AcfKey(a_fZozoDozoXSource, n)) - 1;
    input = src >= 0 && src < kMeters ? static_cast<int>(src) : -1;
    if (input < 0) {
        LiveStoreByte(*alarmByte, 0);
        record->status = 0;
        return;
    }
    // Relays 1-8 only: a "9" would name the parked control behind relay 1.
    String name = AcfText(a_sZozoDozo, AcfKey(a_fZozoDozoXName, n));
    int r = name.length >= 2 ? name.c_str()[1] - '1' : -1;
    if (r >= 0 && r < kRelays) {
        relay = r;
        relayFlag = &SV.output[r].on;
    } else {
        relay = kNoRelay;
        relayFlag = nullptr;
    }
    volumePerStroke = AcfFloat(a_sZozoDozo, AcfKey(a_fZozoDozoXVolPerStroke, n)) / LiquidDivisor();
    double delay = static_cast<double>(AcfFloat(a_sZozoDozo, AcfKey(a_fZozoDozoXAlarm, n))) * 60.0;
    alarmDelay = delay < 0.0 ? 0 : delay > 1e9 ? 1000000000 : static_cast<int32_t>(delay);
    // A shortened delay also applies to a countdown already running; a lengthened one takes effect
    // at the next stroke or relay-off scan.
    uint32_t limit = static_cast<uint32_t>(rtime() + alarmDelay);
    if (deadline > limit) deadline = limit;
    record->resetDate = AcfText(a_sZozoDozo, AcfKey(a_fZozoDozoXResetDate, n));
}

void CZozoDozoMeter::Update(bool) {
    if (meter < 0) return;
    if (gFlags.TakeChange(kChgPumpStroke1 + meter)) ReadACF();
    if (input < 0) return;
    // The exchange reads and clears in one step, so a request that arrives during the reset is
    // kept for the next scan.
    if (resetRequest.exchange(0)) ResetTotal();
    if (relay == kNoRelay || !relayFlag) {
        LiveStoreByte(*alarmByte, 0);
        record->status = 0;
        return;
    }
    uint32_t now = static_cast<uint32_t>(rtime());
    // While the relay is off the deadline moves along with the clock, so the full delay starts
    // when the relay goes on.
    if (!*relayFlag) {
        record->status = 2;
        LiveStoreByte(*alarmByte, 0);
        deadline = now + static_cast<uint32_t>(alarmDelay);
        HW.ReadCount(input);  // strokes made while the relay is off never count
        return;
    }
    record->status = 3;
    unsigned count = HW.ReadCount(input);
    if (count != 0) {
        deadline = now + static_cast<uint32_t>(alarmDelay);
        LiveStoreByte(*alarmByte, 0);
    } else if (deadline < now) {
        // With a delay of 60 s and the last stroke at 1000, this is first reached at 1061.
        LiveStoreByte(*alarmByte, 1);
        record->status = 14;
    }
    UpdateDD(static_cast<float>(count) * volumePerStroke, kValueNotAvailable);
}

void CZozoDozoMeter::UpdateDD(float volume, float rate) {
    if (!record) return;
    LiveStore(record->rate, rate);
    LiveStore(record->total, AddIncrement(record->total, volume));
    StoreFramTotal(fram, record->total);
}

void CZozoDozoMeter::ResetTotal(int writeInSeconds) {
    if (!record) return;
    LiveStore(record->total, 0.0f);
    StoreFramTotal(fram, 0.0f);
    record->resetDate = StampResetDate(a_sZozoDozo, AcfKey(a_fZozoDozoXResetDate, meter + 1), writeInSeconds);
}
