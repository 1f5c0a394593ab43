// The frame the sub-network services stand in: the abstract service and the
// manager that owns the five of them and routes every control message.
#pragma once
#include <atomic>
#include <cstdint>

#include "net/object.h"

class Service;

class ServiceMgr : public Object {
public:
    enum ServiceName : int { ADDM = 0, HTTPG = 1, OMF = 2, FSU = 3, MODBUS = 6 };
    static constexpr int kSlots = 7;
    static constexpr int kManager = 7;
    static constexpr int kEveryService = -1;
    static constexpr int kOutsideKind = 8;
    static constexpr int kManagerKind = 7;

    // Commands; one list for every service.
    enum Command : int {
        kAddmStart = 0, kAddmBroadcast = 1, kAddmListen = 2, kAddmStop = 3,
        kAddmReset = 7, kAddmRefresh = 8,
        kHttpgStart = 9, kHttpgStop = 10, kHttpgIdle = 12,
        kOmfStart = 13, kOmfStop = 14,
        kFsuStart = 15, kFsuStop = 16,
        kModbusStart = 17, kModbusStop = 18,
        kUpgradeDeclared = 19, kUpgradeEnded = 20,
    };
    static constexpr int kAddmIdle = 6;

    ServiceMgr();
    // A manager over services the caller made (tests); slots may be null.
    explicit ServiceMgr(Service* const (&slots)[kSlots]);

    void Init();
    int Message(int service, int kind, int command, int argument);
    int HandleMessage(int kind, int command, int argument);
    void Update() {}
    void AllStop() {}

    Service* Slot(int service) const;

private:
    Service* slot_[kSlots] = {};
};

extern ServiceMgr service_mgr;

class Service : public Object {
public:
    explicit Service(ServiceMgr::ServiceName name);
    virtual ~Service() = default;
    virtual void Init() {}
    virtual int Message(int /*kind*/, int /*command*/, int /*argument*/) { return 0; }

    void SetManager(ServiceMgr* mgr) { mgr_ = mgr; }
    ServiceMgr::ServiceName Name() const { return name_; }

    std::atomic<uint8_t> stop_request{0};
    std::atomic<uint8_t> ended{0};

protected:
    ServiceMgr* mgr_ = nullptr;

private:
    ServiceMgr::ServiceName name_;
};
