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
#include "tests/panel/panel_fixture.h"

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
        out.push_back({t, t->ShownText(), t->TextRect(), t->PaintRect()});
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
        if (a.text_rect.IsEmpty()) continue;
        PegRect r = a.text_rect;
        if (scrolls && r.wBottom > lcd.wBottom) r.wBottom = lcd.wBottom;
        if (!((r & lcd) == r)) out.push_back("outside the LCD: " + describe(a));
        for (const Shown& b : shown)
            if (&a != &b && !b.thing->IsChild(a.thing) && b.paint.Overlap(a.text_rect))
                out.push_back("covered: " + describe(a) + " by " + describe(b));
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
        gData.acf = &store_;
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

}  // namespace
