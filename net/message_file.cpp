// The message files: a header of tagged lines ("TAG value \r\n"), an empty
// line, then the content chunks whose lengths the header declares.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/delete_file.h"
#include "core/globals.h"
#include "core/thread.h"
#include "net/addm.h"
#include "net/message_services.h"
#include "net/snc.h"
#include "platform/plat.h"

// The three creators of syssum.txt share one lock, so an alarm and a report
// made at the same time never write into each other's file.
static CritSec csSysSumFile;
// Held while message.txt is built and handed on. It is separate from csSysSumFile, so the long
// waits of a datalog mail do not hold up an alarm that needs syssum.txt.
CritSec csCrtDatalogEmlMsg;
// OpenPatiently waits through this pointer, so the wait can be replaced; it must not be null.
void (*message_file_sleep)(unsigned long ms) = Sleep;

namespace {

std::atomic<MessageForwarder> forwarder{nullptr};

enum AcfCode : int {
    kName = 39, kVia = 41, kOwnIp = 42, kFrom = 44, kMailTo = 45, kCellTo = 46, kSmtp = 47, kPagerNumbers = 51,
    kPins = 52, kIdent = 53, kPinDelay = 54,
};

std::string Setting(int code) {
    char text[512];
    snc.GetACFString(text, code, sizeof text);
    return text;
}

// A header value stays on its line: control characters become blanks.
std::string OneLine(std::string v) {
    // A CR LF inside a value would otherwise start a header line of its own: "Hot\r\nTOAD x"
    // becomes "Hot  TOAD x". The cast keeps bytes from 0x80 up, which a signed char would make
    // negative and so smaller than 0x20.
    for (char& c : v)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return v;
}

// The callers here do not look at the result; a failed write also marks the stream, and Finish
// reports it.
bool Tag(FILE* f, const char* tag, const std::string& value) {
    return fprintf(f, "%s %s \r\n", tag, OneLine(value).c_str()) > 0;
}

// Made afresh with a mode only the program can read (pages carry PINs).
FILE* NewMessageFile(const char* name) {
    // The mode given to open applies only to a file it creates, so an old file left in place would
    // keep its wider mode.
    delete_file(name);
    int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "w");
    // A failed fdopen leaves the descriptor open, and nobody else knows it.
    if (!f) ::close(fd);
    return f;
}

// The count, the lengths and the names describe the same chunks in the same order, and the caller
// must write the content in that order too. A body of 120 bytes with a report of 3400 gives CHUN
// 2, CHLN "120;3400" and CHNM "body.txt;sysrpt.htm".
void EmailHeader(FILE* f, int type, int chunks, const std::string& lengths, const char* names,
                 const char* content_type, int to_code, const char* subject) {
    Tag(f, "TYPE", "EMAIL");
    Tag(f, "INTR", Setting(kVia));
    Tag(f, "MSTY", std::to_string(type));
    Tag(f, "COMP", "0");
    Tag(f, "CHUN", std::to_string(chunks));
    Tag(f, "CHLN", lengths);
    Tag(f, "CHNM", names);
    Tag(f, "CNTY", content_type ? content_type : "");
    Tag(f, "SMIP", Setting(kSmtp));
    Tag(f, "FRIP", Setting(kOwnIp));
    Tag(f, "FRAD", Setting(kFrom));
    Tag(f, "TOAD", Setting(to_code));
    Tag(f, "SUBJ", subject ? subject : "");
    Tag(f, "NAME", "^" + Setting(kName) + "^");
    fputs("\r\n", f);
}

// Closes the file; false when anything of it was not written.
bool Finish(FILE* f) {
    // The error mark is read before fclose, after which the stream may not be touched. fclose
    // stands first in the next condition so that it runs in either case; it also writes out the
    // last buffer, so a full disk may show only there.
    bool ok = !ferror(f);
    return fclose(f) == 0 && ok;
}

Addm* Discovery() { return static_cast<Addm*>(service_mgr.Slot(ServiceMgr::ADDM)); }

// Hands the file on and logs the outcome as the creators do.
int HandOn(const char* file, Omf::OmfTmpMsgRec* record, int log_type, int kind, int interface, int attempt) {
    int result;
    // Loaded once, so the test and the call use the same pointer even if SetMessageForwarder runs
    // in between. A forwarder that is set takes the place of the OMF service.
    MessageForwarder f = forwarder.load();
    if (f) {
        result = f(file, record);
    } else if (Omf* omf = OmfService()) {
        printf("Forwarding message..\n");
        result = omf->ForwardMessage(file, record);
    } else {
        printf("Cannot get OMF object to forward message..\n");
        result = -45;
    }
    // The record of a handed-over message was kept by the hand-over itself.
    if (result != 0) FillMsgLogRec(log_type, kind, interface, attempt, result, record);
    return result;
}

// The first character of the kVia setting stands for the interface in the logs, with 'E' for an
// empty setting.
char Interface() {
    std::string via = Setting(kVia);
    return via.empty() ? 'E' : via[0];
}

// Builds syssum.txt for both kinds of mail. With cell set there is one chunk, the address comes
// from kCellTo and the log type is 65 whatever type says; otherwise the html follows as a second
// chunk. The lock is held until HandOn returns, so no other creator replaces the file while it is
// being forwarded.
int SysSumMail(const char* subject, const char* body, const String& html, const char* content_type, int type,
               int attempt, Omf::OmfTmpMsgRec* record, bool cell) {
    CritLock hold(csSysSumFile);
    printf("Creating Message..\n");
    std::string text = body ? body : "";
    int log_type = cell ? 65 : type;
    FILE* f = NewMessageFile("syssum.txt");
    if (!f) {
        FillMsgLogRec(log_type, 0, Interface(), attempt, -45, record);
        return -45;
    }
    if (cell)
        EmailHeader(f, type, 1, std::to_string(text.size()), "body.txt", content_type, kCellTo, subject);
    else
        EmailHeader(f, type, 2, std::to_string(text.size()) + ";" + std::to_string(html.length),
                    "body.txt;sysrpt.htm", content_type, kMailTo, subject);
    fwrite(text.data(), 1, text.size(), f);
    // The line end after a chunk is not in its declared length: a body of 5 bytes is declared as 5
    // and takes 7 in the file.
    fputs("\r\n", f);
    // For a cell message html is empty, so this adds nothing and only the line end follows.
    fwrite(html.c_str(), 1, static_cast<size_t>(html.length), f);
    fputs("\r\n", f);
    if (!Finish(f)) {
        FillMsgLogRec(log_type, 0, Interface(), attempt, -45, record);
        return -45;
    }
    return HandOn("syssum.txt", record, log_type, 0, Interface(), attempt);
}

// Opens a file for reading, four attempts 10 s apart.
int OpenPatiently(const char* name) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        // No wait before the first attempt, so a missing file costs three waits, 30 s in all,
        // before the -1.
        if (attempt) message_file_sleep(10000);
        int fd = ::open(name, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) return fd;
    }
    return -1;
}

// Closes its file on each way out of the function that holds it; -1 means there is nothing to
// close. A copy would close the same descriptor twice.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

void SetMessageForwarder(MessageForwarder f) { forwarder.store(f); }

// 0 lets the message go, a negative code names the setting that is too short. 0 also comes back
// without a discovery service and for types not handled here, so it does not prove that the
// settings are complete.
int ShouldItForwardMessage(int type) {
    Addm* addm = Discovery();
    if (!addm) return 0;
    if (type == kMsgPager) return Setting(kPagerNumbers).size() < 2 ? -77 : 0;
    if (type != kMsgEmail && type != kMsgCell) return 0;
    if (!addm->IsQmSlave() && Setting(kSmtp).size() < 8) return -70;
    return Setting(type == kMsgEmail ? kMailTo : kCellTo).size() < 5 ? -71 : 0;
}

int SendSysSumMail(const char* subject, const char* body, const String& html, const char* content_type, int type,
                   int attempt, Omf::OmfTmpMsgRec* record) {
    return SysSumMail(subject, body, html, content_type, type, attempt, record, false);
}

int CrtSysSumCellPhoneEmlMsg(const char* subject, const char* body, const char* content_type, int type,
                             int attempt, Omf::OmfTmpMsgRec* record) {
    return SysSumMail(subject, body, String(), content_type, type, attempt, record, true);
}

// A page is a header without content chunks. It uses syssum.txt as the mails do and therefore the
// same lock, and it is logged with type 65, kind 1 and interface 'M'.
int CrtPagerMsg(int dial_code_delay, int hang_up_delay, int attempt, Omf::OmfTmpMsgRec* record) {
    CritLock hold(csSysSumFile);
    printf("Creating Message..\n");
    FILE* f = NewMessageFile("syssum.txt");
    if (!f) {
        FillMsgLogRec(65, 1, 'M', attempt, -45, record);
        return -45;
    }
    Tag(f, "TYPE", "PAGE");
    Tag(f, "MSTY", "Alarm");
    Tag(f, "FRIP", Setting(kOwnIp));
    Tag(f, "NUMB", Setting(kPagerNumbers));
    Tag(f, "PGPN", Setting(kPins));
    Tag(f, "IDEN", Setting(kIdent));
    Tag(f, "PNDL", Setting(kPinDelay));
    Tag(f, "DLCD", std::to_string(dial_code_delay));
    Tag(f, "DLHG", std::to_string(hang_up_delay));
    fputs("\r\n", f);
    if (!Finish(f)) {
        FillMsgLogRec(65, 1, 'M', attempt, -45, record);
        return -45;
    }
    return HandOn("syssum.txt", record, 65, 1, 'M', attempt);
}

int SendDatalogMail(const char* subject, const char* body, const String* alarm_limits, int attempt,
                    Omf::OmfTmpMsgRec* record) {
    CritLock hold(csCrtDatalogEmlMsg);
    constexpr int kWork = 5120;
    std::unique_ptr<char[]> work(new (std::nothrow) char[kWork]);
    if (!work) {
        printf("Unable to allocate memory for datalog report.\n");
        return -22;
    }
    const String none;
    const String& limits = alarm_limits ? *alarm_limits : none;
    bool with_limits = alarm_limits != nullptr;
    printf("Creating for Datalog Report..\n");
    // The records: the copy the report handler made, else the user log's
    // own file.
    Descriptor header, records;
    // With all three files missing these calls wait 90 s in total, with the lock held.
    header.fd = OpenPatiently("user.hdr");
    records.fd = OpenPatiently("report.csv");
    if (records.fd < 0) records.fd = OpenPatiently("User.log");
    static const char kNoHeader[] = "Header for log does not exist.\r\n";
    static const char kNoData[] = "There is no logged data.\r\n";
    // The lengths go into the header before any content is copied, so they are measured here. A
    // missing file counts with its replacement text, without the terminator: 32 bytes for the
    // header text and 26 for the records text.
    long header_length = header.fd >= 0 ? filelength(header.fd) : long(sizeof kNoHeader - 1);
    long records_length = records.fd >= 0 ? filelength(records.fd) : long(sizeof kNoData - 1);
    std::string text = body ? body : "";
    // The log's header and records form the single chunk report.csv, so their lengths are added: a
    // body of 3 bytes with both files missing gives "3;58".
    std::string lengths = std::to_string(text.size()) + ";" + std::to_string(header_length + records_length);
    // The declared length of the limits is what is written.
    if (with_limits) lengths += ";" + std::to_string(limits.length);

    printf("removing old message..\n");
    FILE* f = NewMessageFile("message.txt");
    if (!f) {
        FillMsgLogRec(68, 0, Interface(), attempt, -45, record);
        return -45;
    }
    EmailHeader(f, 68, with_limits ? 3 : 2, lengths,
                with_limits ? "body.txt;report.csv;alarmlimits.txt" : "body.txt;report.csv", "TEXT", kMailTo,
                subject);
    fwrite(text.data(), 1, text.size(), f);
    fputs("\r\n", f);
    fflush(f);
    // Counts only the bytes of the report.csv chunk, to be compared with its declared length at
    // the end.
    long copied = 0;
    if (header.fd >= 0)
        copied += WriteFile2File("user.hdr", header.fd, work.get(), kWork, f);
    else
        copied += static_cast<long>(fwrite(kNoHeader, 1, sizeof kNoHeader - 1, f));
    if (records.fd >= 0)
        copied += WriteFile2File("report.csv", records.fd, work.get(), kWork, f);
    else
        copied += static_cast<long>(fwrite(kNoData, 1, sizeof kNoData - 1, f));
    if (with_limits) fwrite(limits.c_str(), 1, static_cast<size_t>(limits.length), f);
    // A file that changed while it was copied would put every later chunk
    // out of step with its declared length.
    if (!Finish(f) || copied != header_length + records_length) {
        delete_file("message.txt");
        FillMsgLogRec(68, 0, Interface(), attempt, -45, record);
        return -45;
    }
    return HandOn("message.txt", record, 68, 0, Interface(), attempt);
}

// Type 65 goes to the alarm log, any other type to the report log, which takes no kind. An attempt
// below 1 is recorded as 1, and the return value is 0 whatever the result being logged.
int FillMsgLogRec(int type, int kind, int interface, int attempt, int result, Omf::OmfTmpMsgRec* record) {
    long now = static_cast<long>(plat::time());
    if (attempt <= 0) attempt = 1;
    if (type == 65)
        alarmlog.Update(record, &now, interface, kind, attempt, result);
    else
        reportlog.Update(record, &now, type, interface, attempt, result);
    return 0;
}

// Copies from the descriptor's current position, so the caller must have it at the start. The
// return value counts only blocks that fwrite took in full; a read error ends the loop just as the
// end of the file does, so the caller has to compare the total.
int WriteFile2File(const char* name, int descriptor, char* buffer, int size, FILE* file) {
    if (descriptor == -1 || !buffer || size < 1 || !file) return 0;
    int total = 0;
    for (;;) {
        ssize_t n = ::read(descriptor, buffer, static_cast<size_t>(size));
        if (n <= 0) break;
        if (fwrite(buffer, 1, static_cast<size_t>(n), file) != static_cast<size_t>(n)) break;
        total += static_cast<int>(n);
        printf("%s : %d sent\r", name, total);
    }
    printf("Bytes written to Message = %d\n", total);
    return total;
}

int filelength(int descriptor) {
    if (lseek(descriptor, 0, SEEK_SET) < 0) return 0;
    off_t end = lseek(descriptor, 0, SEEK_END);
    // Back to the start, or the copy that follows would begin at the end and read nothing. A
    // descriptor that cannot seek, such as a pipe, has already returned 0.
    lseek(descriptor, 0, SEEK_SET);
    return end < 0 ? 0 : static_cast<int>(end);
}
