// A test that runs in a fresh working folder of its own: the program opens
// its logs with relative names, so the test changes into the folder.
#pragma once
#include <unistd.h>

#include <climits>
#include <string>

#include "core/log_writer.h"
#include "tests/support/test_support.h"

namespace testsupport {

// Changes into a folder and back again.
class WorkingDir {
public:
    bool Enter(const std::string& dir) {
        char buf[PATH_MAX];
        old_ = getcwd(buf, sizeof buf) ? buf : "/";
        return chdir(dir.c_str()) == 0;
    }
    // The log writer names its files relative to the folder: what is queued
    // is written before the folder is left, never into the one returned to.
    bool Leave() const {
        LogWriter::Flush(10000);
        return chdir(old_.c_str()) == 0;
    }
    const std::string& old() const { return old_; }

private:
    std::string old_;
};

class WorkFolderTest : public SimFolderTest {
protected:
    void SetUp() override {
        SimFolderTest::SetUp();
        ASSERT_TRUE(cwd_.Enter(dir_));
    }
    void TearDown() override {
        if (!cwd_.Leave()) ADD_FAILURE() << "cannot return to " << cwd_.old();
        SimFolderTest::TearDown();
    }
    // A log file as the records queued so far leave it.
    std::string file(const std::string& name) const {
        LogWriter::Flush();
        return read_file(dir_ + "/" + name);
    }
    WorkingDir cwd_;
};

}  // namespace testsupport
