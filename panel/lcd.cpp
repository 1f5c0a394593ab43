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

bool CLCD::BoardLostFrame() const { return !Suspended() && shadow_valid_ && CI.link.Epoch() != shadow_epoch_; }

void CLCD::WriteDisplayBuffer(char* frame) {
    if (Suspended()) return;
    uint32_t epoch = CI.link.Epoch();
    if (epoch != shadow_epoch_) shadow_valid_ = false;
    // The board's image is unknown until one frame got through, so the first
    // frame goes out even when it is all black.
    if (shadow_valid_ && memcmp(frame, shadow_, sizeof shadow_) == 0) {
        // The focus may have moved without changing a pixel.
        if (dump_) plat::lcd_controls(dump_().c_str());
        return;
    }
    int rc = sender_(frame);
    if (rc != 0) {
        // The board may hold a partial frame: keep the shadow stale so the
        // next drawing sends it again.
        ++failures_;
        shadow_valid_ = false;
        return;
    }
    memcpy(shadow_, frame, sizeof shadow_);
    shadow_valid_ = true;
    shadow_epoch_ = epoch;
    ++sent_;
    if (dump_) plat::lcd_controls(dump_().c_str());
}
