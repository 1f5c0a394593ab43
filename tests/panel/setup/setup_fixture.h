// The panel with its setup screens over a live store in a working folder of
// its own, on a stopped clock the test steps: the delayed configuration
// write lands in that folder.
#pragma once
#include <unistd.h>

#include <string>
#include <vector>

#include "core/acf_archive.h"
#include "core/live_data.h"
#include "panel/kit/peg_controls.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_env.h"
#include "tests/panel/panel_fixture.h"
#include "tests/support/work_folder.h"

class SetupPanelTest : public PanelTest {
protected:
    void SetUp() override {
        dir_ = testsupport::make_temp_dir("setup");
        ASSERT_FALSE(dir_.empty());
        plat::sim::set_dir(dir_);
        plat::sim::clock_set_rate(0);
        ASSERT_TRUE(cwd_.Enter(dir_));
        gData.acfFile = "acf.ini";
        gData.bacfFile = "bacf.ini";
        for (OutStatus& o : SV.output) o = OutStatus();
        PanelTest::SetUp();
        for (int n = 1; n <= 8; ++n) Set("Relays", KeyOf("RXType", n), "N");
        Set("Relays", "R1Type", "A");
        Set("Relays", "R1Name", "Bleed");
        Set("Relays", "R1AssnInput", "T1");
        Set("Global Units", "TempUnits", "C");
        Set("OnOffSetpoints", "A1SetPoint", "1500");
        Set("OnOffSetpoints", "A1DeadBand", "50");
        Set("Relays", "R1OutputTimeLimit", "0");
        Set("Relays", "R1HandTimeLimit", "10");
        CurrentAccessLevel.store(5);
        gFlags.change[kChgPanel].store(0);
    }
    void TearDown() override {
        Flush();
        PanelTest::TearDown();
        for (OutStatus& o : SV.output) o = OutStatus();
        EXPECT_TRUE(cwd_.Leave());
        plat::sim::clock_set_rate(1);
        if (!getenv("CTRL_KEEP_TEST_DIRS")) testsupport::remove_tree(dir_);
    }
    // Lets the delayed writer finish (both copies).
    void Flush() {
        for (int i = 0; i < 2000 && Acf.busy(); ++i) {
            plat::sim::clock_step_ms(500);
            usleep(1000);
        }
        EXPECT_FALSE(Acf.busy());
    }
    static std::string KeyOf(const char* tmpl, int n) {
        std::string k = tmpl;
        k[1] = static_cast<char>('0' + n);
        return k;
    }
    void Set(const std::string& section, const std::string& key, const std::string& value) {
        store_.editField(String(section.c_str()), String(key.c_str()), String(value.c_str()));
    }
    std::string Get(const std::string& section, const std::string& key) {
        return store_.getFieldValue(String(section.c_str()), String(key.c_str())).c_str();
    }
    bool Has(const std::string& section, const std::string& key) {
        return store_.searchField(String(section.c_str()), String(key.c_str())) != nullptr;
    }
    // An edit made elsewhere (the web, an import): store, then mark all readers.
    void SetElsewhere(const std::string& section, const std::string& key, const std::string& value) {
        Set(section, key, value);
        gFlags.SetAllChanged();
    }
    void Open(Windows_e w) {
        ChangeWindowWithPushTo(w);
        Dispatch();
    }
    // One refresh period of the setup screens.
    void Period() { Tick(24); }
    PegThing* Focus() const { return pPresentation->GetInputThing(); }
    std::string FocusText() const { return FocusedText(); }
    template <class T = PegThing>
    T* Find(int window, WORD id) {
        return dynamic_cast<T*>(FindIn(Win[window], id));
    }
    static PegThing* FindIn(PegThing* t, WORD id) {
        for (PegThing* c = t ? t->First() : nullptr; c; c = c->Next()) {
            if (c->Id() == id) return c;
            if (PegThing* f = FindIn(c, id)) return f;
        }
        return nullptr;
    }
    std::string Text(int window, WORD id) {
        PegThing* t = Find(window, id);
        return t && t->DataGet() ? t->DataGet() : "(none)";
    }
    // What the operator leaves in the focused field, then ENTER.
    void Enter(const std::string& text) {
        ASSERT_NE(Focus(), nullptr);
        Focus()->DataSet(text.c_str());
        Key(PK_CR);
    }
    void FocusOn(int window, WORD id) {
        pPresentation->SetFocus(Find(window, id));
        Dispatch();
    }
    // The TAB stops the focus visits, once round: a control's id, or its
    // text when it has none.
    std::vector<std::string> TabWalk(int max = 40) {
        std::vector<std::string> seen;
        PegThing* first = Focus();
        for (int i = 0; i < max; ++i) {
            seen.push_back(Focus() && Focus()->Id() ? "#" + std::to_string(Focus()->Id()) : FocusText());
            Key(PK_TAB);
            if (Focus() == first) break;
        }
        return seen;
    }
    // Whether a control with the text is drawn (also below the visible rows).
    static bool Showing(PegThing* t, const std::string& text) {
        for (PegThing* c = t ? t->First() : nullptr; c; c = c->Next()) {
            if (c->DataGet() && text == c->DataGet() && c->GetColor(PCI_NTEXT) != c->GetColor(PCI_NORMAL))
                return true;
            if (Showing(c, text)) return true;
        }
        return false;
    }
    bool Showing(int window, const std::string& text) { return Showing(Win[window], text); }
    std::string Dump() { return DumpControls(pPresentation->First()); }

    std::string dir_;
    testsupport::WorkingDir cwd_;
};
