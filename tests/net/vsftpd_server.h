// Debian's vsftpd as a test's FTP server: anonymous, read-only, active mode,
// on 127.0.0.1 of the network the caller is in, serving a folder of the test.
#pragma once
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/net/dialup_fixture.h"
#include "tests/support/test_support.h"

namespace nettest {

class VsftpdServer {
public:
    ~VsftpdServer() { Stop(); }
    // Serves `tree` (made readable for the server's user); false when the
    // server does not come up. Its log is dir/vsftpd.log.
    bool Start(const std::string& dir, const std::string& tree, int port) {
        chmod(dir.c_str(), 0711);  // the server's unprivileged user walks in
        testsupport::write_file(dir + "/readable.sh", "chmod -R a+rX '" + tree + "'\n");
        if (system(("sh '" + dir + "/readable.sh'").c_str()) != 0) return false;
        mkdir((dir + "/empty").c_str(), 0755);
        testsupport::write_file(dir + "/vsftpd.conf",
                                "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(port) +
                                    "\nbackground=NO\n"
                                    "anonymous_enable=YES\nlocal_enable=NO\nwrite_enable=NO\nno_anon_password=YES\n"
                                    "anon_root=" + tree + "\nsecure_chroot_dir=" + dir + "/empty\n"
                                    "pasv_enable=NO\nport_enable=YES\nconnect_from_port_20=NO\nseccomp_sandbox=NO\n"
                                    "xferlog_enable=NO\nvsftpd_log_file=" + dir + "/vsftpd.log\n");
        chmod((dir + "/vsftpd.conf").c_str(), 0600);
        pid_ = fork();
        if (pid_ == 0) {
            execl("/usr/sbin/vsftpd", "vsftpd", (dir + "/vsftpd.conf").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return WaitUntil([port] {
            int fd = ConnectLoopback(port);
            if (fd < 0) return false;
            close(fd);
            return true;
        }, 20);
    }
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    // Why a test cannot run it here, or empty.
    static std::string Unavailable() {
        if (geteuid() != 0) return "vsftpd needs root to run in a network of the test's own";
        if (access("/usr/sbin/vsftpd", X_OK) != 0) return "vsftpd (Debian's vsftpd) is not installed";
        return "";
    }

private:
    pid_t pid_ = -1;
};

}  // namespace nettest
