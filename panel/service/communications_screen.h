// COMMUNICATION: the dial-up provider's user name, password and phone, the
// controller's own phone number with its country code, and the Ethernet
// address, mask and gateway. Entries are checked before they are stored, so
// nothing typed here can break the system's network and PPP files; the
// stored password is never put back into its field.
#pragma once
#include "core/String.h"
#include "panel/kit/peg_controls.h"
#include "panel/kit/peg_live_window.h"
#include "panel/kit/peg_window.h"
#include "panel/setup/setup_frame.h"

class P6_Communications : public PegLiveWindow<PegDecoratedWindow> {
    using Live = PegLiveWindow<PegDecoratedWindow>;

public:
    P6_Communications(SIGNED x = 0, SIGNED y = 0);
    ~P6_Communications() override;
    int Message(const PegMessage& mesg) override;
    void UpdateLiveData() override;
    int CountryIndex() const { return country_; }

protected:
    void BeforeShow() override;
    void AfterHide() override;
    int OtherTimer(const PegMessage& mesg) override;

private:
    void RemoveDialUp();
    void RemoveEthernet();
    void StepCountry(int step);
    // The edit paths; false when the field is not one of them.
    bool StoreEdit(WORD id);
    void StoreEthernet(PegString* field, const String& key, bool address, bool mayBeEmpty);
    void StoreDialUpWord(PegString* field, const String& key, bool keepWhenEmpty);
    void StoreIspPhone();
    void StoreControllerPhone();
    // A refused entry: its reason shows in the field for a while, then the
    // stored value again.
    void Refuse(PegString* field, const String& key, const char* reason);
    void EndRefusal(bool restore);
    // What a field shows of the stored settings.
    String ShownValue(PegString* field);

    PegPrompt* userCaption_;
    PegString* user_;
    PegPrompt* passwordCaption_;
    PegString* password_;
    PegPrompt* ispPhoneCaption_;
    PegString* ispPhone_;
    PegPrompt* phoneCaption_;
    PegPrompt* countryName_;
    PegSpinButton* countrySpin_;
    PegString* phone_;
    PegTextButton* dialIsp_;
    PegBitmapButton* arrow_;
    PegPrompt* ipCaption_;
    PegString* ip_;
    PegPrompt* maskCaption_;
    PegString* mask_;
    PegPrompt* gatewayCaption_;
    PegString* gateway_;

    short country_ = 0;
    short countryAtFocus_ = 0;
    FieldRefusal refusal_;
};
