// A test that runs in a fresh working folder of its own: the program opens
// its logs with relative names, so the test changes into the folder.
#pragma once
#include <unistd.h>

#include <climits>
#include <string>

#include "tests/support/test_support.h"

namespace testsupport {

class WorkFolderTest : public SimFolderTest {
protected:
    void SetUp() override {
        SimFolderTest::SetUp();
        char buf[PATH_MAX];
        old_cwd_ = getcwd(buf, sizeof buf) ? buf : "/";
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        if (chdir(old_cwd_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << old_cwd_;
        SimFolderTest::TearDown();
    }
    std::string file(const std::string& name) const { return read_file(dir_ + "/" + name); }
    std::string old_cwd_;
};

}  // namespace testsupport
