// framtool: shows and changes the interface board's FRAM, step by step.
//
//   framtool STEP...
//     table                   the name table
//     show                    every named field with its value
//     edit ROW HEX            up to four bytes into a named field
//     write2 ADDR COPY HEX    a value and its complement
//     read2 ADDR COPY N       prints "ok HEX" or "error"
//     count ADDR COPY         writes 1, 2, 3 ... as a 4-byte pair, for ever
//     resets                  the reset-log line of a start
//     version                 the layout version check
//     hold                    waits for ever (to be killed)
// Addresses are decimal. Exit status 0 when every step succeeded.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/clog.h"
#include "core/hw/cci_b.h"
#include "core/hw/hardware.h"
#include "core/thread.h"

namespace {

bool ParseHex(const char* text, std::vector<unsigned char>& out) {
    size_t n = strlen(text);
    if (n == 0 || n % 2 || n > 64) return false;
    for (size_t i = 0; i < n; i += 2) {
        char pair[3] = {text[i], text[i + 1], 0};
        char* end;
        long v = strtol(pair, &end, 16);
        if (*end) return false;
        out.push_back(static_cast<unsigned char>(v));
    }
    return true;
}

bool Address(const char* text, unsigned short& out) {
    char* end;
    long v = strtol(text, &end, 10);
    if (*end || v < 0 || v > 2047) return false;
    out = static_cast<unsigned short>(v);
    return true;
}

void Show() {
    for (int row = 0; row < CHardware::FramContentCount(); ++row) {
        char name[48], value[128];
        HW.GetFramValue(name, value, row);
        printf("%s %s\n", name, value);
    }
}

// Every step known and complete, checked before the board is opened, so a
// mistyped call leaves no board files in the folder it was started from.
bool StepsWellFormed(int argc, char** argv) {
    static const struct {
        const char* name;
        int args;
    } kSteps[] = {{"table", 0}, {"show", 0},   {"edit", 2},    {"write2", 3}, {"read2", 3},
                  {"count", 2}, {"resets", 0}, {"version", 0}, {"hold", 0}};
    if (argc < 2) return false;
    for (int i = 1; i < argc;) {
        int args = -1;
        for (const auto& s : kSteps)
            if (strcmp(argv[i], s.name) == 0) args = s.args;
        if (args < 0 || i + args >= argc) {
            fprintf(stderr, "framtool: unknown or incomplete step '%s'\n", argv[i]);
            return false;
        }
        i += 1 + args;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!StepsWellFormed(argc, argv)) {
        fprintf(stderr, "usage: framtool STEP... (table, show, edit ROW HEX, write2 ADDR COPY HEX, read2 ADDR COPY N,\n"
                        "       count ADDR COPY, resets, version, hold)\n");
        return 2;
    }
    CI.Init();
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        std::string step = argv[i];
        auto more = [&](int n) { return i + n < argc; };
        unsigned short a = 0, c = 0;
        if (step == "table") {
            CHardware::PrintFRAMTable();
            printf("\n");
        } else if (step == "show") {
            Show();
        } else if (step == "edit" && more(2)) {
            std::vector<unsigned char> data;
            int row = atoi(argv[i + 1]);
            if (!ParseHex(argv[i + 2], data)) return 2;
            data.resize(4, 0);
            ok = HW.EditFramValue(row, data.data()) == 0 && ok;
            i += 2;
        } else if (step == "write2" && more(3) && Address(argv[i + 1], a) && Address(argv[i + 2], c)) {
            std::vector<unsigned char> data;
            if (!ParseHex(argv[i + 3], data)) return 2;
            int rc = HW.FRAM_Write2(a, c, data.data(), static_cast<int>(data.size()));
            printf("write2: %d\n", rc);
            ok = rc == 0 && ok;
            i += 3;
        } else if (step == "read2" && more(3) && Address(argv[i + 1], a) && Address(argv[i + 2], c)) {
            int n = atoi(argv[i + 3]);
            if (n < 1 || n > 32) return 2;
            unsigned char data[32];
            if (HW.FRAM_Read2(a, c, data, n) == 0) {
                printf("ok ");
                for (int k = 0; k < n; ++k) printf("%02X", data[k]);
                printf("\n");
            } else {
                printf("error\n");
                ok = false;
            }
            i += 3;
        } else if (step == "count" && more(2) && Address(argv[i + 1], a) && Address(argv[i + 2], c)) {
            for (uint32_t n = 1;; ++n) {
                unsigned char data[4];
                PutLe32(data, n);
                if (HW.FRAM_Write2(a, c, data, 4) == 0) printf("written %u\n", n);
            }
        } else if (step == "resets") {
            HW.LogResets();
        } else if (step == "version") {
            HW.FRAM_Version();
        } else if (step == "hold") {
            printf("holding\n");
            for (;;) Sleep(1000);
        } else {
            fprintf(stderr, "framtool: unknown or incomplete step '%s'\n", argv[i]);
            return 2;
        }
    }
    return ok ? 0 : 1;
}
