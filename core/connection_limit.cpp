/*
 * Counts open connections under one mutex and ties each admitted place to the lifetime of a slot
 * object. Take turns a successful Admit into a slot, whose reset later calls Release with the same
 * address and proven flag. Slots hold a plain pointer, so the limit must outlive them.
 */
#include "core/connection_limit.h"

bool ConnectionLimit::Admit(uint32_t addr, bool proven) {
    std::lock_guard<std::mutex> lock(m_);
    auto it = byAddress_.find(addr);
    int fromAddr = it == byAddress_.end() ? 0 : it->second;
    // With a total of 9, total_ / 2 is 4, so a fifth unproven connection is refused even while
    // places are free.
    if (open_ >= total_ || fromAddr >= perAddress_ || (!proven && unproven_ >= total_ / 2)) {
        ++refused_;
        return false;
    }
    ++open_;
    if (!proven) ++unproven_;
    byAddress_[addr] = fromAddr + 1;
    return true;
}

void ConnectionLimit::Release(uint32_t addr, bool proven) {
    std::lock_guard<std::mutex> lock(m_);
    auto it = byAddress_.find(addr);
    if (it == byAddress_.end()) return;
    // Dropping an entry at zero keeps the map to addresses with open connections.
    if (--it->second <= 0) byAddress_.erase(it);
    if (open_ > 0) --open_;
    if (!proven && unproven_ > 0) --unproven_;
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

ConnectionSlot& ConnectionSlot::operator=(ConnectionSlot&& o) noexcept {
    if (this != &o) {
        reset();
        limit_ = o.limit_;
        addr_ = o.addr_;
        proven_ = o.proven_;
        // Emptied so that the place is released once, by the new holder.
        o.limit_ = nullptr;
    }
    return *this;
}

ConnectionSlot ConnectionSlot::Take(ConnectionLimit& limit, uint32_t addr, bool proven) {
    if (!limit.Admit(addr, proven)) return ConnectionSlot();
    return ConnectionSlot(limit, addr, proven);
}

void ConnectionSlot::reset() {
    if (limit_) limit_->Release(addr_, proven_);
    limit_ = nullptr;
}
