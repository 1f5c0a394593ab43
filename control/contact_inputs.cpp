/*
 * Drives one alarm byte per configured contact from the digital inputs. ReadACF gives each entry
 * its input and sense; Update rereads them on a change flag, then compares each used contact with
 * its active state. The generic inputs also keep the contact state in SV.digitalInput and the
 * seconds since its last change in DD.inputChangeSecs.
 */
#include "control/contact_inputs.h"

#include "control/acf_read.h"
#include "control/live_word.h"
#include "core/acf_vocab.h"
#include "core/globals.h"
#include "core/hw/cci_b.h"
#include "core/live_data.h"
#include "core/timer.h"

CLevelSwitch LevelSwitch;
CGenericInputs GenericInput;

namespace {
// A source key's digital input 1-9 as 0-8; -1 for none or out of range.
int SourceInput(const String& section, const String& tmpl, int n) {
    long s = AcfLong(section, AcfKey(tmpl, n));
    return s >= 1 && s <= 9 ? static_cast<int>(s - 1) : -1;
}
}  // namespace

CLevelSwitch::CLevelSwitch() {
    for (int i = 0; i < kSwitches; ++i) {
        sw[i].input = i;
        sw[i].alarm = &SV.alarms.byte[AlarmByteOf(kAlarmLevelSwitchLow1, i + 1)];
        LiveStoreByte(*sw[i].alarm, 0);
    }
}

void CLevelSwitch::Init() {
    if (AcfText(a_sHardware, a_fDigitalInputBoardPresent) == "yes") {
        ReadACF();
        return;
    }
    configured = 0;
    for (Switch& s : sw) s.used = 0;
}

void CLevelSwitch::ReadACF() {
    configured = 0;
    for (int i = 0; i < kSwitches; ++i) {
        Switch& s = sw[i];
        int n = i + 1;
        int input = SourceInput(a_sLevelSwitch, a_fLevelSwitchXSource, n);
        if (input < 0) {
            s.used = 0;
            // Update skips unused switches, so an alarm left on here would stay on.
            LiveStoreByte(*s.alarm, 0);
            continue;
        }
        s.input = input;
        s.used = 1;
        s.name = AcfText(a_sLevelSwitch, AcfKey(a_fLevelSwitchX_Name, n));
        // Any text but Closed means low when open.
        s.lowWhenClosed = AcfText(a_sLevelSwitch, AcfKey(a_fLevelSwitchX_LowWhen, n)) == "Closed" ? 1 : 0;
        ++configured;
    }
}

void CLevelSwitch::Update() {
    if (gFlags.TakeChange(kChgLevelSwitches)) ReadACF();
    if (configured == 0) return;
    for (Switch& s : sw) {
        if (!s.used) continue;
        bool closed = false;
        // A failed read keeps the last alarm state.
        if (CI.ReadDigitalInput(s.input, closed) != 0) continue;
        // The alarm is on when the contact is in its low state: an open contact with lowWhenClosed
        // 0 compares equal and gives 1.
        LiveStoreByte(*s.alarm, closed == (s.lowWhenClosed != 0) ? 1 : 0);
    }
}

CGenericInputs::CGenericInputs() {
    for (int i = 0; i < kInputs; ++i) {
        in[i].alarm = &SV.alarms.byte[AlarmByteOf(kAlarmGenericInput1, i + 1)];
        LiveStoreByte(*in[i].alarm, 0);
    }
}

void CGenericInputs::Init() { ReadACF(); }

void CGenericInputs::ReadACF() {
    configured = 0;
    for (int i = 0; i < kInputs; ++i) {
        Input& g = in[i];
        int n = i + 1;
        int input = SourceInput(a_sGenericInput, a_fGenericInputXSource, n);
        if (input < 0) {
            g.used = 0;
            LiveStoreByte(*g.alarm, 0);
            continue;
        }
        // The change time starts when an input comes into use; a reread of the settings for one
        // already in use does not restart it.
        if (!g.used) g.lastChange = static_cast<uint32_t>(rtime());
        g.input = input;
        // The first letter decides: C is active when closed, N never, and anything else active
        // when open.
        char when = AcfText(a_sGenericInput, AcfKey(a_fGenericInputX_ActiveWhen, n)).c_str()[0];
        g.activeWhenClosed = when == 'C' ? 1 : 0;
        g.neverActive = when == 'N' ? 1 : 0;
        g.used = 1;
        ++configured;
    }
}

void CGenericInputs::Update() {
    if (gFlags.TakeChange(kChgGenericInputs)) ReadACF();
    for (Input& g : in) {
        if (!g.used) continue;
        bool closed = false;
        if (CI.ReadDigitalInput(g.input, closed) != 0) continue;
        // A never-active input has its alarm held at 0, but its change time is still tracked
        // below.
        LiveStoreByte(*g.alarm, !g.neverActive && closed == (g.activeWhenClosed != 0) ? 1 : 0);
        uint8_t state = closed ? 1 : 0;
        uint32_t now = static_cast<uint32_t>(rtime());
        if (state != SV.digitalInput[g.input]) g.lastChange = now;
        SV.digitalInput[g.input] = state;
        DD.inputChangeSecs[g.input] = static_cast<int32_t>(now - g.lastChange);
    }
}
