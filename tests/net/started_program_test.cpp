// A program the controller starts (a script's program, pppd, the system
// programs) gets none of the controller's descriptors: no listener, no
// client connection, no open file; and it starts with default signals.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>

#include "core/sysutil.h"
#include "net/socket.h"
#include "platform/plat.h"
#include "platform/sim/sim_env.h"
#include "tests/net/modbus_client.h"
#include "tests/net/modbus_fixture.h"
#include "tests/support/test_support.h"

namespace {

using StartedProgramTest = mbtest::ModbusFixture;

std::set<int> OpenDescriptors() {
    std::set<int> fds;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.' && atoi(e->d_name) != dirfd(d)) fds.insert(atoi(e->d_name));
        closedir(d);
    }
    return fds;
}

std::string Target(int fd) {
    char target[256] = {};
    ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    return n > 0 ? target : "";
}

TEST_F(StartedProgramTest, HoldsNoneOfTheControllersDescriptors) {
    std::set<int> before = OpenDescriptors();
    // A listener and a connection the Modbus server holds, a socket listener
    // and its accepted client, a file and a device opened as the program opens them.
    ASSERT_GT(Start(), 0);
    int client = Client(2);
    ASSERT_TRUE(mbtest::Send(client, mbtest::Request(1, 1, 3, 1000, 2)));
    ASSERT_EQ(mbtest::Reply(client).size(), 13u);
    Socket listener;
    ASSERT_TRUE(listener.Create() && listener.Listen(0, 4));
    sockaddr_in bound{};
    ASSERT_TRUE(listener.SockName(bound));
    int near = nettest::ConnectLoopback(ntohs(bound.sin_port));
    int accepted = listener.Accept();
    ASSERT_GE(accepted, 0);
    int file = plat::open("held", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    int device = plat::open("/dev/avr_i2c", O_RDWR);

    // Every descriptor the process opened since is closed on exec.
    std::set<int> ours;
    for (int fd : OpenDescriptors())
        if (!before.count(fd) && fd != near) {
            ours.insert(fd);
            EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd << " " << Target(fd);
        }
    EXPECT_GE(ours.size(), 5u);

    testsupport::write_file(plat::sim::sim_path("script"), "ifconfig report\n");
    const char* argv[] = {"/sbin/ifconfig", "eth0", nullptr};
    ASSERT_TRUE(RunProgram(argv, 30));
    std::string started = testsupport::read_file(plat::sim::sim_path("ifconfig.started"));
    for (int fd : ours) {
        std::string t = Target(fd);
        if (!t.empty()) {
            EXPECT_EQ(started.find(" " + t + "\n"), std::string::npos) << t << "\n" << started;
        }
    }
    EXPECT_EQ(started.find("fd "), std::string::npos) << started;
    EXPECT_NE(started.find("SigIgn:\t0000000000000000"), std::string::npos) << "SIGPIPE stays ignored\n" << started;
    EXPECT_NE(started.find("SigBlk:\t0000000000000000"), std::string::npos) << started;

    if (device >= 0) plat::close(device);
    plat::close(file);
    close(accepted);
    close(near);
}

}  // namespace
