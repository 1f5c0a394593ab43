// An FTP client with one control connection, active mode only (the client
// listens, the server connects back). It talks to a real FTP server (the
// upgrade server, port 21) or, in slave mode, to a master's file-transfer
// service on port 9004, which takes XCWD, XPWD and XRTR in place of CWD,
// PWD and RETR.
//
//   FtpClient ftp;
//   if (ftp.Connect(address, 21, user, password)) {
//       ftp.SetCwd("k340/upgrade");
//       std::vector<std::string> names;
//       ftp.List("", names);
//       ftp.GetFile("upgrade.to", "/tmp/upgrade.to", 0);
//       ftp.Disconnect();
//   }
#pragma once
#include <atomic>
#include <string>
#include <vector>

class FtpClient {
public:
    FtpClient() = default;
    ~FtpClient() { Disconnect(); }
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    // Connects to address:port (IPv4, network order) and logs in: true only
    // when the server greeted with 220 and took the user and password.
    bool Connect(unsigned long address, unsigned short port, const std::string& user, const std::string& password);
    bool Connected() const { return fd_ >= 0; }
    void Disconnect();

    // The server's replies: 250 for a directory change, 257 with the
    // directory's name between double quotes.
    bool SetCwd(const std::string& path);
    bool GetCwd(std::string& directory);
    // Fetches remote into the local file (made 0644, written whole or not at
    // all). expected > 0: a different size is a failure.
    bool GetFile(const std::string& remote, const std::string& local, long expected = 0);
    // Why the last GetFile failed.
    enum class Failure { none, refused, write, size };
    Failure LastFailure() const { return failure_; }
    bool GetFileIntoMemory(const std::string& remote, std::string& content, long limit);
    // Fetches remote and writes what arrives to the descriptor as it comes;
    // the bytes relayed, -1 on a failure.
    long GetForwardFile(const std::string& remote, long expected, int target);
    bool PutFile(const std::string& local, const std::string& remote);
    // The names a directory holds (NLST; the current one when dir is empty).
    bool List(const std::string& dir, std::vector<std::string>& names);
    // One command line and its reply's code (0 when none came).
    int Command(const std::string& line);
    // One reply (multi-line replies whole): its code, 0 when none came in time.
    int Reply(std::string* text = nullptr);

    // To a master's file-transfer service rather than an FTP server.
    bool slave_mode = false;
    // Waits (tests shorten them).
    static std::atomic<int> reply_wait_ms;
    static std::atomic<int> data_wait_ms;

private:
    Failure failure_ = Failure::none;
    // Opens the data listener and announces it with PORT; -1 on failure.
    int Listen();
    // Sends the transfer command and takes the server's data connection.
    int OpenData(const std::string& command);
    bool Send(const std::string& line);
    bool Finish(int data, long received, long expected);

    int fd_ = -1;
    std::string pending_;
};
