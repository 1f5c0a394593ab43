// A simulated modem: a pseudo-terminal linked as <dir>/root/dev/modem, whose
// other end answers the AT commands the dial server sends. Replies can be
// scripted per command, and the modem can ring, hang up, fall silent, send
// garbage or drop the line altogether.
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plat::sim {

class SimModem {
public:
    // The link is made in the current stand-in folder (root/dev/modem).
    SimModem();
    ~SimModem();
    SimModem(const SimModem&) = delete;
    SimModem& operator=(const SimModem&) = delete;

    bool ok() const { return master_ >= 0; }

    // Commands whose upper-case text starts with prefix get this reply
    // (without the line end) instead of the default; the latest wins.
    void Script(const std::string& prefix, const std::string& reply);
    void SetIdentity(const std::string& text);  // the answer to ATI0
    void Silent(bool on);                        // no replies at all
    void Ring(int count);                        // RING lines, back to back
    void Send(const std::string& bytes);         // raw bytes to the program
    void HangUp();                               // NO CARRIER
    void DropLine();                             // closes the terminal for good

    std::vector<std::string> Commands() const;   // command lines seen so far
    bool Seen(const std::string& command) const;

    // One control line as simctl sends it: "ring N", "hangup", "silent on",
    // "silent off", "garbage N", "reply PREFIX TEXT", "drop". False when not
    // understood.
    bool Control(const std::string& line);

private:
    void Run();
    void Answer(const std::string& line);
    void Put(const std::string& bytes);

    int master_ = -1;
    int slave_ = -1;  // kept open so the line lives while the program reopens it
    std::string link_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> silent_{false};
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> script_;
    std::vector<std::string> commands_;
    std::string identity_ = "Zoom V.92 56000";
    std::thread thread_;
};

}  // namespace plat::sim
