// Device discovery: the unit's role on the sub-network, the 44-byte
// datagrams that master and slaves exchange, and the network list.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "net/nlt.h"
#include "net/service.h"

class Snc;

class Addm : public Service {
public:
    enum Role : int { kMaster = 0, kSlave = 1, kMasterRs485 = 2, kSlaveRs485 = 3, kUnknown = 4 };

    Addm();
    ~Addm() override;
    Addm(const Addm&) = delete;
    Addm& operator=(const Addm&) = delete;
    void Init() override;
    int Message(int kind, int command, int argument) override;

    bool QmStart();
    bool QmStop();
    int QmDDPListen();
    int QmDDPBroadcast();
    void CheckOnNetwork(bool reset);
    void PeriodicNetworkRefresh();
    unsigned long QmMasterAddress() const;
    void MakeDDP(char* destination, bool response, bool upgrade) const;
    void BuildOwnNlte();
    static unsigned AddCheckSum(Nlte_* entry);
    static bool ValidDDP(const Nlte_* entry);
    void DDPResponse(const Nlte_* received);
    // One received datagram of `length` bytes from `source` (network order).
    void Receive(const char* data, int length, uint32_t source);
    bool IsQmMaster() const { return role == kMaster || role == kMasterRs485; }
    bool IsQmSlave() const { return role == kSlave || role == kSlaveRs485; }
    bool IsUnknown() const { return role == kUnknown; }
    bool NqmStart() { return true; }
    bool NqmStop() { return true; }

    Nlt* Table() const { return table; }
    bool PurgeResult() const { return purge_result != 0; }
    bool Running() const { return running != 0; }

    std::atomic<int> role{kUnknown};
    Snc* configuration;
    int table_size = 2;
    int port = 9001;
    std::atomic<uint8_t> purge_result{0};
    Nlt* const table;
    int expiry_period = 900;
    std::atomic<uint8_t> running{0};
    // Broadcast threads that have not ended yet.
    std::atomic<int> senders{0};

    // Where broadcasts go (network order); tests aim them at loopback.
    uint32_t broadcast_address;
    // Waits in milliseconds: before the broadcast and the refresh's answer time.
    unsigned long broadcast_delay_ms = 5000;
    unsigned long refresh_wait_ms = 15000;

    // Sends the own datagram, up to three attempts a second apart.
    void SendDDP(uint32_t to, bool response, const char* success, const char* failure) const;

    // The master this slave takes (network order, 0 while none is known):
    // [Communications] SubnetMasterIPAddr when set, otherwise the one it
    // took last, kept in `master_file` across restarts.
    uint32_t ExpectedMaster() const;
    static const char* master_file;
    // A master's slaves, kept across its restarts so that none is refused
    // while it announces itself again.
    static const char* slaves_file;
    // A slave proved itself (its hand-over was confirmed or it logged in):
    // no unproven address crowds it out of the list.
    void Proved(uint32_t address);

private:
    bool InOwnSubnet(uint32_t address) const;
    void SaveSlaves();
    void RestoreSlaves();
    std::mutex slaves_save_lock_;  // one writer of the slaves file at a time
    // Whether a master's datagram from the address may make it this slave's
    // master; the first one heard is kept when none is expected.
    bool MasterVerified(uint32_t address);

    std::atomic<uint32_t> kept_master_{0};
    std::atomic<uint32_t> refused_master_{0};
    std::atomic<long> refused_traced_{0};
};

void StartDDPListener(void* addm);
void AdvertizeDeviceAddress(void* addm);
