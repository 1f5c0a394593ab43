#include "net/message_queue.h"

#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/work_folder.h"

namespace {

class MessageQueueTest : public testsupport::WorkFolderTest {
protected:
    void TearDown() override {
        for (int id : made_) msgctl(id, IPC_RMID, nullptr);
        WorkFolderTest::TearDown();
    }
    int Make(key_t key, int mode) {
        int id = msgget(key, IPC_CREAT | mode);
        if (id >= 0) made_.push_back(id);
        return id;
    }
    static int Mode(int id) {
        struct msqid_ds ds;
        return msgctl(id, IPC_STAT, &ds) == 0 ? static_cast<int>(ds.msg_perm.mode & 0777) : -1;
    }
    std::vector<int> made_;
};

// One start of the program: the last run's queue goes, and the new one is
// the owner's alone even where a queue with its key was left behind open.
TEST_F(MessageQueueTest, LastRunsQueueGoesAndTheNewOneIsTheOwnersAlone) {
    std::string program = dir_ + "/controller";
    testsupport::write_file(program, "");
    int last = Make(ftok(program.c_str(), 77), 0660);
    ASSERT_GE(last, 0);
    testsupport::write_file("msg.qid", std::to_string(last) + "\n");
    int proj = static_cast<int>(getpid() & 0xFF);
    int left = Make(ftok(program.c_str(), proj ? proj : 1), 0666);
    ASSERT_GE(left, 0);

    testing::internal::CaptureStdout();
    SetupMessageQueue(&program[0]);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Doing message queue clenaup..\n");

    int id = MessageQueueId();
    ASSERT_GE(id, 0);
    made_.push_back(id);
    EXPECT_EQ(Mode(last), -1) << "the last run's queue is removed";
    EXPECT_EQ(id, left);
    EXPECT_EQ(Mode(id), 0600);
    EXPECT_EQ(file("msg.qid"), std::to_string(id) + "\n");
}

}  // namespace
