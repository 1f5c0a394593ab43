#include "panel/lcd.h"

#include <cstring>

#include "core/hw/cci_b.h"
#include "core/trace.h"
#include "platform/plat.h"

namespace {
int board_send(const char* frame) { return CI.LCD(frame); }
}  // namespace

CLCD LCDdriver;

CLCD::CLCD() : sender_(board_send) {}
CLCD::~CLCD() = default;

void CLCD::LCDInit() { Trace(3, "Initializing LCD"); }

bool CLCD::BoardLostFrame() const {
    if (Suspended() || !have_frame_) return false;
    return !shadow_valid_ || CI.link.Epoch() != shadow_epoch_ || memcmp(wanted_, shadow_, sizeof shadow_) != 0;
}

void CLCD::RetryOwedFrame() {
    if (BoardLostFrame()) Send();
}

void CLCD::WriteDisplayBuffer(char* frame) {
    // Kept while suspended too, so the released display owes the newest picture.
    memcpy(wanted_, frame, sizeof wanted_);
    have_frame_ = true;
    if (Suspended()) return;
    if (!BoardLostFrame()) {
        // The focus may have moved without changing a pixel.
        if (dump_) plat::lcd_controls(dump_().c_str());
        return;
    }
    Send();
}

void CLCD::Send() {
    uint32_t epoch = CI.link.Epoch();
    if (sender_(reinterpret_cast<const char*>(wanted_)) != 0) {
        // The board may hold a partial frame: the whole frame stays owed.
        ++failures_;
        shadow_valid_ = false;
        return;
    }
    memcpy(shadow_, wanted_, sizeof shadow_);
    shadow_valid_ = true;
    shadow_epoch_ = epoch;
    ++sent_;
    if (dump_) plat::lcd_controls(dump_().c_str());
}
