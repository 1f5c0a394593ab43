// The Modbus TCP server: a supervisory system reads the controller's
// identity, alarms, status and live values as holding registers (function 3)
// and may set the server's own trace word, register 9999 (function 6).
#pragma once
#include <atomic>
#include <cstdint>
#include <shared_mutex>

#include "core/connection_limit.h"
#include "core/critsec.h"
#include "net/service.h"

class Snc;

class Modbus : public Service {
public:
    struct ModbusConnect {
        int descriptor;
        char buffer[1024];
        Modbus* server;
        bool local;  // the client came over loopback
        ConnectionSlot place;
    };

    // MBAP header and the longest PDU a length of 254 allows.
    static constexpr int kHeader = 7;
    // Offsets in a frame: the header's protocol, length (counted from the
    // unit) and unit, then the PDU's function and its data.
    static constexpr int kProtocolAt = 2, kLengthAt = 4, kUnitAt = 6, kFunctionAt = 7, kDataAt = 8;
    static constexpr int kFrameSize = kHeader + 253;
    static constexpr int kMaxThreads = 10;
    // One address that reconnects at once takes no more than its share of
    // the threads, so others are still served.
    static constexpr int kMaxPerAddress = 3;
    static constexpr int kSendRoom = 16384;  // bytes of replies a client may leave unread
    static constexpr uint16_t kDebugRegister = 9999;

    // Register blocks: first register and size.
    static constexpr int kIdentityStart = 0, kIdentitySize = 108;
    static constexpr int kAlarmStart = 1000, kAlarmSize = 32;
    static constexpr int kStatusStart = 2000, kStatusSize = 119;
    static constexpr int kLiveStart = 3000, kLiveSize = 584;

    // Debug word bits.
    enum : uint16_t {
        kDebugStart = 0x1, kDebugListener = 0x2, kDebugThreads = 0x4, kDebugProtocol = 0x8,
        kDebugRx = 0x10, kDebugTx = 0x20, kDebugBlocks = 0x40, kDebugMessages = 0x100,
    };

    Modbus();
    void Init() override;
    int Message(int kind, int command, int argument) override;

    void ModbusStart();
    void ModbusStop() { ShutDown(true); }
    void ShutDown(bool stop);
    static bool StartThread(void (*fn)(void*), void* arg);

    // Turns the request in frame (length bytes received) into its reply in
    // place; the reply's length, 0 for none. Only a local client may write
    // the debug word.
    int ProcessMessage(uint8_t* frame, int length, bool local = true);

    void UpdateHeader();
    void CheckACF();
    void ReadACF();
    void UpdateDate();
    void UpdateAlarms();
    void UpdateStatusData();
    void UpdateDynamicData();

    static uint16_t GetWord(const uint8_t* frame, int position) {
        return static_cast<uint16_t>(frame[position] << 8 | frame[position + 1]);
    }
    bool CheckHoldingRegisterRange(int first, int count, int start, int size) const;
    static int DateFormat(const char* text);
    void DisplayBuffer(int socket, const char* what, const uint8_t* data, int length) const;

    uint16_t Debug() const { return debug.load(); }
    bool Running() const { return running.load(); }

    Snc* configuration = nullptr;
    std::atomic<int> date_format{0};
    std::atomic<bool> running{false};
    std::atomic<int> connections{0};
    std::atomic<uint16_t> debug{9};
    // Board port, waits; tests use port 0 (any free one) and shorter waits.
    int listen_port = 502;
    int accept_wait_ms = 5000;
    int idle_wait_ms = 60000;
    int frame_wait_ms = 2;
    std::atomic<int> bound_port{0};
    // Listener and connection threads that have not ended yet.
    std::atomic<int> threads{0};
    std::atomic<int> threads_listening{0};
    ConnectionLimit limit{kMaxThreads, kMaxPerAddress};

    static CritSec csModbus;

private:
    bool CopyBlock(uint8_t* frame, int first, int count);
    // Holds still the images the clients' threads copy from; the updates take
    // it alone. An image made from the live snapshot is made again only once
    // a newer snapshot is out (built_: the generation it was made from).
    std::shared_mutex images_;
    std::atomic<unsigned> alarmsBuilt_{0}, statusBuilt_{0}, liveBuilt_{0};

    uint8_t identity_[kIdentitySize * 2] = {};
    uint8_t alarms_[kAlarmSize * 2] = {};
    uint8_t status_[kStatusSize * 2] = {};
    uint8_t live_[kLiveSize * 2] = {};
};

void ModbusListener(void* modbus);
void ModbusServer(void* connect);
