/*
 * Builds e-mail, cell-phone, pager and data-log messages as text files and records what became of
 * them. Each creator fills a string with tagged header lines from the configuration, adds its body
 * chunks if it has any, and ends in HandOn, which writes the file, applies a waiting forced result
 * and notes the outcome. The two logs and the message_recorder functions all work on one Recorder
 * behind one mutex. The creators do not call ShouldItForwardMessage; asking it first is left to
 * the caller.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>

#include "alarms/alarm_plugins.h"
#include "alarms/message_services.h"
#include "control/acf_read.h"
#include "core/globals.h"
#include "core/trace.h"

AlarmLog alarmlog;
ReportLog reportlog;
// Lock order: CrtDatalogEmlMsg takes this one and then, in HandOn, the recorder's mutex. Code
// holding the recorder's mutex must not wait for this one, or the two can deadlock.
CritSec csCrtDatalogEmlMsg;

namespace {

struct Recorder {
    std::mutex mutex;
    std::map<int, std::pair<int, int>> failures;  // kind -> (count, result)
    std::vector<message_recorder::Sent> sent;
    std::vector<AlarmLog::Entry> log;
    std::vector<ReportLog::Entry> reports;
    // Raised before use, so the first file is 0001. Reset leaves it alone, so later messages of
    // the same run do not overwrite earlier files.
    unsigned sequence = 0;
};
Recorder& R() {
    static Recorder r;
    return r;
}

String Comm(const char* key) { return AcfText(String("Communications"), String(key)); }

// Header values end at the line: a name or address with a line break or
// another control character must not add header lines of its own.
std::string HeaderValue(const String& v) {
    std::string out;
    // Each bad byte becomes one blank, so the length stays the same. The cast matters where char
    // is signed: bytes from 0x80 up would otherwise be negative and be blanked too.
    for (const char* p = v.c_str(); *p; ++p) out += static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f ? ' ' : *p;
    return out;
}
void Tag(std::string& file, const char* tag, const String& value) {
    file += std::string(tag) + " " + HeaderValue(value) + " \r\n";
}
// An empty setting still adds its semicolon, so four empty addresses give ";;;;", four characters
// long. ShouldItForwardMessage relies on that length.
String List(const char* a, const char* b, const char* c, const char* d) {
    String out;
    for (const char* k : {a, b, c, d}) {
        if (!k) continue;
        out += Comm(k);
        out += ";";
    }
    return out;
}
String EmailList() { return List("1stEMailAddr", "2ndEMailAddr", "3rdEMailAddr", "4thEMailAddr"); }
String CellList() { return List("1stCellAddr", "2ndCellAddr", "3rdCellAddr", "4thCellAddr"); }

// The chunk count must agree with the number of semicolon-separated entries in lengths and names,
// and the caller must append the chunks in that same order after the blank line that ends the
// header.
void EmailHeader(std::string& file, int type, const std::string& lengths, const char* names, const char* format,
                 const String& to, const char* subject, int chunks) {
    Tag(file, "TYPE", String("EMAIL"));
    Tag(file, "INTR", Comm("EMailVia"));
    Tag(file, "MSTY", String(type));
    Tag(file, "COMP", String(0));
    Tag(file, "CHUN", String(chunks));
    Tag(file, "CHLN", String(lengths.c_str()));
    Tag(file, "CHNM", String(names));
    Tag(file, "CNTY", String(format));
    Tag(file, "SMIP", Comm("SMTPIPAddr"));
    Tag(file, "FRIP", Comm("EthernetIPAddr"));
    Tag(file, "FRAD", Comm("ControllerEMailAddr"));
    Tag(file, "TOAD", to);
    Tag(file, "SUBJ", String(subject));
    Tag(file, "NAME", String("^") + AcfText(String("Hardware"), String("ControllerName")) + "^");
    file += "\r\n";
}

// Writes the file into outbox/ (mode 0600: pager files carry the PINs) and
// hands it on; a failure goes into the alarm log.
int HandOn(int kind, const std::string& file, int attempt, Omf::OmfTmpMsgRec* record, int logKind, int interface) {
    Recorder& r = R();
    std::lock_guard<std::mutex> lock(r.mutex);
    int result = 0;
    mkdir("outbox", 0700);
    char name[64];
    snprintf(name, sizeof name, "outbox/%04u-%s.msg", ++r.sequence,
             kind == kMsgEmail ? "email" : kind == kMsgCell ? "cell" : "page");
    int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) result = -45;
    if (fd >= 0) ::close(fd);
    auto f = r.failures.find(kind);
    // A forced result is used up only by a message that was really written, so a true -45 is
    // neither hidden nor counted. After FailNext(kMsgEmail, 2, -5) the next two written e-mails
    // give -5 and the third gives 0.
    if (result == 0 && f != r.failures.end() && f->second.first > 0) {
        --f->second.first;
        result = f->second.second;
    }
    // A long run keeps only the latest messages.
    if (r.sent.size() >= 200) r.sent.erase(r.sent.begin());
    r.sent.push_back({kind, attempt, result, file});
    if (result != 0) {
        if (r.log.size() >= 200) r.log.erase(r.log.begin());
        long now = static_cast<long>(time(nullptr));
        // The whole record is copied, so record must not be null. An attempt below 1 is logged as
        // 1, while the sent list keeps the number as given.
        r.log.push_back({*record, now, interface, logKind, attempt < 1 ? 1 : attempt, result});
        Trace(3, "message not handed on: kind %d attempt %d result %d", kind, attempt, result);
    }
    return result;
}

char Interface() { return Comm("EMailVia").c_str()[0]; }

}  // namespace

int ShouldItForwardMessage(int kind) {
    if (kind == kMsgPager) return Comm("PrimaryPagerNum").length < 2 ? -77 : 0;
    if (kind != kMsgEmail && kind != kMsgCell) return 0;
    if (Comm("SMTPIPAddr").length < 8) return -70;
    // The four separators alone make a length of 4, so 5 means at least one address has text.
    return (kind == kMsgEmail ? EmailList() : CellList()).length < 5 ? -71 : 0;
}

int CrtSysSumEmlMsg(const char* subject, const char* body, const char* format, int type, int attempt,
                    Omf::OmfTmpMsgRec* record) {
    String html;
    Trace(4, "Creating Message..");
    if (type == 65) loadEMailDll(gData.almEmailDll.c_str(), &record->newAlarms, &record->oldAlarms, html);
    std::string file, text(body);
    // The lengths count only the chunk text, not the line break put after each. A 120-byte body of
    // a type other than 65 has no page and gives "120;0", still with two chunks.
    std::string lengths = std::to_string(text.size()) + ";" + std::to_string(html.length);
    EmailHeader(file, type, lengths, "body.txt;sysrpt.htm", format, EmailList(), subject, 2);
    file += text + "\r\n" + html.c_str() + "\r\n";
    return HandOn(kMsgEmail, file, attempt, record, 0, Interface());
}

// The type argument is ignored: the header says 65 whatever the caller passes.
int CrtSysSumCellPhoneEmlMsg(const char* subject, const char* body, const char* format, int, int attempt,
                             Omf::OmfTmpMsgRec* record) {
    std::string file, text(body);
    EmailHeader(file, 65, std::to_string(text.size()), "body.txt", format, CellList(), subject, 1);
    file += text + "\r\n\r\n";
    return HandOn(kMsgCell, file, attempt, record, 0, Interface());
}

int CrtPagerMsg(int dlcd, int dlhg, int attempt, Omf::OmfTmpMsgRec* record) {
    std::string file;
    Tag(file, "TYPE", String("PAGE"));
    Tag(file, "MSTY", String("Alarm"));
    Tag(file, "FRIP", Comm("EthernetIPAddr"));
    Tag(file, "NUMB", Comm("PrimaryPagerNum") + ";" + Comm("SecondaryPagerNum"));
    Tag(file, "PGPN", Comm("PrimaryPIN") + ";" + Comm("SecondaryPIN"));
    String phone = Comm("ControllerPhoneNum");
    int semi = phone.indexof(';');
    if (semi >= 0) phone.del(semi, 1);
    Tag(file, "IDEN", phone + Comm("ControllerID"));
    Tag(file, "PNDL", Comm("PrimaryPINDelay"));
    Tag(file, "DLCD", String(dlcd));
    Tag(file, "DLHG", String(dlhg));
    file += "\r\n";
    return HandOn(kMsgPager, file, attempt, record, 1, 'M');
}

namespace {
// A text file as it is, or nothing when it cannot be read.
bool ReadText(const char* path, std::string& out) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    char piece[4096];
    size_t n;
    while ((n = fread(piece, 1, sizeof piece, f)) > 0) out.append(piece, n);
    fclose(f);
    return true;
}
}  // namespace

int CrtDatalogEmlMsg(const char* subject, const char* body, int attempt, Omf::OmfTmpMsgRec* record) {
    // Kept until the message is handed on, so MakeBackup cannot exchange user.hdr between the
    // reading of the header and of the records.
    CritLock hold(csCrtDatalogEmlMsg);
    std::string header, records;
    if (!ReadText("user.hdr", header)) header = "Header for log does not exist.";
    // User.log is tried only when report.csv cannot be opened; an existing but empty report.csv
    // leads to the placeholder text.
    if (!ReadText("report.csv", records)) ReadText("User.log", records);
    if (records.empty()) records = "There is no logged data.";
    String limits;
    loadAlarmLimitsDll(gData.almLimitDll.c_str(), limits);
    std::string attachment = header + records, text(body), limitText(limits.c_str());
    std::string lengths = std::to_string(text.size()) + ";" + std::to_string(limitText.size()) + ";" +
                          std::to_string(attachment.size());
    std::string file;
    EmailHeader(file, 68, lengths, "body.txt;limits.txt;report.csv", "TEXT", EmailList(), subject, 3);
    file += text + "\r\n" + limitText + "\r\n" + attachment + "\r\n";
    return HandOn(kMsgEmail, file, attempt, record, 0, Interface());
}

void ReportLog::Update(Omf::OmfTmpMsgRec*, const long* time, int type, int interface, int attempts, int result) {
    Recorder& r = R();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.reports.size() >= 200) r.reports.erase(r.reports.begin());
    r.reports.push_back({static_cast<uint32_t>(time ? *time : 0), type, interface, attempts < 1 ? 1 : attempts, result});
}

std::vector<ReportLog::Entry> ReportLog::Entries() {
    std::lock_guard<std::mutex> lock(R().mutex);
    return R().reports;
}

void ReportLog::Clear() {
    std::lock_guard<std::mutex> lock(R().mutex);
    R().reports.clear();
}

// Adds to the same list that HandOn fills with its failures, so Entries returns both in order of
// arrival.
void AlarmLog::Update(Omf::OmfTmpMsgRec* record, const long* time, int interface, int kind, int attempts,
                      int result) {
    Recorder& r = R();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.log.push_back({*record, time ? *time : 0, interface, kind, attempts < 1 ? 1 : attempts, result});
}

// Returns a copy made under the lock, so the caller can walk it while other threads add entries.
std::vector<AlarmLog::Entry> AlarmLog::Entries() {
    std::lock_guard<std::mutex> lock(R().mutex);
    return R().log;
}

void AlarmLog::Clear() {
    std::lock_guard<std::mutex> lock(R().mutex);
    R().log.clear();
}

namespace message_recorder {
// Replaces whatever was still pending for the kind instead of adding to it; a count of 0 cancels
// it.
void FailNext(int kind, int n, int result) {
    std::lock_guard<std::mutex> lock(R().mutex);
    R().failures[kind] = {n, result};
}
std::vector<Sent> Messages() {
    std::lock_guard<std::mutex> lock(R().mutex);
    return R().sent;
}
void Reset() {
    std::lock_guard<std::mutex> lock(R().mutex);
    R().failures.clear();
    R().sent.clear();
    R().log.clear();
    R().reports.clear();
}
}  // namespace message_recorder
