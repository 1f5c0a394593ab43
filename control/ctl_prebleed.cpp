/*
 * Keeps a packed list of the biocide relays that want this relay held on, and drops each entry
 * when its time has run or its input has fallen far enough. Message adds, withdraws and shifts
 * entries, Process ends them, and ReadACF applies changed settings to those already running. Times
 * are counted on this control's own on-time, so an entry ends at start + time. Entry 0 alone sets
 * timerLength_, and when the list runs empty output_mgr is asked to take the control away.
 */
#include "control/ctl_prebleed.h"

#include <new>

#include "control/acf_read.h"
#include "control/output_mgr.h"
#include "core/acf_vocab.h"

bool IsBiocideRelay(int relay) {
    CtlOutput* c = output_mgr.Control(relay);
    return relay >= 0 && relay < NumRelays && c && c->Letter() >= 'R' && c->Letter() <= 'U';
}

CtlPreBleed::CtlPreBleed(int relay, char letter) : CtlOutput(relay, letter) { CtlPreBleed::Init(); }

CtlPreBleed::~CtlPreBleed() {
    if (count_ > 0) EndAll();
}

void CtlPreBleed::Init() {
    for (Request& r : requests_) r = Request();
    count_ = 0;
}

void CtlPreBleed::Reset() {
    ModeChanged(HOA_Off);
    Init();
    ReadACF();
}

void CtlPreBleed::EndAll() {
    // Requesters hear kind 4 before Init wipes the slots, as nothing would say whom to tell
    // afterwards. Free slots hold requester -1 and are passed over.
    for (int i = 0; i < kRequests; ++i)
        if (requests_[i].requester >= 0) output_mgr.Message(requests_[i].requester, relay_, 4, 0);
    Init();
    output_mgr.DelayedRemoveObject(relay_);
}

void CtlPreBleed::ModeChanged(HOA_e mode) {
    if (mode != HOA_Auto) EndAll();
}

int CtlPreBleed::ReadBioACF(int record) {
    if (record < 0 || record >= kRequests) return 0;
    Request& r = requests_[record];
    int n = r.requester + 1;
    if (n < 1 || n > NumRelays) return 0;
    String kind = AcfText(a_sBioTimers, AcfKey(a_fBioTimerXPreBleed, a_fiBioTimerXIndex, n));
    bool changed = false;
    if (kind == "TB") {
        long minutes = AcfLong(a_sBioTimers, AcfKey(a_fBioTimerXPreBleedTime, a_fiBioTimerXIndex, n));
        // Minutes outside 0-1440 become 0, and a timed request with time 0 is not Valid: 30 gives
        // 1800 s, while 1441 gives 0 and the request is refused or dropped.
        int time = minutes >= 0 && minutes <= 1440 ? static_cast<int>(minutes * 60) : 0;
        changed = time != r.time || r.condInput != nullptr;
        r.time = time;
        r.condInput = nullptr;
        r.condValue = kNoValue;
    } else if (kind == "CB") {
        String limitText = AcfText(a_sBioTimers, AcfKey(a_fBioTimerXPreBleedTimeLimit, a_fiBioTimerXIndex, n));
        long minutes = AcfLong(a_sBioTimers, AcfKey(a_fBioTimerXPreBleedTimeLimit, a_fiBioTimerXIndex, n));
        // A blank limit or one above 600 minutes gives 36000 s. Zero or less gives time 0, which
        // in this branch means that the input alone ends the request.
        if (limitText.length == 0 || minutes > 600) minutes = 600;
        if (minutes < 0) minutes = 0;
        int time = static_cast<int>(minutes * 60);
        changed = time != r.time || r.condInput == nullptr;
        r.time = time;
        String source = AcfText(a_sBioTimers, AcfKey(a_fBioTimerXPreBleedCondInput, a_fiBioTimerXIndex, n));
        float* value = nullptr;
        OutStatus* relayStatus = nullptr;
        int channel = -1;
        DecodeInputSource(source, value, relayStatus, channel);
        if (value != r.condInput) changed = true;
        r.condInput = value;
        String valueText = AcfText(a_sBioTimers, AcfKey(a_fBioTimerXPreBleedCondVal, a_fiBioTimerXIndex, n));
        float v = valueText.length == 0 ? -1000000.0f : AcfFloat(a_sBioTimers, AcfKey(a_fBioTimerXPreBleedCondVal, a_fiBioTimerXIndex, n));
        if (v != r.condValue) changed = true;
        r.condValue = v;
        // Without an input or a value there is nothing to wait for. Clearing both fields makes
        // Valid false, so the time limit cannot keep the request going by itself.
        if (!value || v <= -1000000.0f) {
            r.time = 0;
            r.condInput = nullptr;
        }
    }
    // A new request is read while it still sits at index count_, so only one already running can
    // report a change.
    return changed && record < count_ ? 1 : 0;
}

void CtlPreBleed::ReadACF() {
    for (int i = 0; i < count_;) {
        int requester = requests_[i].requester;
        if (ReadBioACF(i)) output_mgr.Message(requester, relay_, 11, 0);
        // The abort may have withdrawn the request already.
        if (i < count_ && requests_[i].requester == requester && !requests_[i].Valid()) {
            output_mgr.Message(requester, relay_, 4, 1);
            RemoveAt(i);
            continue;
        }
        // When the requester has withdrawn, a later entry has slid into place i and must be read
        // before moving on.
        if (i < count_ && requests_[i].requester == requester) ++i;
    }
}

void CtlPreBleed::ShowCountdown() {
    if (count_ == 0) {
        timerLength_ = 0;
        return;
    }
    const Request& first = requests_[0];
    // Measured from the switch-on, as start is: 600 s asked for at on-time 120 gives 720. A
    // request waiting for an input has no known end and gives 0, even with a time limit.
    timerLength_ = first.condInput ? 0 : first.time + first.start;
}

void CtlPreBleed::RemoveAt(int i) {
    if (i < 0 || i >= count_) return;
    // Closing the gap keeps entries 0 to count_ - 1 filled and in order. A loop that removes entry
    // i must look at i again.
    for (int k = i; k + 1 < count_; ++k) requests_[k] = requests_[k + 1];
    requests_[count_ - 1] = Request();
    --count_;
    if (i == 0) ShowCountdown();
    // The output stays as it is until the removal at the end of the scan
    // hands the relay back to its own control.
    if (count_ == 0) {
        timerLength_ = 0;
        output_mgr.DelayedRemoveObject(relay_);
    }
}

void CtlPreBleed::Process() {
    for (int i = 0; i < count_;) {
        const Request& r = requests_[i];
        bool done = r.time != 0 && static_cast<unsigned long>(OnTime()) >= static_cast<unsigned long>(r.time + r.start);
        if (r.condInput && (*r.condInput <= -1000000.0f || *r.condInput <= r.condValue)) done = true;
        if (!done) {
            ++i;
            continue;
        }
        // Copied first, because r refers to the slot that RemoveAt refills. With the removal
        // before the message, a requester that calls back finds its entry gone.
        int requester = r.requester;
        RemoveAt(i);
        output_mgr.Message(requester, relay_, 4, 0);
    }
}

int CtlPreBleed::Message(int source, int kind, int arg) {
    // Comes before the source check, so a sender that is not a relay gets an answer too.
    if (kind == 12) return count_ == 0 ? 12 : 0;
    if (source < 0 || source >= NumRelays) return 0;
    switch (kind) {
        case 2: {
            if (!IsBiocideRelay(source) || count_ >= kRequests) return 0;
            requests_[count_].requester = source;
            ReadBioACF(count_);
            if (!requests_[count_].Valid()) {
                requests_[count_] = Request();
                return 0;
            }
            // Read before On, so with the output off the request starts at 0, and with it running
            // at the seconds already counted.
            requests_[count_].start = OnTime();
            On(OS_PreBleed);
            ++count_;
            if (count_ == 1) ShowCountdown();
            return 1;
        }
        case 3:
            for (int i = 0; i < count_;) {
                if (requests_[i].requester == source)
                    RemoveAt(i);
                else
                    ++i;
            }
            return 1;
        case 13:
            for (int i = 0; i < count_; ++i) {
                if (requests_[i].requester != source) continue;
                // The end moves to the present start + arg: start 100, time 600 and arg 900 give
                // start 400, so the request ends at 1000 instead of 700.
                requests_[i].start += arg - requests_[i].time;
                if (i == 0) ShowCountdown();
                break;
            }
            return 0;
        case 14:
            for (int i = 0; i < count_; ++i) {
                const Request& r = requests_[i];
                if (r.requester != source) continue;
                if (r.condInput) return 0;
                return static_cast<int>(Remaining(onStart_, r.time + r.start));
            }
            return 0;
        default:
            return 0;
    }
}

// Gives null when memory runs out, so the caller has to check.
CtlOutput* NewCtlPreBleed(int relay) { return new (std::nothrow) CtlPreBleed(relay, '+'); }
