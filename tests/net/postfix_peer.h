// Debian's Postfix as a strict mail server: started by a test inside the
// network namespace the test's thread entered, with its configuration, queue
// and log in the test's folder, bare line feeds rejected, and every mail it
// takes discarded.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/test_support.h"

namespace nettest {

class PostfixPeer {
public:
    explicit PostfixPeer(const std::string& testFolder) {
        // The mail owner must walk down to its files: below a folder it cannot
        // pass (TMPDIR inside a 0700 folder) they go to a folder of their own.
        std::string folder = testFolder;
        if (!Reachable(folder)) {
            own_ = testsupport::make_temp_dir_in("/tmp", "postfix");
            if (own_.empty()) return;
            folder = own_;
        }
        dir_ = folder + "/postfix";
        std::string conf = dir_ + "/conf", queue = dir_ + "/queue", data = dir_ + "/data";
        // Modes set outright, whatever the caller's umask (a fresh root shell
        // may have 077): the mail owner walks into the test's folder to reach
        // its files and reads the configuration.
        for (const std::string& d : {dir_, conf, queue, data}) {
            mkdir(d.c_str(), 0755);
            chmod(d.c_str(), 0755);
        }
        chmod(folder.c_str(), 0711);
        if (chown(data.c_str(), Uid("postfix"), static_cast<gid_t>(-1)) != 0) return;
        testsupport::write_file(conf + "/master.cf", testsupport::read_file("/etc/postfix/master.cf"));
        testsupport::write_file(conf + "/main.cf",
                                "compatibility_level = 3.6\nqueue_directory = " + queue + "\ndata_directory = " + data +
                                    "\ncommand_directory = /usr/sbin\ndaemon_directory = /usr/lib/postfix/sbin\n"
                                    "shlib_directory = /usr/lib/postfix\nmeta_directory = /etc/postfix\n"
                                    "mail_owner = postfix\nsetgid_group = postdrop\n"
                                    "myhostname = mail.test.example\nmydomain = test.example\n"
                                    "inet_interfaces = 127.0.0.1\ninet_protocols = ipv4\n"
                                    "mydestination = example.com\nmynetworks = 127.0.0.0/8\n"
                                    "smtpd_forbid_bare_newline = reject\nsmtpd_forbid_bare_newline_exclusions =\n"
                                    "local_transport = discard\ndefault_transport = discard\n"
                                    "alias_maps =\nalias_database =\nlocal_recipient_maps =\n"
                                    "maillog_file_prefixes = " + folder + "\nmaillog_file = " + dir_ + "/maillog\n");
        for (const char* f : {"/master.cf", "/main.cf"}) chmod((conf + f).c_str(), 0644);
        started_ = Postfix("start");
    }
    ~PostfixPeer() {
        if (started_) Postfix("stop");
        if (!own_.empty()) testsupport::remove_tree(own_);
    }
    bool started() const { return started_; }
    std::string Log() const { return testsupport::read_file(dir_ + "/maillog"); }

    static bool Installed() { return access("/usr/sbin/postfix", X_OK) == 0 && Uid("postfix") != static_cast<uid_t>(-1); }

private:
    static uid_t Uid(const char* name);
    // Every folder above `path` lets others pass.
    static bool Reachable(std::string path) {
        while (path.size() > 1) {
            path = path.substr(0, path.rfind('/'));
            if (path.empty()) path = "/";
            struct stat st;
            if (stat(path.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
        }
        return true;
    }
    bool Postfix(const char* what) const {
        std::string command = "/usr/sbin/postfix -c '" + dir_ + "/conf' " + what + " >/dev/null 2>&1";
        return system(command.c_str()) == 0;
    }
    std::string own_;  // made here, removed with the peer
    std::string dir_;
    bool started_ = false;
};

}  // namespace nettest

#include <pwd.h>
inline uid_t nettest::PostfixPeer::Uid(const char* name) {
    passwd* p = getpwnam(name);
    return p ? p->pw_uid : static_cast<uid_t>(-1);
}
