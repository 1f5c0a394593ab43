// The message layer as the alarm and report side uses it: the creators that
// write a finished message's file and hand it to the forwarding service, the pre-check
// of the settings, and the result logs of alarm and report messages.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/String.h"
#include "core/critsec.h"
#include "core/system_alarms.h"
#include "net/omf.h"

enum MessageKind : int { kMsgEmail = 1, kMsgPager = 3, kMsgCell = 4 };

// 0 when a message of the kind can be made; -70 no mail server, -71 no
// address of the kind, -77 no pager number.
int ShouldItForwardMessage(int kind);
// Each: 0 when the forwarding service took the message, -45 when its file
// could not be made, -22 no memory, else the forwarding service's result.
// The mail with the body the alarm side made as its second part (sysrpt.htm).
int SendSysSumMail(const char* subject, const char* body, const String& html, const char* content_type, int type,
                   int attempt, Omf::OmfTmpMsgRec* record);
int CrtSysSumCellPhoneEmlMsg(const char* subject, const char* body, const char* content_type, int type,
                             int attempt, Omf::OmfTmpMsgRec* record);
int CrtPagerMsg(int dial_code_delay, int hang_up_delay, int attempt, Omf::OmfTmpMsgRec* record);
// The data-log report from user.hdr and report.csv (else User.log); with
// alarm limits, they are its third part.
int SendDatalogMail(const char* subject, const char* body, const String* alarm_limits, int attempt,
                    Omf::OmfTmpMsgRec* record);
// Logs a failed hand-over in the alarm or report log.
int FillMsgLogRec(int type, int kind, int interface, int attempt, int result, Omf::OmfTmpMsgRec* record);
// Copies what is left to read of the descriptor to the stream; the bytes.
int WriteFile2File(const char* name, int descriptor, char* buffer, int size, FILE* file);
int filelength(int descriptor);

// Held while a data-log report is assembled and while a user record is
// written, so no record is half written into a report.
extern CritSec csCrtDatalogEmlMsg;

// The wait between attempts to open a user-log file (tests replace it).
extern void (*message_file_sleep)(unsigned long ms);

// Where the creators hand their files: the forwarding service unless a test
// put something else in its place (null puts the service back).
using MessageForwarder = int (*)(const char* path, Omf::OmfTmpMsgRec* record);
void SetMessageForwarder(MessageForwarder forwarder);

// Results of alarm messages.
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

// Opens the ring files of the message logs ("Msg" only on a master).
void OpenMessageLogs(bool master);

// One record per receipt the mailbox's owner produced: the first eight
// fields of the slot.
class OmfLog {
public:
    void Update(Omf::OmfMsgRec* record, int* slot);
};
extern OmfLog omflog;

// Every message made on this unit once a mailbox took it; receipts find
// their message here by its slot's receive time and number.
class OmfTmpLog {
public:
    void Update(Omf::OmfTmpMsgRec* record);
    bool FindRec(Omf::OmfTmpMsgRec* record, const long* time, int* slot);
    void Clear();
};
extern OmfTmpLog omftmplog;
