// Refusals of peers, traced without letting a flood of them fill the debug
// log: the first of a kind from an address is traced at once, the repeats
// are counted and told in one line a minute later.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

class RefusalTrace {
public:
    explicit RefusalTrace(uint64_t interval_ms = 60000) : interval_ms_(interval_ms) {}
    void Note(uint32_t peer, const char* what);

private:
    struct Seen {
        uint64_t traced_ms = 0;
        int repeats = 0;
    };
    static constexpr size_t kKinds = 64;
    uint64_t interval_ms_;
    std::mutex lock_;
    std::map<std::pair<uint32_t, std::string>, Seen> seen_;
};
