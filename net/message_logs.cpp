#include <mutex>

#include "alarms/message_services.h"
#include <cstdio>

#include "platform/plat.h"

AlarmLog alarmlog;
ReportLog reportlog;
OmfTmpLog omftmplog;

namespace {
// The latest results and records; a long run keeps only the newest.
constexpr size_t kKept = 200;
struct Logs {
    std::mutex mutex;
    std::vector<AlarmLog::Entry> alarms;
    std::vector<ReportLog::Entry> reports;
    std::vector<Omf::OmfTmpMsgRec> made;
};
Logs& L() {
    static Logs logs;
    return logs;
}
template <class T>
void Append(std::vector<T>& to, const T& entry) {
    if (to.size() >= kKept) to.erase(to.begin());
    to.push_back(entry);
}
long LogTime(const long* time) { return time && *time > 0 ? *time : static_cast<long>(plat::time()); }
}  // namespace

void AlarmLog::Update(Omf::OmfTmpMsgRec* record, const long* time, int interface, int kind, int attempts,
                      int result) {
    Omf::OmfTmpMsgRec copy{};
    if (record) copy = *record;
    std::lock_guard<std::mutex> lock(L().mutex);
    Append(L().alarms, {copy, LogTime(time), interface, kind, attempts < 1 ? 1 : attempts, result});
}

std::vector<AlarmLog::Entry> AlarmLog::Entries() {
    std::lock_guard<std::mutex> lock(L().mutex);
    return L().alarms;
}

void AlarmLog::Clear() {
    std::lock_guard<std::mutex> lock(L().mutex);
    L().alarms.clear();
}

void ReportLog::Update(Omf::OmfTmpMsgRec*, const long* time, int type, int interface, int attempts, int result) {
    std::lock_guard<std::mutex> lock(L().mutex);
    Append(L().reports, {static_cast<uint32_t>(LogTime(time)), type, interface, attempts < 1 ? 1 : attempts, result});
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
}

bool OmfTmpLog::FindRec(Omf::OmfTmpMsgRec* record, const long* time, int* slot) {
    if (!record || !time || !slot) return false;
    std::lock_guard<std::mutex> lock(L().mutex);
    for (auto it = L().made.rbegin(); it != L().made.rend(); ++it)
        if (it->time == static_cast<uint32_t>(*time) && it->masterSlot == static_cast<uint32_t>(*slot)) {
            *record = *it;
            printf("Found a record..\n");
            return true;
        }
    return false;
}

void OmfTmpLog::Clear() {
    std::lock_guard<std::mutex> lock(L().mutex);
    L().made.clear();
}
