// The network list: entry 0 is the unit itself (address 0, so it is never
// counted, purged or matched); on a slave entry 1 is its master.
#pragma once
#include <cstddef>
#include <cstdint>
#include <set>

#include "core/critsec.h"

// One list entry, which is also the discovery datagram (44 bytes).
struct Nlte_ {
    uint8_t flags;
    uint8_t reserved[3];
    uint32_t address;  // network order
    uint8_t count;
    char name[16];
    char software[12];
    uint8_t checksum[2];  // low byte first
    uint8_t reserved2;
    uint32_t expiry;  // run-time clock, list only; 0 on the wire
};
static_assert(sizeof(Nlte_) == 44, "datagram layout");
static_assert(offsetof(Nlte_, address) == 4 && offsetof(Nlte_, count) == 8 && offsetof(Nlte_, name) == 9 &&
                  offsetof(Nlte_, software) == 25 && offsetof(Nlte_, checksum) == 37 &&
                  offsetof(Nlte_, expiry) == 40,
              "datagram layout");

enum NlteFlag : uint8_t { kNlteMaster = 1, kNlteRs485 = 2, kNlteUpgrade = 4, kNlteResponse = 8 };

class Nlt {
public:
    Nlt() = default;
    ~Nlt() { delete[] entries_; }
    Nlt(const Nlt&) = delete;
    Nlt& operator=(const Nlt&) = delete;

    bool Init(int n);
    void OwnNlte(const Nlte_* entry);
    // Lists the entry (or updates it): its index, -1 when the list is full.
    // A full list makes room for a proven address by dropping one that is
    // not; `fresh` tells whether the address was not listed before.
    int Add(const Nlte_* entry, int* period, bool* fresh = nullptr);
    // A slave that proved itself (a hand-over or a login); never crowded
    // out of the list by addresses that did not.
    void Prove(uint32_t address);
    bool Proven(uint32_t address) const;
    std::set<uint32_t> ProvenAddresses() const;
    static constexpr size_t kProven = 31;
    int Search(unsigned long* address) const;
    int Search(const char* name) const;
    int Free() const;
    void Delete(int index);
    void Reset();
    int ValidEntries() const;
    bool IsValid(int& index) const;
    int Size() const {
        CritLock l(lock_);
        return size_;
    }

    bool GetDeviceMaskBit(Nlte_* entry, int& index, int& bit) const;
    void SetDeviceMaskBit(Nlte_* entry, int& index, int& bit);
    void ClearDeviceMaskBit(Nlte_* entry, int& index, int& bit);
    bool IsMaster(Nlte_* entry, int& index) const;
    bool IsSlave(Nlte_* entry, int& index) const;
    bool IsUpgradeExits(Nlte_* entry, int& index) const;
    static bool IsResponse(const Nlte_* entry) { return entry && (entry->flags & kNlteResponse); }
    void SetUpgrade(int index);
    void ClearUpgrade(int index);

    unsigned long Addr(int& index) const { return entries_[index].address; }
    int NetworkSize(int& index) const { return entries_[index].count; }
    char* DeviceName(int& index) const { return entries_[index].name; }
    char* DeviceVersion(int& index) const { return entries_[index].software; }
    char* Reserved(int& index) const { return reinterpret_cast<char*>(entries_[index].checksum); }
    // A copy of one entry (readers that want a consistent view).
    Nlte_ Entry(int index) const;

    bool PurgeNlt();
    void Dump(int&) {}
    void DumpNlt() {}

private:
    const Nlte_* pick(const Nlte_* entry, int index) const;
    int find(uint32_t address) const;
    int firstFree() const;

    Nlte_* entries_ = nullptr;
    int size_ = 0;
    std::set<uint32_t> proven_;
    mutable CritSec lock_;
};
