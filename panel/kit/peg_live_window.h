// A window that shows live values: refreshed when it is shown and then at
// every period of its refresh timer, which runs only while it is shown.
#pragma once
#include <utility>

#include "panel/kit/peg_message_queue.h"
#include "panel/kit/peg_thing.h"

constexpr WORD kLiveTimer = 1;
constexpr int kLiveTicks = 24;  // of 100 ms

template <class Window>
class PegLiveWindow : public Window {
public:
    template <class... Args>
    explicit PegLiveWindow(Args&&... args) : Window(std::forward<Args>(args)...) {}

    int Message(const PegMessage& mesg) override {
        switch (mesg.wType) {
            case PM_CURRENT:
                BeforeShow();
                UpdateLiveData();
                if (this->MessageQueue()) this->MessageQueue()->SetTimer(this, kLiveTimer, kLiveTicks, kLiveTicks);
                Window::Message(mesg);
                AfterShow();
                return 0;
            case PM_NONCURRENT:
                if (this->MessageQueue()) this->MessageQueue()->KillTimer(this, kLiveTimer);
                AfterHide();
                return Window::Message(mesg);
            case PM_TIMER:
                if (mesg.iData != kLiveTimer) return OtherTimer(mesg);
                UpdateLiveData();
                return 0;
            default:
                return Window::Message(mesg);
        }
    }

protected:
    virtual void UpdateLiveData() = 0;
    // Work of the screen around its show and hide, and its other timers.
    virtual void BeforeShow() {}
    virtual void AfterShow() {}
    virtual void AfterHide() {}
    virtual int OtherTimer(const PegMessage& mesg) { return Window::Message(mesg); }
};
