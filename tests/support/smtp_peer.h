// Python's aiosmtpd as the mail server of a test, on loopback: each message
// it takes lands as <folder>/N.eml, and Python's email package says what it
// makes of one (tests/net/mail_parts.py).
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace testsupport {

class SmtpPeer {
public:
    // extra: the server's options (--auth, --tls, --plain-auth).
    SmtpPeer(const std::string& folder, const std::vector<std::string>& extra) : folder_(folder) {
        int out[2], in[2];
        if (pipe(out) != 0 || pipe(in) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            std::vector<std::string> args = {"/usr/bin/python3", source_dir() + "/tests/net/smtp_peer.py", "--out",
                                             folder, "--stdin"};
            args.insert(args.end(), extra.begin(), extra.end());
            std::vector<char*> av;
            for (auto& a : args) av.push_back(&a[0]);
            av.push_back(nullptr);
            execv(av[0], av.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        FILE* f = fdopen(out[0], "r");
        char line[64] = {};
        if (f && fgets(line, sizeof line, f)) sscanf(line, "READY %d", &port_);
        if (f) fclose(f);
    }
    ~SmtpPeer() {
        if (stdin_ >= 0) close(stdin_);
        if (pid_ > 0) {
            int status;
            for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (kill(pid_, 0) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
        }
    }
    int port() const { return port_; }  // 0 when the server did not start
    // The n-th message taken (from 1), waiting up to the seconds for it.
    std::string Mail(int n, int seconds = 0) const {
        std::string path = MailPath(n);
        for (int i = 0; i < seconds * 20 && !file_exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return file_exists(path) ? read_file(path) : "";
    }
    std::string MailPath(int n) const { return folder_ + "/" + std::to_string(n) + ".eml"; }
    std::string Envelope(int n) const { return read_file(folder_ + "/" + std::to_string(n) + ".env"); }
    int Count() const {
        int n = 0;
        while (file_exists(MailPath(n + 1))) ++n;
        return n;
    }
    // What Python's email package makes of a mail file.
    static std::string Parts(const std::string& path) {
        std::string command = "/usr/bin/python3 '" + source_dir() + "/tests/net/mail_parts.py' '" + path + "' 2>&1";
        std::string out;
        if (FILE* p = popen(command.c_str(), "r")) {
            char piece[4096];
            size_t n;
            while ((n = fread(piece, 1, sizeof piece, p)) > 0) out.append(piece, n);
            pclose(p);
        }
        return out;
    }
    static std::string Hex(const std::string& bytes) {
        static const char* digits = "0123456789abcdef";
        std::string out;
        for (unsigned char c : bytes) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    }

private:
    std::string folder_;
    int pid_ = -1;
    int stdin_ = -1;
    int port_ = 0;
};

}  // namespace testsupport
