// The alarm manager: once per control scan it rebuilds the panel's alarm
// list, finds the watched ("critical") alarms, marks per alarm and channel
// (e-mail, cell phone, pager) whether forwarding is pending or done, and
// tells the alarm relay whether a watched alarm is active. Its forwarding
// thread waits out the alarm delay and hands the messages on.
//
// The scan thread and the forwarding thread share the bytes and words below
// without a common lock (each side tolerates a value one scan old); the
// delay timer, the pager settings and the panel text have their own locks.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>

#include "control/ctl_alarm.h"
#include "core/String.h"
#include "core/critsec.h"
#include "core/system_alarms.h"
#include "core/timer.h"
#include "net/message_services.h"

// Forwarding status, an index into gsAlarmMessages.
enum AlarmForwardStatus : int32_t {
    kFwdDone = 0,
    kFwdFoundNew = 1,
    kFwdDelay = 2,
    kFwdTakingAction = 3,
    kFwdEmail = 4,
    kFwdPage = 5,
    kFwdRetry = 6,
};
extern const char* const gsAlarmMessages[8];

class IniSection;

class CAlarmManager {
public:
    // Took-action tables are kept in this order.
    enum Channel : int { kEmail = 0, kCell = 1, kPage = 2, kChannels = 3 };

    static const String sACFCriticalAlarmSection;
    static const String sACFAlarmSection;
    static const String sACFCommunicationsSection;
    static const String sACFNotUsedString;

    CAlarmManager();
    virtual ~CAlarmManager();

    // Reads the configuration, clears the scan's state and starts the
    // forwarding thread (once per process).
    void Init();
    // Init without the thread: what start-up of the control side needs.
    void InitScan();
    void ReadACF();
    void ReadCriticalAlarmSection();
    void ReadCommunicationsSection();
    void CheckACF();
    void UpdateAlarms();
    int ScanForAlarms();
    void TryActivateAlarmRelay() {}
    void TryDeactivateAlarmRelay() {}

    AlarmRelayVerdict RelayVerdict() const;
    String PanelAlarmText();
    void SetPanelAlarmText(const String& text);
    // The panel text as the panel shows it: a carriage return ending the
    // text is dropped from the manager's own copy first.
    String PanelAlarmLines();
    int32_t ForwardStatus() const { return status_.load(); }
    int32_t DelaySecondsLeft() const { return delayLeft_.load(); }
    // The status text as the web shows it (delay left added while waiting).
    String ForwardStatusText() const;

    // Forwarding (the alarm action thread).
    struct ForwardState {
        SystemAlarms now{};
        SystemAlarms old{};
        int reuse = 0;
        int abandon = 0;
    };
    void AlarmAction();                        // never returns
    void StartForwarding(ForwardState& st);    // the loop's start
    void ForwardPass(ForwardState& st);        // e-mail, cell and page steps, then 1 s
    // Each returns true when every message it had to send was handed on.
    bool SendEmail(SystemAlarms& now, SystemAlarms& old);
    bool SendPage(SystemAlarms& now, SystemAlarms& old);
    static const char* SMTPErrorToString(int code);
    static const char* PPPErrorToString(int code);

    // How the forwarding thread waits (tests step the clock and the scan).
    std::function<void(unsigned long ms)> sleep;

    // Read by tests and the web.
    bool Pending(Channel c) const { return pending_[c].load() != 0; }
    bool TookAction(Channel c, int byte) const { return took_[c][byte].load() != 0; }
    int HoldOff(Channel c) const { return holdOff_[c].load(); }
    int SnapshotState() const { return snapState_.load(); }
    bool Watched(int byte) const { return watch_[byte] != 0; }
    int AlarmDelay() const { return alarmDelay_.load(); }

private:
    struct PagerSettings {
        String primary, secondary, primaryPin, secondaryPin, pinDelay, identity;
    };
    bool Switch(Channel c) const { return switch_[c].load() != 0; }
    void TakeImages(Channel c, ForwardState& st);
    void ForwardStep(ForwardState& st, Channel c);
    bool WaitDelay(ForwardState& st, Channel c);
    void Fill(Omf::OmfTmpMsgRec& rec, SystemAlarms& now, SystemAlarms& old);
    void Wait(unsigned long ms) { sleep(ms); }
    void Unhandled(Channel c, const SystemAlarms& now);

    CritSec panelLock_;
    String panelText_;
    std::atomic<int32_t> status_{kFwdDone};
    std::atomic<int32_t> delayLeft_{0};
    std::atomic<uint8_t> switch_[kChannels] = {};
    std::atomic<uint8_t> relaySwitch_{0};
    std::atomic<uint8_t> pending_[kChannels] = {};
    std::atomic<uint8_t> holdOff_[kChannels] = {};
    std::atomic<int32_t> snapState_{0};
    SystemAlarms snapshot_{};               // scan thread only
    // The panel text was built from these alarm bytes and this store; it is
    // built again only when they or the configuration change (scan thread).
    SystemAlarms textAlarms_{};
    const IniSection* textStore_ = nullptr;
    bool textStale_ = true;
    uint8_t watch_[SystemAlarms::kCount] = {};  // scan thread only
    std::atomic<uint8_t> took_[kChannels][SystemAlarms::kCount] = {};
    std::atomic<int32_t> alarmDelay_{0};
    std::atomic<uint8_t> contactClosed_{0};
    std::atomic<int32_t> outputLimit_{0};
    std::atomic<int32_t> handLimit_{0};
    CritSec pagerLock_;
    PagerSettings pager_;
    CritSec timerLock_;
    CTimer delayTimer_;
    std::atomic<uint8_t> watchedActive_{0};
    std::atomic<uint8_t> failed_[kChannels] = {};  // this pass's send failed
};

extern CAlarmManager AlarmManager;

// A copy of the live alarm bytes, taken from any thread: the relay controls
// and interlocks write theirs under the controls lock, the sensors theirs
// one byte at a time.
void CopyLiveAlarms(SystemAlarms& out);
