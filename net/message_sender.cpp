/*
 * Turns a file of tagged lines into a mail sent over SMTP, or into a modem dial string for a
 * pager. The mail path parses the whole file first, then opens a session (greeting, EHLO, optional
 * STARTTLS and login) and runs one transaction on it; the page path parses, dials, and listens for
 * the modem's answer. Both work through the global ms, leave their result in last_error_ and start
 * a new smtp.log. A cancel sets abort_ and shuts down the link published in link_, so each send
 * clears abort_ before it begins.
 */
#include "net/message_sender.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "control/acf_read.h"
#include "core/delete_file.h"
#include "core/thread.h"
#include "net/connection_manager.h"
#include "net/object.h"
#include "net/tls_link.h"
#include "platform/plat.h"

// The one object behind the C functions at the end; CallBack is static in effect and acts on it by
// name.
MessageSender ms;

// The index of a tag here is its Tag value, so both lists must keep the same order and length; 22
// is left over to mean "no such tag".
const char* const MessageSender::tags[22] = {"TYPE", "INTR", "MSTY", "COMP", "CHUN", "CHLN", "CHNM", "CNTY",
                                             "SMIP", "FRIP", "FRAD", "TOAD", "SUBJ", "NAME", "NUMB", "LOGO",
                                             "RPFL", "PGPN", "IDEN", "PNDL", "DLCD", "DLHG"};
// Run by Transaction once the server has taken the mail. Being per thread, it has to be set on the
// thread that does the sending.
thread_local std::function<void()> MessageSender::accepted;
int MessageSender::smtp_port = 25;
// Limits each send on the link, and separately the wait for one complete reply.
int MessageSender::reply_wait_ms = 30000;
// Pause between sending a command and reading its reply.
unsigned long MessageSender::command_pause_ms = 200;

namespace {

enum Tag : int {
    kType, kIntr, kMsty, kComp, kChun, kChln, kChnm, kCnty, kSmip, kFrip, kFrad, kToad, kSubj, kName, kNumb,
    kLogo, kRpfl, kPgpn, kIden, kPndl, kDlcd, kDlhg,
};

// Written with a leading "--" between parts and a further "--" at the end, as MIME requires.
constexpr const char* kBoundary = "_-_A0B1C2_-_D3E4F5_-_";
// Counts the body too, so at most seven attachments are read.
constexpr int kMaxChunks = 8;
constexpr int kMaxRecipients = 10;

// One line of the message file: up to a line feed or an end-of-transmission
// character, carriage returns dropped. False at the end of the file.
bool FileLine(FILE* f, std::string& line) {
    line.clear();
    // An int, because EOF must stay distinct from a character of value 255.
    int c;
    bool any = false;
    while ((c = fgetc(f)) != EOF) {
        any = true;
        if (c == '\n' || c == 4) return true;
        // Text past 1023 characters is read and dropped, so the next call still starts on the next
        // line.
        if (c != '\r' && line.size() < 1023) line += static_cast<char>(c);
    }
    // A last line without a line end still counts; false means not a single character was left.
    return any;
}

// Runs of separators give no empty words. strchr also matches its terminating zero, so a NUL in
// the text separates words as well.
std::vector<std::string> Split(const std::string& text, const char* separators) {
    std::vector<std::string> out;
    std::string word;
    for (char c : text) {
        if (strchr(separators, c)) {
            if (!word.empty()) out.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) out.push_back(word);
    return out;
}

// The words of the next line when its tag is the expected one.
bool Expect(FILE* f, int tag, std::vector<std::string>& words, const char* separators = " \t") {
    // The line is consumed even when the tag differs, so a failed call cannot be repeated for
    // another tag. On success words[0] is the tag itself and the values start at words[1], which
    // may not exist.
    std::string line;
    if (!FileLine(f, line)) return false;
    words = Split(line, separators);
    return !words.empty() && MessageSender::Command(words[0].c_str()) == tag;
}

std::string Cut(const std::string& v, size_t size) { return v.size() > size ? v.substr(0, size) : v; }

// What a server sent, as the log shows it: one line of printable text.
std::string Printable(const std::string& line) {
    // Tabs stay; other control characters and everything from 0x7f up become '?', so a reply
    // cannot break the log's line structure.
    std::string out = line;
    for (char& c : out)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || static_cast<unsigned char>(c) >= 0x7f) c = '?';
    return out;
}

// The whole text must be a decimal number: "12" passes, "12x" and an empty text do not.
bool Number(const std::string& text, long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = strtol(text.c_str(), &end, 10);
    return *end == '\0';
}

// Header names keep only printable characters; values keep their folds as
// CR LF plus a blank and lose any other control character.
std::string HeaderName(const std::string& name) {
    std::string out;
    for (char c : name)
        if (static_cast<unsigned char>(c) > 0x20 && c != 0x7f) out += c;
    return out;
}
std::string HeaderValue(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '\n') {
            out += "\r\n";
            // Without a blank after the line end, the rest of the value would be read as a header
            // of its own: "a\nb" becomes "a", CR LF, " b".
            if (i + 1 >= value.size() || (value[i + 1] != ' ' && value[i + 1] != '\t')) out += ' ';
        } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
            out += ' ';
        } else if (c != 0x7f) {
            out += c;
        }
    }
    return out;
}

unsigned long Resolve(const std::string& host) {
    in_addr dotted{};
    if (inet_pton(AF_INET, host.c_str(), &dotted) == 1) return dotted.s_addr;
    addrinfo hints{}, *found = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return 0;
    unsigned long a = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return a;
}

int Port() {
#ifdef CTRL_CONTROL_REQUESTS
    // The simulated unit's tests put their mail server on a port of their own.
    if (const char* p = getenv("CTRL_SMTP_PORT")) {
        int port = atoi(p);
        // Anything that is not a valid port, such as "abc" (atoi gives 0), falls through to
        // smtp_port.
        if (port > 0 && port < 65536) return port;
    }
#endif
    return MessageSender::smtp_port;
}

}  // namespace

// Compares without regard to case; a null or unknown tag gives 22, which matches no Tag value.
int MessageSender::Command(const char* tag) {
    for (int i = 0; i < 22; ++i)
        if (tag && strcasecmp(tag, tags[i]) == 0) return i;
    return 22;
}

// Demands exactly one '@' with text on both sides. Blanks, control characters and angle brackets
// are refused because the address is placed between '<' and '>' on a command line, which they
// would cut short.
bool MailAddressUsable(const std::string& a) {
    size_t at = a.find('@');
    if (at == std::string::npos || at == 0 || at + 1 >= a.size() || a.find('@', at + 1) != std::string::npos)
        return false;
    for (char c : a)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '<' || c == '>') return false;
    return a.size() <= 254;
}

// Base64 with padding. out_length is set before the size check, so a call with a null buffer and
// size 0 returns -2 yet tells the room needed: 5 bytes need 4 * ((5 + 2) / 3) = 8 characters. The
// closing NUL is written only if size leaves room for it.
int encode64(const char* data, unsigned length, char* buffer, unsigned size, unsigned* out_length) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    unsigned need = 4 * ((length + 2) / 3);
    if (out_length) *out_length = need;
    if (size < need || (!buffer && need)) return -2;
    const auto* in = reinterpret_cast<const unsigned char*>(data);
    unsigned o = 0;
    for (unsigned i = 0; i < length; i += 3) {
        // Three bytes form 24 bits, taken out six at a time; missing bytes count as zero and their
        // characters become '='. The single byte "M" gives "TQ==".
        unsigned v = in[i] << 16;
        if (i + 1 < length) v |= in[i + 1] << 8;
        if (i + 2 < length) v |= in[i + 2];
        buffer[o++] = alphabet[(v >> 18) & 63];
        buffer[o++] = alphabet[(v >> 12) & 63];
        buffer[o++] = i + 1 < length ? alphabet[(v >> 6) & 63] : '=';
        buffer[o++] = i + 2 < length ? alphabet[v & 63] : '=';
    }
    if (o < size) buffer[o] = '\0';
    return 0;
}

// Everything a mail needs, read and checked before any connection is made,
// so a faulty file never leaves half a message with a server.
struct MessageSender::Mail {
    bool html = false;
    std::string server, own, from, subject, name;
    std::vector<std::string> to;
    std::string body;                 // chunk 1
    std::vector<std::string> names;   // of chunks 2...
    std::vector<std::string> chunks;  // 2...
    bool multipart = false;
};

// Lives for one Transaction. pending carries bytes over from one Reply call to the next, since one
// receive may bring several lines or part of one.
struct MessageSender::Session {
    TlsLink link;
    std::string pending;  // received, not yet taken as a reply line
    // A handshake that failed leaves the server in TLS: nothing plain may
    // follow on the connection.
    bool halfOpen = false;
    bool connected = false;  // QUIT only goes to a server there is
};

// Appends one line to smtp.log, cut to the buffer's size. The file is opened and closed each time,
// so it is up to date after every call; if it cannot be opened, the line is lost without an error.
void MessageSender::Trace(int level, const char* format, ...) {
    char line[600];
    int n = snprintf(line, sizeof line, "%s", level == 1 ? "E: " : level == 2 ? "S: " : "I: ");
    va_list args;
    va_start(args, format);
    vsnprintf(line + n, sizeof line - static_cast<size_t>(n), format, args);
    va_end(args);
    if (FILE* f = fopen("smtp.log", "ae")) {
        fprintf(f, "%s\n", line);
        fclose(f);
    }
}

// Reads the lines in their fixed order; a missing or wrong one ends the reading with a negative
// code that tells which step failed. sender and type may be null, and they are filled on the way,
// so they can hold values even when a later line fails.
int MessageSender::ReadMail(FILE* f, Mail& m, const char* server, unsigned long* sender, int* type) {
    std::vector<std::string> w;
    std::string line;
    if (!FileLine(f, line)) return -5;
    w = Split(line, " \t");
    // The MSTY line is optional: with it, COMP must be the next line; without it, the first line
    // must be COMP itself.
    if (!w.empty() && Command(w[0].c_str()) == kMsty) {
        if (type) *type = w.size() > 1 ? atoi(w[1].c_str()) : 0;
        if (!Expect(f, kComp, w)) return -5;
    } else if (w.empty() || Command(w[0].c_str()) != kComp) {
        return -5;
    }
    long count;
    if (!Expect(f, kChun, w) || w.size() < 2 || !Number(w[1], count) || count < 1) return -6;
    // More chunks than the limit are not an error: with 10 declared, the first 8 are read and the
    // rest of the file is left alone.
    if (count > kMaxChunks) count = kMaxChunks;
    std::vector<long> lengths;
    if (!Expect(f, kChln, w, " \t;")) return -7;
    for (size_t i = 1; i < w.size() && lengths.size() < static_cast<size_t>(count); ++i) {
        long v;
        if (!Number(w[i], v) || v < 0) return -7;
        lengths.push_back(v);
    }
    if (lengths.size() < static_cast<size_t>(count)) return -7;  // a chunk without its length
    if (!Expect(f, kChnm, w, " \t;")) return -8;
    // Names go by position with the chunks, so names[0] belongs to the body and the attachments
    // start at names[1].
    std::vector<std::string> names(w.begin() + 1, w.end());
    for (auto& n : names) n = Cut(n, 47);
    if (!Expect(f, kCnty, w)) return -9;
    m.html = w.size() > 1 && (w[1][0] == 'H' || w[1][0] == 'h');
    if (!Expect(f, kSmip, w)) return -10;
    // A server given by the caller wins over the one in the file, but the SMIP line must be
    // present either way.
    m.server = Cut(server && *server ? server : w.size() > 1 ? w[1] : "", 31);
    if (m.server.empty()) return -11;
    if (!Expect(f, kFrip, w)) return -13;
    if (w.size() < 2) return -12;
    m.own = Cut(w[1], 63);
    if (sender) *sender = inet_addr(m.own.c_str());
    if (!Expect(f, kFrad, w)) return -14;
    m.from = w.size() > 1 ? Cut(w[1], 63) : "";
    // An empty sender is let through and gives "MAIL FROM:<>", the null return path of SMTP.
    if (!m.from.empty() && !MailAddressUsable(m.from)) {
        Trace(1, "Sender address is not usable");
        return -14;
    }
    if (!FileLine(f, line)) return -15;
    w = Split(line, " \t");
    if (w.empty() || Command(w[0].c_str()) != kToad) return -15;
    std::string list;
    // Joining the words removes blanks around the semicolons: "a@x; b@y" becomes "a@x;b@y" before
    // it is split into addresses.
    for (size_t i = 1; i < w.size(); ++i) list += w[i];
    for (const std::string& a : Split(Cut(list, 255), ";")) {
        // One unusable address, or an eleventh one, refuses the whole mail rather than dropping
        // that recipient.
        if (!MailAddressUsable(a) || m.to.size() >= kMaxRecipients) {
            Trace(1, "Recipient list refused: %s", MailAddressUsable(a) ? "too many addresses" : "unusable address");
            return kSendNoRecipient;
        }
        m.to.push_back(a);
    }
    if (m.to.empty()) return kSendNoRecipient;
    if (!Expect(f, kSubj, w)) return -16;
    // Words are rejoined with single blanks, so runs of blanks or tabs in the subject shrink to
    // one and a blank is left at the end.
    for (size_t i = 1; i < w.size(); ++i) m.subject += w[i] + " ";
    m.subject = Cut(m.subject, 127);
    if (!FileLine(f, line)) return -17;
    w = Split(line, " \t");
    if (w.empty() || Command(w[0].c_str()) != kName) return -17;
    // The name is what stands between the first two '^' of the raw line, which keeps its inner
    // blanks; without both marks it stays empty.
    size_t a = line.find('^'), b = a == std::string::npos ? a : line.find('^', a + 1);
    if (a != std::string::npos && b != std::string::npos) m.name = Cut(line.substr(a + 1, b - a - 1), 127);
    // The name is later put in double quotes in the From header, where a quote or backslash would
    // upset the quoting.
    for (char& c : m.name)
        if (c == '"' || c == '\\') c = '\'';
    if (!FileLine(f, line) || !line.empty()) return -18;  // the empty line ending the header

    // Chunk 1 is the body (at most 1023 characters of it), followed by its
    // line end; the others follow one another by their declared lengths.
    long first = lengths[0];
    if (first < 1 || first > 1024) printf("length of chunk1(%ld) is invalid\n", first);
    std::string chunk(static_cast<size_t>(first), '\0');
    if (first && fread(&chunk[0], 1, chunk.size(), f) != chunk.size()) return -18;
    // The full declared length was read before cutting, so with a length of 1024 the last
    // character is dropped but the file still stands at the chunk's end.
    m.body = Cut(chunk, 1023);
    // Only looked for when another chunk follows, so a mail with just a body may end right after
    // it.
    if (count > 1) {
        if (fgetc(f) != '\r' || fgetc(f) != '\n') return -18;
    }
    for (long i = 1; i < count; ++i) {
        if (static_cast<size_t>(i) >= names.size()) break;  // a chunk without a name ends the mail
        chunk.assign(static_cast<size_t>(lengths[i]), '\0');
        if (lengths[i] && fread(&chunk[0], 1, chunk.size(), f) != chunk.size()) return -18;
        // An empty attachment (a page plug-in that was refused) carries
        // nothing; kept, its boundary would stand in a mail that is not
        // multipart, or the mail would hold an empty file.
        if (chunk.empty()) continue;
        m.names.push_back(names[static_cast<size_t>(i)]);
        m.chunks.push_back(chunk);
    }
    m.multipart = !m.chunks.empty();
    return 0;
}

// A partial send counts as a failure, since the server would otherwise be left with a broken
// command or text.
bool MessageSender::Raw(Session& s, const std::string& text) {
    if (abort_) return false;
    int n = s.link.Send(text.data(), static_cast<int>(text.size()), reply_wait_ms);
    if (n != static_cast<int>(text.size())) {
        Trace(1, "Error %d sending query to host", abort_ ? kSendAborted : kSendRefused);
        return false;
    }
    return true;
}

// The code of the last line of one reply; 0 when none came in time.
int MessageSender::Reply(Session& s, std::vector<std::string>* lines) {
    // One deadline covers the whole reply, so a server sending many lines slowly does not get the
    // full wait for each.
    auto end = plat::monotonic_ms() + static_cast<uint64_t>(reply_wait_ms);
    for (;;) {
        size_t nl = s.pending.find('\n');
        if (nl != std::string::npos) {
            std::string line = s.pending.substr(0, nl);
            s.pending.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            Trace(3, "SERVER<<%s", Printable(line).c_str());
            if (lines) lines->push_back(line);
            bool digits = line.size() >= 3 && isdigit(static_cast<unsigned char>(line[0])) &&
                          isdigit(static_cast<unsigned char>(line[1])) && isdigit(static_cast<unsigned char>(line[2]));
            // A line that does not start with three digits ends the reply as if none had come.
            if (!digits) return 0;
            // A blank or nothing after the code marks the last line: "250-SIZE" goes on to the
            // next line, "250 OK" returns 250.
            if (line.size() == 3 || line[3] == ' ') return atoi(line.substr(0, 3).c_str());
            continue;  // a line of a multi-line reply
        }
        // A line still without its end after this many bytes is given up, which bounds the memory
        // a server can use.
        if (s.pending.size() > 4096) return 0;
        long left = static_cast<long>(end) - static_cast<long>(plat::monotonic_ms());
        char piece[512];
        // An abort or a passed deadline skips the receive and ends like a timeout, so the log
        // shows the same text for both.
        int n = left > 0 && !abort_ ? s.link.Recv(piece, sizeof piece, static_cast<int>(left)) : -1;
        if (n <= 0) {
            Trace(1, "%s", n == 0 ? "Connection closed by the server" : "SMTP Recv Timeout..");
            return 0;
        }
        s.pending.append(piece, static_cast<size_t>(n));
    }
}

// Sends one command line and returns the reply's code; the two lines that
// carry the credentials are traced without their text.
int MessageSender::Command(Session& s, const std::string& line, const char* what, bool secret) {
    Trace(3, "CLIENT>>%s", secret ? "(credentials)" : line.c_str());
    // 0 stands for both a failed send and a missing reply. Most callers turn it into kSendReceive
    // and any other unexpected code into kSendRefused.
    if (!Raw(s, line + "\r\n")) return 0;
    Sleep(command_pause_ms);
    int code = Reply(s);
    if (code == 0) Trace(1, "%s: no reply", what);
    return code;
}

int MessageSender::Authenticate(Session& s) {
    String flag = AcfText(String("Communications"), String("ASMTP"));
    // Only the first letter counts; any setting not starting with 'y' means no login, which is a
    // success here.
    if (flag.c_str()[0] != 'y') return 0;
    // AUTH LOGIN sends name and password merely base64 encoded, so on an unencrypted link they go
    // out only if ASMTPPlain is exactly "yes".
    if (!s.link.Secure() && AcfText(String("Communications"), String("ASMTPPlain")) != String("yes")) {
        Trace(1, "Authentication refused: the connection is not encrypted");
        return kSendRefused;
    }
    std::string user = AcfText(String("Communications"), String("ASMTPUserName")).c_str();
    std::string pass = AcfText(String("Communications"), String("ASMTPPassword")).c_str();
    // The first call only asks for the length; the second needs one more byte for the NUL, which
    // resize then removes again.
    auto encoded = [](const std::string& v) {
        unsigned n = 0;
        encode64(v.data(), static_cast<unsigned>(v.size()), nullptr, 0, &n);
        std::string out(n + 1, '\0');
        encode64(v.data(), static_cast<unsigned>(v.size()), &out[0], n + 1, nullptr);
        out.resize(n);
        return out;
    };
    // 334 is the server's prompt for the next item, first the name and then the password; 235
    // means the login succeeded.
    if (Command(s, "AUTH LOGIN", "AUTH") != 334) return kSendRefused;
    if (Command(s, encoded(user), "AUTH", true) != 334) return kSendRefused;
    if (Command(s, encoded(pass), "AUTH", true) != 235) {
        Trace(1, "Authentication failed");
        return kSendRefused;
    }
    return 0;
}

int MessageSender::Open(Session& s, const Mail& m) {
    unsigned long address = 0;
    // Up to five lookups, one straight after the other with no pause of their own.
    for (int attempt = 0; attempt < 5 && !address; ++attempt) {
        address = Resolve(m.server);
        if (!address) Trace(1, "Can't get IP address for host %s.", m.server.c_str());
    }
    if (!address) return kSendResolve;
    printf("Port: %d(%d), Server : %s\n", Port(), Port(), m.server.c_str());
    if (abort_ || !s.link.Connect(address, static_cast<unsigned short>(Port()), &abort_)) {
        Trace(1, "Error connecting to host %s.", m.server.c_str());
        return kSendConnect;
    }
    s.connected = true;
    // From here on CallBack can reach the link to shut it down; before this it can only set
    // abort_.
    link_.store(&s.link);
    int code = Reply(s);
    if (code == 0) return kSendReceive;
    if (code != 220) return kSendRefused;
    Sleep(command_pause_ms);
    std::vector<std::string> offers;
    // Used before and after the TLS handshake. The list is emptied each time, because offers made
    // in the clear no longer count once TLS is on.
    auto hello = [&]() {
        offers.clear();
        Trace(3, "CLIENT>>EHLO %s", m.own.c_str());
        if (!Raw(s, "EHLO " + m.own + "\r\n")) return 0;
        Sleep(command_pause_ms);
        return Reply(s, &offers);
    };
    code = hello();
    if (code == 0) return kSendReceive;
    if (code != 250) {
        // A server without extensions: the plain greeting, no TLS.
        code = Command(s, "helo " + m.own, "helo");
        if (code != 250) return code ? kSendRefused : kSendReceive;
        offers.clear();
    }
    bool tls = false;
    // Each stored line still carries its code and separator, as in "250-STARTTLS", so the keyword
    // starts at the fifth character.
    for (const std::string& o : offers)
        if (o.size() > 4 && strncasecmp(o.c_str() + 4, "STARTTLS", 8) == 0) tls = true;
    std::string ca = AcfText(String("Communications"), String("SMTPCAFile")).c_str();
    // A unit told to check the server's certificate never falls back to the
    // clear: whoever strips the offer on the way would read the alarms.
    if (!tls && !ca.empty()) {
        Trace(1, "The server offers no STARTTLS and SMTPCAFile asks for TLS: nothing sent");
        return kSendRefused;
    }
    if (tls) {
        code = Command(s, "STARTTLS", "STARTTLS");
        if (code != 220) return code ? kSendRefused : kSendReceive;
        std::string error;
        if (!s.link.StartTls(m.server, ca, error)) {
            Trace(1, "TLS refused: %s; connection closed", error.c_str());
            // Keeps fail() in Transaction from sending a QUIT on this connection.
            s.halfOpen = true;
            return kSendRefused;
        }
        Trace(3, "TLS started");
        code = hello();
        if (code != 250) return code ? kSendRefused : kSendReceive;
    }
    return Authenticate(s);
}

int MessageSender::Transaction(const Mail& m) {
    Session s;
    int result = Open(s, m);
    // Says goodbye only where an answer can be expected: not after a missing reply, an abort or a
    // failed handshake, nor without a connection. The code is passed through, whatever QUIT
    // brings.
    auto fail = [&](int code) {
        if (code != kSendReceive && !abort_ && !s.halfOpen && s.connected) Command(s, "QUIT", "QUIT");
        return code;
    };
    if (result != 0) return fail(result);
    int code = Command(s, "MAIL FROM:<" + m.from + ">", "MAIL FROM");
    if (code != 250) return fail(code ? kSendRefused : kSendReceive);
    int taken = 0;
    for (size_t i = 0; i < m.to.size(); ++i) {
        code = Command(s, "RCPT TO:<" + m.to[i] + ">", "RCPT TO");
        // 251 also means accepted: the recipient is not local and the server will forward the
        // mail.
        bool ok = code == 250 || code == 251;
        // Only the first four recipients have a mark; 'e' from SendEmailMessage remains where no
        // RCPT was answered or tried.
        if (i < 4) accepted_[i] = ok ? 'y' : 'n';
        Trace(3, ok ? "NOTE**** :<%s> Email Address Accepted For Delivery!"
                    : "NOTE****:<%s> Email Address Not Accepted For Delivery!",
              m.to[i].c_str());
        if (code == 0) return fail(kSendReceive);
        taken += ok;
    }
    // One accepted recipient is enough to go on; the refused ones show only in accepted_ and the
    // log.
    if (!taken) return fail(kSendNoneAccepted);
    code = Command(s, "data", "DATA");
    if (code != 354) return fail(code ? kSendRefused : kSendReceive);

    // The whole content goes through one writer: line ends become CR LF and a
    // "." at the start of any line is doubled, part headers included.
    std::string out;
    // Kept between calls of put, so a "." is recognised at the start of a line even when the line
    // end came from the previous text. It starts as a line end because the content begins a line.
    char last = '\n';
    bool sent = true;
    auto put = [&](const std::string& text) {
        for (size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (c == '\r') {
                // The CR of a CR LF pair is skipped and its LF writes both, while a lone CR counts
                // as a line end itself. The look ahead stays within one text, so a pair must not
                // be split over two calls.
                if (i + 1 < text.size() && text[i + 1] == '\n') continue;
                c = '\n';
            }
            if (c == '\n') {
                out += "\r\n";
            } else {
                // SMTP servers remove one leading dot, and a line of a single "." would end the
                // mail: "a\n.b" is sent as "a", CR LF, "..b".
                if (c == '.' && last == '\n') out += '.';
                out += c;
            }
            last = c;
            if (out.size() >= 511) {
                // After one failed send nothing more goes out: sent stays false and the rest is
                // only built and thrown away.
                sent = sent && Raw(s, out);
                out.clear();
            }
        }
    };
    auto header = [&](const char* name, const std::string& value) {
        put(HeaderName(name) + ": " + HeaderValue(value) + "\r\n");
    };
    std::string to;
    for (const std::string& a : m.to) to += (to.empty() ? "" : ",") + a;
    header("Subject", m.subject);
    header("From", "\"" + m.name + "\" <" + m.from + ">");
    header("To", to);
    header("MIME-Version", "1.0");
    header("Importance", "High");
    // The leading CR LF belongs to the boundary, not to the part before it, so parts need not end
    // in a line end.
    const std::string line = std::string("\r\n--") + kBoundary + "\r\n";
    if (m.multipart) {
        // The line feed becomes a folded header line in HeaderValue; the name parameter of the
        // attachments below uses the same way.
        header("Content-Type", std::string("multipart/mixed;\nboundary=\"") + kBoundary + "\"");
        put("\r\nThis message is in MIME format.\r\n");
        put(line);
    }
    if (m.html) {
        header("Content-Type", "text/html; charset=us-ascii");
        header("Content-Transfer-Encoding", "7bit");
        header("Content-Disposition", "inline;");
    } else {
        header("Content-Type", "text/plain; charset=\"iso-8859-1\"");
        header("Content-Transfer-Encoding", "7bit");
    }
    put("\r\n");
    put(m.body);
    for (size_t i = 0; i < m.chunks.size(); ++i) {
        put(line);
        header("Content-Type", "text/plain;\nname=\"" + m.names[i] + "\"");
        header("Content-Transfer-Encoding", "7bit");
        header("Content-Disposition", "attachment;filename=\"" + m.names[i] + "\"");
        put("\r\n");
        put(m.chunks[i]);
        printf("Total Len:%zu\n", m.chunks[i].size());
    }
    if (!m.chunks.empty()) put(std::string("\r\n--") + kBoundary + "--\r\n");
    // Goes past put on purpose: there the final dot would be doubled and the server would keep
    // waiting for the end of the mail.
    sent = sent && Raw(s, out + "\r\n.\r\n");
    // No QUIT here: the server is still reading mail text and would take the word as part of it.
    if (!sent) return abort_ ? kSendAborted : kSendReceive;
    Trace(3, "CLIENT>>(end of data)");
    code = Reply(s);
    if (code != 250) return fail(code ? kSendRefused : kSendReceive);
    // Called before QUIT, because the 250 has already settled the delivery; a lost reply to QUIT
    // does not change the result.
    if (accepted) accepted();
    Command(s, "QUIT", "QUIT");
    return 0;
}

int MessageSender::SendEmailMessage(FILE* file, const char* server, unsigned long* sender, int* type,
                                    unsigned long* local) {
    // An abort asked for before this point is forgotten; only one that comes during the send
    // counts.
    abort_ = false;
    system_error_ = 0;
    delete_file("smtp.log");
    printf("From Send Email Message..\n");
    Trace(3, "Entered Message sender");
    memset(accepted_, 'e', sizeof accepted_);
    if (!file) return last_error_ = -5;
    Mail mail;
    int result = ReadMail(file, mail, server, sender, type);
    // The greeting names the unit that sends, not the one that made the
    // message (a slave's, on a master).
    if (result == 0 && local && *local != 0) {
        in_addr own{static_cast<in_addr_t>(*local)};
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &own, text, sizeof text)) mail.own = text;
    }
    if (result == 0) result = Transaction(mail);
    link_.store(nullptr);
    // An abort takes precedence over whatever the transaction returned.
    if (abort_) result = kSendAborted;
    last_error_ = result;
    Trace(result ? 1 : 3, "Send result %d", result);
    return result;
}

void MessageSender::CallBack() {
    // The flag is set before the link is shut down, so a send or receive that fails because of the
    // shutdown already finds abort_ true and the failure is reported as an abort.
    ms.abort_ = true;
    ms.system_error_ = kSendAborted;
    if (TlsLink* l = ms.link_.load()) l->Shutdown();
}

// A quick look at the header without checking the other lines: 1 once a FRIP line is found, 0 if
// there is none. The file is left just after that line, not rewound.
int MessageSender::ReadSenderNContent(FILE* f, unsigned long* sender, int* type) {
    std::string line;
    if (!FileLine(f, line)) return 0;
    auto w = Split(line, " \t");
    // Only the first line may give the type; without MSTY there, *type is left as it was.
    if (!w.empty() && Command(w[0].c_str()) == kMsty && type) *type = w.size() > 1 ? atoi(w[1].c_str()) : 0;
    // The test comes last so that the first line, already read, is searched for FRIP too.
    do {
        w = Split(line, " \t");
        if (!w.empty() && Command(w[0].c_str()) == kFrip) {
            if (sender) *sender = w.size() > 1 ? inet_addr(w[1].c_str()) : 0;
            return 1;
        }
    } while (FileLine(f, line));
    return 0;
}

// The lines must come in the order MSTY, FRIP, NUMB, PGPN, IDEN, PNDL, DLCD, DLHG. The content of
// the first is not checked, and everything is read before the modem is touched.
int MessageSender::SendPageMessage(FILE* f, unsigned long* sender) {
    abort_ = false;
    delete_file("smtp.log");
    Trace(3, "Entered Message sender");
    std::vector<std::string> w;
    std::string line;
    if (!f || !FileLine(f, line)) return last_error_ = -13;  // the MSTY line
    if (!Expect(f, kFrip, w, " \t;")) return last_error_ = -13;
    if (w.size() < 2) return last_error_ = -12;
    if (sender) *sender = inet_addr(w[1].c_str());
    if (!Expect(f, kNumb, w, " \t;")) return last_error_ = -76;
    if (w.size() < 2) return last_error_ = -77;
    std::string number = Cut(w[1], 127);
    if (!Expect(f, kPgpn, w, " \t;")) return last_error_ = -78;
    std::string pin = w.size() > 1 ? Cut(w[1], 63) : "";
    if (!Expect(f, kIden, w, " \t;")) return last_error_ = -79;
    // The identification may be written as two words; they are joined without a blank.
    std::string ident = Cut((w.size() > 1 ? w[1] : "") + (w.size() > 2 ? w[2] : ""), 127);
    // Missing or non-numeric delays count as 0, and the result is held to 0...3600 seconds.
    auto seconds = [](const std::vector<std::string>& v) {
        long n = v.size() > 1 ? atol(v[1].c_str()) : 0;
        return n < 0 ? 0L : n > 3600 ? 3600L : n;
    };
    if (!Expect(f, kPndl, w, " \t;")) return last_error_ = -80;
    long pin_delay = seconds(w);
    if (!Expect(f, kDlcd, w, " \t;")) return last_error_ = -81;
    long code_delay = seconds(w);
    if (!Expect(f, kDlhg, w, " \t;")) return last_error_ = -82;
    long hang_delay = seconds(w);
    // The dial string only holds digits, pauses and the pager's own signs.
    for (const std::string* part : {&number, &pin, &ident})
        for (char c : *part)
            if (!isalnum(static_cast<unsigned char>(c)) && !strchr("#*-()+", c)) {
                Trace(1, "Page refused: a dial field holds '%c'", c);
                return last_error_ = -77;
            }
    // A comma makes a modem pause, by default for two seconds, so a delay of 5 gives 5 / 2 + 1 = 3
    // commas; there is at least one even for a delay of 0.
    long commas1 = pin_delay / 2 + 1, commas2 = code_delay / 2 + 1;
    // The pauses count towards the limit too: a delay of 200 seconds alone makes 101 commas and is
    // refused.
    if (4 + number.size() + pin.size() + ident.size() + commas1 + commas2 > 100) return last_error_ = kPageTooLong;
    // The final ';' brings the modem back to command mode after dialling instead of waiting for a
    // carrier, which is why "OK" is the good answer below.
    std::string dial = number + std::string(commas1, ',') + pin + std::string(commas2, ',') + ident + ";";
    if (!ic_mgr.ModemDial(&dial[0])) {
        Trace(1, "Page: the dial string could not be written");
        ic_mgr.ModemHangup();
        return last_error_ = kPageWriteFailed;
    }
    // The number of answers to listen to grows with the digits and delays: 10, 4 and 6 characters
    // with delays of 4, 5 and 5 seconds (pin, code, hang-up) give 5 + 3 + 1 + 2 + 5 + 4 + 5 + 0 +
    // 1 = 26.
    long replies = 5 + number.size() / 3 + pin.size() / 3 + ident.size() / 3 + hang_delay + pin_delay + code_delay +
                   pin_delay % 2 + code_delay % 2;
    int result = kPageNoReply;
    std::string heard;
    time_t end = plat::time() + 60;
    while (plat::time() < end && replies > 0 && result == kPageNoReply) {
        char reply[128] = {};
        // A read that brings nothing does not use up an answer; the 60 second limit ends the loop
        // in that case.
        if (!ic_mgr.ModemResponse(reply, sizeof reply - 1)) continue;
        --replies;
        Trace(3, " %s", reply);
        // Collected over all reads, so an answer arriving in pieces, "NO CAR" and then "RIER", is
        // still found.
        heard += reply;
        struct {
            const char* text;
            int code;
        } const answers[] = {{"NO DIALTONE", kPageNoDialTone}, {"NO ANSWER", kPageNoAnswer},
                             {"NO CARRIER", kPageNoAnswer},     {"BUSY", kPageBusy},
                             {"ERROR", kPageModemError},        {"OK", 0}};
        // The first entry found wins, and "OK" stands last, so a failure text heard along with an
        // "OK" decides the result.
        for (const auto& a : answers)
            if (heard.find(a.text) != std::string::npos) {
                result = a.code;
                break;
            }
    }
    if (result == 0) {
        Trace(3, "Delay %ld seconds", hang_delay);
        // The call is held for the hang-up delay only after a good answer; every other outcome
        // hangs up at once.
        Sleep(static_cast<unsigned long>(hang_delay) * 1000UL);
    }
    Trace(3, "HANG-UP!");
    ic_mgr.ModemHangup();
    return last_error_ = result;
}

extern "C" {
// These functions give C callers plain names for the methods of ms, so all of them share its abort
// flag and last error.
int SendEmailMessage(FILE* file, char* server, unsigned long* sender, int* type, unsigned long* local) {
    return ms.SendEmailMessage(file, server, sender, type, local);
}
int SendPageMessage(FILE* file, unsigned long* sender) { return ms.SendPageMessage(file, sender); }
int SendFaxMessage(FILE* file, unsigned long* sender) { return ms.SendFaxMessage(file, sender); }
int ReadSenderNContent(FILE* file, unsigned long* sender, int* type) {
    return ms.ReadSenderNContent(file, sender, type);
}
}
