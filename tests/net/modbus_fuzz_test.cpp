// A short, repeatable fuzz run of the Modbus connection thread in every
// build: the seed corpus mutated by a fixed pseudo-random sequence. The long
// run is tools/fuzz.sh (libFuzzer).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "tests/net/modbus_fuzz_input.h"
#include "tests/support/test_support.h"

namespace {

// Sends each corpus seed unchanged and then 20000 mutated copies through one server object, one
// connection at a time. Random drives the choices in Mutate from a fixed start state. A badly
// framed reply aborts the process inside OneConnection, so the checks at the end cover only the
// server's counts.
class Random {
public:
    // Xorshift step: the state must start nonzero, since zero would map to itself for good.
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    size_t Below(size_t n) { return n ? Next() % n : 0; }

private:
    uint32_t state_ = 0x9E3779B9u;
};

using Input = std::vector<uint8_t>;

// Applies one to four edits in turn; each works on what the last one left, which may be empty,
// hence the size guards.
Input Mutate(const std::vector<Input>& seeds, Random& rnd) {
    Input in = seeds[rnd.Below(seeds.size())];
    static const uint8_t kEdges[] = {0, 1, 2, 3, 6, 0x7D, 0x7E, 0x7F, 0x80, 0xFE, 0xFF};
    for (size_t k = 1 + rnd.Below(4); k > 0; --k) {
        switch (rnd.Below(6)) {
            case 0:
                if (!in.empty()) in[rnd.Below(in.size())] ^= static_cast<uint8_t>(1u << rnd.Below(8));
                break;
            case 1:
                if (!in.empty()) in[rnd.Below(in.size())] = kEdges[rnd.Below(sizeof kEdges)];
                break;
            case 2:
                // The + 1 makes the range 0 to the full size, so a cut may empty the input or
                // change nothing.
                in.resize(rnd.Below(in.size() + 1));
                break;
            case 3: {
                const Input& more = seeds[rnd.Below(seeds.size())];
                // Joined seeds put several requests on one connection; OneConnection skips a
                // result above kMaxInput.
                in.insert(in.end(), more.begin(), more.end());
                break;
            }
            case 4:
                in.insert(in.begin() + static_cast<long>(rnd.Below(in.size() + 1)), static_cast<uint8_t>(rnd.Next()));
                break;
            default:
                if (in.size() > 1) in.erase(in.begin() + static_cast<long>(rnd.Below(in.size())));
        }
    }
    return in;
}

TEST(ModbusFuzzTest, MutatedSeedsNeverBreakTheServerOrItsReplies) {
    std::vector<Input> seeds;
    for (const auto& e : std::filesystem::directory_iterator(testsupport::source_dir() + "/tests/fuzz/corpus/modbus_request")) {
        std::string s = testsupport::read_file(e.path().string());
        seeds.emplace_back(s.begin(), s.end());
    }
    ASSERT_FALSE(seeds.empty());
    Modbus server;
    Random rnd;
    // The server's traces would fill the test's log.
    fflush(stdout);
    int console = dup(1), null = open("/dev/null", O_WRONLY);
    ASSERT_GE(null, 0);
    dup2(null, 1);
    const int kRuns = 20000;
    for (const Input& s : seeds) mbfuzz::OneConnection(server, s.data(), s.size());
    for (int i = 0; i < kRuns; ++i) {
        server.debug = static_cast<uint16_t>(i % 2 ? 0x3F : 0);
        Input in = Mutate(seeds, rnd);
        mbfuzz::OneConnection(server, in.data(), in.size());
    }
    // Buffered traces must go out while descriptor 1 is still /dev/null, or they would reach the
    // console.
    fflush(stdout);
    dup2(console, 1);
    close(console);
    close(null);
    // OneConnection raises both counts before each run, so zero shows that every connection gave
    // them back.
    EXPECT_EQ(server.threads.load(), 0);
    EXPECT_EQ(server.connections.load(), 0);
}

}  // namespace
