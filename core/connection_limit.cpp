#include "core/connection_limit.h"

#include <sys/socket.h>

void ConnectionLimit::count(uint32_t addr, int by) {
    int& n = byAddress_[addr];
    n += by;
    open_ += by;
    if (n <= 0) byAddress_.erase(addr);
    if (open_ < 0) open_ = 0;
}

bool ConnectionLimit::Admit(uint32_t addr, bool proven) {
    std::lock_guard<std::mutex> lock(m_);
    auto it = byAddress_.find(addr);
    int fromAddr = it == byAddress_.end() ? 0 : it->second;
    if (!roomFor(fromAddr) || (!proven && unproven_ >= total_ / 2)) {
        ++refused_;
        return false;
    }
    count(addr, 1);
    if (!proven) ++unproven_;
    return true;
}

void ConnectionLimit::Release(uint32_t addr, bool proven) {
    std::lock_guard<std::mutex> lock(m_);
    if (!byAddress_.count(addr)) return;
    count(addr, -1);
    if (!proven && unproven_ > 0) --unproven_;
}

uint64_t ConnectionLimit::AdmitEvicting(uint32_t addr, int fd) {
    std::lock_guard<std::mutex> lock(m_);
    auto it = byAddress_.find(addr);
    int fromAddr = it == byAddress_.end() ? 0 : it->second;
    if (!roomFor(fromAddr)) {
        // Only the total makes room: an address over its own share would
        // otherwise push the others out one by one.
        auto oldest = unsettled_.begin();
        while (oldest != unsettled_.end() && oldest->second.evicted) ++oldest;
        if (fromAddr >= perAddress_ || oldest == unsettled_.end()) {
            ++refused_;
            return 0;
        }
        Unsettled& o = oldest->second;
        o.evicted = true;
        ++evicted_;
        count(o.addr, -1);
        shutdown(o.fd, SHUT_RDWR);
    }
    count(addr, 1);
    uint64_t ticket = nextTicket_++;
    unsettled_[ticket] = Unsettled{addr, fd, false};
    return ticket;
}

bool ConnectionLimit::Settle(uint64_t ticket) {
    std::lock_guard<std::mutex> lock(m_);
    auto it = unsettled_.find(ticket);
    if (it == unsettled_.end() || it->second.evicted) return false;
    // Kept in the count, no longer in the line of those that may be pushed out.
    unsettled_.erase(it);
    return true;
}

void ConnectionLimit::ReleaseTicket(uint64_t ticket) {
    std::lock_guard<std::mutex> lock(m_);
    auto it = unsettled_.find(ticket);
    if (it == unsettled_.end()) return;
    if (!it->second.evicted) count(it->second.addr, -1);
    unsettled_.erase(it);
}

int ConnectionLimit::Open() const {
    std::lock_guard<std::mutex> lock(m_);
    return open_;
}

int ConnectionLimit::OpenFrom(uint32_t addr) const {
    std::lock_guard<std::mutex> lock(m_);
    auto it = byAddress_.find(addr);
    return it == byAddress_.end() ? 0 : it->second;
}

int ConnectionLimit::Refused() const {
    std::lock_guard<std::mutex> lock(m_);
    return refused_;
}

int ConnectionLimit::Evicted() const {
    std::lock_guard<std::mutex> lock(m_);
    return evicted_;
}

ConnectionSlot& ConnectionSlot::operator=(ConnectionSlot&& o) noexcept {
    if (this != &o) {
        reset();
        limit_ = o.limit_;
        addr_ = o.addr_;
        proven_ = o.proven_;
        ticket_ = o.ticket_;
        o.limit_ = nullptr;
    }
    return *this;
}

ConnectionSlot ConnectionSlot::Take(ConnectionLimit& limit, uint32_t addr, bool proven) {
    if (!limit.Admit(addr, proven)) return ConnectionSlot();
    return ConnectionSlot(limit, addr, proven);
}

ConnectionSlot ConnectionSlot::TakeEvicting(ConnectionLimit& limit, uint32_t addr, int fd) {
    uint64_t ticket = limit.AdmitEvicting(addr, fd);
    if (ticket == 0) return ConnectionSlot();
    ConnectionSlot s(limit, addr);
    s.ticket_ = ticket;
    return s;
}

bool ConnectionSlot::Settle() {
    if (!limit_) return false;
    if (ticket_ == 0) return true;
    bool kept = limit_->Settle(ticket_);
    // A settled place is an ordinary one from here on.
    if (kept) ticket_ = 0;
    return kept;
}

void ConnectionSlot::reset() {
    if (limit_) {
        if (ticket_) limit_->ReleaseTicket(ticket_);
        else limit_->Release(addr_, proven_);
    }
    limit_ = nullptr;
    ticket_ = 0;
}
