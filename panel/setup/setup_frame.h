// What the relay setup screens share: the 2.4 s refresh gated by the panel's
// configuration-change byte, key templates patched with the relay digit, the
// edit path of a value field (trimmed text into the live store, then the
// program-wide re-read and delayed write), the minutes:seconds rule, and the
// mode screen window with its header row and time-limit fields.
#pragma once
#include <initializer_list>

#include "core/String.h"
#include "panel/kit/peg_controls.h"
#include "panel/kit/peg_live_window.h"
#include "panel/kit/peg_window.h"

// Key templates of the relay time limits, shared by every mode screen.
extern char RXHandTimeLimit[16];
extern char RXOutputTimeLimit[18];

// The panel-refresh byte: set when a setup screen is shown, taken (tested
// and cleared) by the refresh of the screen in front.
void MarkPanelRefresh();
bool TakePanelRefresh();

// The digit of the relay PegRelay names ('1'..'8').
char RelayDigit();
// The relay type of the relay PegRelay names, asked afresh.
int ShownRelayType();
// Writes digit at index `at` of the template and returns it.
String& ForRelay(String& tmpl, char digit, int at = 1);

// The live store: a missing key reads as the empty text.
String ReadSetting(const String& section, const String& key);
// Stores the value; on success every configuration reader re-reads and the
// files are written shortly after. A value the store refuses changes nothing
// and the screen shows the stored one again at its next refresh.
bool StoreSetting(const String& section, const String& key, const String& value);

// The liquid unit text of the configuration ("l", "gal" or "m3").
const char* LiquidUnit();

// The text as shown: blanks in front up to width, never cut.
String Padded(String text, int width);
// A field's text with leading blanks and trailing blanks and tabs removed.
String Trimmed(PegThing* field);
// Seconds as the two fields show them, and the two fields as seconds.
void ShowMinSec(PegString* minutes, PegString* seconds, const String& stored, int minWidth = 4, int secWidth = 2);
long MinSecSeconds(PegThing* minutes, PegThing* seconds);
String MinSecText(PegThing* minutes, PegThing* seconds);

// Why a typed value is refused, or null when it is taken. A blank is taken
// (it reads as 0); a number is a decimal with at most one sign and point;
// a time is such a number that is not negative.
enum class EntryKind { Number, Time };
const char* EntryRefusal(const String& trimmed, EntryKind kind);
// Each of the two fields of a minutes:seconds pair as a time.
const char* MinSecRefusal(PegThing* minutes, PegThing* seconds, PegThing** refused);

// A value refused at entry: the field shows why for 5 s, then the screen
// puts the stored value back. The screen passes its timer kTimer to End.
class FieldRefusal {
public:
    static constexpr WORD kTimer = 2;
    // Traces the key (never what was typed) and shows text in the field.
    void Show(PegThing* owner, PegString* field, const String& key, const char* text);
    // Ends the display; the field it was in, or null.
    PegString* End(PegThing* owner);
    PegString* Field() const { return field_; }

private:
    PegString* field_ = nullptr;
};

// Rows that exist for some relay types only: hidden rows keep their place
// and leave the focus order.
void ShowRow(bool shown, std::initializer_list<PegThing*> stops, std::initializer_list<PegThing*> labels);

// A decoded control signal.
struct SetupSignal {
    bool is;
    WORD id;
    WORD code;
};
SetupSignal DecodeSignal(const PegMessage& mesg);

// The window of one family of control algorithms for the relay PegRelay.
class ModeScreen : public PegLiveWindow<PegWindow> {
    using Live = PegLiveWindow<PegWindow>;

public:
    int Message(const PegMessage& mesg) override;
    void UpdateLiveData() override;

protected:
    ModeScreen(SIGNED x, SIGNED y, int height = 400);

    // The screen's own rows after the byte was taken: layout by type, values
    // and unit labels. The frame fills the header and the time limits.
    virtual void Refresh(int type) = 0;
    // ENTER in one of the screen's own value fields; false when id is not one.
    virtual bool Store(WORD id, int type) = 0;

    PegRect At(int left, int top, int right, int bottom) const;
    PegPrompt* AddCaption(int top, WORD text, WORD style = 0x8041, WORD id = 0);
    PegPrompt* AddLabel(int left, int top, int right, int bottom, WORD text, WORD style = 0x41, WORD id = 0);
    PegString* AddField(int left, int top, int right, int bottom, WORD id, WORD placeholder);
    PegString* AddHandTimeLimit(int left, int top, int right, int bottom, WORD id);
    PegString* AddOutputTimeLimit(int left, int top, int right, int bottom, WORD id);
    // "Output On Time Setup" of the scheduled relays: ENTER opens the event
    // schedule of the same relay on top of this screen.
    PegTextButton* AddScheduleButton(int top, int bottom, WORD id);
    // The relay name and title, created last so that they come first.
    void AddHeader(WORD titleStyle = 0xA041, WORD titleId = 0, WORD nameId = 0);
    // Edits go by the type the last refresh read instead of asking afresh,
    // so an ENTER before the next refresh still writes the keys shown.
    void EditByRefreshedType() { keepType_ = true; }
    // The window is drawn on every tick, also when nothing was read.
    void RedrawEveryTick() { redrawAlways_ = true; }
    // Control ids for screens whose labels carry one.
    static PegPrompt* Numbered(PegPrompt* p, WORD id) {
        p->SetId(id);
        return p;
    }

    void ShowValue(PegString* field, const String& section, String& key, int width, int at = 1);
    // Stores the field's text unless it is refused; true when stored.
    bool StoreValue(PegString* field, const String& section, String& key, int at = 1,
                    EntryKind kind = EntryKind::Number);
    // Stores a minutes:seconds pair as seconds unless a field is refused.
    bool StoreMinSec(PegString* minutes, PegString* seconds, const String& section, String& key);
    // Shows why the field's entry for key is refused.
    void Refuse(PegString* field, const String& key, const char* reason);
    // The unit of the relay's input into the labels; returns it.
    String ShowUnits(std::initializer_list<PegPrompt*> labels);

protected:
    void BeforeShow() override;
    void AfterHide() override;
    int OtherTimer(const PegMessage& mesg) override;

private:
    bool StoreTimeLimit(WORD id);

    SIGNED x_, y_;
    bool keepType_ = false;
    bool redrawAlways_ = false;
    int refreshedType_ = 1;
    PegPrompt* name_ = nullptr;
    PegPrompt* title_ = nullptr;
    PegString* handLimit_ = nullptr;
    PegString* outputLimit_ = nullptr;
    PegTextButton* schedule_ = nullptr;
    FieldRefusal refusal_;
};
