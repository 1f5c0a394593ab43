#include "net/message_queue.h"

#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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

int OwnQueue(key_t key) {
    int id = msgget(key, IPC_CREAT | 0600);
    return id >= 0 && MakePrivate(id) ? id : -1;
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
    if (FILE* f = fopen(kIdFile, "r")) {
        int old = -1;
        // The last run's queue in this folder serves again, so that a run
        // that ends without removing it leaves no second one behind. Another
        // program's queue is never touched.
        if (fscanf(f, "%d", &old) == 1 && old >= 0 && MadeFromPath(old, path)) {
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
    if (FILE* f = fopen(kIdFile, "w")) {
        fprintf(f, "%d\n", g_queue);
        fclose(f);
    }
}
