// The input summary: every sensor channel with its temperature, the eight
// 4-20 mA inputs and the nine digital inputs, each with its name, one or two
// values, their units and captions. The list is taller than the panel and
// scrolls with the focus; the rows of boards that are not fitted go.
#pragma once
#include <vector>

#include "core/String.h"
#include "panel/kit/peg_controls.h"
#include "panel/kit/peg_live_window.h"
#include "panel/kit/peg_window.h"

class P2_Input_Summary : public PegLiveWindow<PegDecoratedWindow> {
    using Live = PegLiveWindow<PegDecoratedWindow>;

public:
    P2_Input_Summary(SIGNED x = 0, SIGNED y = 0);
    ~P2_Input_Summary() override;
    int Message(const PegMessage& mesg) override;
    void UpdateLiveData() override;
    void SensorBoardsItemsConfig();
    void Four20ItemsConfig();
    void DigitalInItemsConfig();

    // Control ids: sensor channel n (1-4) at kSensorIds + 10 n, 4-20 mA
    // input n at k420Ids + 10 n, digital input n (1-9) at kDigitalIds + 10 n,
    // plus the widget's place in its row.
    static constexpr WORD kSensorIds = 1000, k420Ids = 1100, kDigitalIds = 1200;
    enum SensorPart : WORD { kSName, kSTag, kSValue, kSUnits, kSTemp, kSTempUnits };
    enum RowPart : WORD { kName, kTag, kCaption1, kValue1, kUnits1, kCaption2, kValue2, kUnits2 };
    static constexpr WORD kDigitalMarker = 371, kAnalogMarker = 372;

protected:
    void BeforeShow() override;
    void AfterShow() override;

private:
    struct SensorRow {
        PegPrompt* name;
        PegPrompt* tag;
        PegPrompt* value;
        PegPrompt* units;
        PegPrompt* temp;
        PegPrompt* tempUnits;
    };
    struct InputRow {
        PegString* name;
        PegPrompt* tag;
        PegPrompt* caption[2];
        PegPrompt* value[2];
        PegPrompt* units[2];
        void ShowTexts(const String& title, const String& c1, const String& u1, const String& c2, const String& u2);
        void ShowValues(const String& v1, const String& v2);
    };
    void SensorValues();
    void AnalogValues();
    void DigitalValues();
    void SensorTexts();
    void AnalogTexts();
    void DigitalTexts();
    void Drop(PegThing* t);
    InputRow BuildRow(SIGNED x, SIGNED top, WORD base, WORD tagText, bool lastOfSection);

    PegBitmapButton* analogMarker_;
    PegBitmapButton* digitalMarker_;
    SensorRow sensor_[4];
    InputRow analog_[8];
    InputRow digital_[9];
    // Everything the window owns, removed or not.
    std::vector<PegThing*> owned_;
};
