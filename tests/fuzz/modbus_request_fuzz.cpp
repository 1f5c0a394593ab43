// Fuzz target: one client connection's bytes through the Modbus server.
#include <cstdio>

#include "tests/net/modbus_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Modbus* server = [] {
        // Protocol errors and hex dumps go to the console.
        if (!freopen("/dev/null", "w", stdout)) return static_cast<Modbus*>(nullptr);
        return new Modbus();
    }();
    if (!server) return 0;
    server->debug = 0x3F;  // every trace path, dumps included
    mbfuzz::OneConnection(*server, data, size);
    return 0;
}
