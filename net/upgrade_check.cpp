/*
 * Asks a server over TCP which units in the network list have newer software and records the
 * answers as flags in that list. SoftwareUpgrade::CheckForUpgrade looks up the list and the server
 * address and hands both to a Ucc, which builds the request, sends it, then reads and parses the
 * reply. Request and reply share buffer_, so the request must be sent before the reply overwrites
 * it. The master entry's flag is finally copied to the Fsu service.
 */
#include "net/upgrade_check.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/netutil.h"
#include "net/addm.h"
#include "net/fsu.h"
#include "net/nlt.h"
#include "net/service.h"
#include "net/snc.h"
#include "net/software_upgrade.h"

const char Ucc::sUcrHeader[] = "ver:%d\r\nlen:%d\r\n\r\n";
std::atomic<int> upgrade_check_port{44966};
std::atomic<int> upgrade_check_wait_ms{15000};

// The body is built first because the header states its length. Two units with software ABC and
// DEF give "sid=0:ABC,1:DEF,", 16 characters, so the header says "len:16".
int Ucc::BuildRequest(Nlt* list, int& count) {
    char body[kRoom];
    int n = snprintf(body, sizeof body, "sid=");
    int size = count < list->Size() ? count : list->Size();
    for (int i = 0; i < size; ++i) {
        Nlte_ e = list->Entry(i);
        // A skipped entry leaves a gap but does not renumber the rest: i stays the list index that
        // the answers refer to.
        if (!(e.flags & kNlteMaster) && e.address == 0) continue;
        int w = snprintf(body + n, sizeof body - static_cast<size_t>(n), "%d:%.*s,", i,
                         static_cast<int>(sizeof e.software), e.software);
        if (w < 0 || n + w >= static_cast<int>(sizeof body)) break;  // the buffer holds what fits
        n += w;
    }
    int head = snprintf(buffer_, sizeof buffer_, sUcrHeader, 1, n);
    if (head + n >= kRoom) n = kRoom - 1 - head;
    memcpy(buffer_ + head, body, static_cast<size_t>(n));
    buffer_[head + n] = 0;
    return head + n;
}

// The server chooses the indexes: only those inside the list are used.
void Ucc::SetUpgrade(char* text, Nlt* list) {
    Tokenize t;
    t.Set(text, ":=,");
    t.First();  // "sid"
    // Tokens come in pairs: "sid=0:y,1:n" yields 0 with y, then 1 with n. The answer is taken
    // before the index is checked, so a rejected index does not shift the later pairs.
    for (;;) {
        const char* index = t.Next();
        if (!index) return;
        const char* answer = t.Next();
        if (!answer) return;
        // At most five digits keep atoi within int; a sign, blank or letter turns the index into
        // -1.
        bool digits = index[0] != 0 && strlen(index) < 6;
        for (const char* p = index; *p; ++p) digits = digits && isdigit(static_cast<unsigned char>(*p));
        int i = digits ? atoi(index) : -1;
        if (i < 0 || i >= list->Size()) {
            Trace(0, "Upgrade answer for unknown device %.16s ignored", index);
            continue;
        }
        if (answer[0] == 'y') {
            list->SetUpgrade(i);
            Trace(0, "Upgrade exits for device %d", i);
        } else {
            list->ClearUpgrade(i);
            Trace(0, "Upgrade does not exits for device %d", i);
        }
    }
}

void Ucc::ParseResponse(char* text, Nlt* list) {
    if (char* end = strchr(text, ';')) *end = 0;
    if (!strstr(text, "sid=")) return;
    SetUpgrade(text, list);
}

bool Ucc::CheckForUpgrades(const char* server, Nlt* list, int& count) {
    unsigned long address = server && server[0] ? inet_addrx(server) : 0;
    if (address == 0) {
        Trace(0, "No upgrade server address: not checking for upgrades");
        return false;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(upgrade_check_port.load()));
    to.sin_addr.s_addr = static_cast<in_addr_t>(address);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        int n = BuildRequest(list, count);
        // MSG_NOSIGNAL makes a closed connection an error return instead of a SIGPIPE, which by
        // default ends the process.
        if (send(fd, buffer_, static_cast<size_t>(n), MSG_NOSIGNAL) == n) {
            int got = 0;
            pollfd p{fd, POLLIN, 0};
            // Reading ends when the peer closes, 1024 bytes are in, or a wait times out; the wait
            // applies to each poll, not to the whole reply.
            while (got < kRoom - 1 && poll(&p, 1, upgrade_check_wait_ms.load()) > 0) {
                ssize_t r = recv(fd, buffer_ + got, static_cast<size_t>(kRoom - 1 - got), 0);
                if (r <= 0) break;
                got += static_cast<int>(r);
            }
            buffer_[got] = 0;
            printf("%s\n", buffer_);
            ParseResponse(buffer_, list);
        }
    }
    close(fd);
    return true;
}

bool SoftwareUpgrade::CheckForUpgrade() {
    auto* addm = static_cast<Addm*>(service_mgr.Slot(ServiceMgr::ADDM));
    Nlt* list = addm ? addm->Table() : nullptr;
    if (!list || list->Size() <= 0) return false;
    char server[128] = {};
    if (snc_) snc_->GetACFString(server, 55, sizeof server);
    Ucc ucc;
    int count = list->Size();
    // The result is not used: with no reply the flags stay as they were and are still copied
    // below.
    ucc.CheckForUpgrades(server, list, count);
    for (int i = 0; i < list->Size(); ++i) {
        // A copy: the listener changes the list meanwhile.
        Nlte_ entry = list->Entry(i);
        if (!(entry.flags & kNlteMaster)) continue;
        if (auto* fsu = static_cast<Fsu*>(service_mgr.Slot(ServiceMgr::FSU)))
            fsu->upgrade_available = (entry.flags & kNlteUpgrade) != 0;
        break;
    }
    printf("Finished Checking For Upgrade.\n");
    return true;
}
