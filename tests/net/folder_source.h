// An upgrade server made of a folder: the upgrade engine's file source for
// tests, with the directory rules of an FTP server's login root.
#pragma once
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/software_upgrade.h"
#include "tests/support/test_support.h"

namespace upgradetest {

// Paths are built as root_, then cwd_, then the name. The calls list records connects, fetches,
// the terminate and the disconnect in order, but no directory changes.
class FolderSource : public UpgradeSource {
public:
    explicit FolderSource(std::string root) : root_(std::move(root)) {}

    bool Connect(bool slave) override {
        calls.push_back(slave ? "connect slave" : "connect");
        return reachable;
    }
    bool GetCwd(char* directory, int size) override {
        // cwd_ is kept without a leading slash and is empty at the root, so the root reads "/" and
        // "a/b" reads "/a/b".
        snprintf(directory, static_cast<size_t>(size), "/%s", cwd_.c_str());
        return true;
    }
    bool SetCwd(const char* directory) override {
        // A leading slash starts again from the root, otherwise the name is appended: from "a",
        // "b/" gives "a/b" and "/b" gives "b".
        std::string next = directory[0] == '/' ? directory + 1 : (cwd_.empty() ? "" : cwd_ + "/") + directory;
        while (!next.empty() && next.back() == '/') next.pop_back();
        struct stat st;
        // Two dots anywhere refuse the change, even inside a name like "a..b", and a refusal
        // leaves cwd_ as it was.
        if (next.find("..") != std::string::npos || stat((root_ + "/" + next).c_str(), &st) != 0 ||
            !S_ISDIR(st.st_mode))
            return false;
        cwd_ = next;
        return true;
    }
    bool GetFile(const char* remote, const char* local, int size) override {
        // Logged before the file is looked up, so failed fetches are listed too.
        calls.push_back(std::string("get ") + remote);
        std::string from = root_ + "/" + (cwd_.empty() ? "" : cwd_ + "/") + remote;
        if (!testsupport::file_exists(from)) return false;
        std::string content = testsupport::read_file(from);
        // With 10 bytes of content, a cut of 4 leaves 4 bytes and fails; a cut of 10 or more has
        // no effect.
        if (remote == cutRemote && cut >= 0 && static_cast<size_t>(cut) < content.size()) {
            testsupport::write_file(local, content.substr(0, static_cast<size_t>(cut)));
            return false;  // the connection broke in the middle
        }
        testsupport::write_file(local, content);
        // A size of zero or less accepts any length; on a mismatch the whole local file has still
        // been written.
        return size <= 0 || static_cast<int>(content.size()) == size;
    }
    bool TerminateSlaveUpgrade() override {
        calls.push_back("terminate");
        return true;
    }
    void Disconnect() override { calls.push_back("disconnect"); }

    bool reachable = true;
    // The transfer of cutRemote breaks after `cut` bytes.
    std::string cutRemote;
    long cut = -1;
    std::vector<std::string> calls;

private:
    std::string root_;
    std::string cwd_;
};

}  // namespace upgradetest
