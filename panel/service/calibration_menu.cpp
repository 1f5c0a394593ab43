/*
 * Builds the sixteen calibration rows from one table, fills them with configured names and turns a
 * click on a row into a wizard window. The table index ties the parts together: the constructor,
 * the refresh and the click handler use the same r for a button, its channel or input, and the
 * value put in PegSensor. A click stores PegSensor first and then changes the window, because the
 * wizard learns its input only from that global. The clicked row is remembered and gets the focus
 * at the next show.
 */
#include "panel/service/calibration_menu.h"

#include "control/input_assign.h"
#include "control/input_manager.h"
#include "control/sensor.h"
#include "core/acf_vocab.h"
#include "core/globals.h"
#include "core/section.h"
#include "panel/gui_port.h"
#include "panel/kit/peg_fonts.h"
#include "panel/kit/peg_message_queue.h"
#include "panel/kit/peg_presentation.h"
#include "panel/service/cal_wizard.h"
#include "panel/setup/setup_frame.h"
#include "panel/window_registry.h"

namespace {
String Sensors("Sensors");
String Levels("Levels");
String Generics("Generics");
String FlowMeters("FlowMeters");
String SXName("SXName");
String ALXSrc("ALXSrc");
String ALXName("ALXName");
String GXSrc("GXSrc");
String GXName("GXName");
String AFMXSrc("AFMXSrc");
String AFMXName("AFMXName");

// Equal to the distance between the tops of neighbouring rows in kRows (14, 24, 34 and so on), so
// one scroll step moves exactly one row. Change both together.
constexpr int kRowPitch = 10;

// Coordinates are offsets from the window's corner; text and label are string numbers for
// LookupString. The id is what Message compares with a signal, so it must be unique among the
// rows.
struct Row {
    WORD id;
    int left, top, right, bottom;
    WORD text;
    WORD labelId;
    int labelLeft, labelTop, labelRight, labelBottom;
    WORD label;
};
// In focus order: the channels' sensor and temperature rows, then the inputs,
// one row every 10 pixels, so scrolling by rows always shows a full screen.
const Row kRows[16] = {
    {532, -3, 14, 52, 25, 359, 516, 54, 16, 127, 23, 396}, {531, -3, 24, 52, 35, 359, 515, 54, 26, 127, 33, 397},
    {530, -3, 34, 52, 45, 359, 514, 54, 36, 127, 43, 398}, {529, -3, 44, 52, 55, 359, 513, 54, 46, 127, 53, 399},
    {528, -3, 54, 52, 65, 359, 512, 54, 56, 127, 63, 400}, {527, -3, 64, 52, 75, 359, 511, 54, 66, 127, 73, 401},
    {518, -3, 74, 52, 85, 359, 510, 54, 76, 127, 83, 402}, {517, -3, 84, 52, 95, 359, 509, 54, 86, 127, 93, 403},
    {526, -3, 94, 100, 105, 93, 508, 104, 96, 127, 103, 363}, {525, -3, 104, 100, 115, 94, 507, 104, 106, 127, 113, 366},
    {524, -3, 114, 100, 125, 95, 506, 104, 116, 127, 123, 367}, {523, -3, 124, 100, 135, 96, 505, 104, 126, 127, 133, 368},
    {522, -3, 134, 100, 145, 97, 504, 104, 136, 127, 143, 369}, {521, -3, 144, 100, 155, 98, 503, 104, 146, 127, 153, 370},
    {520, -3, 154, 100, 165, 256, 502, 104, 156, 127, 163, 371}, {519, -3, 164, 100, 175, 257, 501, 104, 166, 127, 173, 372},
};

String Read(const String& section, const String& key) { return gData.acf->getFieldValue(section, key); }

// The name of the logical level, generic input or flow meter whose source is
// physical input i; empty when none names it.
String InputName(int input) {
    IniSection& acf = *gData.acf;
    // The input's type decides which section is searched and which key gives the name. The last
    // number passed with a key is the position of its X counted from 0: 2 in ALXName, 1 in GXName,
    // 3 in AFMXName.
    switch (GetAnalogInputType(input, acf)) {
        case k420Level: {
            int k = GetStdInputForSource(Levels, ALXSrc, 2, 8, input, acf);
            return Read(Levels, ForRelay(ALXName, static_cast<char>('0' + k), 2));
        }
        case k420Generic: {
            int k = GetStdInputForSource(Generics, GXSrc, 1, 8, input, acf);
            return Read(Generics, ForRelay(GXName, static_cast<char>('0' + k), 1));
        }
        case k420FlowMeter: {
            int k = GetStdInputForSource(FlowMeters, AFMXSrc, 3, 8, input, acf);
            return Read(FlowMeters, ForRelay(AFMXName, static_cast<char>('0' + k), 3));
        }
        default:
            return String(LookupString(361));
    }
}
}  // namespace

P5_Calibration::P5_Calibration(SIGNED x, SIGNED y)
    : Live(PegRect(x, y, x + 127, y + 599), FF_NONE) {
    Add(new PegTitle(LookupString(14), 0, 0), false);
    RemoveStatus(PSF_SIZEABLE | PSF_MOVEABLE);
    SetScrollStep(kRowPitch);
    for (int r = 0; r < 16; ++r) {
        const Row& w = kRows[r];
        // TT_COPY gives the button its own copy of the text. The refresh depends on this, since it
        // passes the buffers of strings that are gone right afterwards.
        rows_[r] = new PegTextButton(PegRect(x + w.left, y + w.top, x + w.right, y + w.bottom), LookupString(w.text),
                                     w.id, static_cast<WORD>(AF_ENABLED | BF_FULLBORDER | TJ_LEFT | FF_NONE | TT_COPY),
                                     &Terminal6pt);
        AddToEnd(rows_[r], false);
        AddToEnd(new PegPrompt(PegRect(x + w.labelLeft, y + w.labelTop, x + w.labelRight, y + w.labelBottom),
                               LookupString(w.label), w.labelId, FF_NONE | TJ_LEFT, &Terminal6pt),
                 false);
    }
    // Until a row is clicked, the first show puts the focus on the first row.
    remembered_ = rows_[0];
}

void P5_Calibration::UpdateLiveData() {
    if (!TakePanelRefresh() || !gData.acf) return;
    for (int n = 1; n <= 4; ++n) {
        String name = Read(Sensors, ForRelay(SXName, static_cast<char>('0' + n)));
        // Both rows of a channel carry the sensor's name: channel 3 fills rows 4 and 5.
        rows_[2 * (n - 1)]->DataSet(name.c_str());
        rows_[2 * (n - 1) + 1]->DataSet(name.c_str());
    }
    // Inputs follow the eight channel rows, so input 1 is row 8 and input 8 is row 15.
    for (int i = 1; i <= 8; ++i) rows_[7 + i]->DataSet(InputName(i).c_str());
    Invalidate();
    Draw();
}

// Relies on the caller having set PegSensor. The channel counts from 0 here while GetSensorType
// counts from 1, hence the added one. Without a sensor object, or with a type that has no case
// below, the click changes no window.
void P5_Calibration::CallCalFunction(int channel) {
    bool present = WithSensor(channel, [](CSensor* s) { return s != nullptr; });
    if (!present || !gData.acf) return;
    switch (GetSensorType(channel + 1, *gData.acf)) {
        case kSensTCCond:
        case kSensTECond:
        case kSensTHCond:
            ChangeWindowWithPushTo(W_COND_CAL);
            break;
        case kSensTPh:
        case kSensTOrp:
            ChangeWindowWithPushTo(W_PHORP_CAL);
            break;
        default:
            break;
    }
}

int P5_Calibration::Message(const PegMessage& mesg) {
    SetupSignal s = DecodeSignal(mesg);
    if (s.is && s.code == PSF_CLICKED)
        for (int r = 0; r < 16; ++r)
            if (kRows[r].id == s.id) {
                remembered_ = rows_[r];
                if (r >= 8) {
                    // Inputs come after the channel values 0 to 3 in PegSensor: row 10, the third
                    // input, gives 6.
                    PegSensor = r - 8 + 4;
                    ChangeWindowWithPushTo(W_420_CAL);
                } else if (r % 2) {
                    // Odd rows are temperatures, even rows sensors. Rows 4 and 5 both give channel
                    // 2.
                    PegSensor = r / 2;
                    ChangeWindowWithPushTo(W_TEMP_CAL);
                } else {
                    PegSensor = r / 2;
                    CallCalFunction(r / 2);
                }
                return 0;
            }
    return Live::Message(mesg);
}

void P5_Calibration::BeforeShow() {
    // Moving the focus tree from inside the show would show us again.
    if (remembered_ && mpPresentation) mpPresentation->SetFocus(remembered_);
    // Asks for the refresh that UpdateLiveData takes, so names changed in the configuration appear
    // after the show.
    MarkPanelRefresh();
}
