// A manual dial-up from the panel against the simulated modem: the screen
// leaves its request, the modem thread dials the provider, and the status
// line follows it to the link and back down after "LogOff".
#include <string>
#include <vector>

#include "core/acf_archive.h"
#include "core/hw/hardware.h"
#include "net/link_signal.h"
#include "tests/net/dialup_fixture.h"
#include "tests/panel/panel_fixture.h"

namespace {
using namespace nettest;

// The link-down signal is blocked before any thread of this program starts,
// as main does it.
const bool kSignalBlocked = (BlockLinkDownSignal(), true);

enum : WORD { kLogOff = 1605, kAddressLine = 1606, kStatusLine = 1608, kDateLine = 1602 };

class DialOnModemTest : public DialupTest {
protected:
    void SetUp() override {
        DialupTest::SetUp();
        // The hardware flags are global and the next line replaces them all, so the old word is
        // kept for TearDown.
        savedHw_ = HW.hwFlags;
        HW.hwFlags = kHwModem | kHwEthernet;
        // The stored address and date are what the screen shows before the first dial-up. The date
        // line leaves out the seconds, so 18:00:00 appears as 18:00.
        DialStore("PPPTimeOut=10\nLastDialupIP=10.1.1.1\nLastDialDate=12-24-26 18:00:00\n");
        BuildPanel();
        StartPanel();
        CurrentAccessLevel.store(5);
    }
    void TearDown() override {
        // The dial-up's delayed configuration write ends before its store goes.
        EXPECT_TRUE(WaitUntil([] { return !Acf.busy(); }));
        DestroyPanel();
        ResetPanelGlobals();
        HW.hwFlags = savedHw_;
        DialupTest::TearDown();
    }
    // The queue is emptied before returning, so the effect of a key can be checked on the next
    // line.
    void Key(SIGNED code) {
        PegMessage m(PM_KEY, nullptr, code);
        pMsgQueue->Push(&m);
        pPresentation->DispatchPending();
    }
    // Messages are dispatched after each timer pass, so what one tick causes is handled before the
    // next tick comes.
    void Period() {
        for (int i = 0; i < 24; ++i) {
            PegTimerPass();
            pPresentation->DispatchPending();
        }
    }
    // Searches the direct children of the window. "(none)" marks a missing control, which an empty
    // status line could not be told from otherwise.
    std::string Line(WORD id) {
        for (PegThing* c = Win[W_DIAL_ISP]->First(); c; c = c->Next())
            if (c->Id() == id) return c->DataGet();
        return "(none)";
    }
    PegThing* Focus() { return pPresentation->GetInputThing(); }
    // Refreshes until ready, keeping each new status line.
    template <class F>
    bool Follow(F&& ready, std::vector<std::string>& seen, int seconds = 90) {
        return WaitUntil(
            [&] {
                Period();
                std::string s = Line(kStatusLine);
                // The line is stored before ready runs, so a condition may use seen.back() even on
                // the first poll. Repeats are dropped, and a state that comes and goes between two
                // polls is not recorded.
                if (seen.empty() || seen.back() != s) seen.push_back(s);
                return ready();
            },
            seconds);
    }
    uint32_t savedHw_ = 0;
};

TEST_F(DialOnModemTest, ManualDialUpShowsItsStatesToTheLinkAndBackAfterLogOff) {
    Modem();
    PPPManager.DialServerStart();
    StartRound();
    ASSERT_TRUE(WaitUntil([] { return PPPManager.modemState.load() == 3; }));

    ChangeWindowWithPushTo(W_COMMUNICATIONS);
    pPresentation->DispatchPending();
    // The button is found by its id with at most 20 tabs, and the null check covers the time
    // before anything has the focus. If the search fails, the ASSERT on the front window below
    // stops the test.
    for (int i = 0; i < 20 && !(Focus() && Focus()->Id() == 615); ++i) Key(PK_TAB);
    Key(PK_CR);  // "Dial ISP"
    ASSERT_EQ(pPresentation->First(), Win[W_DIAL_ISP]);
    EXPECT_EQ(Line(kStatusLine), "Off-Line");
    EXPECT_EQ(Line(kAddressLine), "10.1.1.1");
    EXPECT_EQ(Line(kDateLine), "12-24-26 18:00");

    Key(PK_CR);  // "DialISP", the first button
    std::vector<std::string> seen;
    // rfind with position 0 is a test for the beginning of the text, as the number of seconds
    // after it varies.
    ASSERT_TRUE(Follow([&] { return seen.back().rfind("Timeout in ", 0) == 0; }, seen));
    EXPECT_TRUE(PPPManager.linkUp.load());
    EXPECT_EQ(PPPManager.connectionMode.load(), 2);  // manual
    EXPECT_EQ(Line(kAddressLine), "10.64.0.2");
    // The new date comes from the clock during the dial-up, so its form is checked instead:
    // "12-24-26 18:00" has 14 characters, and the new one must be as long but different.
    EXPECT_EQ(Line(kDateLine).size(), 14u);
    EXPECT_NE(Line(kDateLine), "12-24-26 18:00");
    EXPECT_TRUE(Commands().find(R"("argv":["/usr/sbin/pppd","/dev/modem","38400","updetach","call","razu"])") !=
                std::string::npos);

    Key(PK_TAB);
    ASSERT_EQ(Focus()->Id(), kLogOff);
    Key(PK_CR);
    ASSERT_TRUE(Follow([&] { return RoundEnds(0); }, seen));
    // The round can end after the last poll has read the status line. One more refresh picks up
    // the final text, which is added if it differs.
    Period();
    if (seen.back() != Line(kStatusLine)) seen.push_back(Line(kStatusLine));
    EXPECT_FALSE(PPPManager.linkUp.load());
    std::string all;
    for (const std::string& s : seen) all += s + " | ";
    EXPECT_EQ(seen.back(), "Disconnecting") << all;
    // Which states the polling catches depends on timing, so each recorded line is checked against
    // the permitted texts and no fixed sequence is demanded.
    for (const std::string& s : seen)
        EXPECT_TRUE(s == "Off-Line" || s == "Manual Dialup" || s == "Shoulder Tap" || s == "Connecting to ISP" ||
                    s == "Checking for Upgrade" || s.rfind("Timeout in ", 0) == 0 || s == "Manual Logoff" ||
                    s == "Disconnecting")
            << all;
    EXPECT_EQ(server_.Connections(), 0) << "a manual dial-up does not call home";
}

}  // namespace
