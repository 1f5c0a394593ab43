/*
 * Shows two live index values above two editable settings, hardness and alkalinity. UpdateLiveData
 * rewrites the indices on each pass but loads the settings only when the refresh flag, set by
 * BeforeShow, is taken. A finished edit comes back to Message as a signal and is stored under the
 * setting's key.
 */
#include "panel/indices_screen.h"

#include "control/live_word.h"
#include "core/acf_vocab.h"
#include "core/live_data.h"
#include "panel/gui_port.h"
#include "panel/kit/peg_fonts.h"
#include "panel/setup/setup_frame.h"
#include "panel/status_screen.h"

namespace {
constexpr int kFieldWidth = 4;

// A value that is not available becomes string 360 and never reaches the number formatting.
String IndexText(float v) {
    if (v == kValueNotAvailable) return String(LookupString(360));
    return ValueText(v, 2);
}
}  // namespace

P35_Indices::P35_Indices(SIGNED x, SIGNED y) : Live(PegRect(x, y, x + 127, y + 399), FF_NONE) {
    Add(new PegTitle(LookupString(486)), false);
    RemoveStatus(PSF_MOVEABLE | PSF_SIZEABLE);
    // Offsets are relative to the window's corner, and each label is 8 pixel rows high, from t to
    // t + 7.
    auto label = [&](int l, int t, int r, WORD text, WORD id, WORD style) {
        auto* p = new PegPrompt(PegRect(x + l, y + t, x + r, y + t + 7), LookupString(text), id, style, &Terminal6pt);
        AddToEnd(p, false);
        return p;
    };
    auto field = [&](int t, WORD id) {
        auto* f = new PegString(PegRect(x + 80, y + t, x + 110, y + t + 7), LookupString(481), id,
                                EF_EDIT | TJ_LEFT | TT_COPY);
        f->SetFont(&Terminal6pt);
        f->EntryMode = 3;
        AddToEnd(f, false);
        return f;
    };
    // Built top to bottom at the tail: the child list is the TAB order.
    label(0, 14, 36, 487, 3518, TJ_LEFT | PS_TABSTOP);
    lsi_ = label(66, 14, 127, 45, kLsiValue, TJ_RIGHT | TT_COPY);
    label(0, 22, 36, 488, 3516, TJ_LEFT | PS_TABSTOP);
    rsi_ = label(66, 22, 127, 45, kRsiValue, TJ_RIGHT | TT_COPY);
    label(0, 32, 127, 496, 3508, TJ_LEFT);
    hardness_ = field(40, kHardness);
    label(109, 40, 127, 1, 3502, TJ_LEFT);
    label(0, 48, 127, 497, 3506, TJ_LEFT);
    alkalinity_ = field(56, kAlkalinity);
    label(109, 56, 127, 1, 3501, TJ_LEFT);
}

int P35_Indices::Message(const PegMessage& mesg) {
    switch (mesg.wType) {
    // The field's text was padded to kFieldWidth when it was loaded, so it is trimmed before it is
    // stored.
    case SignalType(kHardness, PSF_TEXT_EDITDONE):
        StoreSetting(a_sRsiLsi, a_fCalciumHardness, Trimmed(hardness_));
        return 0;
    case SignalType(kAlkalinity, PSF_TEXT_EDITDONE):
        StoreSetting(a_sRsiLsi, a_fTotalAlkalinity, Trimmed(alkalinity_));
        return 0;
    default:
        return Live::Message(mesg);
    }
}

void P35_Indices::BeforeShow() {
    MarkPanelRefresh();
}

void P35_Indices::UpdateLiveData() {
    lsi_->DataSet(IndexText(LiveLoad(DD.lsi)).c_str());
    rsi_->DataSet(IndexText(LiveLoad(DD.rsi)).c_str());
    // Loading the settings on every pass would overwrite what the user is typing into a field.
    if (TakePanelRefresh()) {
        alkalinity_->DataSet(Padded(ReadSetting(a_sRsiLsi, a_fTotalAlkalinity), kFieldWidth).c_str());
        hardness_->DataSet(Padded(ReadSetting(a_sRsiLsi, a_fCalciumHardness), kFieldWidth).c_str());
    }
    Draw();
}
