// Every window the panel builds, as the LCD shows it: no text runs outside
// the LCD and no control paints over another's text, judged over the
// controls the board's control listing names. With CTRL_SCREEN_DIR set each screen is also saved
// there as a PNG (4x) for a person to read.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "panel/kit/peg_controls.h"
#include "panel/kit/peg_window.h"
#include "platform/sim/board/png_writer.h"
#include "tests/panel/status_fixture.h"
#include "tests/support/config_store.h"

namespace {

struct Shown {
    PegThing* thing;
    std::string text;
    PegRect text_rect, paint;
};

// The things on the LCD as the control listing names them, with where their
// text goes and what their drawing covers. Windows and groups hold the
// others and are drawn first.
void collect(PegThing* t, std::vector<Shown>& out) {
    bool listed = !t->ClipRect().IsEmpty() && t->GetColor(PCI_NTEXT) != t->GetColor(PCI_NORMAL);
    if (listed && !t->IsWindow() && t->Type() != TYPE_GROUP)
        out.push_back({t, t->ShownText(), t->TextRect(), t->PaintRect() & t->ClipRect()});
    for (PegThing* c = t->First(); c; c = c->Next()) collect(c, out);
}

std::string describe(const Shown& s) {
    char r[48];
    snprintf(r, sizeof r, " %d,%d,%d,%d", s.thing->mReal.wLeft, s.thing->mReal.wTop, s.thing->mReal.wRight,
             s.thing->mReal.wBottom);
    std::string text;
    for (char c : s.text) text += c == '\r' || c == '\n' ? '|' : c;
    return "\"" + text + "\"" + r;
}

// What is wrong with the layout of the window; empty when nothing is. A text
// that a window taller than the LCD cuts at the bottom is scrolled to.
std::vector<std::string> layout_faults(PegThing* window) {
    std::vector<std::string> out;
    std::vector<Shown> shown;
    collect(window, shown);
    const PegRect lcd(0, 0, 127, 63);
    bool scrolls = window->mReal.wBottom > lcd.wBottom;
    for (const Shown& a : shown) {
        // A window that does not scroll shows every line whole.
        auto* text = dynamic_cast<PegTextThing*>(a.thing);
        if (a.text_rect.IsEmpty() && text && !scrolls && a.text.find_first_not_of(" ") != std::string::npos &&
            !text->FullTextRect().IsEmpty())
            out.push_back("outside the LCD: " + describe(a));
        if (a.text_rect.IsEmpty()) continue;
        PegRect r = a.text_rect;
        if (scrolls && r.wBottom > lcd.wBottom) r.wBottom = lcd.wBottom;
        if (!((r & lcd) == r)) out.push_back("outside the LCD: " + describe(a));
        for (const Shown& b : shown)
            if (&a != &b && !b.thing->IsChild(a.thing) && b.paint.Overlap(a.text_rect))
                out.push_back("covered: " + describe(a) + " by " + describe(b) + " painting " + std::to_string(b.paint.wLeft) + "-" + std::to_string(b.paint.wRight) + " text " + std::to_string(a.text_rect.wLeft) + "-" + std::to_string(a.text_rect.wRight));
    }
    return out;
}

// Small windows with one fault each.
TEST_F(KitTest, LayoutCheckFindsTextsOutsideTheLcdAndTextsPaintedOver) {
    struct Case {
        PegRect rect;
        const char* text;
        bool field;
        const char* fault;  // "" for none
    } cases[] = {
        {PegRect(70, 20, 100, 27), "apart", false, ""},
        {PegRect(100, 30, 140, 37), "min", false, ""},  // the text itself fits
        {PegRect(100, 40, 140, 47), "Far beyond", false, "outside the LCD: \"Far beyond\""},
        {PegRect(90, 58, 120, 65), "Low", false, "outside the LCD: \"Low\""},
        {PegRect(20, 20, 60, 27), "Near", false, "covered: "},
        {PegRect(1, 12, 40, 27), "123", true, "covered: "},
    };
    for (const Case& c : cases) {
        auto* w = new PegWindow(PegRect(0, 0, 127, 63));
        w->Add(new PegPrompt(PegRect(2, 20, 60, 27), "Label"), false);
        PegThing* t = c.field ? static_cast<PegThing*>(new PegString(c.rect, c.text, 5))
                              : new PegPrompt(c.rect, c.text);
        w->Add(t, false);
        pPresentation->Add(w, false);
        pPresentation->MoveFocusTree(w);
        std::vector<std::string> faults = layout_faults(w);
        if (!*c.fault) {
            EXPECT_TRUE(faults.empty()) << c.text << ": " << faults[0];
        } else {
            ASSERT_FALSE(faults.empty()) << c.text;
            EXPECT_EQ(faults[0].compare(0, strlen(c.fault), c.fault), 0) << faults[0];
        }
        delete pPresentation->Remove(w, false);
    }
}

// The panel on the shipped default configuration.
class ScreenLayoutTest : public PanelTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        ASSERT_NE(store_.readAllSections(String(CTRL_SOURCE_DIR "/config/dacf.ini")), 0);
        testsupport::use_store(&store_);
        StartPanel();
    }
    // Shows the window the way a user at the master level reaches it.
    void Show(int w) {
        CurrentAccessLevel.store(5);
        for (auto& c : gFlags.change) c.store(0xFF);  // names and units are read afresh
        ChangeWindowTo(static_cast<Windows_e>(w));
        Dispatch();
        Tick(25);  // status screens fill in their values
    }
    void Save(const std::string& name) {
        const char* dir = getenv("CTRL_SCREEN_DIR");
        if (!dir || !*dir) return;
        std::vector<uint8_t> png = plat::sim::lcd_frame_png(pScreen->GetVideoAddress(), 4);
        std::string path = std::string(dir) + "/" + name + ".png";
        if (FILE* f = fopen(path.c_str(), "wb")) {
            fwrite(png.data(), 1, png.size(), f);
            fclose(f);
        }
    }
};

TEST_F(ScreenLayoutTest, EveryWindowKeepsItsTextsOnTheLcdAndApart) {
    int shown = 0;
    for (int w = 0; w < kWindowSlots; ++w) {
        if (!Win[w]) continue;
        Show(w);
        if (FrontWindow() != w) continue;  // a window that only opens from another
        ++shown;
        Save("window-" + std::to_string(w));
        for (const std::string& f : layout_faults(Win[w])) ADD_FAILURE() << "window " << w << ": " << f;
    }
    EXPECT_GT(shown, 30);
}

// A text only part of which its window shows: cut under the title or at
// the LCD's edge after a scroll.
std::vector<std::string> cut_faults(PegThing* window) {
    std::vector<std::string> out;
    std::vector<Shown> shown;
    collect(window, shown);
    for (const Shown& a : shown) {
        if (a.text_rect.IsEmpty()) continue;
        PegRect seen = a.text_rect & a.thing->ClipRect();
        if (!seen.IsEmpty() && !(seen == a.text_rect)) out.push_back("cut: " + describe(a));
    }
    return out;
}

int pixels_differing(const std::vector<uint8_t>& before, const PegRect& r) {
    int n = 0;
    for (int y = r.wTop; y <= r.wBottom; ++y)
        for (int x = r.wLeft; x <= r.wRight; ++x)
            n += (before[static_cast<size_t>(y * 128 + x)] != 0) != (pScreen->GetPixelView(x, y) != 0);
    return n;
}

std::vector<uint8_t> all_pixels() {
    std::vector<uint8_t> p(128 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x) p[static_cast<size_t>(y * 128 + x)] = static_cast<uint8_t>(pScreen->GetPixelView(x, y));
    return p;
}

// Every window with live values of every kind: all four sensors (two
// conductivities, pH and ORP), every kind of 4-20 mA and digital input,
// tower readings and failed ones, in its default state and at each TAB
// stop (which scrolls the tall ones).
class LiveLayoutTest : public StatusScreenTest {
protected:
    void SetUp() override {
        ASSERT_NE(store_.readAllSections(String(CTRL_SOURCE_DIR "/config/dacf.ini")), 0);
        StatusScreenTest::SetUp();
        HW.hwFlags = kHwSensor2 | kHwSensor3 | kHwSensor4 | kHw420In | kHwDigitalIn | kHw420Out1 | kHw420Out2;
        const char kinds[] = {'C', 'E', 'P', 'O'};
        for (int n = 1; n <= 4; ++n) SetSensor(n, kinds[n - 1]);
        const char* ai[] = {"L", "G", "F", "L", "G", "F", "N", "N"};
        for (int n = 1; n <= 8; ++n) Set("4-20mA inputs", ("AI" + std::to_string(n) + "Type").c_str(), ai[n - 1]);
        Set("Levels", "AL1Src", "1");
        Set("Levels", "AL1Name", "Acid tank");
        Set("Generics", "G1Src", "2");
        Set("Generics", "G1Name", "Turbidity");
        Set("Generics", "G1Units", "NTU");
        Set("FlowMeters", "AFM1Src", "3");
        Set("FlowMeters", "AFM1Name", "Makeup");
        const char* di[] = {"CO", "PW", "LS", "GI", "CU", "I", "PF", "N", "N"};
        for (int n = 1; n <= 9; ++n) Set("Digital Inputs", ("DI" + std::to_string(n) + "Type").c_str(), di[n - 1]);
    }
    void TearDown() override {
        DD = DynamicData();
        StatusScreenTest::TearDown();
    }
    void Readings(bool failed) {
        const float tower[4][2] = {{902.0f, 25.0f}, {1500.0f, 24.5f}, {7.50f, 25.1f}, {650.0f, 24.9f}};
        for (int n = 1; n <= 4; ++n)
            Reading(n, failed ? -1000000.0f : tower[n - 1][0], failed ? -1000000.0f : tower[n - 1][1]);
        for (int i = 0; i < 8; ++i) DD.levelValue[i] = DD.genericValue[i] = failed ? -1000000.0f : 12.5f;
    }
    void Show(int w) {
        CurrentAccessLevel.store(5);
        ConfigChanged();
        ChangeWindowTo(static_cast<Windows_e>(w));
        Dispatch();
        Refresh();
    }
    std::vector<std::string> Faults(PegThing* window) {
        std::vector<std::string> f = layout_faults(window), c = cut_faults(window);
        f.insert(f.end(), c.begin(), c.end());
        return f;
    }
};

TEST_F(LiveLayoutTest, EveryWindowWithLiveValuesReadsRightAtEveryStop) {
    for (bool failed : {false, true}) {
        Readings(failed);
        int shown = 0;
        for (int w = 0; w < kWindowSlots; ++w) {
            if (!Win[w]) continue;
            Show(w);
            if (FrontWindow() != w) continue;
            ++shown;
            std::string where = "window " + std::to_string(w) + (failed ? " (failed readings)" : "");
            for (const std::string& f : Faults(Win[w])) ADD_FAILURE() << where << ": " << f;
            PegThing* first = pPresentation->GetInputThing();
            for (int stop = 0; stop < 40 && first; ++stop) {
                PegThing* before = pPresentation->GetInputThing();
                std::vector<uint8_t> pixels = all_pixels();
                PegRect was = before ? before->mReal : PegRect();
                Key(PK_TAB);
                Refresh();
                if (FrontWindow() != w) break;
                PegThing* now = pPresentation->GetInputThing();
                if (!now || now == first) break;
                std::string at = where + " at stop " + std::to_string(stop + 1) + " (#" + std::to_string(now->Id()) + ")";
                for (const std::string& f : Faults(Win[w])) ADD_FAILURE() << at << ": " << f;
                PegRect vis = now->mReal & now->ClipRect();
                EXPECT_FALSE(vis.IsEmpty()) << at << ": the focus is off the LCD";
                // Unscrolled, the control that took the focus changed.
                if (before && before->mReal == was && now != before && !vis.IsEmpty()) {
                    EXPECT_GE(pixels_differing(pixels, vis), 4) << at << ": no focus mark";
                }
            }
        }
        EXPECT_GT(shown, 30);
    }
}

}  // namespace
