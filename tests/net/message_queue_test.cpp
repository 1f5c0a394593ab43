#include "net/message_queue.h"

#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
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
    static long Waiting(int id) {
        struct msqid_ds ds;
        return msgctl(id, IPC_STAT, &ds) == 0 ? static_cast<long>(ds.msg_qnum) : -1;
    }
    int Start(std::string& program) {
        testing::internal::CaptureStdout();
        SetupMessageQueue(&program[0]);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Doing message queue clenaup..\n");
        int id = MessageQueueId();
        if (id >= 0) made_.push_back(id);
        return id;
    }
    // The id file as a run in the current folder writes it.
    static std::string Qid(int id) {
        struct stat st {};
        stat(".", &st);
        return std::to_string(id) + "\n" + std::to_string(static_cast<unsigned long long>(st.st_dev)) + " " +
               std::to_string(static_cast<unsigned long long>(st.st_ino)) + "\n";
    }
    std::vector<int> made_;
};

// The last run's queue in the folder serves the next run, emptied and the
// owner's alone, so runs leave no queues behind; a queue the file names that
// another program made is left alone.
TEST_F(MessageQueueTest, TheFoldersQueueIsReusedEmptyAndPrivate) {
    std::string program = dir_ + "/controller";
    testsupport::write_file(program, "");
    int last = Make(ftok(program.c_str(), 77), 0660);
    ASSERT_GE(last, 0);
    struct {
        long type;
        char text[16];
    } m = {1, "10.0.0.9"};
    ASSERT_EQ(msgsnd(last, &m, sizeof m.text, IPC_NOWAIT), 0);
    testsupport::write_file("msg.qid", Qid(last));

    EXPECT_EQ(Start(program), last);
    EXPECT_EQ(Mode(last), 0600);
    EXPECT_EQ(Waiting(last), 0);
    EXPECT_EQ(file("msg.qid"), Qid(last));
    EXPECT_EQ(Start(program), last) << "and again on the run after";

    std::string other = dir_ + "/other";
    testsupport::write_file(other, "");
    int foreign = Make(ftok(other.c_str(), 77), 0660);
    ASSERT_GE(foreign, 0);
    testsupport::write_file("msg.qid", Qid(foreign));
    int fresh = Start(program);
    EXPECT_GE(fresh, 0);
    EXPECT_NE(fresh, foreign);
    EXPECT_EQ(Mode(foreign), 0660);
    EXPECT_EQ(file("msg.qid"), Qid(fresh));
}

// A copied working folder brings its original's msg.qid along; the copy's
// run makes a queue of its own instead of sharing (and draining) the
// original's.
TEST_F(MessageQueueTest, ACopiedFolderGetsAQueueOfItsOwn) {
    std::string program = dir_ + "/controller";
    testsupport::write_file(program, "");
    int original = Start(program);
    ASSERT_GE(original, 0);
    std::string qid = file("msg.qid");

    std::filesystem::create_directories(dir_ + "/copy");
    testsupport::write_file(dir_ + "/copy/msg.qid", qid);
    testsupport::WorkingDir copy;
    ASSERT_TRUE(copy.Enter(dir_ + "/copy"));
    int own = Start(program);
    EXPECT_TRUE(copy.Leave());
    EXPECT_GE(own, 0);
    EXPECT_NE(own, original);
    EXPECT_EQ(Start(program), original) << "the original folder keeps its queue";
}

// Without a last run, a queue that already has the new key (another
// folder's, or one planted open to all) is neither used nor changed.
TEST_F(MessageQueueTest, AQueueAlreadyHoldingTheKeyIsLeftAlone) {
    std::string program = dir_ + "/controller";
    testsupport::write_file(program, "");
    int proj = static_cast<int>(getpid() & 0xFF);
    int left = Make(ftok(program.c_str(), proj ? proj : 1), 0666);
    ASSERT_GE(left, 0);
    int own = Start(program);
    EXPECT_GE(own, 0);
    EXPECT_NE(own, left);
    EXPECT_EQ(Mode(left), 0666);
    EXPECT_EQ(Mode(own), 0600);
}

// Removing a test folder removes the queue a run in it left.
TEST(MessageQueueFolder, RemovingTheFolderRemovesItsQueue) {
    std::string dir = testsupport::make_temp_dir("mq");
    ASSERT_FALSE(dir.empty());
    int id = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    ASSERT_GE(id, 0);
    std::filesystem::create_directories(dir + "/work");
    testsupport::write_file(dir + "/work/msg.qid", std::to_string(id) + "\n");
    testsupport::remove_tree(dir);
    struct msqid_ds ds;
    EXPECT_NE(msgctl(id, IPC_STAT, &ds), 0);
    if (msgctl(id, IPC_STAT, &ds) == 0) msgctl(id, IPC_RMID, nullptr);
}

}  // namespace
