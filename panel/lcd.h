// The panel's LCD: sends a finished frame to the interface board, only once
// start-up has released the display and only when it differs from the last
// frame the board took. A frame the board did not take (a failed send, a
// board that restarted or was cut off since) stays owed until a send of it
// succeeds.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

class CLCD {
public:
    CLCD();
    virtual ~CLCD();

    void LCDInit();
    void WriteDisplayBuffer(char* frame);

    void Release() { suspended_.store(0); }
    void Suspend() { suspended_.store(1); }  // for tests: back to the start-up state
    bool Suspended() const { return suspended_.load() != 0; }
    // For tests: as at start-up, no frame drawn and none owed.
    void ForgetShadow() {
        shadow_valid_ = false;
        have_frame_ = false;
    }
    // Whether the board lacks the last frame drawn: a send failed, or the
    // board took it but has restarted since (a restarted board shows a
    // blank LCD).
    bool BoardLostFrame() const;
    // Sends the owed frame again; the GUI thread calls it at every tick.
    void RetryOwedFrame();

    // The frame sender (the board link by default) and the source of the
    // control listing that travels with each frame; both replaceable by tests.
    using Sender = int (*)(const char* frame);
    void SetSender(Sender s) { sender_ = s; }
    using ControlDump = std::string (*)();
    void SetControlDump(ControlDump d) { dump_ = d; }

    uint32_t FramesSent() const { return sent_; }
    uint32_t SendFailures() const { return failures_; }

private:
    void Send();

    std::atomic<uint8_t> suspended_{1};
    uint8_t wanted_[1024] = {};  // the last frame drawn
    bool have_frame_ = false;
    uint8_t shadow_[1024] = {};  // the last frame the board took
    bool shadow_valid_ = false;
    uint32_t shadow_epoch_ = 0;  // the link's epoch when the shadow was taken
    Sender sender_ = nullptr;
    ControlDump dump_ = nullptr;
    uint32_t sent_ = 0, failures_ = 0;
};

extern CLCD LCDdriver;
