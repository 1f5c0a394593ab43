/*
 * Takes in messages, keeps them in a small mailbox on disk, sends them by email, fax or page with
 * retries, and reports the results to the units that created them. A slave hands its messages to
 * the master in a dialogue of NMSG, OSND and SMSG lines and listens for receipts; other units run
 * a listener, a dispatcher and a receipt sender as threads. A used slot with pendingTime 0 is only
 * reserved, and a non-zero pendingTime gives it to the dispatcher. The slots are guarded by
 * mailbox_lock_, which must be released before SaveSlots, since that takes it too.
 */
#include "net/omf.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/delete_file.h"
#include "core/replace_file.h"
#include "core/sysutil.h"
#include "core/thread.h"
#include "net/addm.h"
#include "net/connection_manager.h"
#include "net/fsu.h"
#include "net/line_reader.h"
#include "net/message_sender.h"
#include "net/message_services.h"
#include "net/ppp_manager.h"
#include "net/snc.h"
#include "net/tcp_connect.h"
#include "platform/plat.h"

std::atomic<unsigned long> Omf::slot_pause_ms{100};
std::atomic<int> Omf::retry_seconds{300};
std::atomic<int> Omf::port{9003};
std::atomic<int> Omf::line_wait_seconds{30};
std::atomic<int> Omf::dialogue_seconds{120};
std::atomic<unsigned long> Omf::receipt_retry_ms{15000};
std::atomic<int> Omf::receipt_port{9003};
void (*Omf::step_hook)(int step) = nullptr;

namespace {
// Seconds, so 18 minutes. It bounds how far a slot's receive time may lie from now, in either
// direction, and how old its last attempt may be.
constexpr int kDeadAge = 1080;
// A message of this type gets a single attempt: SendReceipt frees its slot even after a failure.
constexpr int kTestType = 84;
// Means that no attempt took place. DispatchPass neither reports it nor counts it, so the page
// waits for the next pass.
constexpr int kModemBusy = -84;

std::string SlotFile(int slot) { return "mbox/msg." + std::to_string(slot); }
const char kSlotTable[] = "mbox/slots";
// The result a creator is told of for a message that a restart lost.
constexpr int kLostInRestart = -2;
// The longest line a peer built to the wire format reads.
constexpr size_t kPeerLine = 63;
constexpr size_t kMaxLine = 512;
// The lines of one dialogue on the offer port: an offer, its confirmation
// and a few error or receipt lines.
constexpr int kDialogueLines = 8;
// The slots one slave holds open and confirmed together, and the slots kept
// free of unproven peers' offers.
constexpr int kSlotsPerPeer = 3;
constexpr int kKeptForProven = 2;

int32_t Now() { return static_cast<int32_t>(plat::time()); }

// Tells an installed hook which step has just been completed; without a hook it does nothing.
void Reach(Omf::Step step) {
    if (auto hook = Omf::step_hook) hook(step);
}

// Connects to address:port within 10 s; -1 when it cannot.
int ConnectTo(uint32_t address, int port) { return ConnectWithin(address, static_cast<uint16_t>(port), 10000); }

bool SendLine(int fd, const std::string& text) { return SendAll(fd, text, 10000); }

// The next line of a connection (without its line end); false when the
// peer closed, an error came, the line was too long or nothing came for
// the seconds.
bool ReadLine(LineReader& in, std::string& line, int seconds) {
    return in.Next(line, seconds * 1000) == LineReader::kLine;
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> out;
    std::string w;
    // The blank added to the line flushes its last word. Runs of blanks give no empty words, so
    // "SMSG  3 a" yields three.
    for (char c : line + " ") {
        if (c == ' ' || c == '\r' || c == '\n' || c == '\t') {
            if (!w.empty()) out.push_back(w);
            w.clear();
        } else {
            w += c;
        }
    }
    return out;
}

// A whole decimal number within the bounds.
bool Number(const std::string& text, long long low, long long high, long long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = strtoll(text.c_str(), &end, 10);
    // Trailing text such as "12x" is refused. A number too large for strtoll comes back as the
    // largest long long, which lies above the upper bounds used in this file and is refused as
    // well.
    return *end == '\0' && value >= low && value <= high;
}

// What Listener passes to a Receiver thread. The thread closes fd and deletes the record; Listener
// does both itself when the thread cannot be started.
struct Peer {
    Omf* omf;
    int fd;
    uint32_t address;
    ConnectionSlot place;
};

// The count goes back to 1, not 0, because attempts numbers the attempt about to be made. The
// slot's owner and delivery mark live in arrays of their own, which TakeSlot resets before the
// slot is used again.
void FreeSlot(Omf::OmfMsgRec& r) {
    r.used = 'n';
    r.result = 0;
    r.sender = 0;
    r.attempts = 1;
    r.pendingTime = 0;
}
}  // namespace

Omf* OmfService() { return static_cast<Omf*>(service_mgr.Slot(ServiceMgr::OMF)); }

Omf::Omf() : Service(ServiceMgr::OMF) {
    for (auto& r : mailbox_) FreeSlot(r);
    event_made_ = CreateEvent(&event_) == 0;
}

void Omf::Wake() {
    if (!event_made_) return;
    pthread_mutex_lock(&event_.mutex);
    // The flag is set under the mutex, so a wake that comes while the dispatcher is busy is kept:
    // the next WaitForWake finds it and returns without sleeping.
    wake_ = true;
    pthread_cond_signal(&event_.cond);
    pthread_mutex_unlock(&event_.mutex);
}

int Omf::WaitForWake() {
    pthread_mutex_lock(&event_.mutex);
    int rc = 0;
    // The loop guards against spurious wake-ups, which end a condition wait although nobody called
    // Wake.
    while (!wake_ && rc == 0) {
        // A deadline of zero in both fields means waiting without a limit.
        if (event_.seconds != 0 || event_.nanoseconds != 0) {
            timespec until{event_.seconds, event_.nanoseconds};
            // pthread_cond_timedwait rejects nanoseconds of a full second or more, so they are
            // carried over: 12 s and 1500000000 ns become 13 s and 500000000 ns.
            while (until.tv_nsec >= 1000000000L) {
                until.tv_nsec -= 1000000000L;
                ++until.tv_sec;
            }
            rc = pthread_cond_timedwait(&event_.cond, &event_.mutex, &until);
        } else {
            rc = pthread_cond_wait(&event_.cond, &event_.mutex);
        }
    }
    wake_ = false;
    pthread_mutex_unlock(&event_.mutex);
    // 0 is a wake and -2 the retry time running out, and Dispatcher makes a pass after both. Other
    // values are failures of the wait itself.
    return rc == ETIMEDOUT ? -2 : rc;
}

void Omf::Init() {
    configuration_ = &snc;
    discovery_ = static_cast<Addm*>(service_mgr.Slot(ServiceMgr::ADDM));
    {
        std::lock_guard<std::mutex> lock(mailbox_lock_);
        for (auto& r : mailbox_) {
            FreeSlot(r);
            r.receiveTime = 0;
        }
        for (auto& p : reserved_by_) p = 0;
        for (auto& d : delivered_) d = false;
    }
    create_dir("mbox");
    // The saved receipts and the logs must be ready before RestoreSlots, which may already write
    // results and queue receipts for messages that the restart caught midway.
    receipts_.Load(Now());
    OpenMessageLogs(discovery_ && discovery_->IsQmMaster());
    RestoreSlots();
    running_ = 0;
    dispatcher_stop_ = 1;
}

// Acts on the start and stop commands and ignores others. The answer is 0 in each case, so a
// failed start shows in running_ and the trace alone.
int Omf::Message(int, int command, int) {
    if (command == ServiceMgr::kOmfStart) QmStart();
    else if (command == ServiceMgr::kOmfStop) QmStop();
    return 0;
}

void Omf::QmStart() {
    if (running_) {
        printf("OMF service already running..\n");
        return;
    }
    stopped_ = 0;
    stop_request = 0;
    ended = 0;
    if (discovery_ && discovery_->IsQmSlave()) {
        // A slave hands its messages to its master and hears the receipts.
        Trace(0, "Receipt listener started..\r\n");
        if (_beginthread(&Omf::ReceiptListener, 16384, this) != 0) {
            Trace(0, "Unable to create Omf Receipt listener");
            return;
        }
        running_ = 1;
        return;
    }
    if (!discovery_ || !discovery_->IsQmMaster()) Trace(0, "Omf>> Is this device independent!\n");
    Trace(0, "Message listener started..\r\n");
    if (_beginthread(&Omf::Listener, 16384, this) != 0) {
        Trace(0, "Unable to create Omf Message listener");
        return;
    }
    running_ = 1;
    {
        // Receipts go out on a thread of their own: a slave that does not
        // answer never holds up the mail.
        std::lock_guard<std::mutex> lock(receipt_lock_);
        receipt_stop_ = false;
        // A sender from before a stop may still be busy with a delivery. Clearing the stop flag
        // lets it carry on, and receipt_sender_ keeps a second one from being started beside it.
        if (!receipt_sender_) {
            receipt_sender_ = _beginthread(&Omf::ReceiptSender, 16384, this) == 0;
            if (!receipt_sender_) Trace(1, "Unable to create Omf receipt sender");
        }
    }
    Trace(0, "Message dispatcher started..\r\n");
    wait_period_ = 0;
    // Must be cleared before the thread starts, or the dispatcher would end at its first wake.
    dispatcher_stop_ = 0;
    if (_beginthread(&Omf::Dispatcher, 16384, this) != 0) {
        Trace(0, "Unable to create Omf Message dispatcher");
        dispatcher_stop_ = 1;
        return;
    }
    Wake();  // messages kept from before a restart
}

void Omf::QmStop() { ShutOmfDown(true); }

// Raises the stop flags and wakes the sleeping threads but does not wait for them; they end on
// their own later. A listener that cannot open its port calls this with false, which merely clears
// running_, so that a later start is possible.
void Omf::ShutOmfDown(bool request) {
    if (!running_) return;
    if (request) {
        stop_request = 1;
        ended = 1;
        // Set before Wake, because Dispatcher looks at the flag when its wait returns.
        dispatcher_stop_ = 1;
        Wake();
        stopped_ = 1;
        std::lock_guard<std::mutex> lock(receipt_lock_);
        receipt_stop_ = true;
        receipt_wake_.notify_all();
    }
    running_ = 0;
}

// Gives a copy taken under the lock, so callers must not expect changes to it to reach the
// mailbox. A number outside the mailbox gives a default record.
Omf::OmfMsgRec Omf::Slot(int slot) {
    std::lock_guard<std::mutex> lock(mailbox_lock_);
    return slot >= 0 && slot < kSlots ? mailbox_[slot] : OmfMsgRec{};
}

// With the mailbox lock held.
void Omf::MessageQueueCleanup() {
    int32_t now = Now();
    for (int i = 0; i < kSlots; ++i) {
        OmfMsgRec& r = mailbox_[i];
        if (r.used != 'y') continue;
        // With the clock at 10000, receive times below 8920 or above 11080 are dead. The upper
        // bound catches slots stamped before the clock was set back. A pendingTime of 0 is not
        // judged, since it means reserved and not a time.
        bool dead = r.receiveTime < now - kDeadAge || r.receiveTime > now + kDeadAge ||
                    (r.pendingTime != 0 && r.pendingTime < now - kDeadAge);
        if (!dead) continue;
        FreeSlot(r);
        std::string name = SlotFile(i);
        if (unlink(name.c_str()) == 0) Trace(0, "Dead message( %s ) deleting it!.\n", name.c_str());
    }
}

// The caller must hold the mailbox lock. Dead slots are cleared first, so that they can be taken
// at once. The slot comes back reserved, with pendingTime 0, so the dispatcher passes it over
// until its file is complete; -1 means that the mailbox is full.
int Omf::TakeSlot() {
    MessageQueueCleanup();
    for (int i = 0; i < kSlots; ++i)
        if (mailbox_[i].used != 'y') {
            mailbox_[i].used = 'y';
            mailbox_[i].pendingTime = 0;
            mailbox_[i].receiveTime = Now();
            reserved_by_[i] = 0;
            delivered_[i] = false;
            return i;
        }
    return -1;
}

// For the unit's own messages: TakeSlot leaves the slot's reserved_by_ at 0, which later sends the
// result to the local logs instead of to a slave.
int Omf::FreeMessageNumber() {
    std::lock_guard<std::mutex> lock(mailbox_lock_);
    return TakeSlot();
}

// Copies the file and leaves the source in place, for ForwardMessage to delete once the saved slot
// table names the copy. A short write, a failed sync or a failed close counts as failure, and the
// partial target is then removed.
bool Omf::MoveMasterMessage(const char* from, const char* to) {
    printf("Moving master message..(%s->%s)\n", from, to);
    int in = ::open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    int out = ::open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = out >= 0;
    char block[1024];
    ssize_t n;
    while (ok && (n = ::read(in, block, sizeof block)) > 0) ok = ::write(out, block, static_cast<size_t>(n)) == n;
    ::close(in);
    // Synced: the slot table that names it may outlive a power cut.
    if (ok) ok = plat::fsync(out) == 0;
    if (out >= 0) ok = ::close(out) == 0 && ok;
    if (!ok) unlink(to);
    return ok;
}

// Takes a message over from its creator. 0 means done, -1 a full mailbox, -2 a failed copy and -4
// a missing path or discovery service; on a slave the result is that of ForwardToMaster. The
// source file is deleted on success alone, so after a failure the creator can offer it again.
int Omf::ForwardMessage(const char* path, OmfTmpMsgRec* record) {
    if (!path) {
        Trace(0, "Invalid message name..could not forward..\n");
        return -4;
    }
    if (!discovery_) {
        Trace(0, "Fatal Error Message Cannot be sent..\n");
        return -4;
    }
    if (discovery_->IsQmSlave()) return ForwardToMaster(path, record);
    // Each step is on disk before the next: a kill at any moment leaves the
    // message with its creator, or in the mailbox with its record, or
    // reported lost to its creator's log, never gone without a trace.
    int slot = FreeMessageNumber();
    if (slot < 0) {
        Trace(0, "Message Box full..\n");
        return -1;
    }
    // The receive time and the slot number together name the message: LogMsgResult later finds the
    // creator's record by this pair.
    int32_t now = Slot(slot).receiveTime;
    if (record) {
        record->time = static_cast<uint32_t>(now);
        record->masterSlot = static_cast<uint32_t>(slot);
        printf("Receive Time: %d\n", now);
        omftmplog.Update(record);
    }
    Reach(kRecorded);
    SaveSlots();  // reserved: a restart from here on tells the creator's log
    Reach(kReserved);
    std::string name = SlotFile(slot);
    if (!MoveMasterMessage(path, name.c_str())) {
        {
            std::lock_guard<std::mutex> lock(mailbox_lock_);
            FreeSlot(mailbox_[slot]);
        }
        // The freed slot is saved too. Otherwise a restart would find a reservation of the unit
        // itself and report a message as lost that its creator still holds.
        SaveSlots();
        Trace(0, "Master message was not put in mbox..\n");
        return -2;
    }
    Reach(kStored);
    {
        std::lock_guard<std::mutex> lock(mailbox_lock_);
        OmfMsgRec& r = mailbox_[slot];
        r.attempts = 1;
        // This hands the slot to the dispatcher, so it must come after the file is complete; a
        // pass already under way may pick the message up before Wake is called.
        r.pendingTime = now;
        r.interface = 'M';
        r.result = 0;
    }
    SaveSlots();
    Reach(kHandedOver);
    if (delete_file(path))
        Trace(0, "Master message ( %s) has been formward...so deleting the temp. file\n", path);
    Reach(kSourceGone);
    printf("Signal the message dispatcher thread to send the messages\n");
    Wake();
    return 0;
}

// Makes one attempt. The file's first line starts with TYPE, and the first letter after the blanks
// picks the way: E for email, F for fax, P for a page. Another letter leaves the result at -2. The
// outcome is kept in the slot, from which SendReceipt reports it, and is also returned, with 0 for
// sent.
int Omf::SendMessage(int slot) {
    if (slot < 0) return 0;
    std::string name = SlotFile(slot);
    Trace(0, "Attempting to send message: %s ", name.c_str());
    // A file that cannot be read is a failed attempt in the slot too: its
    // receipt must not report the result of an earlier one.
    auto unreadable = [&](FILE* f) {
        if (f) fclose(f);
        std::lock_guard<std::mutex> lock(mailbox_lock_);
        mailbox_[slot].pendingTime = Now();
        mailbox_[slot].result = -2;
        return -2;
    };
    FILE* f = fopen(name.c_str(), "re");
    if (!f) return unreadable(f);
    char line[1024] = {};
    if (!fgets(line, sizeof line, f) || strncasecmp(line, "TYPE", 4) != 0) return unreadable(f);
    char kindLetter = 0;
    if (char* value = strchr(line, ' ')) {
        while (*value == ' ') ++value;
        kindLetter = *value;
    }
    int kind = 0, type = 0, result = -2, interface = 'M';
    unsigned long sender = 0;
    if (kindLetter == 'E') {
        kind = 0;
        state_ = 3;
        // Steps past the second line, so that the reading of the email starts at the third.
        if (!fgets(line, sizeof line, f)) return unreadable(f);
        char via[64];
        snc.GetACFString(via, 41, sizeof via);
        // The first character of the configured value decides: M picks interface 'M', and anything
        // else falls back to 'E'.
        interface = via[0] == 'M' ? 'M' : 'E';
        Trace(0, "Will bring ICM UP");
        state_ = 7;
        bool up = ic_mgr.BringUpConnection(interface);
        ic_mgr.SetDefaultGateway(interface);
        if (up) {
            Trace(0, "ICM UP");
            char server[64];
            snc.GetACFString(server, 47, sizeof server);
            if (interface == 'M') ic_mgr.SetCallBack(&MessageSender::CallBack);
            unsigned long local = ic_mgr.GetLocalIP(interface);
            // Captures by reference, so MarkDelivered gets the type and sender as SendEmailMessage
            // has set them by then. The function refers to locals of this call and must be cleared
            // before they go out of scope.
            MessageSender::accepted = [&] { MarkDelivered(slot, kind, type, interface, static_cast<uint32_t>(sender)); };
            result = SendEmailMessage(f, server, &sender, &type, &local);
            MessageSender::accepted = nullptr;
            printf("Returned from Send emailMessage\n");
            if (interface == 'M') ic_mgr.SetCallBack(nullptr);
            Trace(0, "will bring ICM down");
            ic_mgr.BringDownConnection(interface);
            Trace(0, "ICM down");
        } else {
            // Without a connection the file is still read, to fill in the sender and the type that
            // the receipt carries.
            ReadSenderNContent(f, &sender, &type);
            result = PPPManager.lastError.load();
            // A failed connection must not pass for a sent message, so -49 stands in when no PPP
            // error was recorded.
            if (result == 0) result = -49;
            Trace(0, "ICM Failed");
        }
    } else if (kindLetter == 'F') {
        kind = 2;
        result = SendFaxMessage(f, &sender);
    } else if (kindLetter == 'P') {
        kind = 1;
        // Type 65 makes RecordResult write the outcome to the alarm log.
        type = 65;
        if (ic_mgr.ModemInUse()) {
            Trace(0, "Modem in use.. paging will be tried in 5 minutes");
            result = kModemBusy;
        } else {
            if (ic_mgr.ModemSetupForPaging()) {
                printf("Going to send page\n");
                result = SendPageMessage(f, &sender);
            } else {
                result = -2;
            }
            // Runs after a failed setup as well as after a page.
            ic_mgr.ModemCleanupForPaging();
        }
    }
    fclose(f);
    Trace(0, "Setting the send result");
    std::lock_guard<std::mutex> lock(mailbox_lock_);
    OmfMsgRec& r = mailbox_[slot];
    // A message marked sent keeps the time of its mark: the receipt that a
    // restart would make again is then the same receipt.
    if (!delivered_[slot]) r.pendingTime = Now();
    r.kind = kind;
    r.type = type;
    r.interface = interface;
    r.sender = static_cast<uint32_t>(sender);
    r.result = result;
    return result;
}

// Runs from inside SendEmailMessage through MessageSender::accepted. With the mark saved, a
// restart reports the message as sent instead of mailing it a second time, and DispatchPass does
// not send a marked slot again.
void Omf::MarkDelivered(int slot, int kind, int type, int interface, uint32_t sender) {
    Reach(kServerTook);
    {
        std::lock_guard<std::mutex> lock(mailbox_lock_);
        OmfMsgRec& r = mailbox_[slot];
        r.kind = kind;
        r.type = type;
        r.interface = interface;
        r.sender = sender;
        r.result = 0;
        r.pendingTime = Now();
        delivered_[slot] = true;
    }
    SaveSlots();
    Reach(kMarkedSent);
}

namespace {
// A message's result in the unit's own logs: alarms in the alarm log, the
// rest in the report log; a delivered data-log report leaves no CSV behind.
void RecordResult(Omf::OmfTmpMsgRec& record, long when, const Omf::OmfMsgRec& sent) {
    // A message lost before its first attempt has no type in its slot yet.
    Omf::OmfMsgRec r = sent;
    if (r.type == 0) r.type = record.type;
    if (r.type == 65) {
        alarmlog.Update(&record, &when, r.interface, r.kind, r.attempts, r.result);
        return;
    }
    reportlog.Update(&record, &when, r.type, r.interface, r.attempts, r.result);
    if (r.result == 0 && r.type == 68) {
        printf("removing report.csv\n");
        delete_file("report.csv");
    }
}
}  // namespace

// Looks up the creator's record by the receive time and slot number that ForwardMessage stored,
// and returns false when there is none. The result is logged with the present time, whereas
// LogReceipt uses the time sent by the master.
bool Omf::LogMsgResult(const OmfMsgRec& r, int number) {
    Omf::OmfTmpMsgRec record{};
    long time = r.receiveTime;
    if (!omftmplog.FindRec(&record, &time, &number)) return false;
    RecordResult(record, static_cast<long>(plat::time()), r);
    return true;
}

// Reports the outcome of one attempt and frees the slot if the message is finished. True means
// freed. False after a failed attempt means that the message stays, and DispatchPass then raises
// its attempt count.
bool Omf::SendReceipt(int slot, int result) {
    Trace(0, "Sending receipt for message number %d ...\r\n", slot);
    if (!discovery_ || slot < 0 || slot >= kSlots) return false;
    OmfMsgRec r;
    uint32_t peer;
    {
        std::lock_guard<std::mutex> lock(mailbox_lock_);
        // Copied under the lock, so that the logging and the disk writes below run without holding
        // it.
        r = mailbox_[slot];
        peer = reserved_by_[slot];
    }
    omflog.Update(&r, &slot);
    if (peer == 0) {
        Trace(0, "receipt for the master message..\n");
        LogMsgResult(r, slot);
    } else {
        // The receipt goes to the slave that offered the message, whatever
        // its file says.
        char line[160];
        // LogReceipt reads these nine numbers by position, so both ends must agree on their order.
        // The sender goes out as a signed number and is turned back into an unsigned one there.
        snprintf(line, sizeof line, "MSRC %d %d %d %d %d %d %d %d %d ", r.receiveTime, r.pendingTime, r.type,
                 r.kind, r.interface, r.attempts, r.result, static_cast<int32_t>(r.sender), slot);
        QueueReceipt(peer, line);
    }
    Reach(kResultRecorded);
    // A failed message stays while attempts remain. The count starts at 1, so when it equals
    // kAttempts the last attempt has just been made.
    if (result != 0 && r.type != kTestType && r.attempts < kAttempts) return false;
    std::string name = SlotFile(slot);
    {
        std::lock_guard<std::mutex> lock(mailbox_lock_);
        // Freed after the result is logged or queued, so a restart in between still finds the slot
        // in the table and can account for the message.
        FreeSlot(mailbox_[slot]);
        reserved_by_[slot] = 0;
        delivered_[slot] = false;
    }
    if (unlink(name.c_str()) == 0) Trace(0, "Attempts to %s exhausted..so clearing the mail box\n", name.c_str());
    SaveSlots();
    Reach(kSlotFreed);
    return true;
}

void Omf::QueueReceipt(uint32_t peer, const std::string& line) {
    // On disk before the slot that it reports is freed; a restart that
    // reports the slot again queues nothing new.
    if (!receipts_.Holds(peer, line)) receipts_.Add(peer, line, Now());
    // Holding the lock keeps the notice from falling between the sender's look at the queue and
    // its wait, where it would be lost.
    std::lock_guard<std::mutex> lock(receipt_lock_);
    receipt_wake_.notify_one();
}

size_t Omf::ReceiptsWaiting() { return receipts_.Size(); }

bool Omf::DeliverReceipt(uint32_t peer, const std::string& line) {
    int fd = ConnectTo(peer, receipt_port);
    if (fd < 0) return false;
    // The slave closes once it has read the line; a slave that refuses it
    // resets the connection, and one that is gone never answers.
    bool taken = SendLine(fd, line + "\r\n") && shutdown(fd, SHUT_WR) == 0;
    uint64_t until = plat::monotonic_ms() + 10000;
    while (taken) {
        pollfd p{fd, POLLIN, 0};
        uint64_t now = plat::monotonic_ms();
        // The remaining time is worked out anew each round, so stray bytes from the slave cannot
        // stretch the ten seconds.
        if (now >= until || poll(&p, 1, static_cast<int>(until - now)) <= 0) {
            taken = false;
            break;
        }
        char scrap[64];
        ssize_t n = recv(fd, scrap, sizeof scrap, 0);
        // An orderly close means that the receipt was taken. A reset makes recv fail instead, and
        // the receipt is kept for another try.
        if (n == 0) break;
        if (n < 0 && errno != EAGAIN && errno != EINTR) taken = false;
    }
    close(fd);
    return taken;
}

void Omf::ReceiptSender(void* self) {
    auto* omf = static_cast<Omf*>(self);
    for (;;) {
        ReceiptQueue::Receipt r;
        {
            std::unique_lock<std::mutex> lock(omf->receipt_lock_);
            while (!omf->receipt_stop_ && !omf->receipts_.Next(plat::monotonic_ms(), r)) {
                // Nothing due: a new receipt wakes the sender, a slave's
                // retry time is looked for now and then.
                if (omf->receipts_.Size() == 0) omf->receipt_wake_.wait(lock);
                else omf->receipt_wake_.wait_for(lock, std::chrono::milliseconds(250));
            }
            if (omf->receipt_stop_) {
                if (size_t n = omf->receipts_.Size()) Trace(0, "%zu receipts kept for the next start\n", n);
                // Cleared under the same lock as the decision to end, so QmStart either finds a
                // sender that will carry on or starts a new one.
                omf->receipt_sender_ = false;
                return;
            }
        }
        // The lock is released by now: a slow slave must not hold up QueueReceipt or a stop.
        if (DeliverReceipt(r.peer, r.line)) {
            Trace(0, "Sending Receipt>>%s\r\n", r.line.c_str());
            omf->receipts_.Delivered(r.id);
        } else {
            // A slave that is away for long would fill the debug log.
            Trace(0, "Receipt not delivered, will retry: %s\n", r.line.c_str());
            omf->refusals_.Note(r.peer, "Receipt not delivered, will retry");
            omf->receipts_.Failed(r.id, plat::monotonic_ms(), receipt_retry_ms, Now());
        }
    }
}

// Gives each pending slot one attempt and reports it, then sets the time of the next pass.
void Omf::DispatchPass() {
    for (int i = 0; i < kSlots; ++i) {
        OmfMsgRec r = Slot(i);
        // The value of pendingTime is not compared with the clock. The dispatcher's wait does the
        // spacing, so a wake for a new message also retries the ones that were waiting.
        if (r.used == 'y' && r.attempts <= kAttempts && r.pendingTime != 0) {
            bool sent;
            {
                std::lock_guard<std::mutex> lock(mailbox_lock_);
                sent = delivered_[i];
            }
            // The mail server has already accepted a marked message, so just its receipt is left
            // to do.
            int result = sent ? 0 : SendMessage(i);
            Reach(kAttemptEnded);
            if (result != kModemBusy) {
                if (!SendReceipt(i, result)) {
                    {
                        std::lock_guard<std::mutex> lock(mailbox_lock_);
                        ++mailbox_[i].attempts;
                    }
                    // The higher count goes to disk, or a restart would grant the message its
                    // attempts again.
                    SaveSlots();
                }
            }
        }
        Sleep(slot_pause_ms);
    }
    SetTimeoutPeriod();
}

// Stamps the pending slots with the time of the next attempt and sets the dispatcher's wait to
// match. Slots that are merely reserved keep their 0, as another value would make them due without
// a complete file. Returns the wait in milliseconds, 300000 for the default 300 s, or 0 when
// nothing is pending.
int Omf::SetTimeoutPeriod() {
    bool pending = false;
    int32_t next = Now() + retry_seconds;
    {
        std::lock_guard<std::mutex> lock(mailbox_lock_);
        for (auto& r : mailbox_)
            if (r.used == 'y' && r.pendingTime != 0) {
                r.pendingTime = next;
                pending = true;
            }
    }
    if (pending) {
        wait_period_ = retry_seconds * 1000;
        state_ = 8;
        printf("Next message attempt in %d s\n", retry_seconds.load());
    } else {
        wait_period_ = 0;
        state_ = 0;
        printf("No Messages\n");
    }
    if (event_made_) SetEventTimeout(&event_, pending ? retry_seconds.load() : 0, 0);
    return wait_period_;
}

void Omf::Dispatcher(void* self) {
    auto* omf = static_cast<Omf*>(self);
    for (;;) {
        // A message handed over while the last pass ran is sent now.
        int woken = omf->WaitForWake();
        if (omf->dispatcher_stop_) {
            Trace(0, "Dispatcher Shutting Down..\r\n");
            return;
        }
        if (woken != 0 && woken != -2) {
            Trace(0, "Dispatcher synch objects are failed");
            // The pause keeps a wait that fails repeatedly from spinning.
            Sleep(5);
            omf->SetTimeoutPeriod();
            continue;
        }
        omf->DispatchPass();
    }
}

// Takes a slot for a message offered by a peer, or returns -1. Counting and taking happen under
// one lock, so two receivers running side by side cannot both slip in under the limits.
int Omf::Reserve(uint32_t peer) {
    int slot;
    const bool proven = peer == 0 || IsProvenSlave(peer);
    {
        std::lock_guard<std::mutex> lock(mailbox_lock_);
        // Here open counts the peer's unconfirmed offers, held its slots of either state, and free
        // the unused slots of the mailbox.
        int open = 0, held = 0, free = 0;
        for (int i = 0; i < kSlots; ++i) {
            if (mailbox_[i].used != 'y') {
                ++free;
                continue;
            }
            if (reserved_by_[i] != peer) continue;
            ++held;
            if (mailbox_[i].pendingTime == 0) ++open;
        }
        if (open >= kReservationsPerPeer || held >= kSlotsPerPeer) {
            refusals_.Note(peer, "Offer refused: the slave holds its share of the mailbox");
            return -1;
        }
        // With three slots free an unproven peer may take one; with two left it is refused.
        if (!proven && free <= kKeptForProven) {
            refusals_.Note(peer, "Offer refused: the last slots are kept for proven slaves");
            return -1;
        }
        slot = TakeSlot();
        if (slot < 0) return -1;
        reserved_by_[slot] = peer;
    }
    // Saved at once: if the slave's file arrives and a restart follows before the confirmation,
    // RestoreSlots still knows which slave to tell.
    SaveSlots();
    return slot;
}

// Frees the slot just while it is this peer's unconfirmed reservation. The check and the removal
// of the file share one lock, so a slot confirmed in the meantime, or given to another peer, keeps
// its file.
void Omf::ReleaseReservation(int slot, uint32_t peer) {
    if (slot < 0 || slot >= kSlots) return;
    {
        std::lock_guard<std::mutex> lock(mailbox_lock_);
        OmfMsgRec& r = mailbox_[slot];
        if (r.used != 'y' || r.pendingTime != 0 || reserved_by_[slot] != peer) return;
        FreeSlot(r);
        reserved_by_[slot] = 0;
        unlink(SlotFile(slot).c_str());
    }
    Trace(0, "Reservation of slot %d freed: the offer was not confirmed\n", slot);
    SaveSlots();
}

// True while the peer has reserved the slot and not yet confirmed it; SMSG sets pendingTime and so
// closes the slot to further storing. Address 0 is refused because it marks the unit's own
// messages.
bool Omf::StoreAllowed(int slot, uint32_t peer) {
    if (slot < 0 || slot >= kSlots || peer == 0) return false;
    std::lock_guard<std::mutex> lock(mailbox_lock_);
    const OmfMsgRec& r = mailbox_[slot];
    return r.used == 'y' && r.pendingTime == 0 && reserved_by_[slot] == peer;
}

// Handles one line of a slave's dialogue. True lets the dialogue go on; false ends it, after an
// error or once a message is complete. The caller must send reply if it is not empty, and open
// gathers the slots offered but not yet confirmed.
bool Omf::MasterLine(const std::string& line, uint32_t peer, std::string& reply, std::vector<int>* open) {
    reply.clear();
    std::vector<std::string> w = Words(line);
    if (w.empty()) return true;
    if (strcasecmp(w[0].c_str(), "NMSG") == 0) {
        char when[32];
        time_t now = plat::time();
        tm local{};
        localtime_r(&now, &local);  // receivers run side by side
        strftime(when, sizeof when, "%m-%d-%y %H:%M:%S", &local);
        Trace(0, "Received >> NMSG at %s\n", when);
        printf("New message comming in..\n");
        if (w.size() < 2) {
            Trace(0, "Invalid message has been sent..\n");
            return false;
        }
        int slot = Reserve(peer);
        if (slot < 0) {
            reply = "FERR -1\r\n";
            return false;
        }
        if (open) open->push_back(slot);
        // The name is only echoed; it is cut so that the line fits a peer's
        // line buffer.
        std::string head = "OSND " + std::to_string(slot) + " " + std::to_string(Slot(slot).receiveTime) + " ";
        // Two of the 63 characters go to the line end, which leaves 61. For slot 3 and time
        // 1700000000 the head takes 18, so the name is cut to 43. The inner min keeps the unsigned
        // subtraction from wrapping should the head be longer than 61.
        reply = head + w[1].substr(0, kPeerLine - 2 - std::min(head.size(), kPeerLine - 2)) + "\r\n";
        Trace(0, "Sending >> %s", reply.c_str());
        return true;
    }
    if (strcasecmp(w[0].c_str(), "SMSG") == 0) {
        Trace(0, "Received >> SMSG \n");
        long long slot;
        struct stat st{};
        // The order matters: Number bounds the slot before it is used as an index, and
        // StoreAllowed ties it to this peer. The file must also be there and not empty, so a
        // confirmation without a stored message is refused.
        bool ok = w.size() > 1 && Number(w[1], 0, kSlots - 1, slot) && StoreAllowed(static_cast<int>(slot), peer) &&
                  stat(SlotFile(static_cast<int>(slot)).c_str(), &st) == 0 && st.st_size > 0;
        if (!ok) {
            Trace(0, "Invalid message has been sent..\n");
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(mailbox_lock_);
            OmfMsgRec& r = mailbox_[slot];
            r.attempts = 1;
            r.pendingTime = Now();
            r.result = 0;
            r.interface = 'M';
        }
        // No longer an open offer; Receiver releases what is left in this list when the dialogue
        // ends.
        if (open) open->erase(std::remove(open->begin(), open->end(), static_cast<int>(slot)), open->end());
        SaveSlots();
        Wake();
        // A completed hand-over counts as the slave's proof.
        ProveSlave(peer);
        return false;  // the message is complete
    }
    if (strcasecmp(w[0].c_str(), "FERR") == 0) {
        Trace(0, "Received >> FERR \n");
        if (w.size() > 1)
            Trace(0, "Error occured for the message(%s).\n", w[1].c_str());
        else
            Trace(0, "Invalid message error code has been sent\n");
        return true;
    }
    // A receipt that arrives on this side is just traced. It is ReceiptListener that passes
    // receipts on to LogReceipt.
    if (strcasecmp(w[0].c_str(), "MSRC") == 0) {
        Trace(0, "Received >> MSRC \n");
        return true;
    }
    // An unknown word ends the dialogue: no peer of ours sends one.
    Trace(0, "Received >> UNCM \n");
    return false;
}

// Reads a receipt in the order in which SendReceipt writes it: receive time, pending time, type,
// kind, interface, attempts, result, sender and slot. Further words are ignored. A number out of
// range, or a message with no record here, gives false and logs nothing.
bool Omf::LogReceipt(const char* text) {
    if (!text) return false;
    std::vector<std::string> w = Words(text);
    if (w.size() < 10 || strcasecmp(w[0].c_str(), "MSRC") != 0) return false;
    long long v[9];
    // Receive and pending time are unsigned; the others signed 32-bit.
    for (int i = 0; i < 9; ++i)
        if (!Number(w[static_cast<size_t>(i) + 1], i < 2 ? 0LL : -2147483648LL, i < 2 ? 4294967295LL : 2147483647LL,
                    v[i]))
            return false;
    OmfMsgRec r{};
    r.receiveTime = static_cast<int32_t>(v[0]);
    r.pendingTime = static_cast<int32_t>(v[1]);
    r.type = static_cast<int32_t>(v[2]);
    r.kind = static_cast<int32_t>(v[3]);
    r.interface = static_cast<int32_t>(v[4]);
    r.attempts = static_cast<int32_t>(v[5]);
    r.result = static_cast<int32_t>(v[6]);
    r.sender = static_cast<uint32_t>(v[7]);
    if (v[8] < 0 || v[8] >= kSlots) return false;
    Omf::OmfTmpMsgRec record{};
    // The way through uint32_t undoes the sign of a late time: 4000000000 is held as -294967296 in
    // the 32-bit field and is 4000000000 again in a 64-bit long.
    long time = static_cast<long>(static_cast<uint32_t>(r.receiveTime));
    int slot = static_cast<int>(v[8]);
    if (!omftmplog.FindRec(&record, &time, &slot)) return false;
    RecordResult(record, static_cast<long>(static_cast<uint32_t>(r.pendingTime)), r);
    return true;
}

namespace {
// Opens a listening socket on the port for all local IPv4 addresses. On failure it closes what it
// opened and returns -1.
int ListenOn(int port, int backlog) {
    int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(static_cast<uint16_t>(port));
    // SO_REUSEADDR lets the service bind again soon after a stop, while old connections on the
    // port are still winding down.
    if (l < 0 || setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(l, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 || listen(l, backlog) != 0) {
        if (l >= 0) close(l);
        return -1;
    }
    // A connection may vanish between poll and accept4. On a blocking socket accept4 would then
    // wait for the next one, and the loop would not notice a stop.
    fcntl(l, F_SETFL, fcntl(l, F_GETFL) | O_NONBLOCK);
    return l;
}
}  // namespace

void Omf::Listener(void* self) {
    auto* omf = static_cast<Omf*>(self);
    int l = ListenOn(port, 128);
    if (l < 0) {
        Trace(1, "OMF listener could not start on port %d", port.load());
        omf->ended = 1;
        omf->ShutOmfDown(false);
        return;
    }
    printf("OMF Listener Blocking success..\n");
    while (!omf->stop_request) {
        pollfd p{l, POLLIN, 0};
        // Waiting a second at most lets the loop look at stop_request even when nobody connects.
        if (poll(&p, 1, 1000) <= 0) continue;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        int fd = accept4(l, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
        if (fd < 0) {
            // Keeps an error that lasts, such as a lack of free descriptors, from turning the loop
            // into a spin.
            Sleep(10);
            continue;
        }
        // Only the slaves of this network hand messages over.
        if (!IsListedSlave(from.sin_addr.s_addr)) {
            omf->refusals_.Note(from.sin_addr.s_addr, "Message offer refused: not a slave of this network");
            close(fd);
            continue;
        }
        ConnectionSlot place =
            ConnectionSlot::Take(omf->connections_, from.sin_addr.s_addr, IsProvenSlave(from.sin_addr.s_addr));
        if (!place) {
            omf->refusals_.Note(from.sin_addr.s_addr, "Message offer refused: too many connections");
            close(fd);
            continue;
        }
        printf("Accepted a new message..\n");
        // The place moves into the record and so lives as long as the connection's Receiver needs
        // it.
        auto* peer = new Peer{omf, fd, from.sin_addr.s_addr, std::move(place)};
        if (_beginthread(&Omf::Receiver, 16384, peer) != 0) {
            close(fd);
            delete peer;
        }
    }
    omf->ended = 1;
    close(l);
}

void Omf::Receiver(void* record) {
    auto* peer = static_cast<Peer*>(record);
    LineReader in(peer->fd, kMaxLine);
    std::string line, reply;
    std::vector<int> open;
    // A whole dialogue has a deadline and a few lines: a peer cannot hold
    // the connection, or the slots it reserved, with lines that say nothing.
    const uint64_t until = plat::monotonic_ms() + static_cast<uint64_t>(dialogue_seconds) * 1000;
    for (int lines = 0; lines < kDialogueLines; ++lines) {
        uint64_t now = plat::monotonic_ms();
        if (now >= until) break;
        // The shorter limit wins: with the default times, 100 s into a dialogue of 120 s the wait
        // is 20 s and not the usual 30 s.
        int wait = static_cast<int>(std::min<uint64_t>(until - now, static_cast<uint64_t>(line_wait_seconds) * 1000));
        if (in.Next(line, wait) != LineReader::kLine) break;
        bool go_on = peer->omf->MasterLine(line, peer->address, reply, &open);
        if (!reply.empty() && !SendLine(peer->fd, reply)) break;
        if (!go_on) break;
    }
    // An offer its slave did not confirm holds no slot once the slave left.
    for (int slot : open) peer->omf->ReleaseReservation(slot, peer->address);
    close(peer->fd);
    delete peer;
}

// Serves one connection at a time on this thread, from a port opened with a backlog of 1. An
// ordinary close tells the master that its receipt was taken, a reset that it must be kept.
void Omf::ReceiptListener(void* self) {
    auto* omf = static_cast<Omf*>(self);
    int l = ListenOn(port, 1);
    if (l < 0) {
        Trace(1, "Unable to listen..\n");
        omf->ended = 1;
        omf->ShutOmfDown(false);
        return;
    }
    while (!omf->stopped_) {
        pollfd p{l, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) continue;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        int fd = accept4(l, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
        if (fd < 0) {
            Sleep(10);
            continue;
        }
        Trace(0, "Someone is trying to send a receipt..");
        // Receipts come from this slave's master alone.
        LineReader in(fd, kMaxLine);
        std::string line;
        if (omf->discovery_ && from.sin_addr.s_addr == omf->discovery_->QmMasterAddress() &&
            ReadLine(in, line, 10) && line.size() > 4) {
            // The connection closes normally even if LogReceipt finds no matching record, so the
            // master counts the receipt as delivered and does not repeat it.
            if (omf->LogReceipt(line.c_str())) Trace(0, "Received receipt \n");
        } else {
            // Reset, not closed: a master that is ours keeps the receipt
            // for a later try (this slave may not know its master yet).
            linger abort{1, 0};
            // Lingering with a time of zero makes close send a reset, which DeliverReceipt sees as
            // an error from recv.
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            Trace(1, "Receipt refused");
        }
        close(fd);
    }
    close(l);
}

// Announces this slave and then offers the message to its master. Returns -3 while the master's
// address is unknown, otherwise the result of the offer. A refusal is tried once more; other
// failures are left to the caller.
int Omf::ForwardToMaster(const char* path, OmfTmpMsgRec* record) {
    // The datagram goes out at once (not after the broadcast's delay): a
    // master that has just restarted lists this slave before the offer.
    auto announce = [this] {
        // Only a unit whose discovery runs announces itself, as the
        // broadcast thread does.
        if (discovery_->Running())
            discovery_->SendDDP(discovery_->broadcast_address, false, "DDPS Success\r", "DDPS Failed\r");
        // Leaves the master a second to take the datagram in before the offer arrives.
        Sleep(1000);
    };
    announce();
    uint32_t master = static_cast<uint32_t>(discovery_->QmMasterAddress());
    if (!master) return -3;
    bool refused = false;
    int result = OfferToMaster(master, path, record, refused);
    if (refused) {
        Trace(1, "Offer refused by the master, tried once more after the datagram");
        announce();
        result = OfferToMaster(master, path, record, refused);
    }
    return result;
}

// Runs the slave's side of the dialogue. 0 means that the confirmation was sent, -46 that there
// was no connection, -1 that the master had no slot to give, and -2 covers the other failures. In
// refused it reports a master that closed without sending a line, which ForwardToMaster answers
// with a second try.
int Omf::OfferToMaster(uint32_t master, const char* path, OmfTmpMsgRec* record, bool& refused) {
    refused = false;
    int fd = ConnectTo(master, port);
    if (fd < 0) {
        Trace(0, "Unable to connect to master");
        return -46;
    }
    int result = -2;
    LineReader in(fd, kMaxLine);
    std::string line;
    if (SendLine(fd, std::string("NMSG ") + path + "\r\n")) {
        LineReader::Result got;
        bool heard = false;
        while ((got = in.Next(line, line_wait_seconds * 1000)) == LineReader::kLine) {
            heard = true;
            std::vector<std::string> w = Words(line);
            if (w.empty()) continue;
            if (strcasecmp(w[0].c_str(), "FERR") == 0) {
                Trace(0, "Received >> FERR \n");
                // Reserve's refusal reaches this side as "FERR -1"; other codes, or none, become
                // -2.
                result = w.size() > 1 && w[1] == "-1" ? -1 : -2;
                break;
            }
            if (strcasecmp(w[0].c_str(), "OSND") != 0) continue;
            Trace(0, "Received >> OSND \n");
            long long slot, when;
            if (w.size() < 3 || !Number(w[1], 0, kSlots - 1, slot) || !Number(w[2], 0, 4294967295LL, when)) {
                Trace(0, "Invalid message error code has been sent\n");
                continue;
            }
            if (record) {
                // The master's time and slot number go into the record, because its receipt will
                // name the message by them.
                record->time = static_cast<uint32_t>(when);
                record->masterSlot = static_cast<uint32_t>(slot);
                printf("Receive Time: %lld\n", when);
            }
            auto* fsu = static_cast<Fsu*>(service_mgr.Slot(ServiceMgr::FSU));
            std::string remote = SlotFile(static_cast<int>(slot));
            // The file travels through the file service while this connection stays open; closing
            // it early would make the master's Receiver release the slot.
            if (!fsu || !fsu->SendMessage(path, remote.c_str())) {
                SendLine(fd, "FERR -2 " + std::string(path) + "\r\n");
                break;
            }
            // The record is kept before the confirmation: the receipt may
            // come at once, and a kill after the confirmation must not leave
            // it nothing to name.
            if (record) omftmplog.Update(record);
            // The message is the master's only once it heard the confirmation.
            if (!SendLine(fd, "SMSG " + std::to_string(slot) + " " + path + "\r\n")) break;
            Trace(0, "Message ( %s) has been formward.\n", path);
            if (delete_file(path)) Trace(0, "Slave Message ( %s) has been formward...so deleting the temp. file\n", path);
            result = 0;
            break;
        }
        // A master that does not list this slave closes at once, unanswered.
        refused = !heard && got == LineReader::kClosed;
        if (result == -2 && !in.Pending() && line.empty()) Trace(0, "Master busy, forward timeout, will retry\n");
    }
    close(fd);
    return result;
}

// Holding save_lock_ from the snapshot to the write keeps two savers from putting an older table
// over a newer one. The mailbox lock covers just the snapshot, so the disk write does not hold up
// the other threads.
void Omf::SaveSlots() {
    std::lock_guard<std::mutex> order(save_lock_);
    std::string text;
    {
        std::lock_guard<std::mutex> lock(mailbox_lock_);
        for (int i = 0; i < kSlots; ++i) {
            const OmfMsgRec& r = mailbox_[i];
            if (r.used != 'y') continue;
            char line[160];
            // One line for each used slot, which RestoreSlots reads by position.
            snprintf(line, sizeof line, "%d %d %d %d %d %d %d %d %u %u %d\n", i, r.receiveTime, r.pendingTime, r.kind,
                     r.type, r.interface, r.attempts, r.result, r.sender, reserved_by_[i], delivered_[i] ? 1 : 0);
            text += line;
        }
    }
    if (!ReplaceFile(kSlotTable, text, 0600)) Trace(1, "The mailbox's slot table could not be written");
}

// Sorts the slots after a restart. A delivered message has its success reported, a whole and
// pending one is kept for the dispatcher, and one that was or may have been taken over but is no
// longer whole is reported lost. In the remaining cases the slot stays free and a leftover file is
// removed. Init calls this before the threads are started.
void Omf::RestoreSlots() {
    struct Kept {
        OmfMsgRec r;
        uint32_t peer;
        bool valid;
        bool delivered;
    } kept[kSlots] = {};
    if (FILE* f = fopen(kSlotTable, "re")) {
        char text[256];
        while (fgets(text, sizeof text, f)) {
            std::vector<std::string> w = Words(text);
            // The delivery mark came later: a table without it has none.
            long long v[11] = {};
            bool ok = w.size() == 10 || w.size() == 11;
            // The slot number must lie inside the mailbox, since it indexes kept. The next seven
            // columns are signed 32-bit numbers, the sender and the peer unsigned ones, and the
            // mark is 0 or 1.
            for (size_t i = 0; ok && i < w.size(); ++i)
                ok = Number(w[i], i == 0 ? 0 : i < 8 ? -2147483648LL : 0,
                            i == 0 ? kSlots - 1 : i < 8 ? 2147483647LL : i < 10 ? 4294967295LL : 1, v[i]);
            if (!ok) {
                Trace(1, "Mailbox slot table: line ignored: %s", text);
                continue;
            }
            Kept& k = kept[v[0]];
            k.valid = true;
            k.r.used = 'y';
            k.r.receiveTime = static_cast<int32_t>(v[1]);
            k.r.pendingTime = static_cast<int32_t>(v[2]);
            k.r.kind = static_cast<int32_t>(v[3]);
            k.r.type = static_cast<int32_t>(v[4]);
            k.r.interface = static_cast<int32_t>(v[5]);
            k.r.attempts = static_cast<int32_t>(v[6]);
            k.r.result = static_cast<int32_t>(v[7]);
            k.r.sender = static_cast<uint32_t>(v[8]);
            k.peer = static_cast<uint32_t>(v[9]);
            k.delivered = v[10] == 1;
        }
        fclose(f);
    }
    // The slots are gathered here and reported after the lock is released, because SendReceipt
    // takes the same lock.
    std::vector<int> lost, delivered;
    {
        std::lock_guard<std::mutex> lock(mailbox_lock_);
        for (int i = 0; i < kSlots; ++i) {
            std::string name = SlotFile(i);
            if (kept[i].valid && kept[i].delivered) {
                // Sent before the restart: only its result is left to tell.
                mailbox_[i] = kept[i].r;
                reserved_by_[i] = kept[i].peer;
                delivered_[i] = true;
                delivered.push_back(i);
                continue;
            }
            struct stat st{};
            bool stored = stat(name.c_str(), &st) == 0 && st.st_size > 0;
            if (kept[i].valid && kept[i].r.pendingTime != 0 && stored && kept[i].r.attempts <= kAttempts) {
                mailbox_[i] = kept[i].r;
                reserved_by_[i] = kept[i].peer;
                Trace(0, "Message in %s kept from before the restart\n", name.c_str());
                continue;
            }
            // This unit's own reservation was made once its record was.
            if (kept[i].valid && (stored || kept[i].r.pendingTime != 0 || kept[i].peer == 0)) {
                // Taken over, or perhaps taken over, and no longer whole: its
                // creator hears of a failed attempt.
                mailbox_[i] = kept[i].r;
                reserved_by_[i] = kept[i].peer;
                mailbox_[i].result = kLostInRestart;
                // Counting the attempts as used up makes SendReceipt free the slot after this one
                // report.
                mailbox_[i].attempts = kAttempts;
                mailbox_[i].pendingTime = Now();
                lost.push_back(i);
            }
            // Reached for lost messages and for files that no valid slot stands for; kept and
            // delivered messages have left the loop body before this.
            unlink(name.c_str());
        }
    }
    for (int i : delivered) {
        Trace(0, "Message in %s was sent before the restart\n", SlotFile(i).c_str());
        SendReceipt(i, 0);
    }
    for (int i : lost) {
        Trace(1, "Message in %s lost with the restart; its creator is told", SlotFile(i).c_str());
        SendReceipt(i, kLostInRestart);
    }
    // Writes the table afresh, so that reservations dropped above do not come back with the next
    // restart.
    SaveSlots();
}
