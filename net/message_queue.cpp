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

// ftok keeps the low 16 bits of the file's inode and 8 of its device, so a
// queue made from this program's path carries them in its key.
bool MadeFromPath(int id, const char* path) {
    struct msqid_ds ds;
    if (msgctl(id, IPC_STAT, &ds) != 0) return false;
    key_t ours = ftok(path, 1);
    if (ours == -1) return false;
    return (static_cast<unsigned>(ds.msg_perm.__key) & 0x00FFFFFFu) == (static_cast<unsigned>(ours) & 0x00FFFFFFu);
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
        g_queue = msgget(key, IPC_CREAT | 0660);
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
