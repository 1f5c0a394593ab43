// Removing a folder a run of the program used, for the tests and the
// benchmarks alike: the message queue the program keeps there for its next
// run goes with it, and records still queued are written first, since they
// would land in the folder while it goes.
#pragma once
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/log_writer.h"

namespace testsupport {

// With the folder gone no run comes to take its queue: only this user's.
inline void remove_queues_named_in(const std::string& path) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().filename() != "msg.qid") continue;
        int id = -1;
        if (FILE* f = fopen(it->path().c_str(), "r")) {
            if (fscanf(f, "%d", &id) != 1) id = -1;
            fclose(f);
        }
        struct msqid_ds ds;
        if (id >= 0 && msgctl(id, IPC_STAT, &ds) == 0 && ds.msg_perm.cuid == geteuid()) msgctl(id, IPC_RMID, nullptr);
    }
}

// True when the folder is gone. A thread the run left going may still write
// into it while it is removed: then it is tried again, a few times.
inline bool remove_run_folder(const std::string& path) {
    if (path.size() < 8) return false;  // never a short path such as "/" or "/tmp"
    remove_queues_named_in(path);
    std::error_code ec;
    for (int attempt = 0; attempt < 5; ++attempt) {
        LogWriter::Flush(10000);
        std::filesystem::remove_all(path, ec);
        if (!std::filesystem::exists(path, ec)) return true;
        usleep(20000);
    }
    return false;
}

}  // namespace testsupport
