// boardtest: exercises the interface board through the link, step by step.
//
//   boardtest STEP...
//     info               firmware and board versions, detected boards, model
//     relays MASK        all relays and their LEDs to MASK (bit n = relay n+1)
//     relay N on|off     relay N (1-8) and its LED
//     walk               each relay in turn for 200 ms (the output test)
//     beep N             sound the beeper N times
//     lcd border|checker|clear
//     wait-key           poll the keypad until a key comes, print it
//     powerup-keys       print the keys held at power-up
//     sleep MS
//     stats              the link counters
// Exit status 0 when every step's board command succeeded.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/hw/cci_b.h"
#include "core/hw/hardware.h"
#include "core/thread.h"

namespace {

void set_black(char* frame, int x, int y) {
    // Column x is 8 bytes from its bottom row up; bit set = white.
    frame[8 * x + 7 - (y >> 3)] = static_cast<char>(frame[8 * x + 7 - (y >> 3)] & ~(1 << (y & 7)));
}

bool draw(const char* pattern, char* frame) {
    memset(frame, 0xFF, kLcdFrameBytes);
    if (strcmp(pattern, "clear") == 0) return true;
    if (strcmp(pattern, "border") == 0) {
        for (int x = 0; x < 128; ++x) {
            set_black(frame, x, 0);
            set_black(frame, x, 63);
        }
        for (int y = 0; y < 64; ++y) {
            set_black(frame, 0, y);
            set_black(frame, 127, y);
            set_black(frame, y * 2, y);  // a diagonal shows which way is up
        }
        return true;
    }
    if (strcmp(pattern, "checker") == 0) {
        for (int x = 0; x < 128; ++x)
            for (int y = 0; y < 64; ++y)
                if (((x >> 3) + (y >> 3)) & 1) set_black(frame, x, y);
        return true;
    }
    return false;
}

bool report(const char* what, int rc) {
    printf("%s: %d\n", what, rc);
    fflush(stdout);
    return rc == 0;
}

bool info() {
    unsigned char major = 0, minor = 0, letter = 0, board = 0;
    int rc = CI.GetFirmwareRevision(major, minor, letter);
    if (rc == 0) printf("firmware %d.%d%c\n", major, minor, letter);
    int rc2 = CI.GetHWRevision(board);
    if (rc2 == 0) printf("board version %d\n", board);
    HW.DetectHardware();
    printf("model %s\n", CHardware::ModelDecode(HW.Flags()));
    return report("info", rc ? rc : rc2);
}

bool wait_key() {
    printf("waiting for a key\n");
    fflush(stdout);
    for (;;) {
        int rc = CI.Watchdog();  // any reply carries the key-pending flag
        if (rc == 0 && CI.KeyPending()) {
            char keys[16];
            int count = sizeof keys;
            rc = CI.Keys(keys, count);
            if (rc != 0) return report("keys", rc);
            if (count > 0) {
                printf("key %c\n", keys[0]);
                fflush(stdout);
                return true;
            }
        }
        Sleep(10);
    }
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 2) {
        fprintf(stderr, "usage: boardtest STEP... (info, relays MASK, relay N on|off, walk, beep N, lcd PATTERN, "
                        "wait-key, powerup-keys, sleep MS, stats)\n");
        return 2;
    }
    if (CI.Init() < 0) printf("data-ready line not available\n");
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        std::string step = argv[i];
        bool has_arg = i + 1 < argc;
        if (step == "info") {
            ok = info() && ok;
        } else if (step == "relays" && has_arg) {
            unsigned long mask = strtoul(argv[++i], nullptr, 0) & 0xFF;
            int rc = CI.RelayAll(static_cast<unsigned char>(mask));
            int rc2 = CI.LEDAll(static_cast<unsigned char>(mask));
            HW.relayMask.store(static_cast<uint16_t>(mask));
            ok = report("relays", rc ? rc : rc2) && ok;
        } else if (step == "relay" && i + 2 < argc) {
            int n = atoi(argv[++i]);
            bool on = strcmp(argv[++i], "on") == 0;
            if (n < 1 || n > 8) {
                fprintf(stderr, "relay number 1-8\n");
                return 2;
            }
            ok = report("relay", on ? HW.RelayAndLEDOn(n - 1) : HW.RelayAndLEDOff(n - 1)) && ok;
        } else if (step == "walk") {
            output_test_relay = 7;
            for (int r = 0; r < 8; ++r) {
                HW.OutputTest(1);
                Sleep(200);
            }
            ok = report("walk", HW.RelayAndLEDOff(output_test_relay)) && ok;
        } else if (step == "beep" && has_arg) {
            ok = report("beep", CI.Beep(atoi(argv[++i]))) && ok;
        } else if (step == "lcd" && has_arg) {
            char frame[kLcdFrameBytes];
            if (!draw(argv[++i], frame)) {
                fprintf(stderr, "lcd patterns: border checker clear\n");
                return 2;
            }
            ok = report("lcd", CI.LCD(frame)) && ok;
        } else if (step == "powerup-keys") {
            char keys[16];
            int count = sizeof keys;
            int rc = CI.PowerUpKeys(keys, count);
            if (rc == 0) printf("held '%.*s'\n", count, keys);
            ok = report("powerup-keys", rc) && ok;
        } else if (step == "wait-key") {
            ok = wait_key() && ok;
        } else if (step == "sleep" && has_arg) {
            Sleep(strtoul(argv[++i], nullptr, 10));
        } else if (step == "stats") {
            char buf[1024];
            CI.link.avr_stats(buf);
            fputs(buf, stdout);
        } else {
            fprintf(stderr, "unknown step %s\n", step.c_str());
            return 2;
        }
    }
    printf("done\n");
    return ok ? 0 : 1;
}
