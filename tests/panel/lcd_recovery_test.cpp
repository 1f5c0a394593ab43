// The picture comes back after every way the board can lose it: whatever
// failed, once the board answers again the LCD shows the screen in front,
// with its control listing, while the panel's tick keeps running.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "core/hw/avr_comms.h"
#include "panel/kit/peg_presentation.h"
#include "platform/plat.h"
#include "tests/core/hw/board_fixture.h"
#include "tests/panel/panel_fixture.h"
#include "tests/support/config_store.h"

namespace {

class LcdRecoveryTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        BuildPanel();
        LCDdriver.SetSender([](const char* f) { return CI.LCD(f); });
        testsupport::use_store(&store_);
        StartPanel();
    }
    void TearDown() override {
        sim().SetAbsent(false);
        sim().ClearFaults();
        DestroyPanel();
        ResetPanelGlobals();
        testsupport::use_store(nullptr);
        BoardTest::TearDown();
    }
    static void Tick() {
        PegTimerPass();
        pPresentation->DispatchPending();
    }
    // Ticks until the platform clock has run for ms (the clock runs fast).
    static void TickFor(uint64_t ms) {
        uint64_t end = plat::monotonic_ms() + ms;
        while (plat::monotonic_ms() < end) Tick();
    }
    static void Show(Windows_e w) {
        ChangeWindowTo(w);
        pPresentation->DispatchPending();
    }
    static bool LcdShowsTheFrontScreen() {
        auto image = sim().LcdImage();
        return memcmp(image.data(), pScreen->GetVideoAddress(), image.size()) == 0 &&
               sim().LcdControls() == DumpControls(pPresentation->First());
    }
    IniSection store_;
};

TEST_F(LcdRecoveryTest, EveryFailureEndsWithTheScreenInFrontOnTheLcd) {
    struct Failure {
        const char* name;
        std::function<void()> start, end;
        uint64_t lasts_ms;
    };
    const Failure failures[] = {
        {"reset, ticks through the boot window", [] { CI.link.reset_avr(); }, [] {}, 0},
        {"three failed page sends", [] { Fault(plat::sim::FaultKind::SendFail, 3, kCiLCDPage0); },
         [] { sim().ClearFaults(); }, 0},
        {"every frame refused", [] { Fault(plat::sim::FaultKind::NoAckPage, -1, -1, 5); },
         [] { sim().ClearFaults(); }, 1000},
        {"short link cut", [] { sim().SetAbsent(true); }, [] { sim().SetAbsent(false); }, 3000},
        {"link cut past the link alarm", [] { sim().SetAbsent(true); }, [] { sim().SetAbsent(false); },
         kAvrLinkAlarmMs + 3000},
    };
    // Static screens and one that redraws its live values.
    const Windows_e screens[] = {W_HELP, W_MAIN, W_HOME};
    for (const Failure& f : failures)
        for (Windows_e screen : screens)
            for (bool change_during : {false, true}) {
                std::string what = std::string(f.name) + ", window " + std::to_string(screen) +
                                   (change_during ? ", shown during it" : "");
                Show(change_during ? (screen == W_HOME ? W_HELP : W_HOME) : screen);
                Tick();
                ASSERT_TRUE(LcdShowsTheFrontScreen()) << what;
                f.start();
                if (change_during) Show(screen);
                TickFor(f.lasts_ms);
                f.end();
                // Past any boot window and the next probe of a dead link.
                TickFor(kAvrResetWaitMs + kAvrProbeMs + 1000);
                EXPECT_EQ(FrontWindow(), screen) << what;
                EXPECT_TRUE(LcdShowsTheFrontScreen()) << what;
            }
}

}  // namespace
