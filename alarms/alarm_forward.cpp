// The alarm action thread: waits out the alarm delay for a pending channel,
// takes the alarm images and hands the messages on, with retries.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "alarms/alarm_manager.h"
#include "alarms/alarm_messages.h"
#include "alarms/alarm_texts.h"
#include "control/acf_read.h"
#include "control/input_assign.h"
#include "core/globals.h"
#include "core/live_data.h"
#include "core/sysutil.h"
#include "platform/plat.h"

// Indexed by AlarmForwardStatus. Entry 2 ends in a space because ForwardStatusText appends the
// time left, and the blank entry 7 serves for a status outside 0 to 6.
const char* const gsAlarmMessages[8] = {
    "Alarm Action Completed", "Found new alarm", "Alarm due in ",      "Taking action",
    "Forwarding email",       "Forwarding page", "Waiting for retry", " ",
};

namespace {

constexpr int kAttempts = 3;
// Five minutes, waited after each failed attempt, the last one included: three failures hold the
// forwarding thread for 15 minutes.
constexpr unsigned long kRetryMs = 300000;

}  // namespace

String MessageDateText() {
    static const char* const formats[] = {"%m-%d-%y %I:%M:%S %p", "%d-%m-%y %I:%M:%S %p", "%y-%m-%d %I:%M:%S %p"};
    int f = gData.dateFormat;
    time_t now = plat::time();
    struct tm t;
    localtime_r(&now, &t);
    char buf[24];
    // A date format outside 0 to 2 falls back to the first one. With a two-letter AM or PM the
    // text takes 20 characters, so the buffer has room. When strftime returns 0 the buffer's
    // content is undefined, hence the empty string.
    if (strftime(buf, sizeof buf, formats[f >= 0 && f <= 2 ? f : 0], &t) == 0) buf[0] = 0;
    return String(buf);
}

namespace {

// A subject part from the configuration: one line, at most 64 characters.
String HeaderSafe(const String& v) {
    String out;
    for (int i = 0; i < v.length && i < 64; ++i) {
        // Unsigned, so that bytes from 0x80 up do not turn negative where char is signed and get
        // blanked as control characters.
        unsigned char c = static_cast<unsigned char>(v.c_str()[i]);
        // A line break in the name would end the subject line early, so each control character
        // becomes one space.
        out += c < 0x20 || c == 0x7f ? ' ' : static_cast<char>(c);
    }
    return out;
}

String LongTexts(SystemAlarms& alarms) {
    String out;
    if (gData.acf) MakeAlarmStrings(*gData.acf, alarms, out);
    return out;
}

}  // namespace

String CAlarmManager::ForwardStatusText() const {
    // Read once, so that the range check and the later comparison see the same status while other
    // threads change it.
    int s = status_.load();
    String out(gsAlarmMessages[s >= 0 && s <= 6 ? s : 7]);
    if (s == kFwdDelay) {
        char buf[32];
        long left = delayLeft_.load();
        // 3725 seconds read as 01:02:05.
        snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", left / 3600, left / 60 % 60, left % 60);
        out += buf;
    }
    return out;
}

void CAlarmManager::AlarmAction() {
    ForwardState st;
    StartForwarding(st);
    for (;;) ForwardPass(st);
}

void CAlarmManager::StartForwarding(ForwardState& st) {
    CopyLiveAlarms(st.now);
    // These marks only serve as a start value: reuse is 0, so ForwardStep calls TakeImages before
    // its first send.
    for (int i = 0; i < SystemAlarms::kCount; ++i) st.old.byte[i] = took_[kEmail][i].load();
    st.reuse = st.abandon = 0;
    printf("Going to take action..\n");
}

void CAlarmManager::ForwardPass(ForwardState& st) {
    bool failed = false;
    // E-mail has to come before cell: the e-mail step sends the cell message too and leaves a
    // failure in failed_[kCell], which the cell step then reads.
    for (Channel c : {kEmail, kCell, kPage}) {
        ForwardStep(st, c);
        failed = failed || failed_[c].exchange(0);
    }
    // A pass whose delivery failed stays visible until its retry.
    status_.store(failed ? kFwdRetry : kFwdDone);
    Wait(1000);
}

// Splits the alarms for one channel's message: st.now gets the active ones not yet marked as
// taken, st.old the marked ones. An alarm that is live and unmarked gives now 1, old 0; live and
// marked gives now 0, old 1. The watch table plays no part here, so an active but unwatched alarm,
// which the scan never marks, counts as new each time.
void CAlarmManager::TakeImages(Channel c, ForwardState& st) {
    SystemAlarms live;
    CopyLiveAlarms(live);
    st.now = live;
    for (int i = kAlarmScanFirst; i <= kAlarmScanLast; ++i)
        st.now.byte[i] = (live.byte[i] & 1) && took_[c][i].load() == 0 ? 1 : 0;
    for (int i = 0; i < SystemAlarms::kCount; ++i) st.old.byte[i] = took_[c][i].load();
}

// Waits out the alarm delay; false when the channel's alarm went away first.
bool CAlarmManager::WaitDelay(ForwardState& st, Channel c) {
    {
        // The scan thread restarts this timer and ReadACF sets it up again, so each use takes
        // timerLock_.
        CritLock hold(timerLock_);
        delayTimer_.Restart();
    }
    printf("started alarm delay timer\n");
    status_.store(kFwdDelay);
    for (;;) {
        long left;
        {
            CritLock hold(timerLock_);
            left = delayTimer_.Read();
            // The calendar set back under a running delay: run it once in full from now.
            if (left > alarmDelay_.load()) {
                delayTimer_.Reset();
                delayTimer_.Restart();
                left = delayTimer_.Read();
            }
        }
        delayLeft_.store(static_cast<int32_t>(left));
        // A delay that is already over returns here, before the pending flag is looked at again.
        if (left <= 0) return true;
        if (!Switch(c) || !Pending(c)) {
            // Lasts for the steps of the other two channels (2, then 1) and reaches 0 at this
            // channel's next one. Until then ForwardStep neither resets the timer nor asks for a
            // snapshot.
            st.abandon = 3;
            return false;
        }
        // The timer lock is not held during the wait, so the scan thread can still reach the
        // timer.
        Wait(500);
    }
}

// One channel's turn: count down the state left by earlier steps, leave unless the channel is
// switched on, pending and not held off, then wait and take images if none can be reused, send,
// and settle the marks.
void CAlarmManager::ForwardStep(ForwardState& st, Channel c) {
    if (st.reuse) --st.reuse;
    if (st.abandon) {
        --st.abandon;
    } else {
        CritLock hold(timerLock_);
        // In state 3 the scan thread has already started the delay for an alarm that rose after
        // the snapshot. A reset while it runs would lose the time already waited.
        if (!(snapState_.load() == 3 && delayTimer_.Read() > 0)) delayTimer_.Reset();
    }
    if (!Switch(c) || !Pending(c) || holdOff_[c].load()) return;
    if (st.reuse == 0) {
        if (!WaitDelay(st, c)) return;
        TakeImages(c, st);
        {
            CritLock hold(timerLock_);
            delayTimer_.Reset();
        }
        // Counted down once per step: images taken at the e-mail step still serve cell (2) and
        // page (1), which go out without a second delay. The next e-mail step reaches 0 and waits
        // anew.
        st.reuse = 3;
    }
    if (st.abandon == 0) {
        // Asks the scan thread for a snapshot; ScanForAlarms copies the live bytes and moves the
        // state to 2.
        snapState_.store(1);
        printf("Took snap\n");
    }
    bool delivered = true;
    if (c == kEmail) {
        status_.store(kFwdEmail);
        // Set before the send, which can last many minutes with its retries: scans meanwhile mark
        // the active watched alarms as taken instead of reporting them pending.
        holdOff_[kEmail].store(2);
        delivered = SendEmail(st.now, st.old);
    } else if (c == kCell) {
        printf("Took snap\n");
    } else {
        printf("Took snap\n");
        status_.store(kFwdPage);
        delivered = SendPage(st.now, st.old);
    }
    int expected = 2;
    // Only an idle snapshot (2) is dropped. If the scan moved it to 3 during the send, the
    // exchange fails and the early delay goes on.
    if (snapState_.compare_exchange_strong(expected, 0)) printf("Snap normal\n");
    if (c != kEmail) holdOff_[c].store(2);
    // The cell message goes out inside the e-mail step; it failed there.
    if (c == kCell && failed_[kCell].load()) delivered = false;
    if (!delivered) Unhandled(c, st.now);
}

// A channel whose messages were not handed on leaves its alarms unmarked,
// so a later scan makes it pending again and the forwarding retries.
void CAlarmManager::Unhandled(Channel c, const SystemAlarms& now) {
    // The hold-off goes first: while it is above 0 a scan marks active alarms as taken and could
    // set again the marks cleared below.
    holdOff_[c].store(0);
    for (int i = kAlarmScanFirst; i <= kAlarmScanLast; ++i)
        if (now.byte[i]) took_[c][i].store(0);
    failed_[c].store(1);
}

// The record is zeroed first, so without a configuration its input assignments stay 0. Type 65 is
// what makes CrtSysSumEmlMsg pass the alarm images on to the body plug-in.
void CAlarmManager::Fill(Omf::OmfTmpMsgRec& rec, SystemAlarms& now, SystemAlarms& old) {
    memset(&rec, 0, sizeof rec);
    rec.type = 65;
    rec.oldAlarms = old;
    rec.newAlarms = now;
    if (!gData.acf) return;
    In420mA_t analog[k420Inputs];
    GetAllAnalogAssignment(analog, k420Inputs, *gData.acf);
    for (int i = 0; i < k420Inputs; ++i) {
        rec.analog[i][0] = analog[i].type;
        rec.analog[i][1] = analog[i].number;
    }
    Dig_t digital[kDigitalInputs];
    GetAllDigitalAssignment(digital, kDigitalInputs, *gData.acf);
    for (int i = 0; i < kDigitalInputs; ++i) {
        rec.digital[i][0] = digital[i].type;
        rec.digital[i][1] = digital[i].number;
    }
}

bool CAlarmManager::SendEmail(SystemAlarms& now, SystemAlarms& old) {
    String date = MessageDateText();
    String subject = String("Alarm Notification ") + date;
    const char* body = "See attachment for system summary";
    String cellSubject, cellBody;
    long logTime = static_cast<long>(plat::time());
    Omf::OmfTmpMsgRec rec;
    Fill(rec, now, old);

    // The result -71 rules out this kind of message and -70 rules out both kinds. With -71 for
    // e-mail but not for cell, only the cell message is sent.
    int e = ShouldItForwardMessage(kMsgEmail);
    bool email = e != -71, server = e != -70;
    bool cell = ShouldItForwardMessage(kMsgCell) != -71;
    if (cell) {
        cellSubject = HeaderSafe(AcfText(String("Hardware"), String("ControllerName"))) + "(Alarm)" + date;
        cellBody = String("New Alarms:") + LongTexts(now) + "\n\nOld Alarms:" + LongTexts(old);
    }
    if (!server || (!email && !cell)) {
        alarmlog.Update(&rec, &logTime, 'U', 0, 1, server ? -71 : -70);
        return true;  // nothing configured to send to: logged, not retried
    }
    // A message that is not wanted counts as sent, so the loop waits only for the others.
    bool emailSent = !email, cellSent = !cell;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        status_.store(kFwdEmail);
        // Only what has not gone out is tried again: if the e-mail succeeds at attempt 1 and the
        // cell message fails, attempt 2 sends the cell message alone. The low 16 bits decide, so
        // -22 (0xffea) is a failure.
        if (!emailSent)
            emailSent = (CrtSysSumEmlMsg(subject.c_str(), body, "HTML", 65, attempt, &rec) & 0xffff) == 0;
        if (!cellSent)
            cellSent = (CrtSysSumCellPhoneEmlMsg(cellSubject.c_str(), cellBody.c_str(), "TEXT", 65, attempt, &rec) &
                        0xffff) == 0;
        if (emailSent && cellSent) {
            printf("Successfully forwarded alarm..\n");
            return true;
        }
        status_.store(kFwdRetry);
        Wait(kRetryMs);
    }
    // The return value speaks for the e-mail alone, so a cell failure travels through failed_ to
    // the cell step.
    if (!cellSent) failed_[kCell].store(1);
    return emailSent;
}

bool CAlarmManager::SendPage(SystemAlarms& now, SystemAlarms& old) {
    Omf::OmfTmpMsgRec rec;
    Fill(rec, now, old);
    long logTime = static_cast<long>(plat::time());
    // A pager that is not to be used is logged and reported as handled; false would make Unhandled
    // clear the marks and start the forwarding again.
    if (ShouldItForwardMessage(kMsgPager) == -77) {
        alarmlog.Update(&rec, &logTime, 'M', 1, 1, -77);
        return true;
    }
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        status_.store(kFwdPage);
        if ((CrtPagerMsg(5, 10, attempt, &rec) & 0xffff) == 0) {
            printf("Successfully forwarded alarm..\n");
            return true;
        }
        status_.store(kFwdRetry);
        Wait(kRetryMs);
    }
    return false;
}

// Codes -19 down to -29 map to entries 0 to 10: -22 gives entry 3, the memory text.
const char* CAlarmManager::SMTPErrorToString(int code) {
    static const char* const texts[] = {"SMTP Connect Failed",        "SMTP send failed",
                                        "SMTP receive error",         "Not enough memory for SMTP",
                                        "Cannot get SMTP Host IP",    "Can't create SMTP socket",
                                        "SMTP internal error",        "SMTP send success",
                                        "init_success",               "close_success",
                                        "No attachment file"};
    return code <= -19 && code >= -29 ? texts[-19 - code] : "Unknown Error";
}

// Codes -49 down to -58 map to entries 0 to 9: -53 gives entry 4, "ISP Busy". The codes -59 to -62
// have no text.
const char* CAlarmManager::PPPErrorToString(int code) {
    static const char* const texts[] = {"Timeout bringing PPP up", "Invalid or No Phone Number", "Modem Error",
                                        "No Dial Tone",            "ISP Busy",                   "ISP Reply Timeout",
                                        "Invalid ISP User",        "Invalid ISP Password",       "Login Script Error",
                                        "Modem No Carrier"};
    if (code <= -49 && code >= -58) return texts[-49 - code];
    if (code == -63) return "No Script Available";
    if (code == -64) return "Comm Port Failure";
    return "Unknown Error";
}
