/*
 * Keeps a first-in, first-out queue of relays that asked for an addition and runs the output while
 * it holds any. Message adds a requester on kind 7 and removes it on kind 8; Process times the
 * entry at the head, drops it when its time is up and tells that relay with kind 9. The output
 * follows the queue: the first entry added switches it on and the last one removed switches it
 * off.
 */
#include "control/ctl_disp.h"

#include <new>

#include "control/acf_read.h"
#include "control/ctl_prebleed.h"
#include "control/output_mgr.h"
#include "core/acf_vocab.h"
#include "core/clog.h"

CtlDisp::CtlDisp(int relay, char letter) : CtlOutput(relay, letter) { CtlDisp::Init(); }

void CtlDisp::Init() {
    count_ = 0;
    onTime_ = 0;
    for (int& q : queue_) q = -1;
}

void CtlDisp::Reset() {
    Init();
    ReadACF();
}

void CtlDisp::ReadACF() {
    CtlOutput::ReadACF();
    long minutes = AcfLong(a_sDispersants, AcfKey(a_fDispXOnTime, a_fiDispXIndex, relay_ + 1));
    // Minutes outside 0 to 1440 give an on time of 0, and the request then ends at the next
    // Process call.
    int onTime = minutes >= 0 && minutes <= 1440 ? static_cast<int>(minutes * 60) : 0;
    if (onTime != onTime_) {
        // Each requester withdraws itself (kind 8) while being told.
        int queued[kSlots];
        int n = count_;
        for (int i = 0; i < n; ++i) queued[i] = queue_[i];
        for (int i = 0; i < n; ++i) output_mgr.Message(queued[i], relay_, 11, 0);
    }
    onTime_ = onTime;
}

void CtlDisp::queue_add(int relay) {
    if (count_ >= kSlots) return;
    queue_[count_++] = relay;
    // Only the first entry starts the output and its timer. Later ones wait until Process extends
    // the time for them.
    if (count_ == 1) {
        On(OS_DispersantAdd);
        timerLength_ = onTime_;
    }
}

void CtlDisp::queue_del(int index) {
    if (index < 0 || index >= count_) return;
    // Closing the gap keeps the order of arrival and keeps the entry being served at index 0.
    for (int k = index; k + 1 < count_; ++k) queue_[k] = queue_[k + 1];
    queue_[--count_] = -1;
    if (count_ == 0) {
        Off(OS_Blank);
        onStart_ = 0;
        timerLength_ = 0;
    }
}

int CtlDisp::queue_find(int relay) const {
    for (int i = 0; i < count_; ++i)
        if (queue_[i] == relay) return i;
    return -1;
}

int CtlDisp::Message(int source, int kind, int) {
    switch (kind) {
        case 7:
            // A dispersant run starts a pump: only a biocide schedule asks for one.
            if (!IsBiocideRelay(source)) return 0;
            queue_add(source);
            return 1;
        case 8:
            // A relay may be queued more than once, so the search repeats until none of its
            // entries is left.
            for (int i = queue_find(source); i >= 0; i = queue_find(source)) queue_del(i);
            return 1;
        default:
            return 0;
    }
}

void CtlDisp::Process() {
    if (!on_) return;
    On(OS_DispersantAdd);
    if (Elapsed(timerStart_) < timerLength_) return;
    int head = queue_[0];
    // The head leaves the queue before it is told, so a withdrawal sent in reply cannot find the
    // finished entry.
    queue_del(0);
    output_mgr.Message(head, relay_, 9, 0);
    // The output stayed on, so timerStart_ still marks the first addition and the length has to
    // grow. With an on time of 600 s the second request ends at 1200 s from the same start.
    if (count_ > 0) timerLength_ += onTime_;
}

int CtlDisp::Save(void* buffer, unsigned size) {
    int n = StartRecord(buffer, size, kRecordBytes);
    if (n == 0) return 0;
    unsigned char* p = static_cast<unsigned char*>(buffer);
    p[2] = p[3] = 0;
    PutLe32(p + 4, static_cast<uint32_t>(on_ ? Remaining(timerStart_, timerLength_) : 0));
    // Slots are saved in queue order, with 255 for an empty one, which Restore drops as no relay
    // number.
    for (int i = 0; i < kSlots; ++i) p[8 + i] = i < count_ ? static_cast<unsigned char>(queue_[i]) : 255;
    return n;
}

void CtlDisp::Restore(void*, unsigned) {
    unsigned char rec[kRecordBytes];
    if (!ReadSavedRecord(rec, sizeof rec) || rec[0] != static_cast<unsigned char>(letter_)) return;
    for (int i = 0; i < kSlots; ++i)
        if (rec[8 + i] < NumRelays && count_ < kSlots) queue_[count_++] = rec[8 + i];
    int32_t left = static_cast<int32_t>(GetLe32(rec + 4));
    // The time left is checked against onTime_, so the settings must have been read before this
    // runs.
    if (count_ > 0 && left > 0 && left < onTime_) {
        // The rest of the addition, timed from when the output really
        // comes on again: the start-up hold restamps the on time.
        On(OS_DispersantAdd);
        timerLength_ = left;
    } else {
        Off(OS_Blank);
    }
}

CtlOutput* NewCtlDisp(int relay, char letter) { return new (std::nothrow) CtlDisp(relay, letter); }
