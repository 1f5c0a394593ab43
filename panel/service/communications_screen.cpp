/*
 * Shows the stored dial-up, phone and Ethernet settings in editable fields and writes each
 * accepted entry back to the configuration. A finished edit goes from Message through StoreEdit to
 * a store method, which checks the text, puts it in the configuration, triggers the
 * configuration's read and write and, for network and dial-up settings, updates the system
 * configuration. A failed check or store goes to Refuse, which shows the reason in the field until
 * EndRefusal restores the stored value. The refresh and the refusal share refusal_, so a message
 * is not overwritten while it shows. Before each show, controls for absent hardware are taken off
 * the window.
 */
#include "panel/service/communications_screen.h"

#include <string>

#include "core/acf_trigger.h"
#include "core/globals.h"
#include "core/hw/hardware.h"
#include "core/netutil.h"
#include "core/netutil_text.h"
#include "core/section.h"
#include "core/trace.h"
#include "panel/gui_port.h"
#include "panel/kit/peg_fonts.h"
#include "panel/kit/peg_message_queue.h"
#include "panel/panel_images.h"
#include "panel/service/country_codes.h"
#include "panel/setup/setup_frame.h"
#include "panel/window_registry.h"

namespace {
// These ids link the controls to the signal cases in Message and StoreEdit, so a new editable
// field needs an id here and a case there.
enum : WORD {
    kGatewayField = 601, kGatewayCaption = 602, kMaskField = 603, kMaskCaption = 604, kIpField = 605,
    kIpCaption = 606, kPhoneField = 607, kPhoneCaption = 608, kIspPhoneField = 609, kIspPhoneCaption = 610,
    kPasswordField = 611, kPasswordCaption = 612, kUserField = 613, kUserCaption = 614, kDialIspButton = 615,
    kCountryName = 616, kCountrySpin = 617, kArrowButton = 1,
};
// Fields are padded with blanks to these widths when shown; the store methods read them back
// through Trimmed.
constexpr int kTextWidth = 64;
constexpr int kAddressWidth = 20;
// Distance from the window's top at which the address caption lands once the dial-up controls are
// gone.
constexpr int kEthernetTop = 12;
constexpr int kArrowMargin = 45;
constexpr char kPasswordMask = '*';

const char kBadAddress[] = "Invalid address";
const char kBadMask[] = "Invalid netmask";
const char kBadPhone[] = "Invalid phone number";
const char kBadCharacters[] = "Invalid characters";
const char kTooLong[] = "TOO LONG";

String ControllerPhoneKey() { return String("ControllerPhoneNum"); }

String Stored(const String& key) { return ReadSetting(kCommSection, key); }

// Works on its own copy of the text, so the caller's string keeps its length.
String PadRight(String text, int width) {
    text.padright(width, ' ');
    return text;
}

// The stored controller phone value "code;number": empty pieces are
// skipped, so a leading semicolon is ignored.
void SplitPhone(const String& stored, String& code, String& number) {
    std::string text = stored.c_str();
    std::string pieces[2];
    int n = 0;
    size_t at = 0;
    // Stops after two pieces, so later ones are dropped. For "1;555-0100" the first pass takes "1"
    // and moves to 2; the second finds no semicolon, takes "555-0100" up to the end at 10, and at
    // becomes 11, which ends the loop.
    while (at <= text.size() && n < 2) {
        size_t end = text.find(';', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) pieces[n++] = text.substr(at, end - at);
        at = end + 1;
    }
    code = pieces[0].c_str();
    number = pieces[1].c_str();
}

// Stores without triggering: false when the store refuses the value.
bool Put(const String& key, const String& value) {
    // A missing configuration counts as a refusal too. Callers rely on this: after a true result
    // they use gData.acf without another check.
    return gData.acf && gData.acf->editField(kCommSection, key, value) >= 0;
}
}  // namespace

P6_Communications::P6_Communications(SIGNED x, SIGNED y)
    : Live(PegRect(x, y, x + 127, y + 255), FF_NONE) {
    Add(new PegTitle(LookupString(15)), false);
    RemoveStatus(PSF_MOVEABLE | PSF_SIZEABLE);
    auto at = [&](int l, int t, int r, int b) { return PegRect(x + l, y + t, x + r, y + b); };
    auto prompt = [&](const PegRect& r, unsigned short text, WORD id, WORD style) {
        auto* p = new PegPrompt(r, LookupString(text), id, style, &Terminal6pt);
        AddToEnd(p, false);
        return p;
    };
    // The mode is 0 for the user name and password, 1 for phone numbers and 2 for the Ethernet
    // fields. The texts given here are placeholders until the first refresh loads the stored
    // values.
    auto field = [&](const PegRect& r, const char* text, WORD id, int mode) {
        auto* f = new PegString(r, text, id, 0xA101);
        f->EntryMode = mode;
        f->SetFont(&Terminal6pt);
        AddToEnd(f, false);
        return f;
    };
    // Added top to bottom at the tail: the child list is the focus order.
    userCaption_ = prompt(at(0, 14, 123, 21), 102, kUserCaption, 0x8041);
    user_ = field(at(0, 22, 127, 29), LookupString(103), kUserField, 0);
    passwordCaption_ = prompt(at(0, 32, 125, 39), 104, kPasswordCaption, 0x8041);
    password_ = field(at(0, 40, 127, 47), LookupString(105), kPasswordField, 0);
    password_->SetMask(kPasswordMask);
    ispPhoneCaption_ = prompt(at(0, 50, 127, 57), 106, kIspPhoneCaption, 0x8041);
    ispPhone_ = field(at(0, 58, 127, 65), "555-123-4567", kIspPhoneField, 1);
    phoneCaption_ = prompt(at(0, 68, 125, 75), 108, kPhoneCaption, 0x8041);
    countryName_ = prompt(at(2, 77, 101, 89), 252, kCountryName, 0x0042);
    countrySpin_ = new PegSpinButton(at(101, 77, 111, 89), 0, 0x9000);
    countrySpin_->SetId(kCountrySpin);
    // The spin button must take part in the focus order and report focus changes, because the
    // chosen country is stored only when the focus leaves it.
    countrySpin_->AddStatus(PSF_TABBABLE | PSF_SELECTABLE);
    countrySpin_->AddSignal(PSF_FOCUS_RECEIVED);
    countrySpin_->AddSignal(PSF_FOCUS_LOST);
    AddToEnd(countrySpin_, false);
    phone_ = field(at(0, 92, 127, 99), "555-987-6543", kPhoneField, 1);
    dialIsp_ = new PegTextButton(at(33, 101, 85, 112), LookupString(236), kDialIspButton, 0x8089, &Terminal6pt);
    AddToEnd(dialIsp_, false);
    arrow_ = new PegBitmapButton(at(121, 200, 127, 206), &gbUpDownArrow7x7Bitmap, kArrowButton, 0x8001);
    arrow_->SetScrollMargins(0, kArrowMargin);
    AddToEnd(arrow_, false);
    ipCaption_ = prompt(at(0, 200, 114, 207), 110, kIpCaption, 0x0041);
    ip_ = field(at(0, 208, 127, 215), LookupString(111), kIpField, 2);
    maskCaption_ = prompt(at(0, 218, 125, 225), 112, kMaskCaption, 0x0041);
    mask_ = field(at(0, 226, 127, 233), LookupString(111), kMaskField, 2);
    gatewayCaption_ = prompt(at(0, 236, 125, 243), 113, kGatewayCaption, 0x0041);
    gateway_ = field(at(0, 244, 127, 251), LookupString(111), kGatewayField, 2);
}

// The list has to name each control that RemoveDialUp or RemoveEthernet can take off. Those still
// on the window are skipped, since the window destroys its own children and a second delete would
// corrupt memory.
P6_Communications::~P6_Communications() {
    // What the show took off the window is no child to destroy with it.
    for (PegThing* t : std::initializer_list<PegThing*>{
             userCaption_, user_, passwordCaption_, password_, ispPhoneCaption_, ispPhone_, phoneCaption_,
             countryName_, countrySpin_, phone_, dialIsp_, arrow_, ipCaption_, ip_, maskCaption_, mask_,
             gatewayCaption_, gateway_})
        if (!IsChild(t)) delete t;
}

void P6_Communications::RemoveDialUp() {
    // The dial button stands for the whole group: once it is off, a later show must not shift the
    // remaining controls again.
    if (!IsChild(dialIsp_)) return;
    for (PegThing* t : std::initializer_list<PegThing*>{dialIsp_, phone_, phoneCaption_, ispPhone_,
                                                        ispPhoneCaption_, password_, passwordCaption_, user_,
                                                        userCaption_, countrySpin_, countryName_})
        Remove(t, false);
    Add(ipCaption_, false);
    // Closes the gap left by the dial-up controls. The shift is measured from where the caption is
    // now: at its built place it is 12 - 200 = -188, which brings the address field from 208 to 20
    // and the gateway's bottom edge from 251 to 63.
    MoveClientObjects(0, mReal.wTop + kEthernetTop - ipCaption_->mReal.wTop, false);
}

void P6_Communications::RemoveEthernet() {
    // Each control is tested by itself, so repeated shows do no harm. The arrow goes too, as it
    // belongs to the Ethernet part of the window.
    for (PegThing* t : std::initializer_list<PegThing*>{ip_, ipCaption_, mask_, maskCaption_, gateway_,
                                                        gatewayCaption_, arrow_})
        if (IsChild(t)) Remove(t, false);
}

int P6_Communications::Message(const PegMessage& mesg) {
    switch (mesg.wType) {
    case SignalType(kDialIspButton, PSF_CLICKED):
        ChangeWindowWithPushTo(W_DIAL_ISP);
        return 0;
    case SignalType(kArrowButton, PSF_CLICKED):
        return 0;
    case SignalType(kCountrySpin, PSF_FOCUS_RECEIVED):
        // Keeps the row as it was on entry, for the comparison when the focus leaves.
        countryAtFocus_ = country_;
        return Live::Message(mesg);
    case SignalType(kCountrySpin, PSF_FOCUS_LOST):
        // Stepping from row 3 to 4 and back to 3 stores nothing. A real change rewrites code and
        // number together, since they share one setting.
        if (country_ != countryAtFocus_) StoreControllerPhone();
        return 0;
    case SignalType(kCountrySpin, PSF_CLICKED):
        StepCountry(1);
        return 0;
    case SignalType(kCountrySpin, PSF_SPIN_DOWN):
        StepCountry(-1);
        return 0;
    default: {
        SetupSignal s = DecodeSignal(mesg);
        // True means the id belongs to an editable field, even when its entry was refused; other
        // signals go on to the base window.
        if (s.is && s.code == PSF_TEXT_EDITDONE && StoreEdit(s.id)) return 0;
        return Live::Message(mesg);
    }
    }
}

void P6_Communications::BeforeShow() {
    // The flags are read at each show, and the removed controls stay owned by this object until
    // its destructor.
    if (!(HW.Flags() & kHwModem)) RemoveDialUp();
    if (!(HW.Flags() & kHwEthernet)) RemoveEthernet();
    MarkPanelRefresh();
}

void P6_Communications::AfterHide() {
    // The field gets its stored value back without being drawn, as the window is no longer
    // showing.
    EndRefusal(false);
}

int P6_Communications::OtherTimer(const PegMessage& mesg) {
    // Only the refusal's timer is handled here; the base window's refresh depends on the others
    // being passed on.
    if (mesg.iData != FieldRefusal::kTimer) return Live::OtherTimer(mesg);
    EndRefusal(true);
    return 0;
}

// Changes the selection and the shown name only. Nothing is stored until the focus leaves the spin
// button.
void P6_Communications::StepCountry(int step) {
    country_ = static_cast<short>(CountryStep(country_, step));
    countryName_->DataSet(CountryPhoneNumbers[country_].name);
    countryName_->Draw();
}

String P6_Communications::ShownValue(PegString* field) {
    if (field == password_) return PadRight(String(""), kTextWidth);  // never the stored one
    if (field == user_) return PadRight(Stored(kISPUserName), kTextWidth);
    if (field == ispPhone_) return PadRight(Stored(kISPPhoneNum), kTextWidth);
    // The field shows the number alone; the code before the semicolon appears as the country name
    // instead.
    if (field == phone_) {
        String code, number;
        SplitPhone(Stored(ControllerPhoneKey()), code, number);
        return PadRight(number, kTextWidth);
    }
    // A field matching none of the tests up to here is taken as the gateway, so a new field needs
    // its own test above.
    const String& key = field == ip_ ? kEthernetIPAddr : field == mask_ ? kEthernetNetmask : kEthernetGateway;
    // The longest dotted address has 15 characters, which makes 18 with the three leading blanks
    // and still fits the width of 20.
    return PadRight(String("   ") + Stored(key), kAddressWidth);
}

void P6_Communications::UpdateLiveData() {
    if (!TakePanelRefresh()) return;
    for (PegString* f : {user_, password_, ispPhone_, phone_, ip_, mask_, gateway_})
        if (f != refusal_.Field()) f->DataSet(ShownValue(f).c_str());
    String stored = Stored(ControllerPhoneKey());
    String code, number;
    SplitPhone(stored, code, number);
    // A stored text without a code, such as a lone semicolon, leaves the current selection alone.
    // An empty setting is still looked up, with an empty code.
    if (stored.length == 0 || code.length > 0) country_ = static_cast<short>(CountryRowOfCode(code.c_str(), country_));
    countryName_->DataSet(CountryPhoneNumbers[country_].name);
    Draw();
}

bool P6_Communications::StoreEdit(WORD id) {
    switch (id) {
    // The two flags are mask and mayBeEmpty: only the mask field is checked as a netmask, and only
    // the gateway may be cleared.
    case kGatewayField: StoreEthernet(gateway_, kEthernetGateway, false, true); return true;
    case kMaskField: StoreEthernet(mask_, kEthernetNetmask, true, false); return true;
    case kIpField: StoreEthernet(ip_, kEthernetIPAddr, false, false); return true;
    case kPhoneField: StoreControllerPhone(); return true;
    case kIspPhoneField: StoreIspPhone(); return true;
    case kPasswordField: StoreDialUpWord(password_, kISPPassword, true); return true;
    case kUserField: StoreDialUpWord(user_, kISPUserName, false); return true;
    default: return false;
    }
}

void P6_Communications::StoreEthernet(PegString* field, const String& key, bool mask, bool mayBeEmpty) {
    String value = Trimmed(field);
    // An empty gateway skips the address check and is stored as empty text; an empty address or
    // mask has to pass Ipv4Entry like other input.
    if (!((mayBeEmpty && value.length == 0) || Ipv4Entry(value.c_str(), mask))) {
        Refuse(field, key, mask ? kBadMask : kBadAddress);
        return;
    }
    if (!Put(key, value)) {
        Refuse(field, key, kTooLong);
        return;
    }
    // The new address reaches the interface now; mask and gateway with the
    // next address change or start.
    if (field == ip_) BringEthernetUp();
    TriggerACFReadAndWrite();
    update_eth_configuration(*gData.acf);
}

void P6_Communications::StoreDialUpWord(PegString* field, const String& key, bool keepWhenEmpty) {
    String value = Trimmed(field);
    // The password field starts blank: ENTER without typing keeps the
    // stored password.
    if (keepWhenEmpty && value.length == 0) return;
    std::string word = value.c_str();
    // The longest accepted word has kPppWordMax - 1 characters. Length is tested before content,
    // so a long word with bad characters is reported as too long.
    if (word.size() >= kPppWordMax) {
        Refuse(field, key, kTooLong);
        return;
    }
    if (!PppWordEntry(word)) {
        Refuse(field, key, kBadCharacters);
        return;
    }
    if (!Put(key, value)) {
        Refuse(field, key, kTooLong);
        return;
    }
    // Blanks the field after a successful store, so not even the masked length of the new password
    // stays on the screen.
    if (field == password_) {
        password_->DataSet(ShownValue(password_).c_str());
        password_->Draw();
    }
    TriggerACFReadAndWrite();
    update_razu_ppp_configuration(*gData.acf);
}

void P6_Communications::StoreIspPhone() {
    String number = Trimmed(ispPhone_);
    // The check comes before Put, so a refused number leaves both the setting and the dial-up
    // configuration as they were.
    if (!PhoneEntry(number.c_str())) {
        Refuse(ispPhone_, kISPPhoneNum, kBadPhone);
        return;
    }
    if (!Put(kISPPhoneNum, number)) {
        Refuse(ispPhone_, kISPPhoneNum, kTooLong);
        return;
    }
    TriggerACFReadAndWrite();
    update_razu_ppp_configuration(*gData.acf);
}

// Reached from ENTER in the number field and from leaving the spin button after a change, so it
// takes the number from the field and the code from the current country.
void P6_Communications::StoreControllerPhone() {
    // A refusal still showing in the number field is not a number.
    if (refusal_.Field() == phone_) EndRefusal(true);
    String number = Trimmed(phone_);
    String key = ControllerPhoneKey();
    if (!PhoneEntry(number.c_str())) {
        Refuse(phone_, key, kBadPhone);
        return;
    }
    // Written in the form SplitPhone reads: code 44 with number 5551234 becomes "44;5551234".
    if (!Put(key, String(CountryPhoneNumbers[country_].code) + ";" + number)) {
        Refuse(phone_, key, kTooLong);
        return;
    }
    TriggerACFReadAndWrite();
}

// An earlier refusal is ended first, because refusal_ tracks a single field and the previous one
// needs its stored value and mask back.
void P6_Communications::Refuse(PegString* field, const String& key, const char* reason) {
    // The key is named, never what was typed (it may be a password).
    EndRefusal(false);
    // Without this the reason would appear as asterisks in the password field.
    field->SetMask(0);
    refusal_.Show(this, field, String("[Communications] ") + key, reason);
}

void P6_Communications::EndRefusal(bool restore) {
    // Gives back the field that was showing a reason, or null when there was none, which makes the
    // call harmless at any time.
    PegString* field = refusal_.End(this);
    if (!field) return;
    // The mask returns before the value does, and only to the password, the one field built with a
    // mask.
    if (field == password_) field->SetMask(kPasswordMask);
    field->DataSet(ShownValue(field).c_str());
    // The flag decides only whether the field is drawn now; its text is reset either way.
    if (restore) field->Draw();
}
