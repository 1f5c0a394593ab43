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

    // As Admit, for a connection on socket fd that may be pushed out while it
    // is still unsettled: when only the total is reached, the oldest
    // unsettled connection gives its place up (its socket is shut down, so
    // that its reader wakes and ends). A ticket above 0 for Settle and
    // ReleaseTicket, 0 when refused. The socket must stay open until the
    // ticket is released.
    uint64_t AdmitEvicting(uint32_t addr, int fd);
    // The connection has shown it is a real client and keeps its place;
    // false when it was pushed out before.
    bool Settle(uint64_t ticket);
    void ReleaseTicket(uint64_t ticket);

    int Open() const;
    int OpenFrom(uint32_t addr) const;
    int Refused() const;
    int Evicted() const;

private:
    bool roomFor(int fromAddr) const { return open_ < total_ && fromAddr < perAddress_; }
    void count(uint32_t addr, int by);

    struct Unsettled {
        uint32_t addr;
        int fd;
        bool evicted;
    };
    mutable std::mutex m_;
    int total_;
    int perAddress_;
    int open_ = 0;
    int unproven_ = 0;
    int refused_ = 0;
    int evicted_ = 0;
    uint64_t nextTicket_ = 1;
    std::map<uint32_t, int> byAddress_;
    // By ticket, so the first live entry is the oldest.
    std::map<uint64_t, Unsettled> unsettled_;
};

// One admitted connection; releases its place when it ends.
class ConnectionSlot {
public:
    ConnectionSlot() = default;
    ConnectionSlot(ConnectionLimit& limit, uint32_t addr, bool proven = true)
        : limit_(&limit), addr_(addr), proven_(proven) {}
    ConnectionSlot(ConnectionSlot&& o) noexcept
        : limit_(o.limit_), addr_(o.addr_), proven_(o.proven_), ticket_(o.ticket_) {
        o.limit_ = nullptr;
    }
    ConnectionSlot& operator=(ConnectionSlot&& o) noexcept;
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;
    ~ConnectionSlot() { reset(); }

    // An admitted slot, or an empty one (check with bool) when over a limit.
    static ConnectionSlot Take(ConnectionLimit& limit, uint32_t addr, bool proven = true);
    // As Take, for a connection that may be pushed out until Settle.
    static ConnectionSlot TakeEvicting(ConnectionLimit& limit, uint32_t addr, int fd);
    explicit operator bool() const { return limit_ != nullptr; }
    // False when the connection was pushed out meanwhile.
    bool Settle();
    void reset();

private:
    ConnectionLimit* limit_ = nullptr;
    uint32_t addr_ = 0;
    bool proven_ = true;
    uint64_t ticket_ = 0;
};
