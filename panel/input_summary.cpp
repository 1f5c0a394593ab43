/*
 * Lists the controller's sensors, 4-20 mA inputs and digital inputs with live values. The
 * constructor builds the whole list once, and AfterShow then takes out widgets whose board flag is
 * not set. UpdateLiveData rewrites the values on every call, but names, captions and units only
 * when a panel refresh is pending, which BeforeShow requests. Inputs are numbered from 1 and their
 * rows sit at n - 1. A digital or 4-20 mA input is matched through Member to the configured member
 * that names it as source, and that member number picks the settings and some of the live data.
 */
#include "panel/input_summary.h"

#include <cmath>

#include "alarms/alarm_texts.h"
#include "control/acf_read.h"
#include "control/input_assign.h"
#include "control/input_manager.h"
#include "control/live_word.h"
#include "core/acf_vocab.h"
#include "core/globals.h"
#include "core/hw/hardware.h"
#include "core/live_data.h"
#include "core/system_alarms.h"
#include "panel/gui_port.h"
#include "panel/kit/peg_fonts.h"
#include "panel/output_texts.h"
#include "panel/panel_images.h"
#include "panel/status_screen.h"
#include "panel/window_registry.h"

namespace {
constexpr int kMarkerMargin = 45;
// TT_COPY makes the prompt hold its own text. A prompt built without it, such as the row tags,
// only keeps the pointer it was given, so that text has to outlive the window.
constexpr WORD kTextStyle = TJ_LEFT | TT_COPY;
constexpr WORD kValueStyle = TJ_RIGHT | TT_COPY;
const char kPlaceholder[] = "----";

// Which family member reads a physical input: section and source template.
struct Lookup {
    // Held by reference, so the section and source strings must outlive the tables below.
    const String& section;
    const String& source;
    int count;
};
const Lookup kLevels{a_sLevels, a_f420LevelXSource, 8};
const Lookup kGenerics{a_sGenerics, a_fGenericXSource, 8};
const Lookup kFlowMeters{a_sFlowMeters, a_fFlowMeterXSource, 8};
const Lookup kPaddlewheels{a_sPaddlewheel, a_fPaddlewheelXSource, 9};
const Lookup kContacts{a_sContact, a_fContactXSource, 9};
const Lookup kCounters{a_sCounter, a_fCounterXSource, 9};
const Lookup kLevelSwitches{a_sLevelSwitch, a_fLevelSwitchXSource, 9};
const Lookup kGenericInputs{a_sGenericInput, a_fGenericInputXSource, 9};
const Lookup kInterlocks{a_sInterlock, a_fInterlockXSource, 9};
const Lookup kPumpStrokes{a_sZozoDozo, a_fZozoDozoXSource, 9};

// The member (1..count) whose source names the input, -1 for none.
int Member(const Lookup& l, int input) {
    // Without a configuration the answer is also -1. Callers that index live data by m - 1 test m
    // > 0 first; the text methods may hand -1 straight to Setting.
    if (!gData.acf) return -1;
    String key(l.source);
    return GetStdInputForSource(l.section, key, AcfKeyPos(key), l.count, input, *gData.acf);
}

// A member's key; no member writes '/' in the digit's place, a key nothing
// holds.
String Setting(const String& section, const String& tmpl, int m) {
    String key(tmpl);
    int pos = AcfKeyPos(key);
    // Member 3 puts '3' in the digit's place. For -1, 0 or 10 the sum is '0' - 1, which is '/'. A
    // template without a digit's place is looked up unchanged.
    if (pos >= 0) key[pos] = static_cast<char>('0' + (m >= 1 && m <= 9 ? m : -1));
    return AcfText(section, key);
}

String FirstChar(const String& s) { return s.length > 0 ? String(s.c_str(), 1) : String(""); }
// A rate unit built from a unit setting: nothing at all when it is empty.
String RateUnit(const String& units, const char* per) {
    // Only the first character of the unit is kept: "gal" with "/m" gives "g/m". The empty test
    // keeps a bare "/m" off the screen.
    return units.length > 0 ? FirstChar(units) + per : String("");
}

// A value that is a marker or not a number: the screen's text for it.
bool MarkerText(float v, const char* notAvailable, String& out) {
    // True means out holds the finished text; false leaves out untouched and the caller formats
    // the number. This marker is tested first so that it gets the caller's text and not string 29.
    if (v == kValueNotAvailable) {
        out = notAvailable;
        return true;
    }
    // NaN and both infinities fail isfinite. kValueInvalid itself and everything below it fail the
    // comparison, so they also end up with string 29.
    if (std::isfinite(v) && v > kValueInvalid) return false;
    out = LookupString(29);
    return true;
}
// With the default argument an unavailable reading shows as blank; only callers that pass a text
// get one.
String Number(float v, int decimals, const char* notAvailable = "") {
    String out;
    return MarkerText(v, notAvailable, out) ? out : ValueText(v, decimals);
}
String Whole(float v, const char* notAvailable) {
    String out;
    return MarkerText(v, notAvailable, out) ? out : WholeText(v);
}
// Totals lose their decimals past 100000.
String Total(float v) { return Number(v, v > 100000.0f ? 0 : 2); }

const char* NotAvailable() { return LookupString(360); }
}  // namespace

// The window is 900 rows tall. The last digital row starts at 470 + 28 * 8 = 694 and its third
// line ends at 719, so a longer list still has room below it.
P2_Input_Summary::P2_Input_Summary(SIGNED x, SIGNED y) : Live(PegRect(x, y, x + 127, y + 899), FF_NONE) {
    Add(new PegTitle(LookupString(11)), false);
    RemoveStatus(PSF_MOVEABLE | PSF_SIZEABLE);
    // Every widget that a board check may remove has to be created through this, because the
    // destructor finds removed widgets only in owned_. The title is added directly and stays a
    // child.
    auto own = [this](auto* t) {
        owned_.push_back(t);
        AddToEnd(t, false);
        return t;
    };
    auto prompt = [&](int l, int t, int r, WORD id, const char* text, WORD style, PegFont* font = &Terminal6pt) {
        return own(new PegPrompt(PegRect(x + l, y + t, x + r, y + t + 7), text, id, style, font));
    };
    // Built top to bottom at the tail: the child list is the TAB order.
    for (int n = 1; n <= 4; ++n) {
        // Channel 1 starts at row 14 and channel 4 at 71. A channel takes two lines of 8 rows, at
        // offsets 0 and 9, so the step of 19 leaves two blank rows before the next one.
        int t = 14 + 19 * (n - 1);
        // Channel 2 has base 1020, so its tag is 1021 and its temperature unit 1025.
        WORD base = static_cast<WORD>(kSensorIds + 10 * n);
        SensorRow& r = sensor_[n - 1];
        r.name = prompt(-2, t, 101, base + kSName, kPlaceholder, kTextStyle, &Amiga6pt);
        r.tag = prompt(104, t, 127, base + kSTag, LookupString(static_cast<unsigned short>(315 + n)),
                       n == 1 ? TJ_LEFT | PS_TABSTOP : TJ_LEFT);
        // The value's rectangle ends at column 45 and the units' begins at 44. They don't collide:
        // right-aligned text ends at column 43 and the units' first glyph is at 45.
        r.value = prompt(15, t + 9, 45, base + kSValue, kPlaceholder, kValueStyle);
        r.units = prompt(44, t + 9, 62, base + kSUnits, "", kTextStyle);
        r.temp = prompt(80, t + 9, 110, base + kSTemp, kPlaceholder, kValueStyle);
        // The last channel's temperature unit lets the focus reach the
        // bottom of the sensor rows.
        r.tempUnits = prompt(109, t + 9, 127, base + kSTempUnits, "", n == 4 ? kTextStyle | PS_TABSTOP : kTextStyle);
    }
    prompt(0, 160, 119, 0, LookupString(362), TJ_LEFT, &Amiga6pt);
    // The marker is an enabled button so that the focus can stop at the section heading. It has no
    // action of its own: Message swallows its click.
    analogMarker_ = own(new PegBitmapButton(PegRect(x + 121, y + 160, x + 127, y + 166), &gbUpDownArrow7x7Bitmap,
                                            kAnalogMarker, AF_ENABLED | BF_FULLBORDER));
    // The tag texts are not consecutive: input 1 uses string 363, input 2 uses 366 and input 8
    // uses 372.
    for (int n = 1; n <= 8; ++n)
        analog_[n - 1] = BuildRow(x, y + 170 + 28 * (n - 1), static_cast<WORD>(k420Ids + 10 * n),
                                  static_cast<WORD>(n == 1 ? 363 : 364 + n), n == 8);
    prompt(0, 460, 119, 0, LookupString(378), TJ_LEFT, &Amiga6pt);
    digitalMarker_ = own(new PegBitmapButton(PegRect(x + 121, y + 460, x + 127, y + 466), &gbUpDownArrow7x7Bitmap,
                                             kDigitalMarker, AF_ENABLED | BF_FULLBORDER));
    // Two rows count as the last of the section. Row 9 is last when the digital board is fitted,
    // row 3 when rows 4 to 9 lose their tags and captions; DigitalInItemsConfig settles which one
    // applies.
    for (int n = 1; n <= 9; ++n)
        digital_[n - 1] = BuildRow(x, y + 470 + 28 * (n - 1), static_cast<WORD>(kDigitalIds + 10 * n),
                                   static_cast<WORD>(378 + n), n == 3 || n == 9);
    analogMarker_->SetScrollMargins(0, kMarkerMargin);
    digitalMarker_->SetScrollMargins(0, kMarkerMargin);
}

P2_Input_Summary::InputRow P2_Input_Summary::BuildRow(SIGNED x, SIGNED top, WORD base, WORD tagText,
                                                      bool lastOfSection) {
    auto own = [this](auto* t) {
        owned_.push_back(t);
        AddToEnd(t, false);
        return t;
    };
    auto line = [&](int l, int r, int dy, WORD id, const char* text, WORD style) {
        return own(new PegPrompt(PegRect(x + l, top + dy, x + r, top + dy + 7), text, id, style, &Terminal6pt));
    };
    InputRow row;
    // The rectangle starts one column left of the window because left-aligned text begins one
    // column inside it. Without EF_EDIT in the style the field is read-only and takes no focus.
    row.name = own(new PegString(PegRect(x - 1, top, x + 102, top + 7), kPlaceholder, base + kName, kTextStyle));
    row.name->SetFont(&Amiga6pt);
    row.tag = line(104, 127, 0, base + kTag, LookupString(tagText), TJ_LEFT | PS_TABSTOP);
    for (int k = 0; k < 2; ++k) {
        int dy = 9 + 9 * k;
        // The second line's parts follow the first line's at a distance of 3 in RowPart, so with k
        // = 1 kCaption1 (2) becomes kCaption2 (5), and value and units shift the same way.
        WORD at = static_cast<WORD>(base + 3 * k);
        // The last row's second caption lets the focus reach the bottom of
        // its section.
        WORD captionStyle = k == 1 && lastOfSection ? kTextStyle | PS_TABSTOP : kTextStyle;
        row.caption[k] = line(0, 36, dy, at + kCaption1, "", captionStyle);
        row.value[k] = line(46, 107, dy, at + kValue1, kPlaceholder, kValueStyle);
        row.units[k] = line(109, 127, dy, at + kUnits1, "", kTextStyle);
    }
    return row;
}

// The child test needs the window's list still intact, so it has to run here, before the base
// classes are destroyed. Deleting a widget that is still a child would leave the window holding a
// dead pointer.
P2_Input_Summary::~P2_Input_Summary() {
    // What an absent board removed is no child to destroy with the window.
    for (PegThing* t : owned_)
        if (!IsChild(t)) delete t;
}

int P2_Input_Summary::Message(const PegMessage& mesg) {
    switch (mesg.wType) {
    // The markers are only focus stops, so ENTER on them ends here and is not passed to the base
    // window.
    case SignalType(kDigitalMarker, PSF_CLICKED):
    case SignalType(kAnalogMarker, PSF_CLICKED):
        return 0;
    default:
        return Live::Message(mesg);
    }
}

void P2_Input_Summary::BeforeShow() {
    // Names and units may have been changed since the window was last shown; the mark makes the
    // next UpdateLiveData write them again.
    MarkPanelRefresh();
}

void P2_Input_Summary::AfterShow() {
    // All three may run again each time the window is shown, because Drop ignores a widget that is
    // no longer a child.
    SensorBoardsItemsConfig();
    Four20ItemsConfig();
    DigitalInItemsConfig();
}

void P2_Input_Summary::UpdateLiveData() {
    // The value and text methods dereference gData.acf without a check of their own. Returning
    // here also comes before TakePanelRefresh, so a pending refresh is not taken while there is no
    // configuration to read.
    if (!gData.acf) return;
    SensorValues();
    AnalogValues();
    DigitalValues();
    if (TakePanelRefresh()) {
        SensorTexts();
        AnalogTexts();
        DigitalTexts();
    }
    // DataSet only stores text, so nothing written above is visible until this single repaint.
    Invalidate();
    Draw();
}

void P2_Input_Summary::SensorValues() {
    for (int n = 1; n <= 4; ++n) {
        SensorRow& r = sensor_[n - 1];
        float v = LiveLoad(DD.sensor[n - 1].value);
        String text;
        // MarkerText fills text when the reading is a marker, and that text stands even if no
        // sensor exists. A real reading without a sensor leaves the field blank. SensorExists
        // counts channels from 0, GetSensorType from 1.
        if (!MarkerText(v, NotAvailable(), text) && SensorExists(n - 1)) {
            int type = GetSensorType(n, *gData.acf);
            int units = 0, range = 0;
            if (type == 2 || type == 3 || type == 6) {
                // One decimal for unit code 3 or range code 1, otherwise a whole number. If the
                // codes can't be read the value stays blank.
                if (SensorCondCodes(n - 1, units, range)) text = units == 3 || range == 1 ? Number(v, 1) : Whole(v, "");
            } else if (type == 4) {
                text = Number(v, 2);
            } else if (type == 5) {
                text = Whole(v, "");
            }
        }
        r.value->DataSet(text.c_str());
        r.temp->DataSet(Number(LiveLoad(DD.sensor[n - 1].temperature), 1, NotAvailable()).c_str());
    }
}

void P2_Input_Summary::AnalogValues() {
    for (int n = 1; n <= 8; ++n) {
        // Both start empty, so an input whose type or member has changed loses its old values
        // instead of keeping them.
        String v1, v2;
        switch (GetAnalogInputType(n, *gData.acf)) {
        case k420Level: {
            int m = Member(kLevels, n);
            // Levels and generics are stored by member, so input 5 feeding level 2 reads
            // levelValue[1]. Flow meters below are stored by input, and need no member.
            if (m > 0) v1 = Number(LiveLoad(DD.levelValue[m - 1]), 2);
            break;
        }
        case k420Generic: {
            int m = Member(kGenerics, n);
            if (m > 0) v1 = Number(LiveLoad(DD.genericValue[m - 1]), 2);
            break;
        }
        case k420FlowMeter:
            v1 = Number(LiveLoad(DD.analogFlow[n - 1].rate), 2);
            v2 = Total(LiveLoad(DD.analogFlow[n - 1].total));
            break;
        default: break;
        }
        analog_[n - 1].ShowValues(v1, v2);
    }
}

void P2_Input_Summary::DigitalValues() {
    for (int n = 1; n <= 9; ++n) {
        String v1, v2;
        uint8_t closed = LiveLoadByte(SV.digitalInput[n - 1]);
        switch (GetDigitalInputType(n, *gData.acf)) {
        case kDigPaddlewheel:
        case kDigCounter:
            v1 = Number(LiveLoad(DD.digitalFlow[n - 1].rate), 2);
            v2 = Total(LiveLoad(DD.digitalFlow[n - 1].total));
            break;
        case kDigContact: v1 = Total(LiveLoad(DD.digitalFlow[n - 1].total)); break;
        case kDigLevelSwitch: {
            int m = Member(kLevelSwitches, n);
            if (m > 0)
                v1 = LookupString(LiveLoadByte(SV.alarms.byte[AlarmByteOf(kAlarmLevelSwitchLow1, m)]) ? 389 : 388);
            break;
        }
        case kDigGeneric: {
            int m = Member(kGenericInputs, n);
            if (m > 0)
                v1 = Setting(a_sGenericInput, closed ? a_fGenericInputX_CloseMsg : a_fGenericInputX_OpenMsg, m);
            break;
        }
        case kDigInterlock:
            // An input no interlock uses stays blank, whatever its contact says.
            if (Member(kInterlocks, n) > 0) v1 = LookupString(closed ? 394 : 393);
            break;
        case kDigPumpStroke: {
            int m = Member(kPumpStrokes, n);
            // This leaves the switch, not the loop, so the row is still written, with blank
            // values.
            if (m < 1) break;
            int status = LiveLoad(DD.pumpStroke[m - 1].status);
            // Status codes other than these three show nothing.
            v1 = status == 2 ? LookupString(147) : status == 3 ? LookupString(146) : status == 14 ? LookupString(391) : "";
            v2 = Number(LiveLoad(DD.pumpStroke[m - 1].total), 2);
            break;
        }
        default: break;
        }
        digital_[n - 1].ShowValues(v1, v2);
    }
}

void P2_Input_Summary::InputRow::ShowTexts(const String& title, const String& c1, const String& u1, const String& c2,
                                          const String& u2) {
    // The strings may be temporaries of the caller, since these widgets copy what they are given.
    name->DataSet(title.c_str());
    caption[0]->DataSet(c1.c_str());
    units[0]->DataSet(u1.c_str());
    caption[1]->DataSet(c2.c_str());
    units[1]->DataSet(u2.c_str());
}

void P2_Input_Summary::InputRow::ShowValues(const String& v1, const String& v2) {
    value[0]->DataSet(v1.c_str());
    value[1]->DataSet(v2.c_str());
}

void P2_Input_Summary::SensorTexts() {
    // Any setting other than exactly "C", an empty one included, selects string 31.
    const char* temp = AcfText(a_sGlobalUnits, a_fTempUnits) == "C" ? LookupString(30) : LookupString(31);
    for (int n = 1; n <= 4; ++n) {
        SensorRow& r = sensor_[n - 1];
        r.name->DataSet(Setting(a_Sensors, a_fSensorXName, n).c_str());
        // A channel without a sensor is treated as type 1, which matches no branch below, so its
        // units and temperature unit are cleared.
        int type = SensorExists(n - 1) ? GetSensorType(n, *gData.acf) : 1;
        const char* units = "";
        bool keep = false;
        if (type == 2 || type == 3 || type == 6) {
            int u = 0, range = 0;
            const char* t = SensorCondCodes(n - 1, u, range) ? CondUnitText(u, range) : nullptr;
            // An unknown unit code leaves the units as they were.
            if (t) units = t;
            else keep = true;
        } else if (type == 4) {
            units = LookupString(18);
        } else if (type == 5) {
            units = LookupString(20);
        }
        bool measures = type >= 2 && type <= 6;
        if (!keep) r.units->DataSet(units);
        r.tempUnits->DataSet(measures ? temp : "");
    }
}

void P2_Input_Summary::AnalogTexts() {
    const String vu(LiquidUnit());
    for (int n = 1; n <= 8; ++n) {
        InputRow& r = analog_[n - 1];
        // String 361 is the name shown for an input whose type has no case here.
        String name(LookupString(361)), c1, u1, c2, u2;
        switch (GetAnalogInputType(n, *gData.acf)) {
        case k420Level:
            name = Setting(a_sLevels, a_f420LevelXName, Member(kLevels, n));
            c1 = LookupString(373);
            u1 = vu;
            break;
        case k420Generic: {
            int m = Member(kGenerics, n);
            name = Setting(a_sGenerics, a_fGenericXName, m);
            c1 = LookupString(377);
            u1 = Setting(a_sGenerics, a_fGenericXUnits, m);
            break;
        }
        case k420FlowMeter: {
            int m = Member(kFlowMeters, n);
            name = Setting(a_sFlowMeters, a_fFlowMeterXName, m);
            // The total's unit is read first because the rate's is made from it: "gal" gives
            // "g/m".
            u2 = Setting(a_sFlowMeters, a_fFlowMeterXUnits, m);
            c1 = LookupString(375);
            u1 = RateUnit(u2, "/m");
            c2 = LookupString(374);
            break;
        }
        default: break;
        }
        r.ShowTexts(name, c1, u1, c2, u2);
    }
}

void P2_Input_Summary::DigitalTexts() {
    const String vu(LiquidUnit());
    for (int n = 1; n <= 9; ++n) {
        InputRow& r = digital_[n - 1];
        String name(LookupString(361)), c1, u1, c2, u2;
        const char* status = LookupString(376);
        switch (GetDigitalInputType(n, *gData.acf)) {
        case kDigPaddlewheel:
            name = Setting(a_sPaddlewheel, a_fPaddlewheelX_Name, Member(kPaddlewheels, n));
            c1 = LookupString(375);
            u1 = RateUnit(vu, "/m");
            c2 = LookupString(374);
            u2 = vu;
            break;
        case kDigContact:
            name = Setting(a_sContact, a_fContactX_Name, Member(kContacts, n));
            c1 = LookupString(374);
            u1 = vu;
            break;
        case kDigCounter: {
            int m = Member(kCounters, n);
            name = Setting(a_sCounter, a_fCounterX_Name, m);
            u2 = Setting(a_sCounter, a_fCounterX_Units, m);
            c1 = LookupString(375);
            u1 = RateUnit(u2, "/");
            // With units "gal" and a rate setting of "h" this completes "g/" to "g/h". When the
            // units are empty nothing is added, so no lone "h" appears.
            if (u1.length > 0) u1 += Setting(a_sCounter, a_fCounterX_RateUnits, m);
            c2 = LookupString(374);
            break;
        }
        case kDigLevelSwitch:
            name = Setting(a_sLevelSwitch, a_fLevelSwitchX_Name, Member(kLevelSwitches, n));
            c1 = status;
            break;
        case kDigGeneric:
            name = Setting(a_sGenericInput, a_fGenericInputX_Name, Member(kGenericInputs, n));
            c1 = status;
            break;
        case kDigInterlock:
            name = Setting(a_sInterlock, a_fInterlockXName, Member(kInterlocks, n));
            c1 = LookupString(395);
            break;
        case kDigPumpStroke: {
            int m = Member(kPumpStrokes, n);
            // Clears the default, so a pump stroke input without a member shows no name rather
            // than string 361.
            name = "";
            if (m > 0) GetPosiCustomName(m, name, *gData.acf);
            c1 = status;
            c2 = LookupString(374);
            u2 = "ml";
            break;
        }
        default: break;
        }
        r.ShowTexts(name, c1, u1, c2, u2);
    }
}

void P2_Input_Summary::Drop(PegThing* t) {
    // The widget is taken off the window but not deleted. The row structs still point at it and
    // later updates still call DataSet on it, so it has to live until the destructor.
    if (IsChild(t)) Remove(t, false);
}

void P2_Input_Summary::SensorBoardsItemsConfig() {
    // Board flags of channels 2, 3 and 4.
    const uint32_t boards[3] = {kHwSensor2, kHwSensor3, kHwSensor4};
    // Channel 1 has no board flag here and stays. Channel 2 uses boards[0].
    for (int n = 2; n <= 4; ++n) {
        if (HW.Flags() & boards[n - 2]) continue;
        SensorRow& r = sensor_[n - 1];
        for (PegThing* t : {static_cast<PegThing*>(r.name), static_cast<PegThing*>(r.tag), static_cast<PegThing*>(r.value),
                            static_cast<PegThing*>(r.units), static_cast<PegThing*>(r.temp),
                            static_cast<PegThing*>(r.tempUnits)})
            Drop(t);
    }
}

void P2_Input_Summary::Four20ItemsConfig() {
    if (HW.Flags() & kHw420In) return;
    Drop(analogMarker_);
    for (InputRow& r : analog_) {
        Drop(r.tag);
        Drop(r.caption[0]);
        Drop(r.caption[1]);
    }
}

void P2_Input_Summary::DigitalInItemsConfig() {
    if (HW.Flags() & kHwDigitalIn) {
        // With the board fitted, rows 4 to 9 continue the list, so the focus need not stop at the
        // second caption of row 3. Without it that stop remains as the bottom of the section.
        RemoveFromTABsequence(digital_[2].caption[1]);
        return;
    }
    for (int n = 4; n <= 9; ++n) {
        InputRow& r = digital_[n - 1];
        Drop(r.tag);
        Drop(r.caption[0]);
        Drop(r.caption[1]);
    }
}
