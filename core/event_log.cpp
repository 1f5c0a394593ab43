/*
 * Records the relay and interlock states as one word per Log call, stamped with the time. Init,
 * Log and Update hold lock_ and leave the file work to queued jobs, so start-up, records and
 * clearing reach the file in the order they were asked for. Update clears the log when ReadACF
 * finds interlock sources other than those kept in sourceSet_.
 */
#include "core/event_log.h"

#include "core/acf_vocab.h"
#include "core/globals.h"
#include "core/live_data.h"
#include "core/sysutil.h"

CEventLog EventLog;

namespace {
constexpr int kRelays = 8;
constexpr int kInterlocks = 9;
}  // namespace

CEventLog::CEventLog() : CStampedLog("Event") {}

CEventLog::~CEventLog() {}

void CEventLog::Init() {
    CritLock hold(lock_);
    // Started under the controls lock: the files are read and evened out on
    // the writer thread, before the first record; the size holds at once.
    size_ = static_cast<int32_t>(ConfiguredSize(name_.c_str()));
    sourceSet_ = 0;
    PostJob([this] { CLog::Init(); });
}

uint32_t CEventLog::StateWord() {
    uint32_t state = 0;
    for (int r = 1; r <= kRelays; ++r) {
        if (SV.output[r - 1].on) state |= 1u << (r - 1);
    }
    for (int d = 1; d <= kInterlocks; ++d) {
        // Interlocks follow the eight relay bits: interlock 1 sets bit 8 and interlock 9 sets bit
        // 16.
        if (DD.interlockActive[d - 1]) state |= 1u << (7 + d);
    }
    return state;
}

int CEventLog::Log() {
    CritLock hold(lock_);
    if (!Enabled()) return 0;
    return PostStamped(StateWord()) ? 1 : 0;
}

int CEventLog::ReadACF() {
    uint32_t set = 0;
    bool found = false;
    for (int i = 1; i <= kInterlocks; ++i) {
        String key = AcfKey(a_fInterlockXSource, a_fiInterlockXSource, i);
        String value = ConfigValue(a_sInterlock.c_str(), key.c_str());
        if (value.length == 0) continue;
        found = true;
        int n = DecimalInt(value.c_str());
        if (n >= 1 && n < 32) set |= 1u << n;
    }
    // With no source configured at all, the remembered set is left as it was.
    if (!found) return 0;
    set |= kSetRecorded;
    // A sourceSet_ of 0 means nothing is remembered yet, so the first read after Init never clears
    // the log.
    bool changed = sourceSet_ != 0 && static_cast<uint32_t>(sourceSet_) != set;
    sourceSet_ = static_cast<int32_t>(set);
    return changed ? 1 : 0;
}

int CEventLog::Update() {
    CritLock hold(lock_);
    // Started afresh on the writer thread, after the records queued before.
    if (gFlags.TakeChange(kChgEventLog) && ReadACF()) {
        PostJob([this] {
            file_.Remove();
            position_ = 0;
            UpdateRecordPointers();
        });
    }
    return 1;
}

int CEventLog::Report(char* buffer, int length) {
    (void)buffer;
    (void)length;
    return 0;
}
