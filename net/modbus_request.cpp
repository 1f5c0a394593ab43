// One request frame turned into its reply: the register blocks, the debug
// register and the exception replies.
#include <cstdio>
#include <cstring>

#include "control/live_snapshot.h"
#include "net/modbus.h"

namespace {
enum Function : uint8_t { kReadHolding = 3, kWriteSingle = 6 };
enum ExceptionCode : uint8_t { kIllegalFunction = 1, kIllegalAddress = 2, kIllegalValue = 3 };
constexpr uint8_t kExceptionFlag = 0x80;  // on the function of an exception reply
constexpr int kMaxRead = 125;
// Function code and two words.
constexpr int kShortestPdu = 5;
// The request's two words; a read's reply has its byte count, then the words.
constexpr int kFirstWordAt = Modbus::kDataAt, kSecondWordAt = Modbus::kDataAt + 2;
constexpr int kByteCountAt = Modbus::kDataAt, kReplyWordsAt = Modbus::kDataAt + 1;

// The header's length: what follows the length field (unit, function, data).
void SetLength(uint8_t* frame, int pduBytes) {
    int length = 1 + pduBytes;
    frame[Modbus::kLengthAt] = static_cast<uint8_t>(length >> 8);
    frame[Modbus::kLengthAt + 1] = static_cast<uint8_t>(length);
}

int Exception(uint8_t* frame, ExceptionCode code) {
    frame[Modbus::kFunctionAt] = static_cast<uint8_t>(frame[Modbus::kFunctionAt] | kExceptionFlag);
    frame[Modbus::kDataAt] = code;
    SetLength(frame, 2);
    return Modbus::kDataAt + 1;
}
}  // namespace

bool Modbus::CheckHoldingRegisterRange(int first, int count, int start, int size) const {
    if (Debug() & kDebugBlocks) printf("MODBUS: rn=%d, rc=%d, os=%d, wd=%d\n", first, count, start, size);
    return count >= 1 && count <= kMaxRead && first >= start && first + count <= start + size;
}

// Each request reads a block's image as it stands; an image made from the
// live snapshot is made again only when the scan has published a newer one,
// so clients on many threads share one copy instead of queueing to remake it.
bool Modbus::CopyBlock(uint8_t* frame, int first, int count) {
    struct Block {
        int start, size;
        void (Modbus::*update)();
        const uint8_t* image;
        const std::atomic<unsigned>* built;  // null: made for every request
    };
    const Block blocks[] = {
        {kIdentityStart, kIdentitySize, &Modbus::UpdateHeader, identity_, nullptr},
        {kAlarmStart, kAlarmSize, &Modbus::UpdateAlarms, alarms_, &alarmsBuilt_},
        {kStatusStart, kStatusSize, &Modbus::UpdateStatusData, status_, &statusBuilt_},
        {kLiveStart, kLiveSize, &Modbus::UpdateDynamicData, live_, &liveBuilt_},
    };
    for (const Block& b : blocks) {
        if (!CheckHoldingRegisterRange(first, count, b.start, b.size)) continue;
        if (!b.built || b.built->load() != LiveSnapshotGeneration()) (this->*b.update)();
        unsigned offset = 2u * static_cast<unsigned>(first - b.start);
        if (Debug() & kDebugBlocks) printf("MODBUS: pSrc=%u, regCount=%d\n", offset, count);
        std::shared_lock<std::shared_mutex> still(images_);
        memcpy(frame + kReplyWordsAt, b.image + offset, 2u * static_cast<unsigned>(count));
        return true;
    }
    return false;
}

int Modbus::ProcessMessage(uint8_t* frame, int length, bool local) {
    if (length < kHeader + 1) return 0;
    int pdu = length - kHeader;
    uint8_t function = frame[kFunctionAt];
    if (function != kReadHolding && function != kWriteSingle) return Exception(frame, kIllegalFunction);
    // Both functions take two words; a shorter request is never answered
    // from bytes that did not arrive.
    if (pdu < kShortestPdu) return Exception(frame, kIllegalValue);
    int first = GetWord(frame, kFirstWordAt), count = GetWord(frame, kSecondWordAt);
    if (function == kWriteSingle) {
        if (first != kDebugRegister || !local) return Exception(frame, kIllegalFunction);
        debug = static_cast<uint16_t>(count);
        // The echo of the request as it came, its length field included.
        return kUnitAt + GetWord(frame, kLengthAt);
    }
    if (!CopyBlock(frame, first, count)) return Exception(frame, kIllegalAddress);
    frame[kByteCountAt] = static_cast<uint8_t>(2 * count);
    SetLength(frame, 2 + 2 * count);
    return kReplyWordsAt + 2 * count;
}

void Modbus::DisplayBuffer(int socket, const char* what, const uint8_t* data, int length) const {
    char line[32 + 3 * kFrameSize + 2];
    int n = snprintf(line, sizeof line, "MODBUS: s%d: %s %d: ", socket, what, length);
    for (int i = 0; i < length && n < static_cast<int>(sizeof line) - 4; ++i)
        n += snprintf(line + n, sizeof line - static_cast<size_t>(n), "%2.2X ", data[i]);
    printf("%s\n", line);
}
