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

// A queue of this user's for the key, readable and writable by it alone: an
// address posted here becomes the dial-up gateway. An older queue with the
// same key is taken over only when it is this user's.
int OwnQueue(key_t key) {
    int id = msgget(key, IPC_CREAT | 0600);
    if (id < 0) return -1;
    struct msqid_ds ds;
    if (msgctl(id, IPC_STAT, &ds) != 0 || ds.msg_perm.cuid != geteuid()) return -1;
    if ((ds.msg_perm.mode & 0777) != 0600) {
        ds.msg_perm.mode = 0600;
        if (msgctl(id, IPC_SET, &ds) != 0) return -1;
    }
    return id;
}
}  // namespace

int MessageQueueId() { return g_queue; }

void SetupMessageQueue(char* programPath) {
    printf("Doing message queue clenaup..\n");
    const char* path = programPath ? programPath : ".";
    if (FILE* f = fopen(kIdFile, "r")) {
        int old = -1;
        // Only the queue the last run made is removed, never another program's.
        if (fscanf(f, "%d", &old) == 1 && old >= 0 && MadeFromPath(old, path)) msgctl(old, IPC_RMID, nullptr);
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
