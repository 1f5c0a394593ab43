#include "panel/gui_port.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "panel/kit/peg_controls.h"
#include "panel/kit/peg_window.h"
#include "panel/window_registry.h"
#include "tests/core/hw/board_fixture.h"
#include "tests/panel/panel_fixture.h"
#include "tests/support/config_store.h"

namespace {

// Everything queued for the GUI thread, in order, without running it.
std::vector<PegMessage> Drain() {
    std::vector<PegMessage> out;
    PegMessage m;
    while (pMsgQueue->TryPop(&m)) out.push_back(m);
    return out;
}

class PortTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
    }
    void TearDown() override {
        KitTest::TearDown();
    }
};

TEST_F(PortTest, KeyMap) {
    struct Case {
        char board;
        bool message;
        SIGNED key;
        uint32_t state;
    } cases[] = {{'1', true, 27, 0},  {'3', true, 13, 0},   {'9', true, 9, 0},    {'7', true, 9, 0x10},
                 {'8', true, 606, 0}, {'2', true, 607, 0},  {'4', true, 608, 0},  {'6', true, 609, 0},
                 {'/', true, 650, 0}, {'*', true, 651, 0},  {'-', true, 652, 0},  {'+', true, 653, 0},
                 {'5', false, 0, 0},  {'0', false, 0, 0},   {'A', false, 0, 0},   {'\0', false, 0, 0},
                 {'\x7f', false, 0, 0}, {'\xff', false, 0, 0}};
    for (const Case& c : cases) {
        EXIT_count = P4_count = 0;
        HandleBoardKey(c.board);
        std::vector<PegMessage> got = Drain();
        ASSERT_GE(got.size(), 1u) << c.board;
        EXPECT_EQ(got[0].wType, PM_KEYPRESSED);
        EXPECT_EQ(got[0].pTarget, pGUI);
        ASSERT_EQ(got.size(), c.message ? 2u : 1u) << static_cast<int>(c.board);
        if (!c.message) continue;
        EXPECT_EQ(got[1].wType, PM_KEY);
        EXPECT_EQ(got[1].iData, c.key);
        EXPECT_EQ(got[1].pTarget, nullptr);
        EXPECT_EQ(got[1].Payload.lData[0], c.state);
    }
}

// The types that a run of board codes posts, 42 left out.
std::vector<int> Posted(const std::string& codes) {
    std::vector<int> out;
    EXIT_count = P4_count = 0;
    for (char c : codes) {
        HandleBoardKey(c);
        for (const PegMessage& m : Drain())
            if (m.wType != PM_KEYPRESSED) out.push_back(m.wType == PM_KEY ? m.iData : -m.wType);
    }
    return out;
}

TEST_F(PortTest, RepeatedEscapeAndF4) {
    using V = std::vector<int>;
    EXPECT_EQ(Posted("111"), V({27, -45, -45}));
    EXPECT_EQ(Posted("313"), V({13, 27, 13}));  // another key starts the count afresh
    EXPECT_EQ(Posted("++++++"), V({653, 653, 653, 653, -43, -43}));
    EXPECT_EQ(Posted("+1+"), V({653, 27, 653}));
    // A second ESC returns before the F4 count is looked at.
    EXPECT_EQ(Posted("+++11+"), V({653, 653, 653, 27, -45, 653}));
}

TEST_F(PortTest, NoKeyPressedNoticeDuringTheProductionTest) {
    gFlags.productionTest.store(1);
    HandleBoardKey('3');
    std::vector<PegMessage> got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].wType, PM_KEY);
}

TEST_F(PortTest, PoolLimitFoldAndPurge) {
    PegWindow a(PegRect(0, 0, 127, 63)), b(PegRect(0, 0, 127, 63));
    for (int i = 0; i < kMessagePoolSize; ++i) {
        PegMessage m(200, i % 4 == 0 ? &a : &b, static_cast<SIGNED>(i));
        EXPECT_TRUE(EnqueueMessage(&m, PegMesgInput));
    }
    EXPECT_EQ(FreePoolCount(), 0);
    PegMessage extra(201, &b);
    EXPECT_FALSE(EnqueueMessage(&extra, PegMesgInput));
    EXPECT_EQ(PegMesgInput->count, kMessagePoolSize);

    pMsgQueue->Purge(&a);  // ten of them
    EXPECT_EQ(PegMesgInput->count, kMessagePoolSize - 10);
    EXPECT_EQ(FreePoolCount(), 10);

    // A second timer message of one thing and id only refreshes the first.
    PegMessage t1(PM_TIMER, &a, 1), t2(PM_TIMER, &a, 1), t3(PM_TIMER, &a, 2);
    t2.Payload.lData[0] = 77;
    pMsgQueue->Fold(&t1);
    pMsgQueue->Fold(&t2);
    pMsgQueue->Fold(&t3);
    EXPECT_EQ(PegMesgInput->count, kMessagePoolSize - 8);

    std::vector<PegMessage> got = Drain();
    ASSERT_EQ(got.size(), static_cast<size_t>(kMessagePoolSize - 8));
    int last = -1;
    for (size_t i = 0; i < got.size() - 2; ++i) {
        EXPECT_EQ(got[i].pTarget, &b);
        EXPECT_GT(got[i].iData, last);  // order kept
        last = got[i].iData;
    }
    EXPECT_EQ(got[got.size() - 2].Payload.lData[0], 77u);
    EXPECT_EQ(got.back().iData, 2);
    EXPECT_EQ(FreePoolCount(), kMessagePoolSize);
}

TEST_F(PortTest, TicksRunTheTimersAndALostTickStopsNothing) {
    PegWindow w(PegRect(0, 0, 127, 63));
    pMsgQueue->SetTimer(&w, 1, 3, 2);
    // One tick queued at most, however often the timer thread runs.
    PegTimerPass();
    PegTimerPass();
    EXPECT_EQ(PegMesgInput->count, 1);
    Drain();
    EXPECT_EQ(pMsgQueue->TimerCount(&w, 1), 2);

    // A full pool loses the next tick; the one after it still gets through.
    std::vector<PegMessage> filler;
    while (FreePoolCount() > 0) {
        PegMessage m(300, &w);
        EnqueueMessage(&m, PegMesgInput);
    }
    PegTimerPass();
    EXPECT_EQ(gbPegTimerEventPending.load(), 0);
    Drain();
    std::vector<PegMessage> got;
    for (int i = 0; i < 2; ++i) {
        PegTimerPass();
        for (const PegMessage& m : Drain()) got.push_back(m);
    }
    ASSERT_EQ(got.size(), 1u);  // ticks are consumed inside; the timer fires
    EXPECT_EQ(got[0].wType, PM_TIMER);
    EXPECT_EQ(got[0].pTarget, &w);
    EXPECT_EQ(pMsgQueue->TimerCount(&w, 1), 2);  // reloaded
}

TEST_F(PortTest, UpgradeNoticeEveryPassButQueuedOnce) {
    gFlags.systemState.store(12);
    for (int i = 0; i < 60; ++i) PegTimerPass();
    int notices = 0;
    for (const PegMessage& m : Drain()) notices += m.wType == PM_SHOWUPGRADE;
    EXPECT_EQ(notices, 1);
    PegTimerPass();
    notices = 0;
    for (const PegMessage& m : Drain()) notices += m.wType == PM_SHOWUPGRADE;
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(FreePoolCount(), kMessagePoolSize);
}

TEST(LookupStringTest, TextsById) {
    EXPECT_STREQ(LookupString(4), "MAIN");
    EXPECT_STREQ(LookupString(2), "\xE6S");
    EXPECT_STREQ(LookupString(244), "Wrong password! ");
    EXPECT_STREQ(LookupString(58), "Welcome to the Help Menu. \r[in development]");
    EXPECT_STREQ(LookupString(3), "");
    EXPECT_STREQ(LookupString(510), "");
    EXPECT_STREQ(LookupString(60000), "");
    for (int i = 1; i < 5; ++i) EXPECT_EQ(wbStringTable[i], wbStringTable[0]);
}

// Keys through the simulated board's link.
class BoardKeysTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        BuildPanel();
    }
    void TearDown() override {
        DestroyPanel();
        ResetPanelGlobals();
        BoardTest::TearDown();
    }
    std::vector<SIGNED> Keys() {
        std::vector<SIGNED> out;
        PegMessage m;
        while (pMsgQueue->TryPop(&m))
            if (m.wType == PM_KEY) out.push_back(m.iData);
        return out;
    }
    void Flag() {  // any command's reply carries the key-pending bit
        unsigned char v;
        CI.Test(v);
    }
};

TEST_F(BoardKeysTest, BufferedKeysAreReadTogetherInOrder) {
    ASSERT_TRUE(sim().PressKeys("3828"));
    KeyboardPoll();  // nothing flagged yet
    EXPECT_TRUE(Keys().empty());
    Flag();
    KeyboardPoll();
    EXPECT_EQ(Keys(), std::vector<SIGNED>({13, 606, 607, 606}));
    EXPECT_EQ(sim().PendingKeys(), 0u);
}

TEST_F(BoardKeysTest, BurstOfSixtyKeysWhileTheGuiRunsLosesNone) {
    std::vector<SIGNED> got;
    int pressed = 0;
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(sim().PressKeys(std::string(30, round ? '6' : '4')));
        pressed += 30;
        Flag();
        KeyboardPoll();
        for (SIGNED k : Keys()) got.push_back(k);
    }
    EXPECT_EQ(static_cast<int>(got.size()), pressed);
    EXPECT_EQ(FreePoolCount(), kMessagePoolSize);
}

// While the GUI thread is held up the keyboard thread takes no more keys
// than the pool has records for: the board keeps the rest, and every key is
// handled, in order, once the GUI thread runs again.
TEST_F(BoardKeysTest, KeysDuringABlockedGuiThreadAreAllHandledInOrder) {
    const std::string kinds = "468239";
    const std::vector<SIGNED> codes = {PK_LEFT, PK_RIGHT, PK_LNUP, PK_LNDN, PK_CR, PK_TAB};
    constexpr int kKeys = 100;
    std::atomic<bool> stop{false};
    std::thread keyboard([&] {
        while (!stop.load()) {
            Flag();
            KeyboardPoll();
        }
    });
    std::thread presser([&] {
        for (int i = 0; i < kKeys && !stop.load(); ++i)
            while (!sim().PressKeys(std::string(1, kinds[i % kinds.size()])) && !stop.load()) usleep(1000);
    });
    auto wait_for = [](const std::function<bool()>& done) {
        for (int i = 0; i < 20000 && !done(); ++i) usleep(1000);
        return done();
    };
    // The GUI thread (this one) is blocked until the board's buffer is full.
    EXPECT_TRUE(wait_for([] { return sim().PendingKeys() == static_cast<size_t>(plat::sim::SimBoard::kKeyQueue); }));
    EXPECT_GT(FreePoolCount(), 0);
    std::vector<SIGNED> got;
    wait_for([&] {
        for (SIGNED k : Keys()) got.push_back(k);
        return static_cast<int>(got.size()) >= kKeys;
    });
    stop.store(true);
    presser.join();
    keyboard.join();
    for (SIGNED k : Keys()) got.push_back(k);
    ASSERT_EQ(static_cast<int>(got.size()), kKeys);
    for (int i = 0; i < kKeys; ++i) EXPECT_EQ(got[i], codes[i % codes.size()]) << i;
}

TEST_F(BoardKeysTest, FailedKeyReadsLeaveTheKeypadWorking) {
    const plat::sim::FaultKind faults[] = {plat::sim::FaultKind::BadCrc, plat::sim::FaultKind::Mute,
                                           plat::sim::FaultKind::BadLength};
    for (auto kind : faults) {
        ASSERT_TRUE(sim().PressKeys("9"));
        Flag();
        Fault(kind, 3, kCiKeys);
        KeyboardPoll();
        Keys();
        sim().ClearFaults();
        ASSERT_TRUE(sim().PressKeys("3"));
        Flag();
        KeyboardPoll();
        std::vector<SIGNED> got = Keys();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back(), 13);
    }
}

// With no other board traffic a key still arrives: the keyboard asks for a
// fresh key-pending bit itself, but not while other replies bring it.
TEST_F(BoardKeysTest, AKeyArrivesWithoutOtherBoardTrafficAndBusyLinksGetNoExtraQuery) {
    ASSERT_TRUE(sim().PressKeys("3"));
    usleep(2000);  // the clock runs fast: the last reply is old by now
    KeyboardPoll();
    KeyboardPoll();
    EXPECT_EQ(Keys(), std::vector<SIGNED>({13}));
    uint32_t queries = sim().CommandCount(kCiStatus);
    plat::sim::clock_set_rate(0);
    for (int i = 0; i < 5; ++i) {
        Flag();
        KeyboardPoll();
    }
    plat::sim::clock_set_rate(1000.0);
    EXPECT_EQ(sim().CommandCount(kCiStatus), queries);
}

// A restarted board shows a blank LCD: the screen goes to it again at the
// next tick even when nothing on it changed.
TEST_F(BoardKeysTest, ARestartedOrRecoveredBoardIsSentTheUnchangedScreenAgain) {
    LCDdriver.SetSender([](const char* f) { return CI.LCD(f); });
    LCDdriver.Release();
    auto* w = new PegWindow(PegRect(0, 0, 127, 63));
    w->Add(new PegPrompt(10, 10, "Still"), false);
    pPresentation->Add(w);
    ASSERT_EQ(sim().LcdFrames(), 1u);
    auto shown = sim().LcdImage();
    auto tick = [] {
        PegTimerPass();
        pPresentation->DispatchPending();
    };
    tick();
    EXPECT_EQ(sim().LcdFrames(), 1u);

    CI.link.reset_avr();
    EXPECT_NE(sim().LcdImage(), shown);
    // Nothing goes to the board while it boots.
    plat::sim::clock_set_rate(0);
    plat::sim::clock_step_ms(kAvrResetWaitMs);
    plat::sim::clock_set_rate(1000.0);
    tick();
    EXPECT_EQ(sim().LcdFrames(), 2u);
    EXPECT_EQ(sim().LcdImage(), shown);

    // A board failing long enough to raise the link alarm may have restarted.
    unsigned char v;
    plat::sim::clock_set_rate(0);
    Fault(plat::sim::FaultKind::BadCrc, -1);
    EXPECT_NE(CI.Status(v), 0);
    plat::sim::clock_step_ms(kAvrLinkAlarmMs);
    EXPECT_NE(CI.Status(v), 0);
    sim().ClearFaults();
    plat::sim::clock_set_rate(1000.0);
    ASSERT_EQ(CI.Status(v), 0);
    tick();
    EXPECT_EQ(sim().LcdFrames(), 3u);
    tick();
    EXPECT_EQ(sim().LcdFrames(), 3u);
}

// Every way the keypad opens wakes the keyboard thread's wait at once: a
// key pressed as the first screen appears is read straight away. The
// simulated clock stands still meanwhile, so a wait that naps through its
// steps never sees the opening.
class KeypadOpeningTest : public BoardKeysTest {
protected:
    void SetUp() override {
        BoardKeysTest::SetUp();
        testsupport::use_store(&store_);
    }
    void TearDown() override {
        plat::sim::clock_set_rate(1000.0);
        if (keyboard_.joinable()) keyboard_.join();
        testsupport::use_store(nullptr);
        BoardKeysTest::TearDown();
    }
    // The keyboard thread's wait. Its first poll runs on the test thread once
    // the screen is in front: read on the thread, the key would race the
    // opening's own dispatch and could act on the new screen first.
    void StartKeyboard() {
        woken_.store(false);
        keyboard_ = std::thread([this] {
            WaitForKeypad();
            woken_.store(true);
        });
        while (KeypadWaiters() == 0) usleep(1000);
    }
    // Whether the keyboard thread got through its wait (bounded only so that
    // a fault fails instead of hanging).
    bool Woken() {
        for (int i = 0; i < 10000 && !woken_.load(); ++i) usleep(1000);
        return woken_.load();
    }
    static void ProductionStart() {
        gFlags.productionTest.store(1);
        CurrentAccessLevel.store(1);
        PegAppInitialize(pPresentation);
        pPresentation->DispatchPending();
    }
    IniSection store_;
    std::thread keyboard_;
    std::atomic<bool> woken_{false};
};

TEST_F(KeypadOpeningTest, EveryOpeningWakesTheKeyboardAtOnce) {
    const struct {
        const char* name;
        std::function<void()> before;  // on the running clock, the keypad still shut
        std::function<void()> open;
        int front;
    } cases[] = {
        {"start-up shows Home", [] { CurrentAccessLevel.store(1); },
         [] {
             PegAppInitialize(pPresentation);
             pPresentation->DispatchPending();
         },
         W_HOME},
        {"production start shows the test", [] {}, ProductionStart, W_PRODUCTION},
        {"the test screen shown again",
         [] {
             ProductionStart();
             ChangeWindowTo(W_STARTUP);  // hidden at level 1: the keypad shuts
             pPresentation->DispatchPending();
         },
         [] {
             ChangeWindowTo(W_PRODUCTION);
             pPresentation->DispatchPending();
         },
         W_PRODUCTION},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DestroyPanel();
        BuildPanel();
        c.before();
        ASSERT_EQ(KeypadEnabled.load(), 0);
        ASSERT_TRUE(sim().PressKeys("3"));
        Flag();
        plat::sim::clock_set_rate(0);
        StartKeyboard();
        c.open();
        EXPECT_EQ(FrontWindow(), c.front);
        bool woken = Woken();
        EXPECT_TRUE(woken);
        plat::sim::clock_set_rate(1000.0);
        if (!woken) OpenKeypad();  // a wait the opening missed
        keyboard_.join();
        KeyboardPoll();
        EXPECT_EQ(sim().PendingKeys(), 0u);
        bool enter = false;
        PegMessage m;
        while (pMsgQueue->TryPop(&m)) enter = enter || (m.wType == PM_KEY && m.iData == PK_CR);
        EXPECT_TRUE(enter);
    }
}

}  // namespace
