/*
 * Keeps a fixed-size table of network units keyed by address, in which address 0 marks a free
 * place. Init must allocate the table before a unit can be listed; after that, entries are added
 * or refreshed with an expiry time, looked up by address or name, and dropped by PurgeNlt once
 * their time is past. A separate set of proven addresses outlives the entries and decides who may
 * be pushed out of a full table. The methods that change the table take its lock and call the
 * unlocked helpers under it.
 */
#include "net/nlt.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "core/timer.h"

// The old table and the proven set go first, so a failed Init leaves size 0, on which the loops
// and index checks below do nothing.
bool Nlt::Init(int n) {
    CritLock l(lock_);
    delete[] entries_;
    entries_ = nullptr;
    size_ = 0;
    proven_.clear();
    if (n < 1) return false;
    entries_ = new (std::nothrow) Nlte_[n];
    if (!entries_) return false;
    memset(entries_, 0, sizeof(Nlte_) * static_cast<size_t>(n));
    size_ = n;
    return true;
}

void Nlt::OwnNlte(const Nlte_* entry) {
    CritLock l(lock_);
    if (entry && size_ > 0) memcpy(&entries_[0], entry, sizeof(Nlte_));
}

int Nlt::Add(const Nlte_* entry, int* period, bool* fresh) {
    if (fresh) *fresh = false;
    if (!entry) return -1;
    CritLock l(lock_);
    int index = find(entry->address);
    const char* mark = "U,";
    if (index < 0) {
        index = firstFree();
        mark = "A,";
        // A full list gives way to a proven newcomer alone. The search runs from the last index
        // down to 1, so entry 0 is not replaced: with four entries and index 3 proven, an unproven
        // index 2 is overwritten.
        if (index < 0 && proven_.count(entry->address))
            for (int i = size_ - 1; i >= 1 && index < 0; --i)
                if (!proven_.count(entries_[i].address)) index = i;
        if (fresh) *fresh = index >= 0;
    }
    if (index < 0 || index >= size_) return -1;
    memcpy(&entries_[index], entry, sizeof(Nlte_));
    // Without a period the entry expires now, and PurgeNlt drops it as soon as the clock has moved
    // on.
    entries_[index].expiry = static_cast<uint32_t>(rtime() + (period ? *period : 0));
    printf("%s", mark);
    fflush(stdout);
    return index;
}

// The list changes under its lock while the listener runs, so readers take
// it too (never while holding it: the lock does not nest).
int Nlt::find(uint32_t address) const {
    for (int i = 0; i < size_; ++i)
        if (entries_[i].address == address) return i;
    return -1;
}

// Starts at 1 because entry 0 has address 0 and would look free.
int Nlt::firstFree() const {
    for (int i = 1; i < size_; ++i)
        if (entries_[i].address == 0) return i;
    return -1;
}

int Nlt::Search(unsigned long* address) const {
    if (!address) return -1;
    CritLock l(lock_);
    return find(static_cast<uint32_t>(*address));
}

int Nlt::Search(const char* name) const {
    if (!name) return -1;
    CritLock l(lock_);
    for (int i = 0; i < size_; ++i)
        if (strncasecmp(entries_[i].name, name, sizeof entries_[i].name) == 0) return i;
    return -1;
}

int Nlt::Free() const {
    CritLock l(lock_);
    return firstFree();
}

void Nlt::Delete(int index) {
    CritLock l(lock_);
    if (index >= 0 && index < size_) entries_[index].address = 0;
}

void Nlt::Reset() {
    CritLock l(lock_);
    for (int i = 0; i < size_; ++i) entries_[i].address = 0;
}

int Nlt::ValidEntries() const {
    CritLock l(lock_);
    int n = 0;
    for (int i = 0; i < size_; ++i)
        if (entries_[i].address != 0) ++n;
    return n;
}

bool Nlt::IsValid(int& index) const {
    CritLock l(lock_);
    return index >= 0 && index < size_ && entries_[index].address != 0;
}

// A given entry wins over the index, which counts only inside the table.
const Nlte_* Nlt::pick(const Nlte_* entry, int index) const {
    if (entry) return entry;
    return index >= 0 && index < size_ ? &entries_[index] : nullptr;
}

bool Nlt::GetDeviceMaskBit(Nlte_* entry, int& index, int& bit) const {
    const Nlte_* e = pick(entry, index);
    return e && bit >= 0 && bit < 8 && (e->flags & (1u << bit));
}

void Nlt::SetDeviceMaskBit(Nlte_* entry, int& index, int& bit) {
    CritLock l(lock_);
    auto* e = const_cast<Nlte_*>(pick(entry, index));
    if (e && bit >= 0 && bit < 8) e->flags = static_cast<uint8_t>(e->flags | (1u << bit));
}

void Nlt::ClearDeviceMaskBit(Nlte_* entry, int& index, int& bit) {
    CritLock l(lock_);
    auto* e = const_cast<Nlte_*>(pick(entry, index));
    if (e && bit >= 0 && bit < 8) e->flags = static_cast<uint8_t>(e->flags & ~(1u << bit));
}

bool Nlt::IsMaster(Nlte_* entry, int& index) const {
    int bit = 0;
    return GetDeviceMaskBit(entry, index, bit);
}

bool Nlt::IsSlave(Nlte_* entry, int& index) const { return !IsMaster(entry, index); }

bool Nlt::IsUpgradeExits(Nlte_* entry, int& index) const {
    int bit = 2;
    return GetDeviceMaskBit(entry, index, bit);
}

void Nlt::SetUpgrade(int index) {
    int bit = 2;
    SetDeviceMaskBit(nullptr, index, bit);
}

void Nlt::ClearUpgrade(int index) {
    int bit = 2;
    ClearDeviceMaskBit(nullptr, index, bit);
}

Nlte_ Nlt::Entry(int index) const {
    CritLock l(lock_);
    Nlte_ e{};
    if (index >= 0 && index < size_) e = entries_[index];
    return e;
}

bool Nlt::PurgeNlt() {
    long now = rtime();
    bool any = false;
    CritLock l(lock_);
    for (int i = 0; i < size_; ++i) {
        // An entry whose expiry equals the present second still stays.
        if (entries_[i].address == 0 || static_cast<long>(entries_[i].expiry) >= now) continue;
        if (!any) printf("Found an extinct device..\n");
        entries_[i].address = 0;
        any = true;
    }
    return any;
}

void Nlt::Prove(uint32_t address) {
    CritLock l(lock_);
    // Once kProven addresses are held, no further one is added.
    if (address != 0 && proven_.size() < kProven) proven_.insert(address);
}

bool Nlt::Proven(uint32_t address) const {
    CritLock l(lock_);
    return proven_.count(address) != 0;
}

std::set<uint32_t> Nlt::ProvenAddresses() const {
    CritLock l(lock_);
    return proven_;
}
