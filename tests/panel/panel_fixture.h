// The panel built on the test's own thread: screen, queue and presentation
// manager without the GUI threads; LCD frames go to a recorder unless a test
// sends them through the simulated board.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/globals.h"
#include "core/section.h"
#include "panel/gui_port.h"
#include "panel/lcd.h"
#include "panel/window_registry.h"
#include "tests/support/config_store.h"

struct FrameLog {
    static std::vector<std::string>& frames() {
        static std::vector<std::string> f;
        return f;
    }
    static int& fail_next() {
        static int n = 0;
        return n;
    }
    static int send(const char* frame) {
        if (fail_next() > 0) {
            --fail_next();
            return 1;
        }
        frames().emplace_back(frame, 1024);
        return 0;
    }
};

inline void ResetPanelGlobals() {
    ResetWindowRegistry();
    EXIT_count = P4_count = 0;
    KeypadEnabled.store(0);
    gbPegTimerEventPending.store(0);
    CurrentAccessLevel.store(0);
    gFlags.productionTest.store(0);
    gFlags.systemState.store(0);
    gFlags.panelKeyEntry.store(0);
    LCDdriver.Suspend();
    LCDdriver.ForgetShadow();
    LCDdriver.SetSender(FrameLog::send);
    FrameLog::frames().clear();
    FrameLog::fail_next() = 0;
}

inline void DestroyPanel() {
    delete pPresentation;
    pPresentation = nullptr;
    PegThing::mpPresentation = nullptr;
    pGUI = nullptr;
    delete pMsgQueue;
    pMsgQueue = nullptr;
    PegThing::mpMessageQueue = nullptr;
    delete pScreen;
    pScreen = nullptr;
    PegThing::mpScreen = nullptr;
}

// The kit built on the test's own thread over fresh panel globals.
inline void BuildPanel() {
    ResetPanelGlobals();
    KplGUIBuild();
    pGUI = pPresentation;
}

// The window registry built the way start-up builds it (at level 1).
inline void StartPanel() {
    CurrentAccessLevel.store(1);
    PegAppInitialize(pPresentation);
    pPresentation->DispatchPending();
}

// The registry slot of the window in front; -1 when none is.
inline int FrontWindow() {
    for (int w = 0; w < kWindowSlots; ++w)
        if (Win[w] && Win[w] == pPresentation->First()) return w;
    return -1;
}

// The text of the control holding the focus.
inline std::string FocusedText() {
    PegThing* f = pPresentation->GetInputThing();
    return f && f->DataGet() ? f->DataGet() : "(none)";
}

// Kit objects only: no windows registered.
class KitTest : public ::testing::Test {
protected:
    void SetUp() override {
        BuildPanel();
    }
    void TearDown() override {
        DestroyPanel();
        ResetPanelGlobals();
    }
    // Runs what is queued, ticks included.
    int Dispatch() { return pPresentation->DispatchPending(); }
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            PegTimerPass();
            Dispatch();
        }
    }
};

// The whole registry built the way start-up builds it, Home in front.
class PanelTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        testsupport::use_store(&store_);
        StartPanel();
    }
    void TearDown() override {
        KitTest::TearDown();
        testsupport::use_store(nullptr);
    }
    int Front() const { return FrontWindow(); }
    std::vector<int> Stack() const {
        return std::vector<int>(WindowStack, WindowStack + WindowStackCurrent + 1);
    }
    void Key(SIGNED code, uint32_t state = 0) {
        PegMessage m(PM_KEY, nullptr, code);
        m.Payload.lData[0] = state;
        pMsgQueue->Push(&m);
        Dispatch();
    }
    IniSection store_;
};
