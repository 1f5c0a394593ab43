/*
 * Drives the panel's control kit through its public calls and checks what a user or a screen would
 * notice: focus, signals, texts, pixels and frames sent to the LCD. Most tests add controls to a
 * recording window, push keys through the message queue and let them be dispatched before they
 * look at the result. Controls are added from the bottom up, because a new child goes to the head
 * and the TAB order starts there. The pixel tests draw the same text alone at the bottom of the
 * shared screen and compare, so the picture under test must be read before that reference is
 * drawn.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "panel/kit/peg_controls.h"
#include "panel/kit/peg_fonts.h"
#include "panel/kit/peg_message_queue.h"
#include "panel/kit/peg_window.h"
#include "panel/panel_images.h"
#include "platform/sim/board/sim_board.h"
#include "tests/panel/panel_fixture.h"

namespace {

// A screen that records what reaches it.
class Recorder : public PegDecoratedWindow {
public:
    // Bounds are inclusive, so a height of 64 gives rows 0 to 63, one full screen. A greater
    // height makes a window that has to scroll.
    Recorder(int height = 64) : PegDecoratedWindow(PegRect(0, 0, 127, height - 1)) {}
    // Records first, so that messages the hook swallows are in the list as well. The hook comes
    // next, and the window's own handling runs only when there is no hook or it returns false.
    int Message(const PegMessage& m) override {
        seen.push_back(m.wType);
        // Taken while the notice is being handled, since looking after the dispatch could not tell
        // whether the focus moved before or after the window was told.
        if (m.wType == PM_TAB || m.wType == PM_BACKTAB) focus_at_notice.push_back(pPresentation->GetInputThing());
        if (on && on(m)) return 0;
        return PegDecoratedWindow::Message(m);
    }
    std::function<bool(const PegMessage&)> on;  // the screen's own handling: true when done
    std::vector<WORD> seen;
    std::vector<PegThing*> focus_at_notice;
};

// Gives each test one titled window in the presentation and helpers that send a key and collect
// the signals it caused.
class KitBehaviourTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        win_ = new Recorder;
        win_->Add(new PegTitle("Kit"), false);
        pPresentation->Add(win_, false);
        LCDdriver.Release();
    }
    // The state, such as KS_BACKTAB, travels in the first payload word. Dispatching at once means
    // the key and what it set off are done when the call returns.
    void Key(SIGNED code, uint32_t state = 0) {
        PegMessage m(PM_KEY, nullptr, code);
        m.Payload.lData[0] = state;
        pMsgQueue->Push(&m);
        Dispatch();
    }
    // Picks the signals out of the record in order of arrival and then empties the whole record,
    // other messages included. Each call thus reports what came since the last one, and a call
    // with its result unused serves to discard.
    std::vector<WORD> Signals() {
        std::vector<WORD> out;
        for (WORD t : win_->seen)
            if (t >= FIRST_SIGNAL) out.push_back(t);
        win_->seen.clear();
        return out;
    }
    Recorder* win_ = nullptr;
};

// Follows the child list through adding, adding again and moving, then walks it with TAB and
// back-TAB. The label is a child like the others but no TAB stop.
TEST_F(KitBehaviourTest, ThingsAddedBottomUpTabTopDownAndTheNoticeFollowsTheMove) {
    auto* c = new PegTextButton(PegRect(2, 40, 60, 51), "C", 3);
    auto* b = new PegTextButton(PegRect(2, 28, 60, 39), "B", 2);
    auto* a = new PegTextButton(PegRect(2, 14, 60, 25), "A", 1);
    auto* label = new PegPrompt(PegRect(70, 14, 120, 21), "label");
    win_->Add(c, false);
    win_->Add(b, false);
    win_->Add(label, false);
    win_->Add(a, false);
    win_->Add(b, false);  // adding a present child moves it to the head, once
    int children = 0;
    for (PegThing* t = win_->First(); t; t = t->Next()) ++children;
    // The title, three buttons and the label; b was added twice and counts once.
    EXPECT_EQ(children, 5);
    // Adding b again had put it before a. This puts it behind a, so the walk runs a, b, c.
    win_->MoveChildAfter(b, a);

    pPresentation->MoveFocusTree(win_);
    EXPECT_EQ(pPresentation->GetInputThing(), a);  // first TAB stop
    Key(PK_TAB);
    EXPECT_EQ(pPresentation->GetInputThing(), b);
    ASSERT_EQ(win_->focus_at_notice.size(), 1u);
    EXPECT_EQ(win_->focus_at_notice[0], b);  // the window hears of it after the move
    Key(PK_TAB);
    Key(PK_TAB);  // wraps
    EXPECT_EQ(pPresentation->GetInputThing(), a);
    // From the first stop, back-TAB wraps to the last one, c.
    Key(PK_TAB, KS_BACKTAB);
    EXPECT_EQ(pPresentation->GetInputThing(), c);
    EXPECT_NE(std::find(win_->seen.begin(), win_->seen.end(), PM_BACKTAB), win_->seen.end());
}

// Two buttons and an edit field differ in style bits, so the same keys give different signals.
// Gaining the focus signals for all three, ENTER for the button with the click bit and for the
// field.
TEST_F(KitBehaviourTest, SignalsAreNumberedByIdAndCodeAndFollowTheMask) {
    auto* button = new PegTextButton(PegRect(2, 14, 60, 25), "Go", 1505);
    auto* plain = new PegTextButton(PegRect(2, 30, 60, 41), "No", 7, AF_ENABLED);  // without 0x0008
    auto* field = new PegString(PegRect(2, 44, 60, 53), "12", 1702);
    win_->Add(field, false);
    win_->Add(plain, false);
    win_->Add(button, false);
    pPresentation->MoveFocusTree(win_);
    // Moving the focus only queues its signal; undelivered, it would turn up among the signals of
    // the next key.
    Dispatch();
    EXPECT_EQ(Signals(), std::vector<WORD>({SignalType(1505, PSF_FOCUS_RECEIVED)}));
    Key(PK_CR);
    // Written as a number and not through SignalType(), so that a change of the numbering itself
    // fails here. The 27370 for the field below does the same.
    EXPECT_EQ(Signals(), std::vector<WORD>({24216}));
    Key(PK_TAB);
    Key(PK_CR);  // no click without the style bit
    EXPECT_EQ(Signals(), std::vector<WORD>({SignalType(7, PSF_FOCUS_RECEIVED)}));
    Key(PK_TAB);
    Key(PK_CR);
    EXPECT_EQ(Signals(), std::vector<WORD>({SignalType(1702, PSF_FOCUS_RECEIVED), 27370}));
    // With an empty mask and the button disabled, neither the focus nor ENTER may signal anything.
    button->SetSignals(0);
    button->Disable();
    pPresentation->MoveFocusTree(button);
    Key(PK_CR);
    EXPECT_TRUE(Signals().empty());
    EXPECT_FALSE(button->IsTabStop());
}

// Edits "12" three times: left with TAB it comes back, after ENTER the new text stays, and ESC
// undoes what came after the last ENTER. The table then checks the rings of characters that the up
// and down keys step through.
TEST_F(KitBehaviourTest, EditFieldCyclesKeepsOnEnterRestoresOtherwise) {
    auto* other = new PegTextButton(PegRect(2, 40, 60, 51), "x", 2);
    auto* field = new PegString(PegRect(2, 14, 60, 23), "12", 9);
    field->EntryMode = 3;
    win_->Add(other, false);
    win_->Add(field, false);
    pPresentation->MoveFocusTree(win_);
    EXPECT_EQ(field->CursorPos(), 1);  // after the first character
    // The cursor starts behind the "1"; one step right puts it behind the "2", and the up key
    // turns that into "3".
    Key(PK_RIGHT);
    Key(PK_LNUP);
    EXPECT_STREQ(field->DataGet(), "13");
    Key(PK_TAB);  // leaving without ENTER restores
    EXPECT_STREQ(field->DataGet(), "12");
    Key(PK_TAB);
    Key(PK_RIGHT);
    Key(PK_LNDN);
    // ENTER makes "11" the text that later restores go back to, which is why both TAB and ESC
    // below end with "11".
    Key(PK_CR);
    EXPECT_STREQ(field->DataGet(), "11");
    EXPECT_TRUE(field->Marked());
    Key(PK_TAB);
    EXPECT_STREQ(field->DataGet(), "11");
    // ESC restores and moves on as TAB.
    Key(PK_TAB);
    Key(PK_LNUP);
    Key(PK_ESC);
    EXPECT_STREQ(field->DataGet(), "11");
    EXPECT_EQ(pPresentation->GetInputThing(), other);

    // Mode 3 runs from 0 to 9, then point, minus, blank and round to 0: up from '9' gives '.',
    // down from a blank gives '-'. Mode 2 has no minus, so '.' goes up to a blank. A character
    // outside the ring, 'x' in mode 3, gives a blank both ways. Mode 7, outside 0 to 3, steps down
    // from a blank to '/', the neighbour '/' has in mode 0.
    struct Case {
        int mode;
        char from, up, down;
    } cases[] = {{3, '9', '.', '8'}, {3, '-', ' ', '.'}, {3, ' ', '0', '-'}, {3, 'x', ' ', ' '},
                 {2, '.', ' ', '9'}, {1, '*', ' ', '#'}, {0, '/', ' ', '.'}, {0, 'Z', '~', 'Y'},
                 {0, '9', 'a', '8'}, {7, ' ', '0', '/'}};
    for (const Case& c : cases) {
        field->EntryMode = c.mode;
        EXPECT_EQ(field->FindNextASCII(c.from), c.up) << c.mode << " " << c.from;
        EXPECT_EQ(field->FindPrevASCII(c.from), c.down) << c.mode << " " << c.from;
    }
}

// Looks at the wrapped lines, then overfills the box. The carriage return forces a break, so the
// first line ends at the comma however much room is left.
TEST_F(KitBehaviourTest, TextBoxWrapsCountsLinesAndKeepsTheNewest) {
    auto* box = new PegTextBox(PegRect(0, 14, 127, 63), 5, 0x2402);
    win_->Add(box, false);
    box->DataSet("Sensor 1 High Alarm,\rFlow Switch Open, Low level on tank two, relay three");
    std::vector<std::string> lines = box->Lines();
    // Stops the test on too few lines, since lines[0] is read next.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Sensor 1 High Alarm,");
    // Every wrapped line must fit 124 of the box's 128 columns.
    for (const std::string& l : lines) EXPECT_LE(FontTextWidth(&Terminal6pt, l.c_str()), 124) << l;
    EXPECT_EQ(box->GetLineCount(), static_cast<int>(lines.size()));
    std::string big(1500, 'a');
    // 1500 characters on top of the text already there exceed what the box holds; 1000 remain, and
    // the view has moved on from the first line.
    box->Append(big.c_str(), false);
    EXPECT_EQ(strlen(box->DataGet()), 1000u);
    EXPECT_GT(box->GetTopLine(), 0);  // scrolled to the last line
}

// Three separate checks in one window: radio buttons exclude each other within their group, a spin
// button tells up from down, and moving the client objects carries nested children along but not
// the title.
TEST_F(KitBehaviourTest, RadioButtonsSpinButtonsAndMovingClientObjects) {
    auto* group = new PegGroup(PegRect(0, 14, 127, 40), "Mode");
    auto* hand = new PegRadioButton(PegRect(2, 20, 40, 27), "HAND", 453);
    auto* off = new PegRadioButton(PegRect(44, 20, 80, 27), "OFF", 452);
    group->Add(off, false);
    group->Add(hand, false);
    win_->Add(group, false);
    pPresentation->MoveFocusTree(win_);
    Dispatch();
    // Throws away the signals of the focus move, so that the later check for none starts from an
    // empty record.
    Signals();
    off->SetSelected(true);
    Dispatch();
    EXPECT_TRUE(off->IsSelected());
    // Selecting by code must clear the other button just as a key would. The dispatch after it is
    // needed because the clearing goes through a signal to the group.
    hand->SetSelected(true);  // also from code: signals, clears the other
    Dispatch();
    EXPECT_FALSE(off->IsSelected());
    EXPECT_EQ(pPresentation->GetInputThing(), hand);
    Key(PK_CR);  // already selected: nothing
    EXPECT_TRUE(Signals().empty());  // the group hears its buttons, not the window

    auto* spin = new PegSpinButton(PegRect(100, 44, 110, 60), 30);
    win_->Add(spin, false);
    pPresentation->MoveFocusTree(spin);
    Dispatch();
    Signals();
    Key(PK_LNUP);
    Key(PK_LNDN);
    // The up key arrives as PSF_CLICKED and the down key as PSF_SPIN_DOWN, which is how a screen
    // tells the directions apart.
    EXPECT_EQ(Signals(), std::vector<WORD>({SignalType(30, PSF_CLICKED), SignalType(30, PSF_SPIN_DOWN)}));

    // Copies, because the move changes mReal in place and there would be nothing left to compare
    // with.
    PegRect title = win_->Title()->mReal, spin_at = spin->mReal;
    int hand_top = hand->mReal.wTop;
    win_->MoveClientObjects(0, -10, false);
    EXPECT_EQ(win_->Title()->mReal, title);  // the title stays
    EXPECT_EQ(spin->mReal.wTop, spin_at.wTop - 10);
    EXPECT_EQ(hand->mReal.wTop, hand_top - 10);  // children of children move too
}

// Uses a window of four screen heights. A button below the visible part gets the focus and must be
// scrolled into view; the same window then checks that setting a timer twice gives one timer.
TEST_F(KitBehaviourTest, FocusScrollsATallWindowAndTimersFold) {
    auto* tall = new Recorder(256);
    tall->Add(new PegTitle("MAIN"), false);
    PegTextButton* target = nullptr;
    for (int i = 12; i >= 0; --i) {
        auto* b = new PegTextButton(PegRect(2, 8 + 8 * i, 116, 19 + 8 * i), "item", static_cast<WORD>(100 + i));
        tall->Add(b, false);
        // True for i = 11: the button covers rows 96 to 107, well below the last visible row.
        if (8 + 8 * i + 11 == 107) target = b;
    }
    ASSERT_NE(target, nullptr);
    pPresentation->Add(tall, false);
    pPresentation->MoveFocusTree(tall);
    Dispatch();
    pPresentation->MoveFocusTree(target);
    Dispatch();
    // Scrolled by 44 rows, from 107 to 63, just far enough for its last row to be the last of the
    // screen.
    EXPECT_EQ(target->mReal.wBottom, 63);

    pMsgQueue->SetTimer(tall, 1, 2, 2);
    pMsgQueue->SetTimer(tall, 1, 2, 2);  // restarts, one timer
    // Two ticks are the first period. Two timers under the same id would have delivered two
    // messages.
    Tick(2);
    int timers = 0;
    for (WORD t : tall->seen) timers += t == PM_TIMER;
    EXPECT_EQ(timers, 1);
    pMsgQueue->KillTimer(tall, 1);
    // Four more ticks would be two more periods for a living timer. The record was not emptied, so
    // the count of 1 is still the message from before.
    Tick(4);
    timers = 0;
    for (WORD t : tall->seen) timers += t == PM_TIMER;
    EXPECT_EQ(timers, 1);
}

// One control is drawn white on white and one lies below row 63; neither may be listed. The two
// lines that are checked also fix the format: id, rectangle, focus, TAB stop and text.
TEST_F(KitBehaviourTest, ControlListingShowsVisibleControlsWithFocusAndStops) {
    auto* a = new PegTextButton(PegRect(2, 14, 60, 25), "Start", 1);
    auto* hidden = new PegPrompt(PegRect(2, 30, 60, 37), "secret");
    auto* far = new PegPrompt(PegRect(2, 100, 60, 107), "below");
    win_->Add(far, false);
    win_->Add(hidden, false);
    win_->Add(a, false);
    hidden->SetColor(PCI_NTEXT, WHITE);
    pPresentation->MoveFocusTree(win_);
    std::string dump = DumpControls(win_);
    // The title's rectangle is 1,1,126,10 because it lies within the one-pixel frame of the
    // window.
    EXPECT_NE(dump.find("title id=0 rect=1,1,126,10 focus=0 tab=0 text=\"Kit\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("button id=1 rect=2,14,60,25 focus=1 tab=1 text=\"Start\""), std::string::npos) << dump;
    EXPECT_EQ(dump.find("secret"), std::string::npos);
    EXPECT_EQ(dump.find("below"), std::string::npos);
    EXPECT_NE(dump.find("window"), std::string::npos);
}

// A button is removed and deleted while a message to it, a timer on it and a signal from it are
// all pending. None of them may be delivered afterwards, as each would carry a pointer to a
// deleted object.
TEST_F(KitBehaviourTest, DestroyedThingsLeaveNoQueuedMessagesNoTimersNoFocus) {
    auto* b = new PegTextButton(PegRect(2, 14, 60, 25), "b", 1);
    win_->Add(b, false);
    pPresentation->MoveFocusTree(b);
    PegMessage m(PM_TIMER, b, 1);
    pMsgQueue->Push(&m);
    pMsgQueue->SetTimer(b, 2, 5, 5);
    b->SetSignals(SIGMASK(PSF_CLICKED));
    b->CheckSendSignal(PSF_CLICKED);  // queued for the window, from b
    // Remove() hands the button back and the test deletes it, so from here on the window no longer
    // has it.
    delete win_->Remove(b);
    EXPECT_EQ(pPresentation->GetInputThing(), nullptr);
    EXPECT_EQ(pMsgQueue->TimerCount(b, 2), -1);
    // A message is either in the queue or free. Were one dropped from the queue without going back
    // to the pool, the sum would fall short.
    EXPECT_EQ(FreePoolCount(), kMessagePoolSize - PegMesgInput->count);
    // Emptied before the dispatch, so that anything found afterwards was delivered after the
    // deletion.
    win_->seen.clear();
    Dispatch();
    EXPECT_TRUE(Signals().empty());
    EXPECT_EQ(FreePoolCount(), kMessagePoolSize);
}

// A window change, and a key with everything its signals do, reach the LCD
// as one picture: the final one.
TEST_F(KitBehaviourTest, EachChangeReachesTheLcdAsOneFrameOfTheFinalPicture) {
    auto* field = new PegString(PegRect(2, 14, 60, 23), "12", 9);
    auto* next = new PegTextButton(PegRect(2, 30, 60, 41), "Next", 2);
    win_->Add(next, false);
    win_->Add(field, false);
    // Like the login screen: ENTER on the field moves on to the button.
    win_->on = [&](const PegMessage& m) {
        // False for all other messages, which then get the window's normal handling. For the
        // field's signal the focus moves while ENTER is still being dealt with, so one key changes
        // two controls.
        if (m.wType != SignalType(9, PSF_TEXT_EDITDONE)) return false;
        pPresentation->MoveFocusTree(next);
        return true;
    };
    pPresentation->MoveFocusTree(field);
    Dispatch();
    auto* other = new Recorder;
    other->Add(new PegTitle("Other"), false);
    auto* far = new PegTextButton(PegRect(2, 30, 60, 41), "Far", 3);
    other->Add(far, false);
    // Joins behind the window in use; moving the focus to its button at the end of the test is the
    // window change to be checked.
    pPresentation->AddToEnd(other, false);

    // Makes the reference: once the driver forgets what it last sent, a full draw gives a complete
    // frame to compare with.
    auto final_picture = [] {
        LCDdriver.ForgetShadow();
        pPresentation->Draw();
        return FrameLog::frames().back();
    };
    FrameLog::frames().clear();
    Key(PK_CR);
    EXPECT_EQ(pPresentation->GetInputThing(), next);
    ASSERT_EQ(FrameLog::frames().size(), 1u);
    // Copied before final_picture() runs, because that call adds frames of its own to the same
    // log.
    std::string sent = FrameLog::frames().back();
    EXPECT_EQ(final_picture(), sent);

    FrameLog::frames().clear();
    // No dispatch follows: the call itself must have sent its one frame by the time it returns.
    pPresentation->MoveFocusTree(far);
    ASSERT_EQ(FrameLog::frames().size(), 1u);
    sent = FrameLog::frames().back();
    EXPECT_EQ(final_picture(), sent);
}

// The control listing follows the focus even where the focus shows no pixel.
TEST_F(KitBehaviourTest, ListingFollowsAFocusMoveThatChangesNoPixel) {
    // Plain things without text or picture, so that the focus has nothing to invert. Made TAB
    // stops by hand, and the second is added first so that the walk begins at the upper one.
    auto* second = new PegThing(PegRect(2, 30, 60, 41), 2);
    auto* first = new PegThing(PegRect(2, 14, 60, 25), 1);
    for (PegThing* t : {second, first}) {
        t->AddStatus(PSF_TABBABLE);
        t->SetColor(PCI_NTEXT, BLACK);
        win_->Add(t, false);
    }
    pPresentation->MoveFocusTree(win_);
    Dispatch();
    size_t frames = FrameLog::frames().size();
    Key(PK_TAB);
    // No new frame may be logged, yet the board's listing below must already name the second thing
    // as focused. A listing renewed only together with a frame would still show the first.
    EXPECT_EQ(FrameLog::frames().size(), frames);
    std::string listed = plat::sim::board().LcdControls();
    EXPECT_NE(listed.find("id=2 rect=2,30,60,41 focus=1"), std::string::npos) << listed;
}

// The pixels of a rectangle of the screen, one string per row ('#' black).
std::vector<std::string> Pixels(const PegRect& r) {
    // Both edges of the rectangle count, so each row has wRight - wLeft + 1 characters.
    std::vector<std::string> rows;
    for (int y = r.wTop; y <= r.wBottom; ++y) {
        std::string row;
        for (int x = r.wLeft; x <= r.wRight; ++x) row += pScreen->GetPixelView(x, y) ? '.' : '#';
        rows.push_back(row);
    }
    return rows;
}

// What a text looks like drawn on its own at the screen's left edge.
std::vector<std::string> Alone(const char* text, int width) {
    // Wipes and draws on rows 56 to 63 of the same screen, so whatever stood there is lost. Read
    // the picture under test first and keep it above row 56.
    pScreen->FillRect(PegRect(0, 56, 127, 63), pScreen->ScreenRect(), WHITE);
    PegPoint p;
    p.x = 0;
    p.y = 56;
    pScreen->DrawText(p, text, PegColor(BLACK, WHITE, 0), &Terminal6pt, pScreen->ScreenRect());
    return Pixels(PegRect(0, 56, width - 1, 63));
}

// Texts stay whole: next to a field, under a neighbour's rectangle, at a
// negative x, with the focus on them, in a text box too low for a line.
TEST_F(KitBehaviourTest, TextsStayWholeWhereRectanglesMeetOrReachOffTheScreen) {
    // The field ends at column 72 and the label starts at 71, so their rectangles share two
    // columns. The two buttons share rows 42 to 45, and "Bleed" starts left of the screen. In each
    // place one control could wipe part of another's text.
    auto* label = new PegPrompt(PegRect(71, 14, 89, 21), "min");
    auto* value = new PegString(PegRect(53, 14, 72, 21), " 0", 4, FF_NONE | EF_EDIT);
    auto* bleed = new PegPrompt(PegRect(-2, 24, 40, 31), "Bleed");
    auto* first = new PegTextButton(PegRect(2, 34, 116, 45), "Alarms", 6, 0x8049);
    auto* second = new PegTextButton(PegRect(2, 42, 116, 53), "(HOA)", 7, 0x8049);
    PegThing* all[] = {second, first, bleed, value, label};
    for (PegThing* t : all) win_->Add(t, false);
    pPresentation->MoveFocusTree(win_);
    value->Draw();  // the field drawn after the label it reaches into
    first->Draw();  // the taller button drawn over the one below
    // The rectangles say where the text itself must be found, one pixel right of the control's
    // left edge or, for "Bleed", right of the window's frame.
    struct Case {
        const char* text;
        PegRect at;
    } cases[] = {{"min", PegRect(72, 14, 89, 21)},
                 {"Bleed", PegRect(1, 24, 40, 31)},  // the window's frame is at 0
                 {"(HOA)", PegRect(3, 44, 40, 51)}};
    for (const Case& c : cases) {
        std::vector<std::string> shown = Pixels(c.at);
        EXPECT_EQ(shown, Alone(c.text, c.at.Width())) << c.text;
    }

    // The focus inverts the line, every glyph pixel kept.
    PegRect line = first->TextRect();
    std::vector<std::string> plain = Pixels(line);
    pPresentation->MoveFocusTree(first);
    std::vector<std::string> focused = Pixels(line);
    // Turning the focused picture back must give the plain one exactly, so a single glyph pixel
    // lost or added under the focus would fail.
    for (std::string& row : focused)
        for (char& px : row) px = px == '#' ? '.' : '#';
    EXPECT_EQ(focused, plain);

    // A box one and a half lines high shows the one line and nothing of the next.
    auto* box = new PegTextBox(PegRect(60, 40, 120, 54), 8, FF_THIN, "High\rLow");
    win_->Add(box);
    // The box covers rows 40 to 54. Inside its thin border the first line takes rows 41 to 48,
    // which leaves five rows of 59 columns that must stay white.
    std::vector<std::string> below = Pixels(PegRect(61, 49, 119, 53));
    EXPECT_EQ(below, std::vector<std::string>(5, std::string(59, '.')));
}

}  // namespace

namespace {

// What a text looks like drawn on its own in a font, at the screen's bottom left.
std::vector<std::string> AloneIn(const char* text, PegFont* font, int width) {
    // Uses as many rows as the font is high, counted up from the last row: a 16-row font wipes
    // rows 48 to 63.
    int top = 64 - font->uHeight;
    pScreen->FillRect(PegRect(0, top, 127, 63), pScreen->ScreenRect(), WHITE);
    PegPoint p;
    p.x = 0;
    p.y = static_cast<SIGNED>(top);
    pScreen->DrawText(p, text, PegColor(BLACK, WHITE, 0), font, pScreen->ScreenRect());
    return Pixels(PegRect(0, top, width - 1, 63));
}

// A right-aligned value whose rectangle reaches into its unit's: however the
// value changes, every column of the unit stays, in the small rows and the
// large reading alike.
TEST_F(KitBehaviourTest, AValueNextToItsUnitNeverClearsAColumnOfTheUnit) {
    // The rectangles overlap by two columns, 109 and 110, in the small font and by one, 81, in the
    // large. Every unit is tried beside every value.
    struct Pair {
        PegRect value, unit;
        PegFont* font;
    } pairs[] = {{PegRect(80, 13, 110, 20), PegRect(109, 13, 127, 20), &Terminal6pt},
                 {PegRect(5, 25, 81, 40), PegRect(81, 25, 108, 40), &Terminal12ptBOLD}};
    const char* units[] = {"\xE6S", "\xF8" "C", "\xF8" "F", "%", "mV", "pH", "ppm", "mA", "gpm"};
    // Long and short texts alternate, so a new value has to erase remains of a longer one, and the
    // empty text erases everything. That clearing is what could reach into the unit.
    const char* values[] = {"902", "Err", "25.0", "-1.50", "1", "10000", ""};
    for (const Pair& p : pairs)
        for (const char* unit : units) {
            auto* value = new PegPrompt(p.value, "0", 1, TJ_RIGHT | TT_COPY, p.font);
            auto* units_prompt = new PegPrompt(p.unit, unit, 2, TJ_LEFT | TT_COPY, p.font);
            win_->Add(value, false);
            win_->Add(units_prompt, false);
            win_->Draw();
            PegRect shown = units_prompt->TextRect() & PegRect(0, 0, 126, 63);  // inside the window's frame
            // Drawn on the bottom rows, below both pairs, so the reference does not disturb the
            // controls being tested.
            std::vector<std::string> alone = AloneIn(unit, p.font, shown.Width());
            for (const char* v : values) {
                value->DataSet(v);
                value->Draw();
                EXPECT_EQ(Pixels(shown), alone) << unit << " beside \"" << v << "\"";
            }
            // Taken out and deleted before the next pair, or the old unit would be drawn in the
            // same place as the new one.
            delete win_->Remove(value, false);
            delete win_->Remove(units_prompt, false);
        }
}

}  // namespace

namespace {

// Every kind of control that takes the focus shows it, and shows it without
// damaging what it shows: inside its picture or text every pixel is either
// kept or inverted, never scrambled.
TEST_F(KitBehaviourTest, EveryFocusableKindShowsAFocusThatKeepsItsPictureAndText) {
    // Each entry builds one control and names the part of it that must stay readable. That is the
    // text line for texts, the whole rectangle for bitmaps and the inside of the border for the
    // spin button.
    struct Kind {
        const char* name;
        std::function<PegThing*()> make;
        std::function<PegRect(PegThing*)> content;  // what must stay readable
    };
    auto text = [](PegThing* t) { return t->TextRect(); };
    const Kind kinds[] = {
        {"prompt", [] { return new PegPrompt(PegRect(10, 20, 60, 27), "Bleed", 1, TJ_LEFT | PS_TABSTOP); }, text},
        {"text button", [] { return new PegTextButton(PegRect(10, 20, 60, 31), "Continue", 2, 0x8049); }, text},
        {"up/down marker",
         [] { return new PegBitmapButton(PegRect(10, 20, 16, 26), &gbUpDownArrow7x7Bitmap, 3, 1); },
         [](PegThing* t) { return t->mReal; }},
        {"arrows",
         [] { return new PegBitmapButton(PegRect(10, 20, 20, 34), &gbUpDownArrows_11x15Bitmap, 4, 1); },
         [](PegThing* t) { return t->mReal; }},
        {"radio button", [] { return new PegRadioButton(PegRect(10, 20, 50, 27), "OFF", 5, AF_ENABLED); }, text},
        {"radio button, text to its edge",
         [] {
             // The rectangle ends right where the text does, the text starting 8 columns in, so a
             // focus drawn around it has no spare room.
             return new PegRadioButton(PegRect(10, 20, 18 + FontTextWidth(&Terminal6pt, "HAND"), 30), "HAND", 6,
                                       AF_ENABLED);
         },
         text},
        {"spin button", [] { return new PegSpinButton(PegRect(10, 20, 18, 34), 7, AF_ENABLED); },
         [](PegThing* t) {
             return PegRect(t->mReal.wLeft + 1, t->mReal.wTop + 1, t->mReal.wRight - 1, t->mReal.wBottom - 1);
         }},
    };
    for (const Kind& k : kinds) {
        PegThing* t = k.make();
        // Given to all alike, since some kinds, such as the bitmap buttons made here, might
        // otherwise not take the focus.
        t->AddStatus(PSF_TABBABLE | PSF_SELECTABLE);
        // Holds the focus while the plain picture is read; without it the control under test could
        // already be showing its own.
        auto* other = new PegTextButton(PegRect(70, 40, 120, 51), "Other", 9, 0x8049);
        win_->Add(other, false);
        win_->Add(t, false);
        pPresentation->MoveFocusTree(other);
        PegRect area = t->mReal, inner = k.content(t);
        std::vector<std::string> plain = Pixels(area), plain_inner = Pixels(inner);
        pPresentation->MoveFocusTree(t);
        ASSERT_TRUE(t->HasFocus()) << k.name;
        std::vector<std::string> focused = Pixels(area), focused_inner = Pixels(inner);
        int changed = 0;
        for (size_t y = 0; y < plain.size(); ++y)
            for (size_t x = 0; x < plain[y].size(); ++x) changed += plain[y][x] != focused[y][x];
        // A lower bound only: the kinds may show the focus in different ways, but fewer than eight
        // changed pixels count as not visible.
        EXPECT_GE(changed, 8) << k.name << ": the focus hardly shows";
        // Kept or inverted as a whole row of the content, never pixel by pixel mixed.
        std::vector<std::string> inverted = plain_inner;
        for (std::string& row : inverted)
            for (char& px : row) px = px == '#' ? '.' : '#';
        for (size_t y = 0; y < plain_inner.size(); ++y)
            EXPECT_TRUE(focused_inner[y] == plain_inner[y] || focused_inner[y] == inverted[y])
                << k.name << " row " << y << ": " << plain_inner[y] << " became " << focused_inner[y];
        delete win_->Remove(t, false);
        delete win_->Remove(other, false);
    }
}

}  // namespace

namespace {

// A name longer than its rectangle ends at its last whole glyph, however
// narrow the rectangle, in a prompt and in a button.
TEST_F(KitBehaviourTest, ATextTooLongForItsRectangleEndsAtAWholeGlyph) {
    // Tries widths from 8 to 59 columns in steps of three, each as a prompt and as a button. The
    // expected picture is worked out from the font's widths and drawn alone, without using the
    // kit's own cutting.
    const char* names[] = {"Conductivity", "Dosing ORP", "Turbidity", "Makeup"};
    for (const char* name : names)
        for (int width = 8; width <= 60; width += 3)
            for (bool button : {false, true}) {
                PegRect rect(10, 20, 10 + width - 1, button ? 31 : 27);
                PegThing* t = button ? static_cast<PegThing*>(new PegTextButton(rect, name, 1, 0x8049 | TJ_LEFT))
                                     : new PegPrompt(rect, name, 1, TJ_LEFT);
                win_->Add(t, false);
                // Clears the place first, because pixels left by the control before could pass for
                // a glyph or spoil the comparison.
                pScreen->FillRect(PegRect(1, 14, 126, 40), pScreen->ScreenRect(), WHITE);
                t->Draw();
                PegRect line = static_cast<PegTextThing*>(t)->TextRect();
                // Columns from the start of the text to the right edge of the rectangle, both
                // included. A text starting at 10 in a rectangle ending at 29 has 20.
                int avail = rect.wRight - line.wLeft + 1;
                // A button's last column is left out, as it belongs to the border and not to the
                // text.
                PegRect area(line.wLeft, line.wTop, rect.wRight - (button ? 1 : 0), line.wBottom);
                std::vector<std::string> shown = Pixels(area);
                // The longest beginning of the name whose ink fits.
                std::string fits;
                // Takes off the blank column that closes a glyph, since only ink has to fit: with
                // 20 columns free, a beginning that measures 21 still counts. Longer beginnings
                // overwrite shorter ones, and if not even the first glyph fits, the text stays
                // empty and a blank area is expected.
                for (size_t k = 1; k <= strlen(name); ++k)
                    if (FontTextWidth(&Terminal6pt, name, static_cast<int>(k)) - 1 <= avail) fits.assign(name, k);
                std::vector<std::string> want = AloneIn(fits.c_str(), &Terminal6pt, area.Width());
                if (FontTextWidth(&Terminal6pt, fits.c_str()) > area.Width()) {
                    // The last glyph's blank column is all that falls outside.
                    for (std::string& row : want) row.resize(static_cast<size_t>(area.Width()));
                }
                EXPECT_EQ(shown, want) << name << " in " << width << (button ? " (button)" : "");
                delete win_->Remove(t, false);
            }
}

}  // namespace
