/*
 * Shows eight relays with name, live status and three mode buttons, and passes a pressed button
 * straight to the output manager. UpdateLiveData copies the output records under the controls'
 * lock, then sets the status texts and the buttons from that one copy, so the two agree. Names
 * come from the settings and are read again only after a refresh mark. A press travels from the
 * button through its ModeGroup to Message, which finds the relay and the mode in kBlocks.
 */
#include "panel/setup/relay_control_screen.h"

#include "control/controls_lock.h"
#include "control/output_mgr.h"
#include "core/acf_vocab.h"
#include "core/live_data.h"
#include "panel/gui_port.h"
#include "panel/kit/peg_fonts.h"
#include "panel/output_texts.h"
#include "panel/setup/setup_frame.h"

namespace {
String RXName("RXName");

// The three buttons of one relay: a selection clears only its own siblings,
// and the screen hears what its buttons signal.
class ModeGroup : public PegGroup {
public:
    explicit ModeGroup(const PegRect& rect) : PegGroup(rect, nullptr, 0x8000) {}
    int Message(const PegMessage& mesg) override {
        // The low four bits are taken without subtracting FIRST_SIGNAL, so this agrees with
        // DecodeSignal only while FIRST_SIGNAL is a multiple of 16.
        WORD code = static_cast<WORD>(mesg.wType & 15);
        if (mesg.wType >= FIRST_SIGNAL && (code == PSF_DOT_ON || code == PSF_DOT_OFF) && Parent() &&
            IsChild(mesg.pSource))
            return Parent()->Message(mesg);
        return PegGroup::Message(mesg);
    }
};

// One relay's place on the screen, as offsets from the window's top, and its button ids. An id's
// index is also its mode number, so the order hand, off, auto must hold. The ids follow no
// pattern, which is why they are listed.
struct Block {
    int nameTop, statusTop, groupTop;
    WORD ids[3];  // hand, off, auto
};
const Block kBlocks[8] = {
    {14, 23, 31, {453, 452, 451}},   {45, 54, 62, {446, 447, 440}},   {76, 85, 93, {442, 441, 456}},
    {107, 116, 124, {434, 435, 436}}, {138, 148, 157, {430, 429, 428}}, {169, 178, 186, {422, 423, 424}},
    {200, 209, 217, {416, 417, 418}}, {231, 240, 248, {410, 411, 412}},
};
}  // namespace

P4_Relays::P4_Relays(SIGNED x, SIGNED y) : Live(PegRect(x, y, x + 127, y + 599), FF_NONE) {
    RemoveStatus(PSF_SIZEABLE | PSF_MOVEABLE);
    Add(new PegTitle(LookupString(13), 0, 0), false);
    auto at = [&](int l, int t, int r, int b) { return PegRect(x + l, y + t, x + r, y + b); };
    // Counting down leaves relay 1 nearest the head of the list.
    for (int k = 7; k >= 0; --k) {
        int top = kBlocks[k].nameTop;
        names_[k] = new PegString(at(-3, top, 124, top + 7), LookupString(46), 0, 0xA001);
        names_[k]->SetFont(&Amiga6pt);
        Add(names_[k], false);
    }
    for (int k = 7; k >= 0; --k) {
        const Block& b = kBlocks[k];
        auto* group = new ModeGroup(at(-2, b.groupTop, 125, b.groupTop + 9));
        const int left[3] = {0, 39, 83}, right[3] = {40, 72, 123};
        const WORD text[3] = {87, 86, 88};
        // Added right to left, so the focus runs HAND, OFF, AUTO.
        for (int m = 2; m >= 0; --m) {
            buttons_[k][m] = new PegRadioButton(at(left[m], b.groupTop, right[m], b.groupTop + 10),
                                                LookupString(text[m]), b.ids[m], 0x8000);
            buttons_[k][m]->SetFont(&Terminal6pt);
            group->Add(buttons_[k][m], false);
        }
        Add(group, false);
        status_[k] = new PegPrompt(at(41, b.statusTop, 127, b.statusTop + 7), LookupString(86), 0, 0x2041,
                                   &Terminal6pt);
        Add(status_[k], false);
        // The eight relay labels are consecutive texts starting at 298, so their order in the text
        // table matters.
        Add(new PegPrompt(at(-2, b.statusTop, 34, b.statusTop + 7), LookupString(static_cast<WORD>(298 + k)), 0,
                          0x41, &Terminal6pt),
            false);
    }
}

void P4_Relays::LoadNames() {
    for (int n = 1; n <= 8; ++n)
        names_[n - 1]->DataSet(ReadSetting(a_sRelays, ForRelay(RXName, static_cast<char>('0' + n))).c_str());
}

void P4_Relays::SetRadioButtonGroup(int mode, PegRadioButton* hand, PegRadioButton* off, PegRadioButton* autoMode) {
    PegRadioButton* all[3] = {hand, off, autoMode};
    // The other buttons are cleared before the chosen one is set, so two are never selected
    // together.
    for (int m = 0; m < 3; ++m)
        if (m != mode) all[m]->SetSelected(false);
    if (mode >= 0 && mode < 3) all[mode]->SetSelected(true);
}

void P4_Relays::UpdateLiveData() {
    if (TakePanelRefresh()) LoadNames();
    // The scan writes the records under the controls' lock.
    OutStatus records[8];
    {
        // Only the copying is done under the lock. The texts are built from the copy afterwards,
        // so the scan isn't held up by the panel.
        ControlsLock hold;
        for (int k = 0; k < 8; ++k) records[k] = SV.output[k];
    }
    for (int k = 0; k < 8; ++k) {
        String text;
        GenerateOutputStatusString(&records[k], text);
        status_[k]->DataSet(text.c_str());
    }
    // The mark is tested a second time so that names changed while the texts were being built
    // still appear in this pass.
    if (TakePanelRefresh()) LoadNames();
    for (int k = 0; k < 8; ++k) SetRadioButtonGroup(records[k].mode, buttons_[k][0], buttons_[k][1], buttons_[k][2]);
    Draw();
}

int P4_Relays::Message(const PegMessage& mesg) {
    SetupSignal s = DecodeSignal(mesg);
    // Only the button going on sets a mode; the one going off is left to the base class. Id 447,
    // for example, is found at k = 1 and m = 1, which sets the second relay to off.
    if (s.is && s.code == PSF_DOT_ON)
        for (int k = 0; k < 8; ++k)
            for (int m = 0; m < 3; ++m)
                if (s.id == kBlocks[k].ids[m]) {
                    output_mgr.SetMode(k, m);
                    return 0;
                }
    return Live::Message(mesg);
}

void P4_Relays::BeforeShow() {
    // The names are then read again at the next live update, as they may have changed while
    // another screen was up.
    MarkPanelRefresh();
}
