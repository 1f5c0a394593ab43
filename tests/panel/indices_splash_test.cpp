// The indices screen (index texts, the two laboratory values stored on
// ENTER and reaching acf.ini) and the start-up splash (its progress in
// ticks, then the other windows once start-up has completed).
#include <limits>

#include "core/live_data.h"
#include "panel/indices_screen.h"
#include "panel/startup_screen.h"
#include "platform/sim/sim_clock.h"
#include "tests/panel/setup/setup_fixture.h"
#include "tests/support/config_store.h"
#include "tests/support/test_support.h"

namespace {

// Checks two windows from the outside, by keys, ticks and the texts they show. For the indices
// screen, values travel from DD and the settings store to the labels at each Period(), and back
// from an edited field to the store on ENTER, then to the files on Flush(). The splash is driven
// by ticks alone until CurrentAccessLevel turns from 0 to 1, which makes its next step build the
// remaining windows. The splash tests use a store of their own, installed before the window is
// created.
class IndicesTest : public SetupPanelTest {
protected:
    void TearDown() override {
        // DD is shared beyond this fixture, so both indices go back to not available, or the last
        // case's value would reach later tests.
        DD.lsi = DD.rsi = kValueNotAvailable;
        SetupPanelTest::TearDown();
    }
    void Show() { Open(W_INDICES); }
    std::string Shown(WORD id) { return Text(W_INDICES, id); }
    // Types text over the field's blanks with the arrow keys, then ENTER.
    void Type(const std::string& text) {
        static const std::string set = " 0123456789.-";
        for (size_t i = 0; i < text.size(); ++i) {
            // The place in the set is the number of UP presses from a blank: '0' takes 1, '3'
            // takes 4, '.' takes 11. So "300" is 4 UP, RIGHT, 1 UP, RIGHT, 1 UP, ENTER. This holds
            // only if the typed positions start blank and each character is in the set; for
            // another, find() gives npos and the loop would practically never end.
            size_t ups = set.find(text[i]);
            for (size_t k = 0; k < ups; ++k) Key(PK_LNUP);
            if (i + 1 < text.size()) Key(PK_RIGHT);
        }
        Key(PK_CR);
    }
};

TEST_F(IndicesTest, IndexTexts) {
    struct Case {
        float value;
        const char* text;
    } cases[] = {
        {kValueNotAvailable, "NtUsd"}, {kValueInvalid, "Err"}, {kValueOverRange, "Err"},
        {-2.0e7f, "Err"},              {std::numeric_limits<float>::quiet_NaN(), "Err"},
        {0.456f, "0.46"},              {6.1f, "6.10"},
        {-0.5f, "-0.50"},
    };
    Show();
    for (const Case& c : cases) {
        DD.lsi = c.value;
        DD.rsi = c.value;
        Period();
        EXPECT_EQ(Shown(P35_Indices::kLsiValue), c.text) << c.value;
        EXPECT_EQ(Shown(P35_Indices::kRsiValue), c.text) << c.value;
    }
}

TEST_F(IndicesTest, StoredValuesArePaddedAndEntriesReachTheFiles) {
    Set("RSI LSI", "CalHard", "250");
    Set("RSI LSI", "TotAlk", "12345");
    Show();
    EXPECT_EQ(Shown(P35_Indices::kHardness), " 250");
    EXPECT_EQ(Shown(P35_Indices::kAlkalinity), "12345");
    store_.removeField(String("RSI LSI"), String("TotAlk"));
    store_.removeField(String("RSI LSI"), String("CalHard"));
    gFlags.SetAllChanged();
    Period();
    EXPECT_EQ(Shown(P35_Indices::kAlkalinity), "    ") << "a missing key shows blanks";

    // Alkalinity: 300 typed over the blanks, stored trimmed, every reader told.
    for (auto& c : gFlags.change) c.store(0);
    FocusOn(W_INDICES, P35_Indices::kAlkalinity);
    Type("300");
    EXPECT_EQ(Get("RSI LSI", "TotAlk"), "300");
    EXPECT_NE(gFlags.change[kChgPanel].load(), 0);
    EXPECT_NE(gFlags.change[0].load(), 0);
    Period();
    EXPECT_EQ(Shown(P35_Indices::kAlkalinity), " 300");

    // Hardness: digits and the point fill the four blanks.
    FocusOn(W_INDICES, P35_Indices::kHardness);
    Type("22.5");
    EXPECT_EQ(Get("RSI LSI", "CalHard"), "22.5") << Shown(P35_Indices::kHardness);
    // Get() above reads the store; the two files are compared only after this flush.
    Flush();
    std::string acf = testsupport::read_file(dir_ + "/acf.ini"), bacf = testsupport::read_file(dir_ + "/bacf.ini");
    EXPECT_NE(acf.find("TotAlk=300"), std::string::npos) << acf;
    EXPECT_NE(acf.find("CalHard=22.5"), std::string::npos) << acf;
    EXPECT_NE(bacf.find("TotAlk=300"), std::string::npos);
}

TEST_F(IndicesTest, EscapeOrLeavingWithoutEnterStoresNothing) {
    Set("RSI LSI", "TotAlk", "120");
    Show();
    for (SIGNED leave : {PK_ESC, PK_TAB}) {
        FocusOn(W_INDICES, P35_Indices::kAlkalinity);
        // UP alters the first character, so there is an unsaved edit that leaving has to discard
        // from the field as well as keep out of the store.
        Key(PK_LNUP);
        Key(leave);
        EXPECT_EQ(Get("RSI LSI", "TotAlk"), "120") << leave;
        EXPECT_EQ(Shown(P35_Indices::kAlkalinity), " 120") << leave;
    }
    // Blanks only: an empty value, never a stored blank or a number.
    FocusOn(W_INDICES, P35_Indices::kAlkalinity);
    Focus()->DataSet("    ");
    Key(PK_CR);
    EXPECT_EQ(Get("RSI LSI", "TotAlk"), "");
}

class SplashTest : public KitTest {
protected:
    static PegThing* FindChild(PegThing* w, WORD id) {
        for (PegThing* c = w->First(); c; c = c->Next())
            if (c->Id() == id) return c;
        return nullptr;
    }
};

TEST_F(SplashTest, CreepsUntilStartUpCompletesThenFillsAndBuildsTheWindows) {
    IniSection store;
    testsupport::use_store(&store);
    auto* splash = new P18_StartUp(0, 0);
    AddWindow(splash, W_STARTUP);
    CurrentAccessLevel.store(0);
    ChangeWindowTo(W_STARTUP);
    Dispatch();
    Tick(8 * 60);
    EXPECT_EQ(splash->Progress(), 50) << "60 steps of 0.8 s";
    Tick(8 * 70);
    EXPECT_EQ(splash->Progress(), 100) << "and never past full";
    // A full bar does not end start-up by itself: no window is added until the access level
    // changes below.
    EXPECT_EQ(gbWindowsAdded, 0);
    EXPECT_EQ(FindChild(splash, P18_StartUp::kStatusPrompt)->DataGet(), std::string("Starting up ..."));
    EXPECT_EQ(FindChild(splash, P18_StartUp::kSecondPrompt), nullptr);

    CurrentAccessLevel.store(1);
    Tick(8);
    EXPECT_EQ(gbWindowsAdded, 1);
    EXPECT_EQ(FindChild(splash, P18_StartUp::kStatusPrompt)->DataGet(), std::string("Completing"));
    ASSERT_NE(FindChild(splash, P18_StartUp::kSecondPrompt), nullptr);
    EXPECT_EQ(pPresentation->First(), Win[W_HOME]);
    EXPECT_EQ(CurrentAccessLevel.load(), 2);
    testsupport::use_store(nullptr);
}

TEST_F(SplashTest, ALateStartFillsTheBarInStepsThenShowsCompletingForASecond) {
    IniSection store;
    testsupport::use_store(&store);
    auto* splash = new P18_StartUp(0, 0);
    AddWindow(splash, W_STARTUP);
    ChangeWindowTo(W_STARTUP);
    Dispatch();
    Tick(8 * 12);
    EXPECT_EQ(splash->Progress(), 10);
    // The clock is the simulated one, and the waits of the closing sequence all pass inside the
    // single Tick(8) below.
    int64_t before = plat::sim::clock_mono_ns();
    CurrentAccessLevel.store(1);
    Tick(8);
    // 21 steps of 5 (about 4 on the bar) 100 ms apart, then the second.
    EXPECT_GE(plat::sim::clock_mono_ns() - before, 3100LL * 1000000);
    // The bar fits 120 counts for 100 per cent: 12 steps showed 10. The closing sequence adds 21 *
    // 5 = 105, and 117 of 120 is 97.5, shown as 98. The time checked above is 21 * 100 ms plus
    // 1000 ms, which is 3100 ms.
    EXPECT_EQ(splash->Progress(), 98);
    EXPECT_EQ(gbWindowsAdded, 1);
    testsupport::use_store(nullptr);
}

}  // namespace
