// The message logs: ring logs of little-endian records ("Msg" of the
// receipts a mailbox's owner produced, "TMsg" of the messages made here,
// "Alm" and "Rpt" of the results), each with a copy of its latest records
// in memory for the receipts' look-up and for inspection.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/clog.h"
#include "core/log_writer.h"
#include "net/message_services.h"
#include "platform/plat.h"

// These four share the lists, the mutex and the files flag of the one Logs object below.
AlarmLog alarmlog;
ReportLog reportlog;
OmfTmpLog omftmplog;
OmfLog omflog;

namespace {

// Update and Report do nothing here, because the records are built by the functions below and
// posted through Write.
class MessageLogFile : public CLog {
public:
    MessageLogFile(const char* name, uint32_t length) : CLog(name, length) {}
    int Update() override { return 0; }
    int Report(char*, int) override { return 0; }
};

MessageLogFile& MsgFile() {
    // The length must equal the bytes built for a record, since Post is given only a pointer: here
    // eight values of 4 bytes. Being local, the object is built at its first use, whatever the
    // order in which other globals are set up.
    static MessageLogFile f("Msg", 32);
    return f;
}
MessageLogFile& TMsgFile() {
    // 716 is 12 bytes of time, slot and type, two alarm images of 284 each, and 136 for the analog
    // and digital blocks.
    static MessageLogFile f("TMsg", 716);
    return f;
}
MessageLogFile& AlmFile() {
    // 724 is 4 bytes of time, the two images (568), the blocks (136) and four closing values (16).
    static MessageLogFile f("Alm", 724);
    return f;
}
MessageLogFile& RptFile() {
    // Five values of 4 bytes.
    static MessageLogFile f("Rpt", 20);
    return f;
}

// The latest entries; a long run keeps only the newest.
constexpr size_t kKept = 200;
struct Logs {
    // Guards the lists and the flag, and is held across Append and Write so that memory and file
    // take the records in the same order.
    std::mutex mutex;
    std::vector<AlarmLog::Entry> alarms;
    std::vector<ReportLog::Entry> reports;
    std::vector<Omf::OmfTmpMsgRec> made;
    bool files = false;  // the ring files are open
};
Logs& L() {
    static Logs logs;
    return logs;
}
template <class T>
void Append(std::vector<T>& to, const T& entry) {
    // At 200 entries the oldest, at the front, makes room for the new one; the lists therefore run
    // from oldest to newest, which FindRec relies on.
    if (to.size() >= kKept) to.erase(to.begin());
    to.push_back(entry);
}
// A null, zero or negative time is replaced by the current one.
long LogTime(const long* time) { return time && *time > 0 ? *time : static_cast<long>(plat::time()); }

void Put(std::vector<unsigned char>& out, uint32_t v) {
    unsigned char b[4];
    // A fixed byte order keeps the files the same whatever the processor.
    PutLe32(b, v);
    out.insert(out.end(), b, b + 4);
}
void PutImage(std::vector<unsigned char>& out, const SystemAlarms& a) { out.insert(out.end(), a.byte, a.byte + 284); }
void PutBlocks(std::vector<unsigned char>& out, const Omf::OmfTmpMsgRec& r) {
    for (const auto& a : r.analog)
        for (int32_t v : a) Put(out, static_cast<uint32_t>(v));
    for (const auto& d : r.digital)
        for (int32_t v : d) Put(out, static_cast<uint32_t>(v));
}

// The layout is time at 0, slot at 4, type at 8, old image at 12, new image at 296 and the blocks
// from 580. TMsgRecord reads by these offsets, so the two must change together.
std::vector<unsigned char> TMsgBytes(const Omf::OmfTmpMsgRec& r) {
    std::vector<unsigned char> out;
    Put(out, r.time);
    Put(out, r.masterSlot);
    Put(out, static_cast<uint32_t>(r.type));
    PutImage(out, r.oldAlarms);
    PutImage(out, r.newAlarms);
    PutBlocks(out, r);
    return out;
}

Omf::OmfTmpMsgRec TMsgRecord(const unsigned char* b) {
    Omf::OmfTmpMsgRec r{};
    r.time = GetLe32(b);
    r.masterSlot = GetLe32(b + 4);
    r.type = static_cast<int32_t>(GetLe32(b + 8));
    memcpy(r.oldAlarms.byte, b + 12, 284);
    memcpy(r.newAlarms.byte, b + 296, 284);
    // 580 is 12 + 2 * 284; p then moves on 4 bytes for each value, in the order PutBlocks wrote
    // them.
    const unsigned char* p = b + 580;
    for (auto& a : r.analog)
        for (int32_t& v : a) v = static_cast<int32_t>(GetLe32(p)), p += 4;
    for (auto& d : r.digital)
        for (int32_t& v : d) v = static_cast<int32_t>(GetLe32(p)), p += 4;
    return r;
}

// The caller holds the mutex, as the flag is read here. Until OpenMessageLogs has run, nothing is
// posted and the records stay in memory only.
void Write(MessageLogFile& log, const std::vector<unsigned char>& bytes) {
    if (L().files && log.Enabled()) log.Post(bytes.data());
}

}  // namespace

void OpenMessageLogs(bool master) {
    std::lock_guard<std::mutex> lock(L().mutex);
    // A restart of the service reopens the files: none of their records may
    // still be in the writer's hands (new ones wait for the mutex).
    LogWriter::Flush();
    // The receipts' log is opened only on a master.
    if (master) MsgFile().Init();
    TMsgFile().Init();
    AlmFile().Init();
    RptFile().Init();
    L().files = true;
}

// Receipts go to the file alone; no copy is kept in memory. The second argument is not used.
void OmfLog::Update(Omf::OmfMsgRec* record, int*) {
    if (!record) return;
    std::vector<unsigned char> out;
    for (int32_t v : {record->receiveTime, record->pendingTime, record->kind, record->type, record->interface,
                      record->attempts, record->result, static_cast<int32_t>(record->sender)})
        Put(out, static_cast<uint32_t>(v));
    std::lock_guard<std::mutex> lock(L().mutex);
    Write(MsgFile(), out);
}

void AlarmLog::Update(Omf::OmfTmpMsgRec* record, const long* time, int interface, int kind, int attempts,
                      int result) {
    // Without a record the entry is still made, with zeroed images and blocks, so the result of
    // the attempt is not lost.
    Omf::OmfTmpMsgRec copy{};
    if (record) copy = *record;
    Entry e{copy, LogTime(time), interface, kind, attempts < 1 ? 1 : attempts, result};
    std::vector<unsigned char> out;
    Put(out, static_cast<uint32_t>(e.time));
    // The new image comes before the old one here, the reverse of the TMsg layout.
    PutImage(out, copy.newAlarms);
    PutImage(out, copy.oldAlarms);
    PutBlocks(out, copy);
    for (int v : {e.interface, e.kind, e.attempts, e.result}) Put(out, static_cast<uint32_t>(v));
    std::lock_guard<std::mutex> lock(L().mutex);
    Append(L().alarms, e);
    Write(AlmFile(), out);
}

std::vector<AlarmLog::Entry> AlarmLog::Entries() {
    std::lock_guard<std::mutex> lock(L().mutex);
    // A copy, so the caller can go through it without the lock.
    return L().alarms;
}

void AlarmLog::Clear() {
    std::lock_guard<std::mutex> lock(L().mutex);
    // Empties the copy in memory; the ring file keeps its records.
    L().alarms.clear();
}

// The message record is ignored: a report entry is only time, type, interface, attempts and
// result.
void ReportLog::Update(Omf::OmfTmpMsgRec*, const long* time, int type, int interface, int attempts, int result) {
    Entry e{static_cast<uint32_t>(LogTime(time)), type, interface, attempts < 1 ? 1 : attempts, result};
    std::vector<unsigned char> out;
    for (uint32_t v : {e.time, static_cast<uint32_t>(e.type), static_cast<uint32_t>(e.interface),
                       static_cast<uint32_t>(e.attempts), static_cast<uint32_t>(e.result)})
        Put(out, v);
    std::lock_guard<std::mutex> lock(L().mutex);
    Append(L().reports, e);
    Write(RptFile(), out);
}

std::vector<ReportLog::Entry> ReportLog::Entries() {
    std::lock_guard<std::mutex> lock(L().mutex);
    return L().reports;
}

void ReportLog::Clear() {
    std::lock_guard<std::mutex> lock(L().mutex);
    L().reports.clear();
}

void OmfTmpLog::Update(Omf::OmfTmpMsgRec* record) {
    if (!record) return;
    std::lock_guard<std::mutex> lock(L().mutex);
    Append(L().made, *record);
    Write(TMsgFile(), TMsgBytes(*record));
}

// Looks for the message with this time and master slot, first in memory from the newest back, then
// in the file. *record is changed only when true is returned.
bool OmfTmpLog::FindRec(Omf::OmfTmpMsgRec* record, const long* time, int* slot) {
    if (!record || !time || !slot) return false;
    auto match = [&](const Omf::OmfTmpMsgRec& r) {
        return r.time == static_cast<uint32_t>(*time) && r.masterSlot == static_cast<uint32_t>(*slot);
    };
    std::lock_guard<std::mutex> lock(L().mutex);
    for (auto it = L().made.rbegin(); it != L().made.rend(); ++it)
        if (match(*it)) {
            *record = *it;
            printf("Found a record..\n");
            return true;
        }
    // Older messages (made before the last start) only the file still has.
    FILE* f = fopen("TMsg.log", "rbe");
    if (!f) f = fopen("TMsg.bak", "rbe");
    if (!f) return false;
    unsigned char b[716];
    bool found = false;
    // A short read ends the search, so an incomplete record at the end of the file is not decoded.
    while (!found && fread(b, 1, sizeof b, f) == sizeof b) {
        Omf::OmfTmpMsgRec r = TMsgRecord(b);
        // A zero time does not count as a record here; zero-filled bytes would otherwise match a
        // search for time 0 and slot 0.
        if (r.time != 0 && match(r)) {
            *record = r;
            found = true;
        }
    }
    fclose(f);
    if (found) printf("Found a record..\n");
    return found;
}

void OmfTmpLog::Clear() {
    std::lock_guard<std::mutex> lock(L().mutex);
    // FindRec can still find these messages in the file afterwards.
    L().made.clear();
}
