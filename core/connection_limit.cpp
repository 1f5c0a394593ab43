#include "core/connection_limit.h"

bool ConnectionLimit::Admit(uint32_t addr) {
    std::lock_guard<std::mutex> lock(m_);
    auto it = byAddress_.find(addr);
    int fromAddr = it == byAddress_.end() ? 0 : it->second;
    if (open_ >= total_ || fromAddr >= perAddress_) {
        ++refused_;
        return false;
    }
    ++open_;
    byAddress_[addr] = fromAddr + 1;
    return true;
}

void ConnectionLimit::Release(uint32_t addr) {
    std::lock_guard<std::mutex> lock(m_);
    auto it = byAddress_.find(addr);
    if (it == byAddress_.end()) return;
    if (--it->second <= 0) byAddress_.erase(it);
    if (open_ > 0) --open_;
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
        o.limit_ = nullptr;
    }
    return *this;
}

ConnectionSlot ConnectionSlot::Take(ConnectionLimit& limit, uint32_t addr) {
    if (!limit.Admit(addr)) return ConnectionSlot();
    return ConnectionSlot(limit, addr);
}

void ConnectionSlot::reset() {
    if (limit_) limit_->Release(addr_);
    limit_ = nullptr;
}
