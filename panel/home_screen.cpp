/*
 * Shows up to four sensor channels and an alarm line, either as one large reading with its
 * temperature or as small rows. The constructor creates the labels of both layouts. When the panel
 * refresh flag is set, UpdateLiveData rebuilds the list of configured channels, and if their
 * number changed, ShowAndHide attaches and detaches labels to suit. Each update then writes the
 * readings through ShowValue and passes the alarm box to ShowPanelAlarms. Detached labels still
 * belong to this object, so its destructor deletes them.
 */
#include "panel/home_screen.h"

#include "control/acf_read.h"
#include "control/input_manager.h"
#include "control/live_word.h"
#include "core/acf_vocab.h"
#include "core/globals.h"
#include "core/live_data.h"
#include "panel/gui_port.h"
#include "panel/kit/peg_fonts.h"
#include "panel/output_texts.h"
#include "panel/panel_images.h"
#include "panel/status_screen.h"
#include "panel/window_registry.h"

namespace {
// The id tables are indexed by row from the top. They are written out because the value ids break
// the descending run: 710, 709, 708, then 711.
const WORD kNameIds[4] = {723, 722, 721, 720};
const WORD kChannelIds[4] = {707, 706, 705, 704};
const WORD kValueIds[4] = {710, 709, 708, 711};
const WORD kUnitsIds[4] = {715, 714, 713, 712};

PegPrompt* Label(int l, int t, int r, int b, int text, WORD id, WORD style, PegFont* font = &Terminal6pt) {
    return new PegPrompt(PegRect(l, t, r, b), LookupString(static_cast<unsigned short>(text)), id, style, font);
}

String TempText(float t) { return ValueText(t, 1); }
}  // namespace

P7_Home::P7_Home(SIGNED x, SIGNED y) : Live(PegRect(x, y, x + 127, y + 149), FF_NONE) {
    RemoveStatus(PSF_MOVEABLE | PSF_SIZEABLE);
    noSensors_ = Label(x, y + 20, x + 127, y + 27, 453, 724, TJ_CENTER);
    // Rows start 13 pixels apart: the last one runs from y + 39 to y + 46, just clear of the alarm
    // box at y + 49.
    for (int r = 0; r < 4; ++r) {
        int top = y + 13 * r;
        name_[r] = Label(x - 2, top, x + 52, top + 7, 359, kNameIds[r], TJ_LEFT | TT_COPY);
        channel_[r] = Label(x + 53, top, x + 76, top + 7, 316 + r, kChannelIds[r], TJ_LEFT);
        value_[r] = Label(x + 80, top, x + 110, top + 7, 26, kValueIds[r], TJ_RIGHT | TT_COPY);
        units_[r] = Label(x + 109, top, x + 127, top + 7, 1, kUnitsIds[r], TJ_LEFT | TT_COPY);
    }
    // The large labels cover the same area as the rows, so ShowAndHide must never leave both
    // layouts attached.
    bigValue_ = Label(x + 6, y + 4, x + 79, y + 19, 26, 719, TJ_RIGHT | TT_COPY, &Terminal12ptBOLD);
    bigUnits_ = Label(x + 81, y + 4, x + 122, y + 19, 2, 718, TJ_LEFT | TT_COPY, &Terminal12ptBOLD);
    bigTemp_ = Label(x + 5, y + 25, x + 81, y + 40, 32, 717, TJ_RIGHT | TT_COPY, &Terminal12ptBOLD);
    bigTempUnits_ = Label(x + 81, y + 25, x + 108, y + 40, 30, 716, TJ_LEFT | TT_COPY, &Terminal12ptBOLD);
    alarm_ = new PegTextBox(PegRect(x, y + 49, x + 117, y + 63), 702, 0x2402, LookupString(27), kAlarmTextChars);
    alarm_->SetFont(&Terminal6pt);
    arrows_ = new PegBitmapButton(PegRect(x + 117, y + 49, x + 127, y + 63), &gbUpDownArrows_11x15Bitmap, 703, 1);

    // Everything starts attached. count_ starts at -1, so the first refresh that reads the
    // configuration finds a different count and ShowAndHide sorts the labels out.
    Add(noSensors_, false);
    for (int r = 0; r < 4; ++r) {
        Add(name_[r], false);
        Add(channel_[r], false);
        Add(value_[r], false);
        Add(units_[r], false);  // in front of the value, which it overlaps
    }
    Add(bigValue_, false);
    Add(bigUnits_, false);
    Add(bigTemp_, false);
    Add(bigTempUnits_, false);
    Add(arrows_, false);
    Add(alarm_, false);
    alarm_->AddStatus(0x0240);
    alarmRect_ = alarm_->mReal;
}

P7_Home::~P7_Home() {
    // Elements the layout removed are no children to destroy with the window.
    PegThing* all[] = {noSensors_, bigUnits_, bigValue_, bigTempUnits_, bigTemp_, arrows_};
    for (PegThing* t : all)
        if (!IsChild(t)) delete t;
    for (int r = 0; r < 4; ++r) {
        PegThing* row[] = {name_[r], channel_[r], units_[r], value_[r]};
        for (PegThing* t : row)
            if (!IsChild(t)) delete t;
    }
}

int P7_Home::Message(const PegMessage& mesg) {
    switch (mesg.wType) {
    case PM_KEY:
        // The range test needs PK_F1 to PK_F4 to be consecutive codes.
        if (mesg.iData == PK_LNUP || mesg.iData == PK_LNDN || (mesg.iData >= PK_F1 && mesg.iData <= PK_F4))
            return Live::Message(mesg);
        ChangeWindowTo(W_MAIN);
        return 0;
    case PM_TAB:
    case PM_BACKTAB:
        ChangeWindowTo(W_MAIN);
        return 0;
    default:
        return Live::Message(mesg);
    }
}

void P7_Home::BeforeShow() {
    // Sets the flag that UpdateLiveData takes, so that names, sensor types and units are read
    // again and not just the live values.
    MarkPanelRefresh();
}

void P7_Home::Show(PegThing* t, bool on) {
    if (on) Add(t, false);
    else Remove(t, false);
}

void P7_Home::ShowAndHide() {
    const int c = count_;
    Remove(noSensors_, false);
    // With one channel the rows give way to the large labels, and the loop at the end detaches all
    // four rows.
    if (c != 1) {
        Show(bigValue_, false);
        Show(bigUnits_, false);
        Show(bigTemp_, false);
        Show(bigTempUnits_, false);
        Show(value_[0], true);
        Show(units_[0], true);
    }
    if (c == 0) Show(noSensors_, true);
    if (c == 1) {
        Show(bigValue_, true);
        Show(bigUnits_, true);
        Show(bigTemp_, true);
        Show(bigTempUnits_, true);
    }
    // Two channels use rows 1 and 3, their temperatures rows 2 and 4.
    const bool names[4] = {c >= 2, c >= 3, c >= 2, c >= 4};
    // With two channels all four values show but only rows 1 and 3 are named. With three, row 4
    // stays empty, hence the test for exactly 2 or at least 4.
    const bool values[4] = {c >= 2, c >= 2, c >= 2, c == 2 || c >= 4};
    for (int r = 0; r < 4; ++r) {
        Show(name_[r], names[r]);
        Show(channel_[r], names[r]);
        Show(value_[r], values[r]);
        Show(units_[r], values[r]);
    }
}

void P7_Home::UpdateLiveData() {
    if (TakePanelRefresh() && gData.acf) {
        const int old = count_;
        count_ = 0;
        // Packs the configured channels to the front of channels_, leaving out type 1. If only
        // channels 0 and 2 qualify, channels_ starts 0, 2 and count_ is 2; RowOf then puts entry 1
        // in row index 2, and its channel label gets string 318.
        for (int n = 0; n < 4; ++n) {
            types_[n] = GetSensorType(n + 1, *gData.acf);
            if (SensorExists(n) && types_[n] != 1) channels_[count_++] = n;
        }
        // The layout depends on the count alone. A swap of one channel for another needs no
        // relayout, since the loop below rewrites the texts anyway.
        if (count_ != old) ShowAndHide();
        for (int k = 0; k < count_; ++k) {
            const int n = channels_[k], row = RowOf(k);
            name_[row]->DataSet(AcfText(a_Sensors, AcfKey(a_fSensorXName, n + 1)).c_str());
            channel_[row]->DataSet(LookupString(static_cast<unsigned short>(316 + n)));
        }
        const char* tempUnits = TempUnitText();
        // Row indexes 1 and 3 hold temperatures here, and ShowValue writes only rows 0 and 2 for
        // two channels, so their units are set in this place.
        if (count_ == 2) {
            units_[1]->DataSet(tempUnits);
            units_[3]->DataSet(tempUnits);
        }
        bigTempUnits_->DataSet(tempUnits);
    }
    // Until a refresh has read the configuration count_ is -1, so this loop and the two blocks
    // after it do nothing.
    for (int k = 0; k < count_; ++k) ShowValue(k);
    if (count_ == 2) {
        value_[1]->DataSet(TempText(LiveLoad(DD.sensor[channels_[0]].temperature)).c_str());
        value_[3]->DataSet(TempText(LiveLoad(DD.sensor[channels_[1]].temperature)).c_str());
    }
    // Also written for two or more channels, when the label is detached and the text is not seen.
    if (count_ >= 1) {
        float t = LiveLoad(DD.sensor[channels_[0]].temperature);
        bigTemp_->DataSet(t == kValueNotAvailable ? LookupString(351) : TempText(t).c_str());
    }
    ShowPanelAlarms(this, alarm_, arrows_, alarmRect_, 1);
}

void P7_Home::ShowValue(int k) {
    const int n = channels_[k], row = RowOf(k);
    const float v = LiveLoad(DD.sensor[n].value);
    String text, units;
    bool setUnits = true;
    // types_ is indexed by channel, while the labels are indexed by row; mixing n and row up would
    // go unnoticed as long as the channels have no gaps.
    switch (types_[n]) {
    case 2:
    case 3:
    case 6: {
        int unit = 0, range = 0;
        // A channel whose object went away keeps its last texts.
        if (!SensorCondCodes(n, unit, range)) return;
        text = unit == 3 || range == 1 ? ValueText(v, 1) : WholeText(v);
        const char* u = CondUnitText(unit, range);
        if (u) units = u;
        else setUnits = false;
        break;
    }
    case 4:
        if (!SensorExists(n)) return;
        text = ValueText(v, 2);
        units = LookupString(18);
        break;
    case 5:
        if (!SensorExists(n)) return;
        text = WholeText(v);
        units = LookupString(20);
        break;
    default:
        text = "";
        units = "";
        // Replaces the configured name on every update, after a refresh has written it, so the row
        // shows string 361 for as long as the type is not handled above.
        name_[row]->DataSet(LookupString(361));
        break;
    }
    // Only the number is blanked; the units are still written.
    if (v == kValueNotAvailable) text = "";
    if (setUnits) (count_ == 1 ? bigUnits_ : units_[row])->DataSet(units.c_str());
    value_[row]->DataSet(text.c_str());
    // The large reading mirrors the first entry; with several channels its label is detached.
    if (k == 0) bigValue_->DataSet(text.c_str());
}
