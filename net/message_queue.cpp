#include "net/message_queue.h"

#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <cstdio>

#include <cstdlib>
#include <cstring>

#include "core/thread.h"
#include "core/timer.h"
#include "core/trace.h"

namespace {
int g_queue = -1;
const char* kIdFile = "msg.qid";

// Ours when this user made it from this program's path: ftok keeps the low
// 16 bits of the file's inode and 8 of its device in the key.
bool MadeFromPath(int id, const char* path) {
    struct msqid_ds ds;
    if (msgctl(id, IPC_STAT, &ds) != 0) return false;
    if (ds.msg_perm.cuid != geteuid()) return false;
    key_t ours = ftok(path, 1);
    if (ours == -1) return false;
    return (static_cast<unsigned>(ds.msg_perm.__key) & 0x00FFFFFFu) == (static_cast<unsigned>(ours) & 0x00FFFFFFu);
}

// The queue made readable and writable by this user alone: an address
// posted here becomes the dial-up gateway. Only this user's queue is taken.
bool MakePrivate(int id) {
    struct msqid_ds ds;
    if (msgctl(id, IPC_STAT, &ds) != 0 || ds.msg_perm.cuid != geteuid()) return false;
    if ((ds.msg_perm.mode & 0777) != 0600) {
        ds.msg_perm.mode = 0600;
        if (msgctl(id, IPC_SET, &ds) != 0) return false;
    }
    return true;
}

// A queue of this run's own: one that already has the key may be another
// folder's live queue (pids share their low 8 bits) or one planted with a
// wider mode, so it is never taken over.
int OwnQueue(key_t key) {
    int id = msgget(key, IPC_CREAT | IPC_EXCL | 0600);
    return id >= 0 && MakePrivate(id) ? id : -1;
}

// The working folder's identity beside the queue id: a copy of the folder
// (with its msg.qid) is another folder and makes a queue of its own.
bool FolderIdentity(unsigned long long& dev, unsigned long long& ino) {
    struct stat st;
    if (stat(".", &st) != 0) return false;
    dev = static_cast<unsigned long long>(st.st_dev);
    ino = static_cast<unsigned long long>(st.st_ino);
    return true;
}

// What an earlier run left unread is no address for this one.
void Drain(int id) {
    struct {
        long type;
        char text[256];
    } m;
    for (int i = 0; i < 10000 && msgrcv(id, &m, sizeof m.text, 0, IPC_NOWAIT | MSG_NOERROR) >= 0; ++i) {
    }
}
}  // namespace

int MessageQueueId() { return g_queue; }

void SetupMessageQueue(char* programPath) {
    printf("Doing message queue clenaup..\n");
    const char* path = programPath ? programPath : ".";
    g_queue = -1;
    if (FILE* f = fopen(kIdFile, "re")) {
        int old = -1;
        unsigned long long dev = 0, ino = 0, hereDev = 0, hereIno = 0;
        // The last run's queue in this folder serves again, so that a run
        // that ends without removing it leaves no second one behind. Another
        // program's or another folder's queue is never touched.
        bool sameFolder = fscanf(f, "%d %llu %llu", &old, &dev, &ino) == 3 && FolderIdentity(hereDev, hereIno) &&
                          dev == hereDev && ino == hereIno;
        if (sameFolder && old >= 0 && MadeFromPath(old, path)) {
            if (MakePrivate(old)) {
                Drain(old);
                g_queue = old;
            } else {
                msgctl(old, IPC_RMID, nullptr);
            }
        }
        fclose(f);
    }
    int proj = static_cast<int>(getpid() & 0xFF);
    for (int attempt = 0; attempt < 3 && g_queue < 0; ++attempt) {
        key_t key = ftok(path, proj ? proj : 1);
        if (key == -1) key = IPC_PRIVATE;
        g_queue = OwnQueue(key);
        proj = (proj + 1) & 0xFF;
    }
    if (g_queue < 0) {
        Trace(1, "message queue could not be created");
        return;
    }
    if (FILE* f = fopen(kIdFile, "we")) {
        unsigned long long dev = 0, ino = 0;
        FolderIdentity(dev, ino);
        fprintf(f, "%d\n%llu %llu\n", g_queue, dev, ino);
        fclose(f);
    }
}

namespace {
// One type-1 message without waiting: its text, NUL-terminated even when
// the sender sent none; a longer message is cut instead of blocking the
// queue for good.
bool TakeAddress(int queue, char* text) {
    struct {
        long type;
        char text[65];
    } m {};
    printf("Reading a message ...\n");
    ssize_t n = msgrcv(queue, &m, 64, 1, IPC_NOWAIT | MSG_NOERROR);
    if (n < 0) return false;
    m.text[n < 64 ? n : 64] = '\0';
    memcpy(text, m.text, 65);
    return true;
}

bool UsableAddress(const char* text) {
    in_addr a {};
    return inet_pton(AF_INET, text, &a) == 1 && a.s_addr != 0;
}
}  // namespace

void ReadIPAddr(char* address) {
    if (!address) return;
    long start = rtime();
    while (rtime() - start < 60) {
        char text[65];
        if (g_queue >= 0 && TakeAddress(g_queue, text)) {
            if (UsableAddress(text)) {
                memcpy(address, text, strlen(text) + 1);
                return;
            }
            Trace(1, "PPP side posted no IPv4 address: ignored");
            continue;
        }
        Sleep(2000);
    }
}

void ClearOldIPAddr() {
    char text[65];
    for (int i = 0; i < 10000 && g_queue >= 0 && TakeAddress(g_queue, text); ++i) {
    }
}

int read_queue_id() {
    FILE* f = fopen(kIdFile, "re");
    if (!f) return -1;
    char line[16] = "";
    int id = -1;
    if (fgets(line, sizeof line, f)) {
        char* end = nullptr;
        long v = strtol(line, &end, 10);
        if (end != line && (*end == '\n' || *end == '\0') && v >= 0 && v <= 0x7FFFFFFF) id = static_cast<int>(v);
    }
    fclose(f);
    return id;
}

int MessageQueue::CreateMessageQueueKey(char* path) {
    key = ftok(path, static_cast<int>(getpid() & 0xFF));
    return key;
}

int MessageQueue::OpenQueue(int k) {
    printf("Attempting to create a message queue..\n");
    int q = msgget(k, IPC_CREAT | 0600);
    if (q < 0) perror("msgget");
    printf("Queue ID:%d\n", q);
    id = q;
    return q;
}

int MessageQueue::SendMessage(int queue, MessageBuff* message, long type, char* text) {
    printf("Sending a message ...\n");
    if (!message || !text) return -1;
    size_t len = strnlen(text, sizeof message->mtext - 1);
    message->mtype = type;
    memcpy(message->mtext, text, len);
    message->mtext[len] = '\0';
    if (msgsnd(queue, message, len + 1, 0) != 0) {
        perror("msgsnd");
        return -1;
    }
    return 0;
}

int MessageQueue::ReadMessage(int queue, MessageBuff* message, long type) {
    printf("Reading a message ...\n");
    if (!message) return -1;
    result = static_cast<int>(msgrcv(queue, message, sizeof message->mtext, type, IPC_NOWAIT | MSG_NOERROR));
    return result;
}

int MessageQueue::RemoveQueue(int queue) { return msgctl(queue, IPC_RMID, nullptr); }

int MessageQueue::ChangeQueueMode(int queue, char* octal_mode) {
    struct msqid_ds ds;
    if (!octal_mode || msgctl(queue, IPC_STAT, &ds) != 0) return -1;
    ds.msg_perm.mode = static_cast<unsigned short>(strtol(octal_mode, nullptr, 8) & 0777);
    return msgctl(queue, IPC_SET, &ds);
}

int MessageQueue::FlushMessages(long type) {
    MessageBuff m;
    while (ReadMessage(id, &m, type) >= 0) {
    }
    return -1;
}
