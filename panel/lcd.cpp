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

void CLCD::WriteDisplayBuffer(char* frame) {
    if (Suspended()) return;
    // The board's image is unknown until one frame got through, so the first
    // frame goes out even when it is all black.
    if (shadow_valid_ && memcmp(frame, shadow_, sizeof shadow_) == 0) return;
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
    ++sent_;
    if (dump_) plat::lcd_controls(dump_().c_str());
}
