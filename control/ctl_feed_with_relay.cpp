/*
 * Makes one relay follow another through the shared records in SV.output. Process looks up the
 * mapped relay on each call and switches this one to match. lastOn_ doubles as the saved on flag:
 * it holds the time while following and 0 otherwise, and Restore switches on or off by it. The
 * mapping itself is not saved, since Reset reads it from the settings.
 */
#include "control/ctl_feed_with_relay.h"

#include <cstdio>
#include <new>

#include "control/acf_read.h"
#include "core/acf_vocab.h"
#include "core/clog.h"

// The length test runs before value[1] is read. With "R3" the result is 2, or -1 when self is 2.
int MappedRelayOf(const String& value, int self) {
    if (value.length < 2 || value[1] < '1' || value[1] > '8') return -1;
    int relay = value[1] - '1';
    // Following itself it could never switch.
    return relay == self ? -1 : relay;
}

CtlFWR::CtlFWR(int relay, char letter) : CtlOutput(relay, letter) { CtlFWR::Init(); }

void CtlFWR::Init() {
    timerLength_ = 0;
    lastOn_ = 0;
    mappedRelay_ = -1;
}

void CtlFWR::Reset() {
    Init();
    ReadACF();
}

void CtlFWR::ReadACF() {
    CtlOutput::ReadACF();
    // Read after the base call, which may run Init on a changed input and so set mappedRelay_ back
    // to -1.
    String value = AcfText(a_sFeedWithAnRelays, AcfKey(a_fFeedWithAnRelayXMappedRelay, a_fiFeedWithAnRelayXIndex, relay_ + 1));
    mappedRelay_ = MappedRelayOf(value, relay_);
}

void CtlFWR::Process() {
    // A mapping taken away must not leave the feed running.
    const OutStatus* mapped = mappedRelay_ >= 0 ? &SV.output[mappedRelay_] : nullptr;
    if (!mapped || !mapped->on || mapped->mode != HOA_Auto) {
        Off(OS_Blank);
        lastOn_ = 0;
        return;
    }
    On(OS_Blank);
    lastOn_ = rtime();
}

int CtlFWR::Save(void* buffer, unsigned size) {
    int n = StartRecord(buffer, size, kRecordBytes);
    if (n == 0) return 0;
    unsigned char* p = static_cast<unsigned char*>(buffer);
    PutLe32(p + 4, static_cast<uint32_t>(lastOn_));
    PutLe32(p + 8, static_cast<uint32_t>(status_));
    return n;
}

void CtlFWR::Restore(void*, unsigned) {
    unsigned char rec[kRecordBytes];
    if (!ReadSavedRecord(rec, sizeof rec)) return;
    printf("restoring feed(FWR) status..\n");
    int32_t status = static_cast<int32_t>(GetLe32(rec + 8));
    if (status < 0) {
        printf("feed status invalid setting it to empty.\n");
        status = 0;
    }
    // A record written under another algorithm's letter may have a different layout and is
    // ignored.
    if (rec[0] != static_cast<unsigned char>(letter_)) return;
    printf("restoring feed...\n");
    int32_t stamp = static_cast<int32_t>(GetLe32(rec + 4));
    if (stamp < 1) {
        lastOn_ = 0;
        Off(SavedStatus(status));
    } else {
        lastOn_ = stamp;
        On(SavedStatus(status));
    }
}

CtlOutput* NewCtlFWR(int relay, char letter) { return new (std::nothrow) CtlFWR(relay, letter); }
