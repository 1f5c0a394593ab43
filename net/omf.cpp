#include "net/omf.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "alarms/message_services.h"
#include "core/delete_file.h"
#include "core/sysutil.h"
#include "core/thread.h"
#include "net/addm.h"
#include "net/connection_manager.h"
#include "net/message_sender.h"
#include "net/ppp_manager.h"
#include "net/snc.h"
#include "platform/plat.h"

unsigned long Omf::slot_pause_ms = 100;
int Omf::retry_seconds = 300;

namespace {
constexpr int kDeadAge = 1080;
constexpr int kTestType = 84;
constexpr int kModemBusy = -84;

std::string SlotFile(int slot) { return "mbox/msg." + std::to_string(slot); }

int32_t Now() { return static_cast<int32_t>(plat::time()); }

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
    }
    create_dir("mbox");
    clear_mbox();
    running_ = 0;
    dispatcher_stop_ = 1;
}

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
    if (!event_made_) event_made_ = CreateEvent(&event_) == 0;
    if (discovery_ && discovery_->IsQmSlave()) {
        // A slave hands its messages to its master.
        running_ = 1;
        return;
    }
    if (!discovery_ || !discovery_->IsQmMaster()) Trace(0, "Omf>> Is this device independent!\n");
    running_ = 1;
    Trace(0, "Message dispatcher started..\r\n");
    wait_period_ = 0;
    dispatcher_stop_ = 0;
    if (_beginthread(&Omf::Dispatcher, 16384, this) != 0) {
        Trace(0, "Unable to create Omf Message dispatcher");
        dispatcher_stop_ = 1;
    }
}

void Omf::QmStop() { ShutOmfDown(true); }

void Omf::ShutOmfDown(bool request) {
    if (!running_) return;
    if (request) {
        stop_request = 1;
        ended = 1;
        dispatcher_stop_ = 1;
        if (event_made_) SetEvent(&event_);
        stopped_ = 1;
    }
    running_ = 0;
}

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
        bool dead = r.receiveTime < now - kDeadAge || r.receiveTime > now + kDeadAge ||
                    (r.pendingTime != 0 && r.pendingTime < now - kDeadAge);
        if (!dead) continue;
        FreeSlot(r);
        std::string name = SlotFile(i);
        if (unlink(name.c_str()) == 0) Trace(0, "Dead message( %s ) deleting it!.\n", name.c_str());
    }
}

int Omf::FreeMessageNumber() {
    std::lock_guard<std::mutex> lock(mailbox_lock_);
    MessageQueueCleanup();
    for (int i = 0; i < kSlots; ++i)
        if (mailbox_[i].used != 'y') {
            mailbox_[i].used = 'y';
            mailbox_[i].pendingTime = 0;
            mailbox_[i].receiveTime = Now();
            return i;
        }
    return -1;
}

bool Omf::MoveMasterMessage(const char* from, const char* to) {
    printf("Moving master message..(%s->%s)\n", from, to);
    int in = ::open(from, O_RDONLY);
    if (in < 0) return false;
    int out = ::open(to, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    bool ok = out >= 0;
    char block[1024];
    ssize_t n;
    while (ok && (n = ::read(in, block, sizeof block)) > 0) ok = ::write(out, block, static_cast<size_t>(n)) == n;
    ::close(in);
    if (out >= 0) ok = ::close(out) == 0 && ok;
    if (!ok) unlink(to);
    return ok;
}

int Omf::ForwardMessage(const char* path, OmfTmpMsgRec* record) {
    if (!path) {
        Trace(0, "Invalid message name..could not forward..\n");
        return -4;
    }
    if (!discovery_) {
        Trace(0, "Fatal Error Message Cannot be sent..\n");
        return -4;
    }
    if (discovery_->IsQmSlave()) return -46;  // the hand-over to a master comes with the file transfer
    int slot = FreeMessageNumber();
    if (slot < 0) {
        Trace(0, "Message Box full..\n");
        return -1;
    }
    std::string name = SlotFile(slot);
    if (!MoveMasterMessage(path, name.c_str())) {
        std::lock_guard<std::mutex> lock(mailbox_lock_);
        mailbox_[slot].used = 'n';
        Trace(0, "Master message was not put in mbox..\n");
        return -2;
    }
    if (delete_file(path))
        Trace(0, "Master message ( %s) has been formward...so deleting the temp. file\n", path);
    int32_t now = Now();
    {
        std::lock_guard<std::mutex> lock(mailbox_lock_);
        OmfMsgRec& r = mailbox_[slot];
        r.used = 'y';
        r.attempts = 1;
        r.receiveTime = now;
        r.pendingTime = now;
        r.interface = 'M';
        r.result = 0;
    }
    if (record) {
        record->time = static_cast<uint32_t>(now);
        record->masterSlot = static_cast<uint32_t>(slot);
        printf("Receive Time: %d\n", now);
        omftmplog.Update(record);
    }
    printf("Signal the message dispatcher thread to send the messages\n");
    wake_ = true;
    if (event_made_) SetEvent(&event_);
    return 0;
}

int Omf::SendMessage(int slot) {
    if (slot < 0) return 0;
    std::string name = SlotFile(slot);
    Trace(0, "Attempting to send message: %s ", name.c_str());
    FILE* f = fopen(name.c_str(), "r");
    if (!f) return -2;
    char line[1024] = {};
    if (!fgets(line, sizeof line, f) || strncasecmp(line, "TYPE", 4) != 0) {
        fclose(f);
        return -2;
    }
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
        if (!fgets(line, sizeof line, f)) {
            fclose(f);
            return -2;
        }
        char via[64];
        snc.GetACFString(via, 41, sizeof via);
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
            result = SendEmailMessage(f, server, &sender, &type, &local);
            printf("Returned from Send emailMessage\n");
            if (interface == 'M') ic_mgr.SetCallBack(nullptr);
            Trace(0, "will bring ICM down");
            ic_mgr.BringDownConnection(interface);
            Trace(0, "ICM down");
        } else {
            ReadSenderNContent(f, &sender, &type);
            result = PPPManager.lastError.load();
            if (result == 0) result = -49;
            Trace(0, "ICM Failed");
        }
    } else if (kindLetter == 'F') {
        kind = 2;
        result = SendFaxMessage(f, &sender);
    } else if (kindLetter == 'P') {
        kind = 1;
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
            ic_mgr.ModemCleanupForPaging();
        }
    }
    fclose(f);
    Trace(0, "Setting the send result");
    std::lock_guard<std::mutex> lock(mailbox_lock_);
    OmfMsgRec& r = mailbox_[slot];
    r.pendingTime = Now();
    r.kind = kind;
    r.type = type;
    r.interface = interface;
    r.sender = static_cast<uint32_t>(sender);
    r.result = result;
    return result;
}

bool Omf::LogMsgResult(const OmfMsgRec& r, int number) {
    Omf::OmfTmpMsgRec record{};
    long time = r.receiveTime;
    if (!omftmplog.FindRec(&record, &time, &number)) return false;
    long now = static_cast<long>(plat::time());
    if (r.type == 65) {
        alarmlog.Update(&record, &now, r.interface, r.kind, r.attempts, r.result);
    } else {
        reportlog.Update(&record, &now, r.type, r.interface, r.attempts, r.result);
        if (r.result == 0 && r.type == 68) {
            printf("removing report.csv\n");
            delete_file("report.csv");
        }
    }
    return true;
}

bool Omf::SendReceipt(int slot, int result) {
    Trace(0, "Sending receipt for message number %d ...\r\n", slot);
    if (!discovery_ || slot < 0 || slot >= kSlots) return false;
    OmfMsgRec r = Slot(slot);
    // Messages of this unit are logged here; those of a slave get their
    // receipt over the sub-network.
    Trace(0, "receipt for the master message..\n");
    LogMsgResult(r, slot);
    if (result != 0 && r.type != kTestType && r.attempts < kAttempts) return false;
    std::string name = SlotFile(slot);
    {
        std::lock_guard<std::mutex> lock(mailbox_lock_);
        FreeSlot(mailbox_[slot]);
    }
    if (unlink(name.c_str()) == 0) Trace(0, "Attempts to %s exhausted..so clearing the mail box\n", name.c_str());
    return true;
}

void Omf::DispatchPass() {
    for (int i = 0; i < kSlots; ++i) {
        OmfMsgRec r = Slot(i);
        if (r.used == 'y' && r.attempts <= kAttempts && r.pendingTime != 0) {
            int result = SendMessage(i);
            if (result != kModemBusy) {
                if (!SendReceipt(i, result)) {
                    std::lock_guard<std::mutex> lock(mailbox_lock_);
                    ++mailbox_[i].attempts;
                }
            }
        }
        Sleep(slot_pause_ms);
    }
    SetTimeoutPeriod();
}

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
        printf("Next message attempt in %d s\n", retry_seconds);
    } else {
        wait_period_ = 0;
        state_ = 0;
        printf("No Messages\n");
    }
    if (event_made_) SetEventTimeout(&event_, pending ? retry_seconds : 0, 0);
    return wait_period_;
}

void Omf::Dispatcher(void* self) {
    auto* omf = static_cast<Omf*>(self);
    for (;;) {
        // A message handed over while the last pass ran is sent now.
        int woken = omf->wake_.exchange(false) ? 0 : WaitForEvent(&omf->event_);
        omf->wake_ = false;
        if (omf->dispatcher_stop_) {
            Trace(0, "Dispatcher Shutting Down..\r\n");
            return;
        }
        if (woken != 0 && woken != -2) {
            Trace(0, "Dispatcher synch objects are failed");
            Sleep(5);
            omf->SetTimeoutPeriod();
            continue;
        }
        omf->DispatchPass();
    }
}
