/*
 * Turns the live alarm bytes into the panel text, the pending flags that drive forwarding, and the
 * values the alarm relay works from. UpdateAlarms takes in a changed configuration, then
 * ScanForAlarms compares the bytes with the watch table and with the marks of each channel. The
 * forwarding thread answers through hold-off counters and a snapshot state: it requests a snapshot
 * with 1, and the scan moves on to 2 and, when a further alarm rises, to 3. Init or InitScan comes
 * first, because the switches and the watch table start out as zero.
 */
#include "alarms/alarm_manager.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "alarms/alarm_texts.h"
#include "alarms/alarm_watch.h"
#include "control/acf_read.h"
#include "control/controls_lock.h"
#include "control/ctl_output.h"
#include "control/live_word.h"
#include "core/acf_vocab.h"
#include "core/globals.h"
#include "core/live_data.h"
#include "core/thread.h"
#include "core/trace.h"

CAlarmManager AlarmManager;

const String CAlarmManager::sACFCriticalAlarmSection("Critical Alarm");
const String CAlarmManager::sACFAlarmSection("Alarm");
const String CAlarmManager::sACFCommunicationsSection("Communications");
const String CAlarmManager::sACFNotUsedString("NotUsed");

namespace {
// The thread keeps a plain pointer to the manager and its loop does not end, so the manager has to
// outlive it.
void AlarmActionThread(void* manager) {
    static_cast<CAlarmManager*>(manager)->AlarmAction();
    _endthread();
}
bool Yes(const String& section, const char* key) { return AcfText(section, String(key)) == "yes"; }
}  // namespace

void CopyLiveAlarms(SystemAlarms& out) {
    ControlsLock hold;
    // The lock keeps out writers that hold it; a sensor byte can still change between two turns of
    // this loop.
    for (int i = 0; i < SystemAlarms::kCount; ++i) out.byte[i] = LiveLoadByte(SV.alarms.byte[i]);
}

CAlarmManager::CAlarmManager() : sleep([](unsigned long ms) { Sleep(ms); }) {}
CAlarmManager::~CAlarmManager() = default;

void CAlarmManager::InitScan() {
    for (int c = 0; c < kChannels; ++c) {
        pending_[c].store(0);
        holdOff_[c].store(0);
        failed_[c].store(0);
        for (auto& t : took_[c]) t.store(0);
    }
    snapState_.store(0);
    status_.store(kFwdDone);
    delayLeft_.store(0);
    // Without this a start with no alarm active could match the zeroed textAlarms_ and skip the
    // first build of the panel text.
    textStale_ = true;
    {
        CritLock hold(timerLock_);
        delayTimer_.Reset();
    }
    ReadACF();
    // A change marked before ReadACF has been taken in by it, so the next scan need not read
    // everything again.
    gFlags.change[kChgAlarms].store(0);
    watchedActive_.store(0);
}

void CAlarmManager::Init() {
    InitScan();
    static std::atomic<bool> started{false};
    // A second Init still resets the scan state above but starts no second thread. A failed start
    // takes the mark back, so a later Init can try again.
    if (started.exchange(true)) return;
    if (_beginthread(AlarmActionThread, 0x4000, this) != 0) {
        started.store(false);
        Trace(1, "alarm forwarding thread not started");
    }
}

// Runs at start-up and again from CheckACF after a change. The delay is read in minutes up to
// INT32_MAX / 60 = 35791394, which gives 2147483640 seconds and still fits 32 bits.
void CAlarmManager::ReadACF() {
    ReadCriticalAlarmSection();
    ReadCommunicationsSection();
    // Minutes, held so that their seconds fit: a huge delay never wraps into
    // a negative one that mails at once.
    alarmDelay_.store(
        static_cast<int32_t>(AcfLongIn(sACFAlarmSection, String("AutoDialDelayTime"), 0, INT32_MAX / 60) * 60));
    contactClosed_.store(AcfText(sACFAlarmSection, String("AlarmActiveState")) == "Closed");
    outputLimit_.store(RelayOutputLimit(7));
    handLimit_.store(RelayTimeLimit(a_fRelayXHandTimeLimit, 7));
    CritLock hold(timerLock_);
    delayTimer_.InitForCountdown(alarmDelay_.load());
}

void CAlarmManager::ReadCriticalAlarmSection() {
    switch_[kCell].store(Yes(sACFCriticalAlarmSection, "CriticalAlarmActionCell"));
    switch_[kPage].store(Yes(sACFCriticalAlarmSection, "CriticalAlarmActionPage"));
    switch_[kEmail].store(Yes(sACFCriticalAlarmSection, "CriticalAlarmActionEmail"));
    relaySwitch_.store(Yes(sACFCriticalAlarmSection, "CriticalAlarmActionAlarmRelay"));
    // Without a configuration the table is all zero: nothing is watched, so nothing becomes
    // pending.
    if (gData.acf) ReadAlarmWatchTable(*gData.acf, watch_);
    else memset(watch_, 0, sizeof watch_);
}

void CAlarmManager::ReadCommunicationsSection() {
    auto comm = [](const char* key) { return AcfText(sACFCommunicationsSection, String(key)); };
    String phone = comm("ControllerPhoneNum");
    int semi = phone.indexof(';');
    // Only the first semicolon is taken out before the controller's ID is joined on.
    if (semi >= 0) phone.del(semi, 1);
    // One lock spans all six fields, so a holder of pagerLock_ finds them from the same read.
    CritLock hold(pagerLock_);
    pager_.primary = comm("PrimaryPagerNum");
    pager_.secondary = comm("SecondaryPagerNum");
    pager_.primaryPin = comm("PrimaryPIN");
    pager_.secondaryPin = comm("SecondaryPIN");
    pager_.pinDelay = comm("PrimaryPINDelay");
    pager_.identity = phone + comm("ControllerID");
}

void CAlarmManager::CheckACF() {
    if (!gFlags.TakeChange(kChgAlarms)) return;
    ReadACF();
    // Names in the panel text come from the configuration, so it can be out of date although no
    // alarm byte moved.
    textStale_ = true;
}

void CAlarmManager::UpdateAlarms() {
    CheckACF();
    int active = ScanForAlarms();
    watchedActive_.store(static_cast<uint8_t>(active));
    // With no watched alarm active this also replaces a delay or retry status.
    if (!active) status_.store(kFwdDone);
}

// Returns 1 while a watched alarm is active, whether or not a channel is switched on. The marks
// take each alarm through its life: pending until the channel acts, marked while the hold-off
// runs, and cleared when the alarm goes away, so that its return counts as new.
int CAlarmManager::ScanForAlarms() {
    SystemAlarms live;
    CopyLiveAlarms(live);
    // Building the text reads much of the configuration, far more than the
    // rest of the scan: only an alarm byte or a setting can change it, and
    // every setting change marks the manager's change byte.
    if (textStale_ || textStore_ != gData.acf || memcmp(live.byte, textAlarms_.byte, sizeof live.byte) != 0) {
        String text;
        if (gData.acf) MakeAlarmsString_forPEG(*gData.acf, live, text);
        SetPanelAlarmText(text);
        textAlarms_ = live;
        textStore_ = gData.acf;
        textStale_ = false;
    }

    if (snapState_.load() == 1) {
        snapshot_ = live;
        snapState_.store(2);
    }
    // In the scan that takes the snapshot this compares the bytes with themselves; a rise shows
    // from the next scan on.
    if (snapState_.load() == 2) {
        for (int i = kAlarmScanFirst; i <= kAlarmScanLast; ++i) {
            if (live.byte[i] <= snapshot_.byte[i]) continue;
            {
                CritLock hold(timerLock_);
                delayTimer_.Restart();
            }
            // State 3 ends the comparison, so one snapshot starts the timer at most once.
            snapState_.store(3);
            printf("Alarm timer early start\n");
            break;
        }
    }

    int result = 0;
    bool found[kChannels] = {false, false, false};
    for (int i = kAlarmScanFirst; i <= kAlarmScanLast; ++i) {
        // Exactly 1 counts as active; any other value takes the branch below and clears the marks.
        if (live.byte[i] == 1 && watch_[i] == 1) {
            result = 1;
            for (Channel c : {kEmail, kPage, kCell}) {
                std::atomic<uint8_t>& took = took_[c][i];
                if (took.load()) {
                    // Switching a channel off forgets its marks, so an alarm still active is
                    // pending again once the channel is switched back on.
                    if (!Switch(c)) took.store(0);
                } else if (Switch(c)) {
                    // With a hold-off of 2 the next scan marks the alarm and leaves 1, the one
                    // after leaves 0, and by then the mark keeps the alarm from being pending.
                    if (holdOff_[c].load()) took.store(1);
                    else found[c] = true;
                }
            }
        } else {
            // Most bytes are quiet: a store only where one is set (a fenced
            // store of every byte of three tables costs more than the scan).
            for (auto& t : took_)
                if (t[i].load(std::memory_order_relaxed)) t[i].store(0);
        }
    }
    for (int c = 0; c < kChannels; ++c) {
        // The forwarding thread may set the counter meanwhile: keep its value.
        uint8_t h = holdOff_[c].load();
        if (h) holdOff_[c].compare_exchange_strong(h, static_cast<uint8_t>(h - 1));
        pending_[c].store(found[c]);
    }
    return result;
}

// Uses values stored by the last scan and the last ReadACF, so the caller needs neither the
// configuration nor a lock.
AlarmRelayVerdict CAlarmManager::RelayVerdict() const {
    return {relaySwitch_.load() != 0, watchedActive_.load() != 0, contactClosed_.load() != 0, outputLimit_.load(),
            handLimit_.load()};
}

String CAlarmManager::PanelAlarmText() {
    CritLock hold(panelLock_);
    return panelText_;
}

void CAlarmManager::SetPanelAlarmText(const String& text) {
    CritLock hold(panelLock_);
    panelText_ = text;
}

String CAlarmManager::PanelAlarmLines() {
    CritLock hold(panelLock_);
    // Panel entries end in a carriage return, and just the final one is dropped. The length test
    // keeps an empty text from being indexed at -1.
    if (panelText_.length > 0 && panelText_[panelText_.length - 1] == '\r') panelText_.del(panelText_.length - 1, 1);
    return panelText_;
}
