// The root of all windows: keeps the input focus, dispatches messages, runs
// the message loop. Its own message handling is the panel's (panel keys).
#pragma once
#include "panel/kit/peg_thing.h"

class PegPresentationManager : public PegThing {
public:
    explicit PegPresentationManager(const PegRect& rect);
    ~PegPresentationManager() override;

    int Message(const PegMessage& mesg) override;
    void Draw() override;

    // The kit's loop: waits for and dispatches messages, forever.
    void Execute();
    // Dispatches what is queued now; returns how many messages it handled.
    int DispatchPending(int limit = 1000);
    void DispatchMessage(const PegMessage& mesg);
    // Dispatches the message and then every message its handling posted,
    // before anything queued earlier from outside; the LCD gets one frame
    // at the end. Returns the number dispatched.
    int DispatchWithConsequences(const PegMessage& first);

    // Brings the thing's window to the front (16 to the window that loses,
    // 15 to the new one) and gives the thing the focus.
    void MoveFocusTree(PegThing* thing);
    void SetFocus(PegThing* thing);
    PegThing* GetInputThing() const { return mpInputThing; }
    PegThing* GetCurrentThing() const { return First(); }
    bool FocusInside(PegThing* window) const;
    void FocusFirstStop(PegThing* window);
    void MoveFocusInWindow(PegThing* window, bool back);
    // Keeps a control that got the focus inside its window's visible area.
    void AutoScroll(PegThing* parent, PegThing* control);
    // A thing leaves the tree or is destroyed: it can hold the focus no more.
    void Forget(PegThing* thing);

    // The kit's sub-task queries: this panel runs no sub-tasks.
    bool RouteMessageToTask(PegMessage*) { return false; }
    struct PegQueue* GetThingMessageQueue(PegThing*) { return nullptr; }
    struct PegQueue* GetCurrentMessageQueue() { return nullptr; }

private:
    PegThing* mpInputThing = nullptr;
};

extern unsigned char AutoScrollEnabled;
