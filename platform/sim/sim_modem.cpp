/*
 * Plays a modem on a pseudo-terminal: the program opens the slave side through a link, and a
 * thread on the master side reads its bytes, cuts them into lines and answers them. Run() feeds
 * Answer(), which picks a scripted or default reply and hands it to Put(), the one place that
 * writes to the line. Callers' own threads also write through Put(), so mutex_ guards the writes,
 * the script, the identity and the command list, while the two atomic flags need no lock.
 */
#include "platform/sim/sim_modem.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <sstream>

#include "platform/sim/sim_env.h"

namespace plat::sim {

// The descriptors become members only once every step has worked, and the thread starts last.
// After a failure master_ stays -1, so ok() is false.
SimModem::SimModem() {
    int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) {
        if (m >= 0) ::close(m);
        return;
    }
    const char* name = ptsname(m);
    int s = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (s < 0) {
        ::close(m);
        return;
    }
    // No echo or line editing on either side: bytes pass as they are.
    termios t {};
    if (tcgetattr(s, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(s, TCSANOW, &t);
    }
    link_ = root_path("/dev/modem");
    make_dirs(link_.substr(0, link_.rfind('/')));
    // A link left by an earlier run would make symlink fail.
    unlink(link_.c_str());
    if (symlink(name, link_.c_str()) != 0) {
        ::close(s);
        ::close(m);
        return;
    }
    master_ = m;
    slave_ = s;
    thread_ = std::thread([this] { Run(); });
}

// The thread is joined before the descriptors close, as Run() still polls master_; its 20 ms poll
// limit lets it notice stop_ soon.
SimModem::~SimModem() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (!link_.empty()) unlink(link_.c_str());
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
}

void SimModem::Script(const std::string& prefix, const std::string& reply) {
    std::string p = prefix;
    std::transform(p.begin(), p.end(), p.begin(), [](unsigned char c) { return std::toupper(c); });
    std::lock_guard<std::mutex> lock(mutex_);
    // Newest first, because Answer() takes the first match: a later "AT" hides an earlier "ATDT".
    script_.insert(script_.begin(), {p, reply});
}

void SimModem::SetIdentity(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    identity_ = text;
}

void SimModem::Silent(bool on) { silent_ = on; }

void SimModem::Ring(int count) {
    for (int i = 0; i < count; ++i) Put("RING\r\n");
}

void SimModem::Send(const std::string& bytes) { Put(bytes); }

void SimModem::HangUp() { Put("\r\nNO CARRIER\r\n"); }

void SimModem::DropLine() {
    stop_ = true;
    // Joined before mutex_ is taken: Run() may be waiting for that lock inside Answer(), and
    // joining under it would deadlock.
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!link_.empty()) unlink(link_.c_str());
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    // -1 makes later Put() calls return and keeps the destructor from closing twice.
    slave_ = master_ = -1;
}

std::vector<std::string> SimModem::Commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

bool SimModem::Seen(const std::string& command) const {
    auto all = Commands();
    return std::find(all.begin(), all.end(), command) != all.end();
}

bool SimModem::Control(const std::string& line) {
    std::istringstream in(line);
    std::string what;
    in >> what;
    if (what == "ring") {
        int n = 1;
        in >> n;
        // With no number n stays 1, and a word that is no number reads as 0, so both ring once; 99
        // gives 50.
        Ring(std::clamp(n, 1, 50));
    } else if (what == "hangup") {
        HangUp();
    } else if (what == "silent") {
        std::string on;
        in >> on;
        Silent(on != "off");
    } else if (what == "garbage") {
        int n = 300;
        in >> n;
        std::string junk;
        // Yields '!' to 'z' only, so the junk holds no line end.
        for (int i = 0; i < std::clamp(n, 1, 4096); ++i) junk += static_cast<char>('!' + (i * 7) % 90);
        Send(junk);
    } else if (what == "reply") {
        std::string prefix, text;
        in >> prefix;
        std::getline(in, text);
        if (prefix.empty()) return false;
        // getline keeps the space after the prefix: "reply ATDT BUSY" leaves " BUSY". An empty
        // text scripts silence for that prefix.
        Script(prefix, text.empty() ? text : text.substr(1));
    } else if (what == "drop") {
        DropLine();
    } else {
        return false;
    }
    return true;
}

void SimModem::Put(const std::string& bytes) {
    // Held over the whole loop, so a ring and a reply from two threads cannot mix mid-message.
    std::lock_guard<std::mutex> lock(mutex_);
    if (master_ < 0) return;
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = ::write(master_, bytes.data() + off, bytes.size() - off);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        off += static_cast<size_t>(n);
    }
}

void SimModem::Answer(const std::string& raw) {
    std::string line = raw;
    line.erase(0, line.find_first_not_of("+\r\n "));  // the escape and blank lines
    if (line.empty()) return;
    std::string upper = line;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    std::string reply;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before the AT check and the silent check, so Seen() also finds lines that got
        // no answer.
        commands_.push_back(line);
        if (upper.compare(0, 2, "AT") != 0) return;  // modems ignore what is no command
        bool scripted = false;
        for (const auto& [prefix, text] : script_) {
            if (upper.compare(0, prefix.size(), prefix) == 0) {
                reply = text;
                scripted = true;
                break;
            }
        }
        if (!scripted) {
            if (upper.compare(0, 4, "ATI0") == 0) reply = identity_ + "\r\n\r\nOK";
            // A dial string ending in ';' dials and returns to command mode
            // (the pager's tones): a modem answers OK, not CONNECT.
            else if (upper.compare(0, 4, "ATDT") == 0 && upper[upper.find_last_not_of("\r\n ")] == ';') reply = "OK";
            else if (upper.compare(0, 4, "ATDT") == 0 || upper.compare(0, 3, "ATA") == 0) reply = "CONNECT 38400";
            else reply = "OK";
        }
    }
    // The lock is released by here, since Put() takes it again.
    if (silent_ || reply.empty()) return;
    Put("\r\n" + reply + "\r\n");
}

void SimModem::Run() {
    std::string line;
    while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        int rc = poll(&p, 1, 20);
        if (rc <= 0 || !(p.revents & POLLIN)) continue;
        char buf[256];
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) continue;
        for (ssize_t i = 0; i < n; ++i) {
            char c = buf[i];
            if (c == '\r' || c == '\n') {
                // A command ending in CR LF is answered at the CR; the LF then passes an empty
                // line, which Answer() drops.
                Answer(line);
                line.clear();
            } else if (line.size() < 512) {
                // Past 512 bytes the rest of the line is dropped until its end.
                line += c;
            }
        }
    }
}

}  // namespace plat::sim
