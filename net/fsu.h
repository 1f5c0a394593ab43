// The file-transfer service: on a master, a small FTP-like server (active
// mode only) on which slaves store their message files and through which a
// slave's software upgrade reaches the upgrade server; on every unit, the
// client that stores a slave's message on its master.
#pragma once
#include <atomic>
#include <mutex>
#include <string>

#include "core/connection_limit.h"
#include "net/ftp_client.h"
#include "net/refusal_trace.h"
#include "net/service.h"

class Addm;
class Snc;

class Fsu : public Service {
public:
    static constexpr int kMaxLine = 512;
    static const char* const cmds[12];

    Fsu();
    void Init() override;
    int Message(int kind, int command, int argument) override;
    void QmStart();
    void QmStop();
    void ShutFsuDown(bool);
    bool Running() const { return running_ != 0; }

    // Stores a slave's message file on its master (slave mode, master:9004).
    bool SendMessage(const char* local, const char* remote);
    // The master's login to the upgrade server ([Communications]
    // VarotekWebIP, port 21); false when no server is set or it refuses.
    bool InitiateUpgradeAsMaster();
    bool InitiateUpgradeAsSlave();
    bool TerminateSlaveUpgrade();

    // The client's one control connection (upgrade server or master).
    FtpClient client;
    std::atomic<bool> upgrade_available{false};

    // The port the service listens on and the waits of a connection
    // (seconds; tests shorten them).
    static std::atomic<int> port;
    static std::atomic<int> idle_seconds;
    static std::atomic<int> login_seconds;
    static std::atomic<int> data_idle_seconds;
    static std::atomic<int> relay_limit_seconds;
    // Whether a peer may start a relayed upgrade (a valid slave of the
    // network list); tests put their own check in its place.
    static bool (*upgrade_peer_allowed)(unsigned long address);

    struct Connection;
    // One command line of a connection; false when the connection ends.
    bool Command(Connection& c, const std::string& line);
    // Whether a peer may open a connection: a slave of the network list, or
    // the slave whose upgrade is being relayed.
    bool PeerAllowed(uint32_t address);
    // The connections served at once, in all and per peer.
    ConnectionLimit& Connections() { return connections_; }

private:
    static void Listener(void* self);
    static void Serve(void* record);

    Addm* discovery_ = nullptr;
    std::atomic<uint8_t> running_{0};
    std::mutex relay_lock_;       // one relayed upgrade at a time
    std::atomic<bool> relaying_{false};
    std::atomic<uint32_t> relay_peer_{0};
    ConnectionLimit connections_{16, 4};
    RefusalTrace refusals_;
};

// The login of the sub-network's file transfer, from [Communications]
// FsuUserName and FsuPassword; false while no password is set.
bool SubnetLogin(std::string& user, std::string& password);
// Whether the address is a slave of this master's network list.
bool IsListedSlave(unsigned long address);
// A listed slave that proved itself on this master (a confirmed hand-over or
// a login), and the mark of one that just did.
bool IsProvenSlave(unsigned long address);
void ProveSlave(unsigned long address);

// Whether the master itself has newer software offered (file-transfer service).
bool MasterUpgrade();
