// The mail and pager sender: turns one message file into an SMTP mail
// transaction (STARTTLS when offered, AUTH LOGIN, MIME parts) or a pager
// call through the modem. Every step is traced to smtp.log, which holds the
// last send only. One send at a time, from the forwarding dispatcher.
#pragma once
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

class TlsLink;

// Results beyond those of the message file's format faults.
enum SendResult : int {
    kSendConnect = -19,
    kSendRefused = -20,
    kSendReceive = -21,
    kSendNoMemory = -22,
    kSendResolve = -23,
    kSendNoSocket = -24,
    kSendState = -25,
    kSendAborted = -48,
    kSendNoRecipient = -71,
    kSendNoneAccepted = -94,
    kPageModemError = -51,
    kPageNoDialTone = -52,
    kPageBusy = -53,
    kPageNoReply = -54,
    kPageNoAnswer = -58,
    kPageWriteFailed = -64,
    kPageTooLong = -83,
};

class MessageSender {
public:
    static const char* const tags[22];
    // The tag's number in `tags` (case ignored), 22 when none.
    static int Command(const char* tag);

    // The e-mail whose file stands after its INTR line; server overrides the
    // file's SMIP when given. 0 only when the server took the whole message.
    int SendEmailMessage(FILE* file, const char* server, unsigned long* sender, int* type, unsigned long* local);
    // The page whose file stands after its TYPE line, on a modem prepared for
    // paging; 0 only when the modem answered OK.
    int SendPageMessage(FILE* file, unsigned long* sender);
    int SendFaxMessage(FILE*, unsigned long*) { return 0; }
    // The type and sender of a message that could not be sent: 1 when the
    // FRIP line was found.
    int ReadSenderNContent(FILE* file, unsigned long* sender, int* type);
    // The link-down call-back: ends the send in progress.
    static void CallBack();

    int LastError() const { return last_error_; }
    bool EmailAddrAccepted(int index) const { return index >= 0 && index < 4 && accepted_[index] == 'y'; }

    // Where SMTP servers listen, the wait for each reply or send and the
    // pause after each command.
    static int smtp_port;
    static int reply_wait_ms;
    // Called on the sending thread once the server has taken the message
    // (its 250 after the data), before QUIT: the caller records the
    // delivery while a crash can still only cost the goodbye.
    static thread_local std::function<void()> accepted;
    static unsigned long command_pause_ms;

private:
    struct Session;
    struct Mail;
    int ReadMail(FILE* file, Mail& mail, const char* server, unsigned long* sender, int* type);
    int Transaction(const Mail& mail);
    int Open(Session& s, const Mail& mail);
    int Authenticate(Session& s);
    int Command(Session& s, const std::string& line, const char* what, bool secret = false);
    int Reply(Session& s, std::vector<std::string>* lines = nullptr);
    bool Raw(Session& s, const std::string& text);
    void Trace(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    std::atomic<bool> abort_{false};
    std::atomic<TlsLink*> link_{nullptr};
    int last_error_ = 0;
    int system_error_ = 0;
    char accepted_[4] = {'e', 'e', 'e', 'e'};
};

extern MessageSender ms;

extern "C" {
int SendEmailMessage(FILE* file, char* server, unsigned long* sender, int* type, unsigned long* local);
int SendPageMessage(FILE* file, unsigned long* sender);
int SendFaxMessage(FILE* file, unsigned long* sender);
int ReadSenderNContent(FILE* file, unsigned long* sender, int* type);
}

// Base64 of the data; -2 when the buffer is too small for 4 * ceil(n / 3).
int encode64(const char* data, unsigned length, char* buffer, unsigned size, unsigned* out_length);
// An address the envelope can carry: one "@", no blanks, control characters
// or angle brackets.
bool MailAddressUsable(const std::string& address);
