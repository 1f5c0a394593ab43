/*
 * Shows eight relays and four 4-20 mA outputs on a page taller than the display. The constructor
 * lays out the controls with placeholder texts, and AfterShow takes out the value and units of
 * outputs whose board flag is not set. BeforeShow marks a refresh, so the next UpdateLiveData
 * reads the names from the configuration; without a mark it only renews status texts and currents.
 * Prompts that were taken out still belong to the window and are deleted in its destructor.
 */
#include "panel/output_summary.h"

#include "control/acf_read.h"
#include "control/live_word.h"
#include "core/acf_vocab.h"
#include "core/hw/hardware.h"
#include "core/live_data.h"
#include "panel/gui_port.h"
#include "panel/kit/peg_fonts.h"
#include "panel/output_texts.h"
#include "panel/panel_images.h"
#include "panel/status_screen.h"
#include "panel/window_registry.h"

namespace {
constexpr WORD kUpperMarker = 356;
constexpr WORD kLowerMarker = 351;
constexpr int kMarkerMargin = 45;
const unsigned short kOutLabelTexts[4] = {0, 16, 356, 19};

// The flags of the four boards must be neighbouring bits in output order: m = 2 tests the bit two
// places above kHw420Out1.
bool BoardPresent(int m) { return (HW.Flags() & (static_cast<uint32_t>(kHw420Out1) << m)) != 0; }

// The name of output m's source: a sensor, its temperature, or a 4-20 mA
// input's level, generic or flow meter.
String SourceName(int m) {
    // Outputs count from 0 here and from 1 in the configuration. A setting of S3 splits into kind
    // S and digit 3, which gives the name of sensor 3 followed by (S3).
    String src = AcfText(a_s420mAOutputs, AcfKey(a_f420mAOutputXType, m + 1));
    char kind = src.length > 0 ? src[0] : 0;
    char d = src.length > 1 ? src[1] : 0;
    String digit = d ? String(d) : String("");
    auto name = [d](const String& section, const String& tmpl) { return AcfText(section, AcfKey(tmpl, d - '0')); };
    switch (kind) {
    case 'S': return name(a_Sensors, a_fSensorXName) + " (S" + digit + ")";
    case 'T': return name(a_Sensors, a_fSensorXName) + LookupString(452) + " (S" + digit + ")";
    case 'L': return name(a_sLevels, a_f420LevelXName) + " (A" + digit + ")";
    case 'G': return name(a_sGenerics, a_fGenericXName) + " (A" + digit + ")";
    case 'F': return name(a_sFlowMeters, a_fFlowMeterXName) + " (A" + digit + ")";
    // An empty setting, or one with a different first letter, ends here.
    default: return String(LookupString(451));
    }
}
}  // namespace

P3_Output_Summary::P3_Output_Summary(SIGNED x, SIGNED y)
    : Live(PegRect(x, y, x + 127, y + 511), FF_NONE) {
    Add(new PegTitle(LookupString(12)), false);
    RemoveStatus(PSF_MOVEABLE | PSF_SIZEABLE);
    // Built top to bottom at the tail, so the child list is the TAB order.
    upperMarker_ = new PegBitmapButton(PegRect(x + 121, y + 15, x + 127, y + 21), &gbUpDownArrow7x7Bitmap,
                                       kUpperMarker, AF_ENABLED | BF_FULLBORDER);
    AddToEnd(upperMarker_, false);
    for (int n = 0; n < 8; ++n) {
        // Each relay takes 20 rows: the name in the first 8, label and status side by side from
        // row 9. Relay 7 starts at y + 155.
        int t = y + 15 + 20 * n;
        // The first name ends at x + 110 because the upper marker stands on the same rows from x +
        // 121.
        relayName_[n] = new PegString(PegRect(x - 1, t, x + (n == 0 ? 110 : 126), t + 7), LookupString(46),
                                      static_cast<WORD>(308 - n), TJ_LEFT | TT_COPY);
        // The label ids run 350, 348, then 342 down to 337, and the status ids 349, 347, then 336
        // down to 331, so the two sets do not meet.
        relayLabel_[n] = new PegPrompt(PegRect(x, t + 9, x + 36, t + 16),
                                       LookupString(static_cast<unsigned short>(298 + n)),
                                       static_cast<WORD>(n < 2 ? 350 - 2 * n : 342 - (n - 2)), TJ_LEFT | PS_TABSTOP);
        relayStatus_[n] = new PegPrompt(PegRect(x + 41, t + 9, x + 127, t + 16), LookupString(68),
                                        static_cast<WORD>(n < 2 ? 349 - 2 * n : 336 - (n - 2)), TJ_LEFT | TT_COPY);
        AddToEnd(relayName_[n], false);
        AddToEnd(relayLabel_[n], false);
        AddToEnd(relayStatus_[n], false);
    }
    AddToEnd(new PegPrompt(PegRect(x + 5, y + 259, x + 116, y + 266), LookupString(75), 0, TJ_CENTER, &Amiga6pt),
             false);
    lowerMarker_ = new PegBitmapButton(PegRect(x + 121, y + 259, x + 127, y + 265), &gbUpDownArrow7x7Bitmap,
                                       kLowerMarker, AF_ENABLED | BF_FULLBORDER);
    AddToEnd(lowerMarker_, false);
    for (int m = 0; m < 4; ++m) {
        // Outputs take 19 rows each, so the last one starts at y + 325.
        int u = y + 268 + 19 * m;
        outName_[m] = new PegString(PegRect(x, u, x + 127, u + 7), LookupString(46), static_cast<WORD>(355 - m),
                                    TJ_LEFT | TT_COPY);
        outLabel_[m] = new PegPrompt(PegRect(x, u + 9, x + (m == 1 ? 68 : 53), u + 16), LookupString(kOutLabelTexts[m]),
                                     static_cast<WORD>(316 - m), TJ_LEFT | TT_COPY | PS_TABSTOP);
        outValue_[m] = new PegPrompt(PegRect(x + 81, u + 9, x + 113, u + 16), LookupString(79),
                                     static_cast<WORD>(312 - m), TJ_LEFT | TT_COPY);
        outUnits_[m] = new PegPrompt(PegRect(x + 113, u + 9, x + 127, u + 16), LookupString(80), 0, TJ_LEFT);
        AddToEnd(outName_[m], false);
        AddToEnd(outLabel_[m], false);
        AddToEnd(outValue_[m], false);
        AddToEnd(outUnits_[m], false);
    }
    upperMarker_->SetScrollMargins(0, kMarkerMargin);
    lowerMarker_->SetScrollMargins(0, kMarkerMargin);
    // Gathers the four labels directly behind the lower marker in the child list, ahead of the
    // names and values. Moving the anchor on to the label just placed keeps them in the order 0 to
    // 3; a fixed anchor would reverse them.
    PegThing* after = lowerMarker_;
    for (PegPrompt* label : outLabel_) {
        MoveChildAfter(label, after);
        after = label;
    }
}

P3_Output_Summary::~P3_Output_Summary() {
    // What an absent board removed is no child to destroy with the window.
    if (!IsChild(lowerMarker_)) delete lowerMarker_;
    // Names and labels are not checked, because only the values, the units and the lower marker
    // are ever taken out.
    for (int m = 0; m < 4; ++m) {
        if (!IsChild(outValue_[m])) delete outValue_[m];
        if (!IsChild(outUnits_[m])) delete outUnits_[m];
    }
}

int P3_Output_Summary::Message(const PegMessage& mesg) {
    switch (mesg.wType) {
    // A click on a marker has no action of its own and ends here.
    case SignalType(kUpperMarker, PSF_CLICKED):
    case SignalType(kLowerMarker, PSF_CLICKED):
        return 0;
    default:
        return Live::Message(mesg);
    }
}

void P3_Output_Summary::BeforeShow() {
    MarkPanelRefresh();
}

void P3_Output_Summary::AfterShow() {
    Remove420mANotPresent();
}

void P3_Output_Summary::ReadNames() {
    // Relay names are numbered from 1 in the configuration, so relayName_[0] shows the name of
    // relay 1.
    for (int n = 0; n < 8; ++n) relayName_[n]->DataSet(AcfText(a_sRelays, AcfKey(a_fRelayXName, n + 1)).c_str());
    for (int m = 0; m < 4; ++m) outName_[m]->DataSet(SourceName(m).c_str());
    // An absent board's output keeps saying so after a configuration change.
    MarkAbsentOutputs();
}

void P3_Output_Summary::MarkAbsentOutputs() {
    for (int m = 0; m < 4; ++m)
        if (!BoardPresent(m)) outName_[m]->DataSet(LookupString(441));
}

void P3_Output_Summary::UpdateLiveData() {
    if (TakePanelRefresh()) ReadNames();
    for (int n = 0; n < 8; ++n) {
        // The scan writes the record while this reads it: word by word.
        OutStatus rec;
        // The three fields are loaded one after another, so a scan in between can leave a status
        // and a time from different passes in rec. The local copy keeps them from changing while
        // the text is built.
        rec.status = LiveLoad(SV.output[n].status);
        rec.secsShown = LiveLoad(SV.output[n].secsShown);
        rec.on = LiveLoadByte(SV.output[n].on);
        String status;
        GenerateOutputStatusString(&rec, status);
        relayStatus_[n]->DataSet(status.c_str());
    }
    // Values of absent boards are written too; their prompts are off the window but not deleted,
    // so the pointers stay valid.
    for (int m = 0; m < 4; ++m) outValue_[m]->DataSet(ValueText(LiveLoad(DD.out420[m].current), 2).c_str());
    Draw();
}

void P3_Output_Summary::Remove420mANotPresent() {
    bool any = false;
    for (int m = 0; m < 4; ++m) {
        if (BoardPresent(m)) {
            any = true;
            continue;
        }
        outName_[m]->DataSet(LookupString(441));
        Remove(outValue_[m], false);
        Remove(outUnits_[m], false);
    }
    // The lower marker goes only when none of the four boards is present; a single one keeps it.
    if (!any) Remove(lowerMarker_, false);
    // The removals above pass false, so the window is drawn once for the whole change.
    Draw();
}
