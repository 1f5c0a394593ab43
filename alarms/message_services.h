// The message layer's services the alarm forwarding hands its messages to.
// Until the message layer is in the program these are a small recorder: each
// creator writes its message file into the working folder's outbox/ and
// "hands it on" with the result the recorder was told to give (0 unless a
// test says otherwise), so texts and records can be checked.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/String.h"
#include "core/critsec.h"
#include "core/system_alarms.h"

namespace Omf {
struct OmfTmpMsgRec {
    uint32_t time;
    uint32_t masterSlot;
    int32_t type;
    SystemAlarms oldAlarms;
    SystemAlarms newAlarms;
    int32_t analog[8][2];   // use, number within its family
    int32_t digital[9][2];
};
static_assert(sizeof(OmfTmpMsgRec) == 716, "message record layout");
}  // namespace Omf

enum MessageKind : int { kMsgEmail = 1, kMsgPager = 3, kMsgCell = 4 };

// 0 when a message of the kind can be made; -70 no mail server, -71 no
// address of the kind, -77 no pager number.
int ShouldItForwardMessage(int kind);
// Each: 0 when the message was handed on, else a negative code.
int CrtSysSumEmlMsg(const char* subject, const char* body, const char* format, int type, int attempt,
                    Omf::OmfTmpMsgRec* record);
int CrtSysSumCellPhoneEmlMsg(const char* subject, const char* body, const char* format, int type, int attempt,
                             Omf::OmfTmpMsgRec* record);
int CrtPagerMsg(int dlcd, int dlhg, int attempt, Omf::OmfTmpMsgRec* record);
// The data-log report: its attachment "report.csv" is user.hdr followed by
// the records moved out to report.csv. Holds csCrtDatalogEmlMsg throughout.
int CrtDatalogEmlMsg(const char* subject, const char* body, int attempt, Omf::OmfTmpMsgRec* record);
// Held while a data-log report is assembled and while a user record is
// written, so no record is half written into a report.
extern CritSec csCrtDatalogEmlMsg;

// The local time of a message subject, in the unit's date format.
String MessageDateText();

class AlarmLog {
public:
    struct Entry {
        Omf::OmfTmpMsgRec record;
        long time;
        int interface;
        int kind;
        int attempts;
        int result;
    };
    void Update(Omf::OmfTmpMsgRec* record, const long* time, int interface, int kind, int attempts, int result);
    std::vector<Entry> Entries();
    void Clear();
};
extern AlarmLog alarmlog;

// Results of report messages.
class ReportLog {
public:
    struct Entry {
        uint32_t time;
        int32_t type;
        int32_t interface;
        int32_t attempts;
        int32_t result;
    };
    void Update(Omf::OmfTmpMsgRec* record, const long* time, int type, int interface, int attempts, int result);
    std::vector<Entry> Entries();
    void Clear();
};
static_assert(sizeof(ReportLog::Entry) == 20, "report log record");
extern ReportLog reportlog;

namespace message_recorder {
// The next n hand-overs of a creator (kMsgEmail, kMsgCell, kMsgPager) give
// result instead of 0.
void FailNext(int kind, int n, int result);
struct Sent {
    int kind;
    int attempt;
    int result;
    std::string file;  // the message file's text
};
std::vector<Sent> Messages();  // every creation since the last Reset
void Reset();
}  // namespace message_recorder
