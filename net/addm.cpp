/*
 * Finds the units of a sub-network with UDP datagrams. Init takes the role from the configuration
 * and fills port and table, so it has to run before QmStart, which starts a listener thread and a
 * broadcast thread. The listener hands each datagram to Receive, which checks it, lists the sender
 * and answers it if it was not itself an answer. A master keeps its slaves in a file and reads
 * them back in Init; a slave holds its one master in table entry 1 and keeps that address in
 * another file.
 */
#include "net/addm.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "control/acf_read.h"
#include "core/replace_file.h"
#include "core/thread.h"
#include "net/snc.h"
#include "platform/plat.h"

namespace {
constexpr int kDatagram = static_cast<int>(sizeof(Nlte_));
constexpr int kMasterTable = 32;
constexpr int kDefaultPort = 9009;
constexpr int kDefaultRefresh = 300;

void Say(const char* text) {
    printf("%s", text);
    fflush(stdout);
}

// Rejects 0, which stands for no address here, and INADDR_NONE, whose bits equal the general
// broadcast address.
bool Usable(uint32_t address) { return address != 0 && address != INADDR_NONE; }

constexpr long kRefusedTraceSeconds = 300;

// Returns the address in network order, or 0 when the file is missing, empty or does not hold a
// usable address.
uint32_t ReadKeptMaster(const char* path) {
    char text[32] = {};
    FILE* f = fopen(path, "r");
    if (!f) return 0;
    bool read = fgets(text, sizeof text, f) != nullptr;
    fclose(f);
    if (!read) return 0;
    text[strcspn(text, "\r\n")] = '\0';
    in_addr a{};
    return inet_pton(AF_INET, text, &a) == 1 && Usable(a.s_addr) ? a.s_addr : 0;
}
}  // namespace

const char* Addm::master_file = "subnet.master";
const char* Addm::slaves_file = "subnet.slaves";

// The list exists from the start: the periodic task may run before Init.
Addm::Addm() : Service(ServiceMgr::ADDM), configuration(&snc), table(new Nlt()), broadcast_address(INADDR_BROADCAST) {}
Addm::~Addm() { delete table; }

void Addm::Init() {
    configuration = &snc;
    int r;
    // The RS485 pairs are tested first; the plain tests below would also match them and hide the
    // RS485 role.
    if (snc.IsSlave() && snc.IsRS485Network()) r = kSlaveRs485, Say("QmSlaveNqmMaster\r");
    else if (snc.IsMaster() && snc.IsRS485Network()) r = kMasterRs485, Say("QmMasterNqmMaster\r");
    else if (snc.IsMaster()) r = kMaster, Say("QmMaster\r");
    else if (snc.IsSlave()) r = kSlave, Say("QmSlave\r");
    else r = kUnknown, Say("Unknown\r");
    role = r;
    // Enough for a slave, whose master sits in entry 1; a master gets the larger table below.
    table_size = 2;
    if (IsQmMaster()) {
        table_size = kMasterTable;
        int rate = 0;
        snc.NetworkRefreshRate(&rate);
        if (rate < 1) rate = kDefaultRefresh;
        // Three refresh intervals, 3 * 300 = 900 by default; Receive and RestoreSlaves pass this
        // period to the table with each entry.
        expiry_period = 3 * rate;
    }
    if (IsQmMaster() || IsQmSlave()) {
        port = snc.GetAddmPort();
        if (port < 1 || port > 65535) port = kDefaultPort;
        printf("Detection on port %d\n", port);
    }
    kept_master_ = IsQmSlave() ? ReadKeptMaster(master_file) : 0;
    refused_master_ = 0;
    if (!table->Init(table_size)) return;
    BuildOwnNlte();
    // Needs the role, the expiry period and the initialised table from the steps above.
    if (IsQmMaster()) RestoreSlaves();
    running = 0;
}

int Addm::Message(int, int command, int) {
    switch (command) {
    case ServiceMgr::kAddmStart: QmStart(); break;
    case ServiceMgr::kAddmBroadcast: QmDDPBroadcast(); break;
    case ServiceMgr::kAddmListen: QmDDPListen(); break;
    case ServiceMgr::kAddmStop: QmStop(); break;
    case ServiceMgr::kAddmReset: CheckOnNetwork(true); break;
    case ServiceMgr::kAddmRefresh: PeriodicNetworkRefresh(); break;
    default: break;
    }
    return 0;
}

// Refuses to start without a role, a table, or a usable own address, and while a listener is
// running. True means the threads were requested, not that the port is bound.
bool Addm::QmStart() {
    if (IsUnknown() || table->Size() == 0) return false;
    if (running) {
        Say("Already addm running ");
        return false;
    }
    unsigned long own = 0;
    snc.Addr(&own);
    if (!Usable(static_cast<uint32_t>(own))) {
        Trace(1, "Discovery not started: no valid own address in [Communications] EthernetIPAddr");
        return false;
    }
    // Cleared before the threads start, since both of them stop waiting when they see it set.
    stop_request = 0;
    QmDDPListen();
    QmDDPBroadcast();
    return true;
}

// Only raises the flag and does not wait; the listener sees it once its current poll, at most 100
// ms, and any datagram in hand are done.
bool Addm::QmStop() {
    stop_request = 1;
    return true;
}

int Addm::QmDDPListen() { return _beginthread(StartDDPListener, 2048, this); }
int Addm::QmDDPBroadcast() {
    // Counted before the thread exists, because the thread takes itself off the count and could
    // end before this function goes on. If it cannot be started, the count is taken back here.
    ++senders;
    int rc = _beginthread(AdvertizeDeviceAddress, 2048, this);
    if (rc != 0) --senders;
    return rc;
}

void Addm::CheckOnNetwork(bool reset) {
    if (!snc.IsMaster()) return;
    if (reset && table) table->Reset();
    QmDDPBroadcast();
}

// Blocks its caller for refresh_wait_ms, so that units can answer before the old entries are
// purged. The broadcast thread first waits broadcast_delay_ms itself: with 15000 and 5000, about
// 10 seconds are left for the answers.
void Addm::PeriodicNetworkRefresh() {
    if (!snc.IsMaster() || !table) return;
    QmDDPBroadcast();
    Sleep(refresh_wait_ms);
    purge_result = table->PurgeNlt() ? 1 : 0;
    if (purge_result) SaveSlaves();
}

// A master, or a unit without a role, gives its own address; a slave gives the one in entry 1, or
// 0 when the table has no such entry.
unsigned long Addm::QmMasterAddress() const {
    if (IsQmMaster() || IsUnknown()) {
        unsigned long own = 0;
        snc.Addr(&own);
        return own;
    }
    return table && table->Size() > 1 ? table->Entry(1).address : 0;
}

unsigned Addm::AddCheckSum(Nlte_* entry) {
    const auto* b = reinterpret_cast<const uint8_t*>(entry);
    unsigned sum = 0;
    // Covers the first 30 bytes only. The sum is at most 30 * 255 = 7650 (0x1DE2), stored low byte
    // first as E2 1D, so the 16-bit mask never cuts anything off.
    for (int i = 0; i < 30; ++i) sum += b[i];
    sum &= 0xFFFF;
    entry->checksum[0] = static_cast<uint8_t>(sum);
    entry->checksum[1] = static_cast<uint8_t>(sum >> 8);
    return sum;
}

bool Addm::ValidDDP(const Nlte_* entry) {
    if (!entry) return false;
    // AddCheckSum writes into the entry it is given, so the sum is recomputed on a copy and the
    // received one stays as it came.
    Nlte_ copy = *entry;
    unsigned stored = entry->checksum[0] | (entry->checksum[1] << 8);
    return AddCheckSum(&copy) == stored;
}

// Writes sizeof(Nlte_) bytes to destination, which must have that room. The checksum comes last,
// after every field is filled.
void Addm::MakeDDP(char* destination, bool response, bool upgrade) const {
    Nlte_ e;
    // Clears unused name bytes and padding too, so that no stack contents go out on the network.
    memset(&e, 0, sizeof e);
    switch (role.load()) {
    case kMasterRs485: e.flags = kNlteMaster | kNlteRs485; break;
    case kSlaveRs485: e.flags = kNlteRs485; break;
    case kSlave: e.flags = 0; break;
    default: e.flags = kNlteMaster; break;
    }
    if (upgrade) e.flags |= kNlteUpgrade;
    if (response) e.flags |= kNlteResponse;
    unsigned long own = 0;
    snc.Addr(&own);
    e.address = static_cast<uint32_t>(own);
    snc.GetACFString(e.name, 39, sizeof e.name);
    char sid[80];
    snc.GetACFString(sid, 56, sizeof sid);
    // The first character is left out when there are at least two: "AB" is sent as "B", while "A"
    // stays "A".
    const char* s = strlen(sid) >= 2 ? sid + 1 : sid;
    size_t n = strlen(s);
    // Copies at most one byte less than the field; the memset above has already put the closing
    // NUL there.
    memcpy(e.software, s, n < sizeof e.software - 1 ? n : sizeof e.software - 1);
    e.count = static_cast<uint8_t>(table ? table->ValidEntries() : 0);
    AddCheckSum(&e);
    memcpy(destination, &e, sizeof e);
}

void Addm::BuildOwnNlte() {
    Nlte_ e;
    MakeDDP(reinterpret_cast<char*>(&e), false, false);
    e.address = 0;
    if (table) table->OwnNlte(&e);
}

// Only peers of the own subnet: a datagram cannot make this unit talk to, or
// list, an address outside the segment it was configured for.
bool Addm::InOwnSubnet(uint32_t address) const {
    unsigned long own = 0, mask = 0;
    snc.Addr(&own);
    snc.Netmask(&mask);
    if (!Usable(static_cast<uint32_t>(own)) || !Usable(address)) return false;
    // Works on network-order values without conversion, as only bits are compared. With a 24-bit
    // mask, a last byte of 255 is refused here, and a peer passes below only if its first three
    // bytes equal the own ones.
    if ((address & ~static_cast<uint32_t>(mask)) == ~static_cast<uint32_t>(mask)) return false;  // broadcast
    return (address & mask) == (own & mask);
}

// Opens a socket for this one message. Each failed attempt costs a second, so three failures hold
// the caller for about three seconds.
void Addm::SendDDP(uint32_t to, bool response, const char* success, const char* failure) const {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return;
    // Only an announcement goes to a broadcast address, which the socket refuses without this
    // option; a response goes to one unit.
    if (!response) {
        int one = 1;
        if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) Say("Unable to set socket option.\r");
    }
    char d[kDatagram];
    MakeDDP(d, response, false);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = to;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (sendto(fd, d, sizeof d, 0, reinterpret_cast<sockaddr*>(&a), sizeof a) == kDatagram) {
            if (success) Say(success);
            break;
        }
        Sleep(1000);
        if (failure) Say(failure);
    }
    close(fd);
}

void Addm::DDPResponse(const Nlte_* received) {
    // The target comes from the datagram itself, so the caller must have compared that field with
    // the real sender, as Receive does.
    if (received) SendDDP(received->address, true, nullptr, nullptr);
    Say("Sending a DDP Response..\r");
}

// Runs on the listener thread. The checks go from cheap to costly, and nothing is listed or
// answered before all of them up to the subnet test have passed.
void Addm::Receive(const char* data, int length, uint32_t source) {
    Say("DDPR\r");
    // A longer datagram is accepted, but only its first kDatagram bytes are read.
    if (length < kDatagram) return;
    Nlte_ d;
    memcpy(&d, data, sizeof d);
    if (!ValidDDP(&d)) {
        Say("Invalid DDP");
        return;
    }
    bool fromMaster = (d.flags & kNlteMaster) != 0;
    // Masters listen to slaves and slaves to masters. This also drops a unit's own broadcast when
    // it comes back, and everything while the role is unknown.
    if (!((IsQmMaster() && !fromMaster) || (IsQmSlave() && fromMaster))) return;
    // The sender must be who it says it is, on the own segment.
    if (d.address != source || !InOwnSubnet(source)) {
        Trace(1, "DDP refused: sender %s does not match its address field or lies outside the subnet",
              inet_ntoa(in_addr{source}));
        return;
    }
    if (IsQmSlave()) {
        if (!MasterVerified(source)) {
            // Still answered, as any master is, but never taken as the master.
            if (!Nlt::IsResponse(&d)) DDPResponse(&d);
            return;
        }
        uint32_t listed = table->Entry(1).address;
        // A slave has one place for a master, so the former one is removed before the new one is
        // added.
        if (listed != 0 && listed != source) table->Delete(1);
    }
    // Add takes a pointer, so it gets a local copy and not the shared member.
    int period = expiry_period;
    bool fresh = false;
    table->Add(&d, &period, &fresh);
    if (fresh && IsQmMaster()) SaveSlaves();
    // Only announcements are answered; answering answers would keep two units replying to each
    // other without end.
    if (!Nlt::IsResponse(&d)) DDPResponse(&d);
}

void Addm::Proved(uint32_t address) {
    // Returning early for a proven address means the file is written only when something changes.
    if (!IsQmMaster() || !table || address == 0 || table->Proven(address)) return;
    table->Prove(address);
    SaveSlaves();
}

void Addm::SaveSlaves() {
    // Held from reading the table to replacing the file, so an older list cannot overwrite a newer
    // one.
    std::lock_guard<std::mutex> order(slaves_save_lock_);
    std::string text;
    static const char hex[] = "0123456789abcdef";
    for (int i = 1; i < table->Size(); ++i) {
        Nlte_ e = table->Entry(i);
        if (e.address == 0) continue;
        // Expiry belongs to the current run and is not carried over a restart.
        e.expiry = 0;
        const auto* b = reinterpret_cast<const uint8_t*>(&e);
        text += "S ";
        // Two hex digits a byte, so a 44-byte entry becomes 88 digits after "S ". Proven addresses
        // follow as "P " and a decimal number.
        for (size_t k = 0; k < sizeof e; ++k) {
            text += hex[b[k] >> 4];
            text += hex[b[k] & 15];
        }
        text += "\n";
    }
    for (uint32_t a : table->ProvenAddresses()) text += "P " + std::to_string(a) + "\n";
    if (!ReplaceFile(slaves_file, text, 0644)) Trace(1, "The slave list could not be kept in %s", slaves_file);
}

// Each line is checked on its own, so a damaged one costs only that entry. A missing file leaves
// the list as it is.
void Addm::RestoreSlaves() {
    FILE* f = fopen(slaves_file, "r");
    if (!f) return;
    char line[128];
    int period = expiry_period, listed = 0;
    while (fgets(line, sizeof line, f)) {
        line[strcspn(line, "\r\n")] = '\0';
        if (line[0] == 'P' && line[1] == ' ') {
            char* end = nullptr;
            unsigned long a = strtoul(line + 2, &end, 10);
            if (end && *end == '\0' && InOwnSubnet(static_cast<uint32_t>(a))) table->Prove(static_cast<uint32_t>(a));
            continue;
        }
        Nlte_ e{};
        // The exact length is required first, so the loop below cannot read past the end of the
        // line.
        bool ok = line[0] == 'S' && line[1] == ' ' && strlen(line + 2) == 2 * sizeof e;
        auto* b = reinterpret_cast<uint8_t*>(&e);
        for (size_t k = 0; ok && k < sizeof e; ++k) {
            unsigned v = 0;
            ok = sscanf(line + 2 + 2 * k, "%2x", &v) == 1;
            b[k] = static_cast<uint8_t>(v);
        }
        // The same conditions a live datagram meets. After a change of the unit's own subnet,
        // entries from the old one are dropped here.
        if (!ok || !ValidDDP(&e) || (e.flags & kNlteMaster) || !InOwnSubnet(e.address)) {
            Trace(1, "Slave list: line ignored: %s", line);
            continue;
        }
        if (table->Add(&e, &period) >= 0) ++listed;
    }
    fclose(f);
    if (listed) Trace(0, "%d slaves kept from before the restart\n", listed);
}

uint32_t Addm::ExpectedMaster() const {
    in_addr a{};
    String configured = AcfText(String("Communications"), String("SubnetMasterIPAddr"));
    // A configured text that is no usable address counts as not set, and the kept master applies.
    if (configured.length > 0 && inet_pton(AF_INET, configured.c_str(), &a) == 1 && Usable(a.s_addr)) return a.s_addr;
    return kept_master_;
}

bool Addm::MasterVerified(uint32_t address) {
    uint32_t expected = ExpectedMaster();
    // With no master expected, the first one heard is taken, and from then on it is the expected
    // one.
    if (expected == address || expected == 0) {
        if (kept_master_ != address) {
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &address, text, sizeof text);
            // The address is remembered only once it is in the file; after a failed write the next
            // datagram tries again.
            if (ReplaceFile(master_file, std::string(text) + "\n", 0644)) kept_master_ = address;
            else Trace(1, "The master %s could not be kept in %s", text, master_file);
            Trace(1, "Master %s taken", text);
        }
        return true;
    }
    // A different master is traced, not every datagram of it.
    long now = static_cast<long>(plat::time());
    // Traced again at once for another address, but for the same one only after 300 seconds.
    if (refused_master_ != address || now - refused_traced_ >= kRefusedTraceSeconds) {
        char heard[INET_ADDRSTRLEN] = {}, mine[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &address, heard, sizeof heard);
        inet_ntop(AF_INET, &expected, mine, sizeof mine);
        Trace(1, "Master %s ignored: this slave's master is %s", heard, mine);
        refused_master_ = address;
        refused_traced_ = now;
    }
    return false;
}

void StartDDPListener(void* arg) {
    auto* self = static_cast<Addm*>(arg);
    if (self->running) return;
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return;
    int flags = fcntl(fd, F_GETFL, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(self->port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Non-blocking, because poll can report a datagram that recvfrom then does not deliver; a
    // blocking read would hang there and miss stop_request.
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return;
    }
    // Set only after bind succeeded, as the broadcast thread takes it to mean that answers can be
    // received.
    self->running = 1;
    char buf[64];
    while (!self->stop_request) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        pollfd p{fd, POLLIN, 0};
        // The short wait is what lets the loop notice stop_request on a quiet network.
        if (poll(&p, 1, 100) <= 0) continue;
        ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) continue;
        self->Receive(buf, static_cast<int>(n), from.sin_addr.s_addr);
    }
    Say("Shutting DDP Listener down..");
    close(fd);
    self->ended = 1;
}

void AdvertizeDeviceAddress(void* arg) {
    auto* self = static_cast<Addm*>(arg);
    Sleep(self->broadcast_delay_ms);
    // The listener may still be binding on a busy unit; the answers to this
    // broadcast would be lost without it.
    for (int i = 0; i < 500 && !self->running && !self->stop_request; ++i) Sleep(10);
    // After at most 500 * 10 ms = 5 s without a listener, nothing is sent.
    if (self->running) {
        self->SendDDP(self->broadcast_address, false, "DDPS Success\r", "DDPS Failed\r");
        Say("Broadcast done ..Shutting down..");
    }
    // Last use of self, so a count of 0 means no broadcast thread touches the object any more.
    --self->senders;
}
