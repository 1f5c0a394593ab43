/*
 * Serves an FTP-like dialogue to slaves and holds the client calls a slave makes to its master.
 * Listener accepts a peer, checks its address and its place in the connection limit, and hands it
 * to a Serve thread, which reads lines and passes each to Command. Transfers run over a second
 * connection that the server opens to the port the client named with PORT. UPST ties one
 * connection to the shared client, XPWD, XCWD and XRTR then pass through it to the upgrade server,
 * and UPEN or the end of that connection releases it. Init must run before QmStart, which needs
 * the discovery service.
 */
#include "net/fsu.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "control/acf_read.h"
#include "core/thread.h"
#include "core/trace.h"
#include "net/addm.h"
#include "net/line_reader.h"
#include "net/omf.h"
#include "net/snc.h"
#include "net/tcp_connect.h"
#include "platform/plat.h"

// The position of a word is its value in Cmd and so its case in Command. Both lists must change
// together, and 12 stands for an unknown word.
const char* const Fsu::cmds[12] = {"UPST", "UPEN", "XPWD", "XCWD", "XRTR", "USER",
                                   "PASS", "QUIT", "PORT", "RETR", "STOR", "DELE"};
std::atomic<int> Fsu::port{9004};
std::atomic<int> Fsu::idle_seconds{300};
std::atomic<int> Fsu::login_seconds{30};
std::atomic<int> Fsu::data_idle_seconds{10};
std::atomic<int> Fsu::relay_limit_seconds{1800};
bool (*Fsu::upgrade_peer_allowed)(unsigned long) = IsListedSlave;

namespace {
enum Cmd : int { kUpst, kUpen, kXpwd, kXcwd, kXrtr, kUser, kPass, kQuit, kPort, kRetr, kStor, kDele };
constexpr int kMaxFailedLogins = 3;
// Three tries of USER and PASS take six lines, which leaves two for anything else. Empty and
// overlong lines count too.
constexpr int kLinesBeforeLogin = 8;

bool Reply(int fd, const std::string& text) { return SendAll(fd, text, 30000); }

std::string Setting(const char* key) { return AcfText(String("Communications"), String(key)).c_str(); }

// The one kind of file a slave may store, fetch or delete: a mailbox slot.
int MailboxSlot(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    // The exact length shuts out any longer path: "mbox\msg.3" gives slot 3, while "mbox/msg.7"
    // and "mbox/msg.3/x" give -1.
    if (path.size() != 10 || path.compare(0, 9, "mbox/msg.") != 0 || path[9] < '0' || path[9] > '6') return -1;
    return path[9] - '0';
}

int ConnectData(const sockaddr_in& to) { return ConnectWithin(to.sin_addr.s_addr, ntohs(to.sin_port), 10000); }

// Separators in a row yield no empty words, so "PORT 192,168,0,5,35,40" becomes seven words.
// Command uses only the second word as its argument, so a name or path ends at its first space or
// comma.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> out;
    std::string w;
    for (char c : line) {
        if (c == ' ' || c == ',' || c == '\r' || c == '\n') {
            if (!w.empty()) out.push_back(w);
            w.clear();
        } else {
            w += c;
        }
    }
    if (!w.empty()) out.push_back(w);
    return out;
}

// A bare command word without its line end, as the dialogue's peers send
// to end a connection.
constexpr size_t kShortChunk = 4;
}  // namespace

// Listener creates the record and deletes it if the peer is refused or no thread starts; otherwise
// Serve owns it and deletes it at the end.
struct Fsu::Connection {
    int fd = -1;
    sockaddr_in peer{};
    ConnectionSlot place;
    bool logged_in = false;
    int failures = 0;
    std::string user;
    // The family stays 0 until a valid PORT arrives, which is how OpenData knows there is no
    // target. The address then serves every transfer until the next PORT.
    sockaddr_in data{};
    bool relay = false;  // this connection started a relayed upgrade
    time_t relay_start = 0;
    Fsu* service = nullptr;
};

bool SubnetLogin(std::string& user, std::string& password) {
    user = Setting("FsuUserName");
    password = Setting("FsuPassword");
    // Only the user name has a default. Without a password the result is false, so the server
    // admits nobody and the client calls do not connect.
    if (user.empty()) user = "k340";
    return !password.empty();
}

bool IsListedSlave(unsigned long address) {
    auto* addm = static_cast<Addm*>(service_mgr.Slot(ServiceMgr::ADDM));
    if (!addm || !addm->Table() || address == 0) return false;
    int index = addm->Table()->Search(&address);
    // An index below 1 counts as not listed, and an entry flagged as a master is not a slave
    // either.
    if (index < 1 || !addm->Table()->IsValid(index)) return false;
    return !(addm->Table()->Entry(index).flags & kNlteMaster);
}

bool IsProvenSlave(unsigned long address) {
    auto* addm = static_cast<Addm*>(service_mgr.Slot(ServiceMgr::ADDM));
    return addm && addm->Table() && addm->Table()->Proven(static_cast<uint32_t>(address));
}

void ProveSlave(unsigned long address) {
    if (auto* addm = static_cast<Addm*>(service_mgr.Slot(ServiceMgr::ADDM))) addm->Proved(static_cast<uint32_t>(address));
}

bool MasterUpgrade() {
    auto* fsu = static_cast<Fsu*>(service_mgr.Slot(ServiceMgr::FSU));
    return fsu && fsu->upgrade_available;
}

Fsu::Fsu() : Service(ServiceMgr::FSU) {}

bool Fsu::PeerAllowed(uint32_t address) {
    // The second test keeps the door open for the slave being upgraded even if it drops out of the
    // network list meanwhile.
    return IsListedSlave(address) || (relaying_ && address != 0 && address == relay_peer_);
}

void Fsu::Init() {
    discovery_ = static_cast<Addm*>(service_mgr.Slot(ServiceMgr::ADDM));
    running_ = 0;
}

int Fsu::Message(int, int command, int) {
    if (command == ServiceMgr::kFsuStart) QmStart();
    else if (command == ServiceMgr::kFsuStop) QmStop();
    return 0;
}

void Fsu::QmStart() {
    if (running_) {
        printf("FSU already running..\n");
        return;
    }
    if (!discovery_ || !discovery_->IsQmMaster()) {
        printf("Device is not a master..FSU is not started\n");
        return;
    }
    printf("Starting FSU Services..\n");
    // Both flags are reset before the thread exists: a stop_request left at 1 by an earlier stop
    // would end the new loop at its first test.
    stop_request = 0;
    ended = 0;
    if (_beginthread(&Fsu::Listener, 16384, this) != 0) Trace(1, "Unable to create Fsu Listener");
    running_ = 1;
}

void Fsu::QmStop() { ShutFsuDown(true); }

void Fsu::ShutFsuDown(bool) {
    if (!running_) return;
    // This only asks. Listener notices within about a second, when its poll returns, and then sets
    // ended; connections already being served run on to their own end.
    stop_request = 1;
    running_ = 0;
    printf("Shutting down FSU..\n");
}

void Fsu::Listener(void* self) {
    auto* fsu = static_cast<Fsu*>(self);
    int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(static_cast<uint16_t>(port));
    if (l < 0 || setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(l, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 || listen(l, 128) != 0) {
        Trace(1, "FSU listener could not start on port %d", port.load());
        if (l >= 0) close(l);
        fsu->ended = 1;
        fsu->ShutFsuDown(false);
        return;
    }
    // A peer may vanish between poll and accept4. On a blocking socket accept4 would then wait for
    // the next one, and a stop request would go unseen.
    fcntl(l, F_SETFL, fcntl(l, F_GETFL) | O_NONBLOCK);
    printf("FSU Lisentener blocking success.\n");
    while (!fsu->stop_request) {
        pollfd p{l, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) continue;
        auto* c = new Connection;
        socklen_t length = sizeof c->peer;
        c->fd = accept4(l, reinterpret_cast<sockaddr*>(&c->peer), &length, SOCK_CLOEXEC);
        c->service = fsu;
        if (c->fd < 0) {
            delete c;
            // If accept4 keeps failing, for instance for want of descriptors, the socket stays
            // readable and poll returns at once; the pause keeps the loop from spinning.
            Sleep(10);
            continue;
        }
        uint32_t from = c->peer.sin_addr.s_addr;
        // The address is checked before a place or a thread is taken, so a refused peer uses up
        // neither.
        if (!fsu->PeerAllowed(from)) {
            fsu->refusals_.Note(from, "File transfer refused: not a slave of this network");
            close(c->fd);
            delete c;
            continue;
        }
        c->place = ConnectionSlot::Take(fsu->connections_, from, IsProvenSlave(from));
        if (!c->place) {
            fsu->refusals_.Note(from, "File transfer refused: too many connections");
            close(c->fd);
            delete c;
            continue;
        }
        // Once the thread has started the record belongs to Serve, which may already have deleted
        // it, so it must not be touched here afterwards.
        if (_beginthread(&Fsu::Serve, 16384, c) != 0) {
            close(c->fd);
            delete c;
        }
    }
    fsu->ended = 1;
    close(l);
}

void Fsu::Serve(void* record) {
    auto* c = static_cast<Connection*>(record);
    // On Linux an accepted socket does not inherit O_NONBLOCK from the listening one, so it is set
    // again.
    fcntl(c->fd, F_SETFL, fcntl(c->fd, F_GETFL) | O_NONBLOCK);
    Reply(c->fd, "220 VUZ FTP\r\n");
    LineReader in(c->fd, kMaxLine);
    time_t opened = time(nullptr);
    bool go_on = true;
    // Before the login only a few lines: USER, PASS and their retries.
    int before_login = 0;
    // The counter moves only while nobody is logged in. A wrong PASS after a login clears
    // logged_in, and the count then goes on from where it stood.
    while (go_on && (c->logged_in || before_login++ < kLinesBeforeLogin)) {
        // Until the login only a short wait: a peer cannot hold a thread
        // without the password.
        int wait = c->logged_in ? idle_seconds.load() : static_cast<int>(opened + login_seconds - time(nullptr));
        std::string line;
        LineReader::Result r = in.Next(line, (wait > 0 ? wait : 0) * 1000, kShortChunk);
        if (r == LineReader::kTimeout) {
            printf("select failed beacuse %d,select returned %d\n", errno, 0);
            break;
        }
        if (r == LineReader::kClosed || r == LineReader::kShortChunk) break;
        if (r == LineReader::kTooLong) go_on = Reply(c->fd, "500 Line too long.\r\n");
        else go_on = c->service->Command(*c, line);
        // The limit is looked at only after a line was handled. A relay whose last command ends at
        // 1790 seconds can stay silent for the idle time of 300 and so last about 2090.
        if (c->relay && time(nullptr) - c->relay_start > relay_limit_seconds) break;
    }
    if (c->relay) {
        // A relayed upgrade that ends without its end command still ends:
        // the master quits the upgrade server and restarts.
        Trace(1, "Relayed upgrade ended without UPEN");
        // The client is disconnected while relaying_ is still true, so no other connection's UPST
        // can take it over before it is free.
        c->service->client.Disconnect();
        c->service->relaying_ = false;
        c->service->relay_peer_ = 0;
        service_mgr.Message(ServiceMgr::kManager, ServiceMgr::kManagerKind, ServiceMgr::kUpgradeEnded, 0);
    }
    Sleep(1000);
    close(c->fd);
    delete c;
}

// Most cases return what Reply returns, so a failed send ends the connection just as QUIT does. An
// empty line is passed over without an answer.
bool Fsu::Command(Connection& c, const std::string& line) {
    std::vector<std::string> w = Words(line);
    if (w.empty()) return true;
    int cmd = 12;
    for (int i = 0; i < 12; ++i)
        if (strcasecmp(w[0].c_str(), cmds[i]) == 0) cmd = i;
    const std::string arg = w.size() > 1 ? w[1] : "";
    // The start of every transfer: the refusal when no PORT came, otherwise
    // 150 and the connection to the client's data port; -1 when there is
    // none, `go_on` then being what the command returns.
    auto OpenData = [&](const char* refusal, bool& go_on) {
        if (c.data.sin_family != AF_INET) {
            go_on = Reply(c.fd, refusal);
            return -1;
        }
        if (!Reply(c.fd, "150 Opening Data connection\r\n")) {
            go_on = false;
            return -1;
        }
        // The 150 goes out before the connection is tried, as FTP clients expect a preliminary
        // reply ahead of the data.
        int data = ConnectData(c.data);
        if (data < 0) Trace(1, "Unable to connect to client");
        go_on = true;
        return data;
    };
    if (!c.logged_in && cmd != kUser && cmd != kPass && cmd != kQuit)
        return Reply(c.fd, "530 Please login with USER and PASS.\r\n");
    switch (cmd) {
    case kUser:
        c.user = arg;
        return Reply(c.fd, "331 Send password\r\n");
    case kPass: {
        std::string user, password;
        bool set = SubnetLogin(user, password);
        // The lengths must match first, because CRYPTO_memcmp reads the same number of bytes from
        // both sides and would run past a shorter argument. Its time does not depend on where the
        // bytes differ.
        bool ok = set && c.user == user && arg.size() == password.size() &&
                  CRYPTO_memcmp(arg.data(), password.data(), password.size()) == 0;
        if (ok) {
            c.logged_in = true;
            c.failures = 0;
            ProveSlave(c.peer.sin_addr.s_addr);
            return Reply(c.fd, "230 User logged in\r\n");
        }
        c.logged_in = false;
        // A unit without a password does not count this as a failed try; the limit on lines before
        // login is what ends such a dialogue.
        if (!set) return Reply(c.fd, "530 Login not configured on this unit.\r\n");
        if (++c.failures >= kMaxFailedLogins) {
            Reply(c.fd, "530 Login incorrect.\r\n");
            return false;
        }
        return Reply(c.fd, "530 Login incorrect.\r\n");
    }
    case kQuit:
        Reply(c.fd, "221 Bye from FSU Service\r\n");
        printf("Ending ftp connection thread..\n");
        return false;
    case kPort: {
        // Data connections go back to the client itself, never elsewhere.
        std::string address;
        unsigned long number = 0;
        for (size_t i = 1; i < w.size() && i <= 4; ++i) address += (i > 1 ? "." : "") + w[i];
        // The port comes as two bytes, high one first: 35,40 gives 35 * 256 + 40 = 9000.
        if (w.size() > 5) number = strtoul(w[5].c_str(), nullptr, 10) * 256;
        for (size_t i = 6; i < w.size(); ++i) number += strtoul(w[i].c_str(), nullptr, 10);
        in_addr_t a = address.size() <= 15 ? inet_addr(address.c_str()) : INADDR_NONE;
        // The old target is wiped before the checks, so after a refused PORT a transfer finds none
        // instead of using the earlier one. Ports below 1024 are refused: 3,255 is 1023 and fails,
        // 4,0 is 1024 and passes.
        c.data = sockaddr_in{};
        if (w.size() != 7 || a != c.peer.sin_addr.s_addr || number < 1024 || number > 65535)
            return Reply(c.fd, "500 Illegal PORT command.\r\n");
        c.data.sin_family = AF_INET;
        c.data.sin_addr.s_addr = a;
        c.data.sin_port = htons(static_cast<uint16_t>(number));
        return Reply(c.fd, "200 PORT Command successfull\r\n");
    }
    case kRetr: {
        // Only the slot this peer reserved, as for STOR.
        int slot = MailboxSlot(arg);
        Omf* omf = OmfService();
        // A refused slot does not return here. The data connection is still opened and closed, so
        // the client sees the usual order of replies, with 451 as the last one.
        if (!(slot >= 0 && omf && omf->StoreAllowed(slot, c.peer.sin_addr.s_addr))) slot = -1;
        bool go_on = true;
        int data = OpenData("451 RETR:local error\r\n", go_on);
        if (data < 0) return go_on;
        printf("Sending the file contents\n");
        // The name is built from the slot number, so the text the client sent never reaches open.
        std::string name = slot < 0 ? "" : "mbox/msg." + std::to_string(slot);
        int in = slot < 0 ? -1 : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        unsigned long sent = 0;
        char block[8192];
        ssize_t n;
        bool ok = in >= 0;
        while (ok && (n = ::read(in, block, sizeof block)) > 0) {
            ok = Reply(data, std::string(block, static_cast<size_t>(n)));
            sent += static_cast<unsigned long>(n);
        }
        if (in >= 0) ::close(in);
        close(data);
        // A file with no bytes is answered like a missing one, with 451.
        if (!ok || sent == 0) return Reply(c.fd, "451 RETR:local error\r\n");
        char text[64];
        snprintf(text, sizeof text, "226 RETR Sucessfull. Sent %lu bytes\r\n", sent);
        return Reply(c.fd, text);
    }
    case kStor: {
        // Only the slot this peer reserved for its message.
        int slot = MailboxSlot(arg);
        Omf* omf = OmfService();
        bool allowed = slot >= 0 && omf && omf->StoreAllowed(slot, c.peer.sin_addr.s_addr);
        bool go_on = true;
        int data = OpenData("451 STOR:local error\r\n", go_on);
        if (data < 0) return go_on;
        // The data goes to a part file that takes the slot's name only when complete, so a failed
        // transfer leaves an earlier message in place and no reader sees half of one. For a
        // refused slot the names hold -1, but nothing is opened.
        std::string name = "mbox/msg." + std::to_string(slot), part = "mbox/.part." + std::to_string(slot);
        int out = allowed ? ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
        printf("Receiving the file contents\n");
        unsigned long received = 0;
        bool ok = out >= 0;
        // Reading goes on after a failed write or a refused slot, with ok stopping only the
        // writes. Closing early could reset the connection while the client is still sending.
        for (;;) {
            pollfd p{data, POLLIN, 0};
            if (poll(&p, 1, data_idle_seconds * 1000) != 1) break;
            char block[8192];
            ssize_t n = recv(data, block, sizeof block, 0);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) break;
            received += static_cast<unsigned long>(n);
            if (ok) ok = ::write(out, block, static_cast<size_t>(n)) == n;
        }
        close(data);
        // The bytes must be on the disk before the rename, or a power cut could leave the slot's
        // name on a file without its contents.
        if (ok) ok = plat::fsync(out) == 0;
        // close stands first in the condition so that the descriptor is released even when ok is
        // already false.
        if (out >= 0) ok = ::close(out) == 0 && ok;
        if (!ok || received == 0 || rename(part.c_str(), name.c_str()) != 0) {
            if (out >= 0) unlink(part.c_str());
            if (!allowed) Trace(1, "STOR refused: %s is not this peer's mailbox slot", arg.c_str());
            return Reply(c.fd, "451 STOR:local error\r\n");
        }
        char text[64];
        snprintf(text, sizeof text, "226 STOR Sucessfull. Received %lu bytes\r\n", received);
        return Reply(c.fd, text);
    }
    case kDele: {
        int slot = MailboxSlot(arg);
        Omf* omf = OmfService();
        bool allowed = slot >= 0 && omf && omf->StoreAllowed(slot, c.peer.sin_addr.s_addr);
        std::string name = "mbox/msg." + std::to_string(slot);
        // The test of allowed comes first, so unlink is not called for a refused slot. A refusal
        // and a missing file get the same answer.
        if (!allowed || unlink(name.c_str()) != 0) return Reply(c.fd, "550 File not found\r\n");
        return Reply(c.fd, "250 File deleted\r\n");
    }
    case kUpst: {
        // Only a slave of this network, and one relay at a time.
        std::lock_guard<std::mutex> lock(relay_lock_);
        // The lock is held through the connection to the upgrade server, so a second UPST waits
        // and then finds relaying_ set. That test must stay first: InitiateUpgradeAsMaster would
        // otherwise reconnect a client in use.
        if (relaying_ || !upgrade_peer_allowed(c.peer.sin_addr.s_addr) || !InitiateUpgradeAsMaster()) {
            Reply(c.fd, "601 Upgrade Failed ..\r\n");
            printf("Connection could not be established..\n");
            return false;
        }
        relay_peer_ = c.peer.sin_addr.s_addr;
        relaying_ = true;
        // This mark lets the connection use the relay commands and makes Serve clean up if it ends
        // without UPEN.
        c.relay = true;
        c.relay_start = time(nullptr);
        Reply(c.fd, "600 Upgrade Started..\r\n");
        Trace(3, "Starting a software upgrade for slave");
        service_mgr.Message(ServiceMgr::kManager, ServiceMgr::kManagerKind, ServiceMgr::kUpgradeDeclared, 0);
        return true;
    }
    case kUpen:
        // Only the connection that started the relay may end it; relaying_ alone would let another
        // slave do so.
        if (!c.relay) return Reply(c.fd, "601 Operation Failed.\r\n");
        Reply(c.fd, "600 Terminating Upgrade ..\r\n");
        Trace(3, "Ending software upgrade for slave");
        client.Disconnect();
        // With the mark gone, Serve does not send kUpgradeEnded a second time when the connection
        // closes.
        c.relay = false;
        relaying_ = false;
        relay_peer_ = 0;
        service_mgr.Message(ServiceMgr::kManager, ServiceMgr::kManagerKind, ServiceMgr::kUpgradeEnded, 0);
        return true;
    case kXpwd: {
        std::string dir;
        if (!c.relay || !client.GetCwd(dir)) return Reply(c.fd, "601 Operation Failed.\r\n");
        return Reply(c.fd, "257 \"" + dir + "\" is current directory.\r\n");
    }
    case kXcwd: {
        std::string path = arg;
        for (char& ch : path)
            if (ch == '\\') ch = '/';
        if (!c.relay || path.empty() || !client.SetCwd(path)) return Reply(c.fd, "601 CWD command failed.\r\n");
        return Reply(c.fd, "250 CWD command successful.\r\n");
    }
    case kXrtr: {
        bool go_on = true;
        int data = OpenData("451 RETR:local error\r\n", go_on);
        if (data < 0) return go_on;
        // The file goes from the upgrade server straight to the slave's data socket, with no copy
        // kept by this function. Without a relay or a name the -1 leads to 451, whereas 0 bytes
        // still count as success, unlike in RETR.
        long relayed = c.relay && !arg.empty() ? client.GetForwardFile(arg, 0, data) : -1;
        close(data);
        if (relayed < 0) return Reply(c.fd, "451 RETR:local error\r\n");
        char text[64];
        snprintf(text, sizeof text, "226 RETR Sucessfull. Sent %ld bytes\r\n", relayed);
        return Reply(c.fd, text);
    }
    default:
        // Every transfer is of the bytes as they are; ordinary FTP clients
        // ask for that before they move a file.
        if (strcasecmp(w[0].c_str(), "TYPE") == 0) return Reply(c.fd, "200 Type set to I.\r\n");
        // No empty line after it: an FTP client would take that for the
        // next reply and lose step.
        return Reply(c.fd, "502 Command not implemented\r\n");
    }
}

bool Fsu::InitiateUpgradeAsMaster() {
    char server[128];
    snc.GetACFString(server, 55, sizeof server);
    client.slave_mode = false;
    // inet_addr reads only a numeric address, so a host name in the setting ends as INADDR_NONE
    // and is refused.
    unsigned long address = inet_addr(server);
    if (!*server || address == INADDR_NONE || address == 0) {
        Trace(1, "No upgrade server set");
        return false;
    }
    return client.Connect(address, 21, Setting("UpgradeFtpUser"), Setting("UpgradeFtpPassword"));
}

bool Fsu::InitiateUpgradeAsSlave() {
    unsigned long master = discovery_ ? discovery_->QmMasterAddress() : 0;
    std::string user, password;
    if (!master || !SubnetLogin(user, password)) return false;
    client.slave_mode = true;
    Trace(3, "Connecting to the upgrade server");
    if (!client.Connect(master, static_cast<unsigned short>(port), user, password)) return false;
    Trace(3, "Ask master to start the upgrade");
    // The master answers 600 only after its own login to the upgrade server succeeded. It ties the
    // relay to this connection, so the later commands and UPEN must go through the same client.
    return client.Command("UPST ") == 600;
}

// Sends UPEN but leaves the client connected, whatever the answer; disconnecting is up to the
// caller.
bool Fsu::TerminateSlaveUpgrade() {
    if (!client.slave_mode) {
        printf("Not a slave device..\n");
        return false;
    }
    Trace(3, "Ask master to end the upgrade");
    bool ok = client.Command("UPEN ") == 600;
    printf("Did ask master to end upgrade..\n");
    return ok;
}

bool Fsu::SendMessage(const char* local, const char* remote) {
    unsigned long master = discovery_ ? discovery_->QmMasterAddress() : 0;
    std::string user, password;
    if (!local || !remote || !master || !SubnetLogin(user, password)) return false;
    // A connection of its own: messages may be forwarded from several
    // threads at once, and an upgrade may hold the service's client.
    FtpClient ftp;
    ftp.slave_mode = true;
    if (!ftp.Connect(master, static_cast<unsigned short>(port), user, password)) return false;
    // The master stores the file only if remote names a mailbox slot, mbox/msg.0 to mbox/msg.6,
    // that it reserved for this unit's address.
    bool ok = ftp.PutFile(local, remote);
    ftp.Disconnect();
    return ok;
}
