// Bounds the connections a network service holds open, in all and per peer
// address, so that one busy or hostile address can neither use up the
// threads of the program nor lock the other addresses out.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>

class ConnectionLimit {
public:
    ConnectionLimit(int total, int perAddress) : total_(total), perAddress_(perAddress) {}
    ConnectionLimit(const ConnectionLimit&) = delete;
    ConnectionLimit& operator=(const ConnectionLimit&) = delete;

    // True when a connection from addr may be served; it then counts until
    // Release(addr). False: refuse it at once. Connections from peers that
    // have not proved themselves together hold at most half the places, so
    // they never shut a proven peer out.
    bool Admit(uint32_t addr, bool proven = true);
    void Release(uint32_t addr, bool proven = true);

    int Open() const;
    int OpenFrom(uint32_t addr) const;
    int Refused() const;

private:
    mutable std::mutex m_;
    int total_;
    int perAddress_;
    int open_ = 0;
    int unproven_ = 0;
    int refused_ = 0;
    std::map<uint32_t, int> byAddress_;
};

// One admitted connection; releases its place when it ends.
class ConnectionSlot {
public:
    ConnectionSlot() = default;
    ConnectionSlot(ConnectionLimit& limit, uint32_t addr, bool proven = true)
        : limit_(&limit), addr_(addr), proven_(proven) {}
    ConnectionSlot(ConnectionSlot&& o) noexcept : limit_(o.limit_), addr_(o.addr_), proven_(o.proven_) {
        o.limit_ = nullptr;
    }
    ConnectionSlot& operator=(ConnectionSlot&& o) noexcept;
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;
    ~ConnectionSlot() { reset(); }

    // An admitted slot, or an empty one (check with bool) when over a limit.
    static ConnectionSlot Take(ConnectionLimit& limit, uint32_t addr, bool proven = true);
    explicit operator bool() const { return limit_ != nullptr; }
    void reset();

private:
    ConnectionLimit* limit_ = nullptr;
    uint32_t addr_ = 0;
    bool proven_ = true;
};
