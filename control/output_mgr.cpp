/*
 * Keeps the control object of each relay in slots 0-7 and, while a temporary control stands in,
 * the relay's own one 8 slots higher. Initialize fills the slots at start; from then on Update
 * takes setting changes, updates the controls and last of all carries out the removals asked for
 * meanwhile. Message routes requests between controls, the manager and the outside after checking
 * the sender. altMask_, also kept in FRAM, tells which relays have their saved state in the upper
 * place. Methods holding ControlsLock call others that take it again, so the lock has to nest.
 */
#include "control/output_mgr.h"

#include <cstdio>
#include <cstring>

#include "control/acf_read.h"
#include "control/controls_lock.h"
#include "control/ctl_alarm.h"
#include "control/ctl_biocide.h"
#include "control/ctl_bleed_volume.h"
#include "control/ctl_coc.h"
#include "control/ctl_disp.h"
#include "control/ctl_feed_after_relay.h"
#include "control/ctl_feed_perc_time.h"
#include "control/ctl_feed_with_relay.h"
#include "control/ctl_flow_feed.h"
#include "control/ctl_intermittent.h"
#include "control/ctl_mass_balance.h"
#include "control/ctl_none.h"
#include "control/ctl_setpoint.h"
#include "control/ctl_spike.h"
#include "control/ctl_time_prop.h"
#include "control/interlocks.h"
#include "core/acf_vocab.h"
#include "core/event_log.h"
#include "core/globals.h"
#include "core/hw/hardware.h"

OutputMgr output_mgr;

namespace {
struct Algorithm {
    const char* name;
    ControlMaker maker;  // null: not in this build, the relay gets no control
};
// Letters A-Y.
Algorithm kAlgorithms[25] = {
    {"(A) SetPoint", NewCtlSetPoint},  {"(B) 2ndSetPoint", NewCtl2ndSetPoint},
    {"(C) Time prop.", NewCtlTimeProp}, {"(D) CoC", NewCtlCoC},
    {"(E) Intermittent", NewCtlIntermittent}, {"(F) Intermittent", NewCtlIntermittent},
    {"(G) Intermittent", NewCtlIntermittent}, {"(H) Intermittent", NewCtlIntermittent},
    {"(I) FBF", NewCtlFBF},             {"(J) FWR", NewCtlFWR},
    {"(K) FAR", NewCtlFAR},            {"(L) FAR", NewCtlFAR},
    {"(M) Feed % time", NewCtlFeedPercTime},      {"(N) --none--", NewCtlNone},
    {"(O) Spike", NewCtlSpike},            {"(P) Spike", NewCtlSpike},
    {"(Q) Spike", NewCtlSpike},            {"(R) Biocide", NewCtlBiocide},
    {"(S) Biocide", NewCtlBiocide},          {"(T) Biocide", NewCtlBiocide},
    {"(U) Biocide", NewCtlBiocide},          {"(V) Disp", NewCtlDisp},
    {"(W) Alarm", NewCtlAlarm},        {"(X) FMB", NewCtlFMB},
    {"(Y) BVBMV", NewCtlBVBMV},
};

bool IsAlgorithmLetter(char c) { return c >= 'A' && c <= 'Y'; }
bool ValidRelay(int r) { return r >= 0 && r < NumRelays; }
int Bit(int r) { return 1 << r; }

bool KnownSource(int source) {
    return source == -1 || (source >= 0 && source < NumRelays) || source == kMsgFromManager ||
           source == kMsgFromOutside;
}

// Who may send each kind. The outside (web, data log) gets only the kinds
// it has a command for; the controls' own hand-shakes come only from
// controls, and the removal question only from the manager.
bool SenderAllowed(int kind, int source) {
    bool fromControl = source >= 0 && source < NumRelays;
    switch (kind) {
        case 1:
        case 5:
        case 6:
        case 10:
        case 15:
            return true;
        case 2:
        case 3:
        case 4:
        case 7:
        case 8:
        case 9:
        case 11:
        case 13:
        case 14:
            return fromControl;
        case 12:
            return source == kMsgFromManager;
        // Kinds not listed above pass from a relay, the manager or source -1, but not from
        // outside.
        default:
            return source != kMsgFromOutside;
    }
}

void WriteAltMask(char mask) {
    unsigned char m = static_cast<unsigned char>(mask);
    HW.FRAM_Write2(kFramAltMask, kFramAltMaskCopy, &m, 1);
}
}  // namespace

OutputMgr::OutputMgr() : unused_{0, 0}, pendingRemoval_(0), altMask_(0) {
    for (CtlOutput*& s : slots_) s = nullptr;
}

const char* OutputMgr::TraceName(char letter) {
    if (IsAlgorithmLetter(letter)) return kAlgorithms[letter - 'A'].name;
    if (letter == '+') return "(+) Pre-Bleed";
    return "(?) Unknown Algo";
}

// The configuration numbers relays from 1, so relay 0 reads the key of relay 1. A missing or empty
// value gives 'N', the letter of the control that stands for none.
char OutputMgr::ConfiguredLetter(int relay) {
    String type = AcfText(a_sRelays, AcfKey(a_fRelayXType, a_fiRelayXIndex, relay + 1));
    // Only the first character picks the algorithm ("AB" and "A " run A); the
    // relay-type screens read the whole value for their own purpose.
    return type.length == 0 ? 'N' : type[0];
}

// Changes the table only: a control already built keeps its class until NewControl next runs for
// its relay.
ControlMaker OutputMgr::SetControlMaker(char letter, ControlMaker maker) {
    if (!IsAlgorithmLetter(letter)) return nullptr;
    ControlMaker old = kAlgorithms[letter - 'A'].maker;
    kAlgorithms[letter - 'A'].maker = maker;
    return old;
}

CtlOutput* OutputMgr::NewControl(int relay) {
    if (!ValidRelay(relay)) return nullptr;
    char letter = ConfiguredLetter(relay);
    if (!IsAlgorithmLetter(letter) && letter != '+') printf("Unknown algo: %c\n", letter);
    printf("mgr: Creating control object (hold=%d) for R%d %s\n", ctl_hold.load(), relay + 1, TraceName(letter));
    // '+', an unknown letter and a letter with a null maker all end at NewCtlNone, so the slot
    // still gets an object. Null comes back only for a bad relay number or when the maker returns
    // null.
    ControlMaker maker = IsAlgorithmLetter(letter) ? kAlgorithms[letter - 'A'].maker : nullptr;
    CtlOutput* control = maker ? maker(relay, letter) : NewCtlNone(relay, letter);
    if (!control) {
        printf("mgr: no memory for the control of R%d\n", relay + 1);
        return nullptr;
    }
    control->Reset();
    return control;
}

void OutputMgr::Initialize() {
    ControlsLock hold;
    EventLog.Init();
    // The mask is read at every start, so a never-written one is put right
    // before the first short power loss needs it.
    bool maskRead = ReadAltFRAMOutputMask();
    // Widened before subtracting, so the difference cannot wrap. A gap of exactly 600 still
    // restores, 601 does not; an unreadable mask also rules it out, because the place of the saved
    // states is then unknown.
    long long down = static_cast<long long>(HW.bootTime) - static_cast<long long>(HW.lastUpTime);
    bool restore = down <= 600 && maskRead;
    for (int r = 0; r < NumRelays; ++r) {
        // Copied before the control is built, because building and initializing it may change this
        // entry.
        OutStatus kept = SV.output[r];
        CtlOutput* control = NewControl(r);
        if (!control) continue;
        // A slot already filled here holds a temporary control, for example one added while an
        // earlier relay was being initialized. The relay's own control is then parked 8 slots up
        // and locked before it starts, and the saved state is put back because it belongs to the
        // control in front.
        if ((altMask_ & Bit(r)) && slots_[r]) {
            slots_[r + 8] = control;
            control->Lock(IL_Save);
            control->Initialize(restore);
            SV.output[r] = kept;
        } else {
            slots_[r] = control;
            control->Initialize(restore);
        }
    }
    // During start a removal bit means "initialize again", not "remove". The bit is cleared before
    // the call so that the control can ask once more; the second pass then runs without restoring,
    // and whatever is still set after it is dropped, which keeps the loop finite.
    if (pendingRemoval_) {
        for (int pass = 0; pass < 2 && pendingRemoval_; ++pass) {
            for (int r = 0; r < NumRelays; ++r) {
                if (!(pendingRemoval_ & Bit(r))) continue;
                pendingRemoval_ &= ~Bit(r);
                if (slots_[r]) slots_[r]->Initialize(pass == 0 && restore);
            }
        }
        pendingRemoval_ = 0;
    }
}

// Does nothing while the relay's mask bit is set, since the slot then holds a temporary control
// whose letter need not match the configuration. RemoveObject clears the bit and calls this again,
// so a change made meanwhile is caught up there.
void OutputMgr::CheckAlgoChange(int relay) {
    if (!ValidRelay(relay) || (altMask_ & Bit(relay))) return;
    char letter = ConfiguredLetter(relay);
    CtlOutput* old = slots_[relay];
    if (old && old->Letter() == letter) return;
    HOA_e mode = HOA_Auto;
    int locks = 0;
    if (old) {
        // Hand does not carry over to a new algorithm: the relay goes on in Auto. Other modes are
        // kept.
        mode = old->CurrentMode() == HOA_Hand ? HOA_Auto : old->CurrentMode();
        locks = old->LockMask();
        old->Off(OS_Blank);
        // The slot is emptied before the delete, so a call back into the manager from the
        // destructor finds no half-destroyed control.
        slots_[relay] = nullptr;
        delete old;
    }
    CtlOutput* control = NewControl(relay);
    slots_[relay] = control;
    if (!control) return;
    printf("mgr: transfering locks %08X\n", static_cast<unsigned>(locks));
    // The locks go on before the mode is set, so the new control never gets its mode without the
    // interlocks that held the old one.
    for (int k = 0; k < 32; ++k) {
        if (!(locks & (1 << k))) continue;
        printf("mgr: transfering lock %d\n", k);
        control->Lock(static_cast<Interlock_e>(k));
    }
    control->Mode(mode);
}

void OutputMgr::Update() {
    ControlsLock hold;
    for (int r = 0; r < NumRelays; ++r) {
        if (gFlags.TakeChange(kChgRelay1 + r)) {
            // The letter is checked first, so the settings are read by the control that stays.
            // With the letter unchanged, the existing control just rereads them.
            CheckAlgoChange(r);
            if (slots_[r]) slots_[r]->ReadACF();
        }
        if (slots_[r]) slots_[r]->Update();
    }
    // Removals wait until the loop is over, because a control must not be deleted while its own
    // Update is still running. The control is asked first with kind 12 and goes only if it answers
    // 12. The bit is cleared either way, so a refused removal needs a new request.
    while (pendingRemoval_) {
        int n = 0;
        while (!(pendingRemoval_ & Bit(n))) ++n;
        if (slots_[n] && Message(n, kMsgFromManager, 12, 0) == 12) RemoveObject(n);
        pendingRemoval_ &= ~Bit(n);
    }
}

void OutputMgr::SetMode(int relay, int mode) {
    if (!ValidRelay(relay) || mode < HOA_Hand || mode > HOA_Auto) return;
    ControlsLock hold;
    if (slots_[relay]) slots_[relay]->Mode(static_cast<HOA_e>(mode));
}

void OutputMgr::Lock(int relay, int kind) {
    if (!ValidRelay(relay) || kind < 0 || kind > 31) return;
    ControlsLock hold;
    if (slots_[relay]) slots_[relay]->Lock(static_cast<Interlock_e>(kind));
}

void OutputMgr::Unlock(int relay, int kind) {
    if (!ValidRelay(relay) || kind < 0 || kind > 31) return;
    ControlsLock hold;
    if (slots_[relay]) slots_[relay]->Unlock(static_cast<Interlock_e>(kind));
}

// For a single relay the manager answers kinds 1, 5, 6, 10 and 15 itself and hands the others to
// the control. A broadcast passes every kind straight to the controls and returns how many were
// called, not what they answered. A refused sender, an empty slot and an unknown target give 0.
int OutputMgr::Message(int target, int source, int kind, int arg) {
    if (!KnownSource(source) || !SenderAllowed(kind, source)) return 0;
    ControlsLock hold;
    if (ValidRelay(target)) {
        CtlOutput* c = slots_[target];
        if (!c) return 0;
        switch (kind) {
            case 1:
                c->Status(OS_Blank);
                c->ClearTimeOutAlarm();
                c->Reset();
                return 1;
            case 5:
                return c->Restart();
            case 6:
                c->ResetMakeup();
                return 1;
            case 10:
                return static_cast<unsigned char>(c->Letter());
            case 15:
                return c->LockMask() ? 1 : 0;
            default:
                return c->Message(source, kind, arg);
        }
    }
    if (target == kMsgToAll) {
        int called = 0;
        for (int r = 0; r < NumRelays; ++r) {
            if (!slots_[r]) continue;
            slots_[r]->Message(source, kind, arg);
            ++called;
        }
        return called;
    }
    if (target == kMsgToManager) return HandleMessage(source, kind, arg);
    return 0;
}

int OutputMgr::HandleMessage(int source, int kind, int) {
    // Only marks the sender: the request comes from inside the control that is to go, so Update
    // deletes it later.
    if (kind == 13 && ValidRelay(source)) pendingRemoval_ |= Bit(source);
    return 1;
}

void OutputMgr::AllOff() {
    ControlsLock hold;
    // Off means energised for an inverted relay, so those are switched back on after the common
    // off.
    HW.RelayOffAll();
    for (int r = 0; r < NumRelays; ++r)
        if (slots_[r] && slots_[r]->Inverted()) HW.RelayOn(r);
}

int OutputMgr::Calibrate(int channel, bool ended) {
    if (channel < 0 || channel > 4) return 0;
    ControlsLock hold;
    int result = 0;
    for (int r = 0; r < NumRelays; ++r) {
        CtlOutput* c = slots_[r];
        // Only a control fed by the sensor itself: a 4-20 mA input of the
        // same number is not being calibrated.
        if (!c || c->InputChannel() != channel || c->InputIs420()) continue;
        // Several relays may share the sensor; the highest answer is returned, and 0 when no
        // control matches.
        int v = c->Calibrate(ended);
        if (v > result) result = v;
    }
    return result;
}

// On 1 the manager owns the control and deletes it later; on 0 it was not taken and stays with the
// caller.
int OutputMgr::AddObject(int relay, CtlOutput* control) {
    if (!ValidRelay(relay) || !control) return 0;
    ControlsLock hold;
    // A second temporary control would lose the parked one for good.
    if (slots_[relay + 8]) return 0;
    printf("mgr: replacing control object [%d] with %s\n", relay, TraceName(control->Letter()));
    CtlOutput* current = slots_[relay];
    if (!current)
        printf("     No object [%d] in the output array.\n", relay);
    else
        current->Lock(IL_Save);
    // For relay 2 the own control moves to slot 10 and its saved state to SV.output[10]. The copy
    // comes before the new control enters the slot and starts using entry 2.
    slots_[relay + 8] = current;
    SV.output[relay + 8] = SV.output[relay];
    if (current) CtlOutput::MoveOutputStateAltFRAMLoc(relay, altMask_);
    slots_[relay] = control;
    if (current) {
        // The relay's interlocks still hold: a no-flow lock must keep the
        // temporary control off too. The lock the biocide has suspended for
        // its pre-bleed is the one left out.
        int locks = current->LockMask() & ~(1 << IL_Save);
        // A value outside 0-7 names no relay, and then no lock is left out.
        int suspended = OutputInterlock::mask[relay];
        if (ValidRelay(suspended)) locks &= ~(1 << (IL_R1 + suspended));
        for (int k = 0; k < IL_Save; ++k)
            if (locks & (1 << k)) control->Lock(static_cast<Interlock_e>(k));
    }
    return 1;
}

int OutputMgr::RemoveObject(int relay) {
    if (!ValidRelay(relay)) return 0;
    ControlsLock hold;
    CtlOutput* temporary = slots_[relay];
    if (!temporary) return 0;
    printf("mgr: restoring control object [%d] with (%c) %s\n", relay, temporary->Letter(),
           TraceName(temporary->Letter()));
    // Mode and locks are read now because the object is deleted below; the relay's own control
    // takes them over.
    HOA_e mode = temporary->CurrentMode();
    int locks = temporary->LockMask();
    // The parked control takes the relay over in this scan and switches it
    // as it wants: an open bleed valve does not drop for a scan meanwhile.
    if (slots_[relay + 8]) {
        temporary->HandOver();
    } else {
        temporary->Off(OS_Blank);
        temporary->SetOutput(false, temporary->Inverted());
    }
    slots_[relay] = nullptr;
    delete temporary;
    slots_[relay] = slots_[relay + 8];
    slots_[relay + 8] = nullptr;
    SV.output[relay] = SV.output[relay + 8];
    // The bit must be clear before CheckAlgoChange, which would otherwise return at once. The FRAM
    // copy follows so that a restart looks for the state in the normal place.
    altMask_ = static_cast<char>(altMask_ & ~Bit(relay));
    WriteAltMask(altMask_);
    if (!slots_[relay]) return 1;
    CheckAlgoChange(relay);
    // Fetched again from the slot, since CheckAlgoChange may have deleted the parked object and
    // built another. The settings are reread because Update passed changes to the temporary
    // control meanwhile.
    CtlOutput* own = slots_[relay];
    if (!own) return 1;
    own->ReadACF();
    own->Mode(mode);
    for (int k = 0; k < IL_Save; ++k) {
        bool want = locks & (1 << k);
        bool has = own->LockMask() & (1 << k);
        if (want && !has)
            own->Lock(static_cast<Interlock_e>(k));
        else if (!want && has)
            own->Unlock(static_cast<Interlock_e>(k));
    }
    // IL_Save is left out of the loop and lifted last, so the control stays held until mode and
    // other locks are settled. The update then drives the relay within this call.
    own->Unlock(IL_Save);
    own->Update();
    return 1;
}

void OutputMgr::DelayedRemoveObject(int relay) {
    if (!ValidRelay(relay)) return;
    ControlsLock hold;
    pendingRemoval_ |= Bit(relay);
}

// When the two FRAM copies give no valid mask, 0 is written to both and false returned, so the
// next read finds a good pair.
bool OutputMgr::ReadAltFRAMOutputMask() {
    altMask_ = 0;
    unsigned char m = 0;
    if (HW.FRAM_Read2(kFramAltMask, kFramAltMaskCopy, &m, 1) == 0) {
        altMask_ = static_cast<char>(m);
        return true;
    }
    altMask_ = 0;
    WriteAltMask(0);
    return false;
}

// With bit 3 set, relay 3 gives 11; with it clear, 3. A bad relay number gives 0.
int OutputMgr::OutputStateInAltLoc(int relay) {
    if (!ValidRelay(relay)) return 0;
    return (altMask_ & Bit(relay)) ? relay + 8 : relay;
}

// Covers the parked controls too and empties each slot before its delete. The mask is cleared in
// memory only; the FRAM copy stays.
void OutputMgr::DeleteControls() {
    ControlsLock hold;
    for (CtlOutput*& s : slots_) {
        CtlOutput* c = s;
        s = nullptr;
        delete c;
    }
    pendingRemoval_ = 0;
    altMask_ = 0;
}
