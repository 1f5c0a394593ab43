/*
 * Opens the bleed output for a volume worked out from the makeup meters and closes it once the
 * bleed meters have counted that volume. ReadACF binds the meter pointers and sets the base of
 * each sum; Process compares the running sums with those bases, makeup first to add to owed_, then
 * bleed to clear it. The base and last pairs hold summed volume, not raw meter readings, so a
 * meter reset does not upset them. Save and Restore carry the unpaid bleed and the part-counted
 * makeup unit over a restart, and Restore needs the makeup base that ReadACF sets.
 */
#include "control/ctl_bleed_volume.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "control/acf_read.h"
#include "control/water_meter_code.h"
#include "core/acf_vocab.h"
#include "core/clog.h"

namespace {
String Key(const char* tmpl, int relay) { return AcfKey(String(tmpl), a_fiBleedVolOnMakupVolXIndex, relay + 1); }
}  // namespace

float MeterSum::Sum(Meter* meters, int n) {
    bool any = false;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        Meter& m = meters[i];
        // Written as a negated comparison so that NaN is skipped along with negative readings. A
        // skipped meter keeps its base and last for when it reads again.
        if (!m.total || !(*m.total >= 0.0f)) continue;
        float t = *m.total;
        if (m.base <= kValueInvalid) m.base = t;
        // A falling total means the meter was reset. With base 100 and last 150, a new reading of
        // 5 moves base to -50, so the meter gives 55: the 50 counted before and the 5 since.
        if (m.last > kValueInvalid && t < m.last) m.base -= m.last;
        m.last = t;
        sum += static_cast<double>(t) - m.base;
        any = true;
    }
    return any ? static_cast<float>(sum) : kValueInvalid;
}

CtlBVBMV::CtlBVBMV(int relay, char letter) : CtlOutput(relay, letter) { CtlBVBMV::Init(); }

void CtlBVBMV::Init() {
    // The code texts are not cleared here. The meters' null pointers are enough for the next
    // ReadMeters to see each usable meter as changed and start it afresh.
    makeupUnit_ = bleedPerUnit_ = owed_ = 0;
    for (MeterSum::Meter& m : makeup_) m = MeterSum::Meter();
    for (MeterSum::Meter& m : bleed_) m = MeterSum::Meter();
    makeupBase_ = lastMakeup_ = bleedBase_ = lastBleed_ = kValueInvalid;
}

void CtlBVBMV::Reset() {
    Init();
    ReadACF();
}

int CtlBVBMV::Restart() {
    Reset();
    return 0;
}

bool CtlBVBMV::AnySet(const MeterSum::Meter* meters, int n) {
    for (int i = 0; i < n; ++i)
        if (meters[i].total) return true;
    return false;
}

bool CtlBVBMV::ReadMeters(const char* const* keys, MeterSum::Meter* meters, String* codes, int n) {
    bool changed = false;
    for (int i = 0; i < n; ++i) {
        String code = AcfText(a_sBleedVolOnMakupVols, Key(keys[i], relay_));
        if (code.length != 3) {
            // A code of another length sets no meter and keeps the old text.
            meters[i] = MeterSum::Meter();
            continue;
        }
        float* total = WaterMeterTotal(code, true);
        // The pointer is compared as well as the text, so a meter that was cleared is picked up
        // again under its old code. When both match, base and last are kept and a settings re-read
        // loses no volume.
        if (!(code == codes[i]) || total != meters[i].total) {
            changed = true;
            codes[i] = code;
            meters[i] = MeterSum::Meter();
            meters[i].total = total;
        }
    }
    return changed;
}

void CtlBVBMV::ReadACF() {
    CtlOutput::ReadACF();
    outputLimit_ = 0;
    makeupUnit_ = AcfFloat(a_sBleedVolOnMakupVols, Key(a_fBleedVolOnMakupVolXMakupVol, relay_));
    bleedPerUnit_ = AcfFloat(a_sBleedVolOnMakupVols, Key(a_fBleedVolOnMakupVolXBldVolPerMakupVol, relay_));
    static const char* const kMakeup[kMakeupMeters] = {a_fBleedVolOnMakupVolXMakeupWM1, a_fBleedVolOnMakupVolXMakeupWM2,
                                                       a_fBleedVolOnMakupVolXMakeupWM3};
    static const char* const kBleed[kBleedMeters] = {a_fBleedVolOnMakupVolXBldWM1, a_fBleedVolOnMakupVolXBldWM2};
    bool makeupChanged = ReadMeters(kMakeup, makeup_, makeupCodes_, kMakeupMeters);
    bool bleedChanged = ReadMeters(kBleed, bleed_, bleedCodes_, kBleedMeters);
    // The control needs at least one meter of each kind: without makeup nothing is ever owed, and
    // without bleed nothing could close the output.
    if (!AnySet(makeup_, kMakeupMeters) || !AnySet(bleed_, kBleedMeters)) {
        Off(OS_Blank);
        onStart_ = 0;
        timerLength_ = 0;
        return;
    }
    // A changed meter set changes the sum itself, so the old base no longer compares with it.
    // Counting starts again from the new sum.
    if (makeupChanged) makeupBase_ = MakeupVolume();
    if (bleedChanged) bleedBase_ = BleedVolume();
}

// Starts both counts again from the present sums. The owed volume and the output are left alone,
// so an open output now has its bleed counted from here.
void CtlBVBMV::ResetMakeup() {
    DD.relayVolume[relay_] = 0;
    DD.relayVolume2[relay_] = 0;
    makeupBase_ = lastMakeup_ = MakeupVolume();
    bleedBase_ = lastBleed_ = BleedVolume();
}

void CtlBVBMV::Process() {
    if (!AnySet(makeup_, kMakeupMeters) || !AnySet(bleed_, kBleedMeters) || !(makeupUnit_ > 0.0f) ||
        !(bleedPerUnit_ > 0.0f))
        return;
    float m = MakeupVolume();
    if (makeupBase_ <= kValueInvalid) {
        if (m <= kValueInvalid) return;
        makeupBase_ = m;
    }
    // An invalid makeup sum counts no units but does not return, so an output that is already open
    // still has its bleed counted below.
    int n = m > kValueInvalid ? TrackVolume(m, makeupUnit_, &makeupBase_, &lastMakeup_) : 0;
    DD.relayVolume[relay_] = lastMakeup_ > kValueInvalid ? lastMakeup_ - makeupBase_ : 0.0f;
    if (n > 0) {
        // Units counted in one scan are all charged: 2 units at a share of 5 add 10. The sum is
        // made in double and capped so that owed_ stays a finite float, since Restore rejects any
        // other value.
        double owed = owed_ + static_cast<double>(n) * bleedPerUnit_;
        owed_ = owed < 3.0e38 ? static_cast<float>(owed) : 3.0e38f;
        if (!on_ && owed_ > 0.0f) On(OS_Blank);
    }
    if (!on_) return;
    float b = BleedVolume();
    // The bleed meters may have had no reading when the settings were read. The base is then taken
    // at the first valid one, and the output stays open until that comes.
    if (bleedBase_ <= kValueInvalid) {
        if (b <= kValueInvalid) return;
        bleedBase_ = b;
    }
    int k = owed_ > 0.0f && b > kValueInvalid ? TrackVolume(b, owed_, &bleedBase_, &lastBleed_) : 0;
    DD.relayVolume2[relay_] = lastBleed_ > kValueInvalid ? lastBleed_ - bleedBase_ : 0.0f;
    if (k > 0) {
        Off(OS_Blank);
        // What was bled is paid: the owed volume counted k times over.
        owed_ = 0;
    }
}

int CtlBVBMV::Save(void* buffer, unsigned size) {
    int n = StartRecord(buffer, size, kRecordBytes);
    if (n == 0) return 0;
    unsigned char* p = static_cast<unsigned char*>(buffer);
    float counted = lastBleed_ > kValueInvalid && bleedBase_ > kValueInvalid ? lastBleed_ - bleedBase_ : 0.0f;
    // Only the unpaid part is saved: 10 owed with 4 already counted stores 6. A closed output
    // stores 0, which Restore takes as nothing to bleed.
    PutRecordFloat(p + 4, on_ ? owed_ - counted : 0.0f);
    PutRecordFloat(p + 8, lastMakeup_ > kValueInvalid && makeupBase_ > kValueInvalid ? lastMakeup_ - makeupBase_ : 0.0f);
    PutLe32(p + 12, static_cast<uint32_t>(status_));
    return n;
}

void CtlBVBMV::Restore(void*, unsigned) {
    unsigned char rec[kRecordBytes];
    if (!ReadSavedRecord(rec, sizeof rec)) return;
    printf("restoring BvBMv status..\n");
    int32_t status = static_cast<int32_t>(GetLe32(rec + 12));
    if (status < 0) {
        printf("BvBMv status invalid setting it to empty.\n");
        status = 0;
    }
    // A record saved under another algorithm letter has a different layout, so nothing of it is
    // applied.
    if (rec[0] != static_cast<unsigned char>(letter_)) return;
    printf("restoring BVBMV...\n");
    float owed = GetRecordFloat(rec + 4);
    if (std::isfinite(owed) && owed > 0.0f) {
        if (lastBleed_ <= kValueInvalid) lastBleed_ = BleedVolume();
        owed_ = (lastBleed_ > kValueInvalid ? lastBleed_ : 0.0f) + owed;
        On(SavedStatus(status));
    } else {
        Off(SavedStatus(status));
    }
    float part = GetRecordFloat(rec + 8);
    if (std::isfinite(part) && part > 0.0f) {
        if (lastMakeup_ <= kValueInvalid) lastMakeup_ = MakeupVolume();
        // Moving the base down puts the saved part back into the count: with base 0 and part 30
        // the base becomes -30, and the unit needs only the rest of its volume.
        if (makeupBase_ > kValueInvalid) makeupBase_ -= part;
    }
}

CtlOutput* NewCtlBVBMV(int relay, char letter) { return new (std::nothrow) CtlBVBMV(relay, letter); }
