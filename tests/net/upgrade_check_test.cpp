// The upgrade check: its request names the units of the list, and the
// server's answer marks only entries that exist.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "net/nlt.h"
#include "net/upgrade_check.h"

namespace {

// The entry starts zeroed, so a software name shorter than its field ends in NUL bytes; one that
// fills the field has no terminator. A null address leaves 0.
Nlte_ Unit(const char* address, const char* software, uint8_t flags = 0) {
    Nlte_ e{};
    e.flags = flags;
    e.address = address ? inet_addr(address) : 0;
    memcpy(e.software, software, std::min(strlen(software), sizeof e.software));
    return e;
}

// entry 0 the master itself, 1 a slave, 2 and 3 free
void FillList(Nlt& list) {
    // A failed ASSERT here leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(list.Init(4));
    Nlte_ own = Unit(nullptr, "WT100V1.00", kNlteMaster);
    list.OwnNlte(&own);
    int period = 900;
    Nlte_ a = Unit("127.0.0.2", "WT100V0.99"), b = Unit("127.0.0.3", "ABCDEFGHIJKL");
    testing::internal::CaptureStdout();
    list.Add(&a, &period);
    list.Add(&b, &period);
    // Removing the second added unit leaves a gap at entry 2 rather than a list that was never
    // filled there; the next Add takes that entry again.
    list.Delete(2);
    testing::internal::GetCapturedStdout();
}

bool Upgrade(Nlt& list, int i) { return list.IsUpgradeExits(nullptr, i); }

}  // namespace

TEST(UpgradeCheckTest, RequestNamesEveryUnitAndTheAnswerMarksThem) {
    Nlt list;
    FillList(list);
    Nlte_ c = Unit("127.0.0.4", "ABCDEFGHIJKL");
    int period = 900;
    testing::internal::CaptureStdout();
    list.Add(&c, &period);
    testing::internal::GetCapturedStdout();
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    // Port 0 lets the kernel choose a free port. getsockname reads it back, and it must be in
    // upgrade_check_port before CheckForUpgrades connects.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len), 0);
    upgrade_check_port = ntohs(at.sin_port);
    std::string request;
    // The server thread takes one connection, keeps what one recv returns and sends a fixed answer
    // without its NUL. It writes request, so the test may look at request only after the join.
    std::thread server([&] {
        int fd = accept(listener, nullptr, nullptr);
        char buf[2048];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0) request.assign(buf, static_cast<size_t>(n));
        const char reply[] = "sid=0:y,1:n,2:y;3:y";
        send(fd, reply, sizeof reply - 1, 0);
        close(fd);
    });
    // Entry 1 is marked beforehand, so that the 1:n in the answer has a mark to clear.
    list.SetUpgrade(1);
    Ucc ucc;
    int count = list.Size();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ucc.CheckForUpgrades("127.0.0.1", &list, count));
    std::string out = testing::internal::GetCapturedStdout();
    server.join();
    close(listener);
    // The port is a global, so it must not keep pointing at the closed listener for later tests.
    upgrade_check_port = 44966;
    // The free entry 3 is left out, and each unit ends in a comma, the last one too. The len
    // header counts only this body: 4 + 13 + 13 + 15 = 45 bytes.
    const std::string body = "sid=0:WT100V1.00,1:WT100V0.99,2:ABCDEFGHIJKL,";
    EXPECT_EQ(request, "ver:1\r\nlen:" + std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_TRUE(Upgrade(list, 0));
    EXPECT_FALSE(Upgrade(list, 1));
    EXPECT_TRUE(Upgrade(list, 2));
    EXPECT_FALSE(Upgrade(list, 3));  // after the ';'
    EXPECT_NE(out.find("Upgrade exits for device 0"), std::string::npos) << out;
    EXPECT_NE(out.find("Upgrade does not exits for device 1"), std::string::npos) << out;
}

TEST(UpgradeCheckTest, AnswersForEntriesOutsideTheListAreIgnored) {
    struct Case {
        const char* reply;
        std::vector<bool> bits;  // entries 0..3 after the answer, entry 1 set before
    } cases[] = {
        {"sid=0:y,99:y,-1:y,4:y,abc:y,3:yes", {true, true, false, true}},
        {"sid=1:n,999999999999:y,2", {false, false, false, false}},
        {"no pairs here;sid=0:y", {false, true, false, false}},
        {"sid=", {false, true, false, false}},
        {"", {false, true, false, false}},
        {"sid=0:y,1:y,2:y,3:y,0:n", {false, true, true, true}},
    };
    // Each row starts with only entry 1 marked. Indexes 99, -1, 4 and 999999999999 change nothing,
    // 3:yes counts as y, a lone 2 has no effect, and for a repeated entry the later pair wins, as
    // 0:y followed by 0:n shows.
    for (const Case& c : cases) {
        Nlt list;
        FillList(list);
        list.SetUpgrade(1);
        Ucc ucc;
        // The answer is handed over in a writable array, so a parser that cuts the text in place
        // does not write to a string literal.
        char text[256];
        snprintf(text, sizeof text, "%s", c.reply);
        testing::internal::CaptureStdout();
        ucc.ParseResponse(text, &list);
        testing::internal::GetCapturedStdout();
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Upgrade(list, i), c.bits[static_cast<size_t>(i)]) << c.reply << " " << i;
    }
    // No server address: nothing is asked.
    Nlt list;
    FillList(list);
    Ucc ucc;
    int count = 4;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ucc.CheckForUpgrades("", &list, count));
    testing::internal::GetCapturedStdout();
}
