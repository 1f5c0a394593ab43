/*
 * Creates the services, gives each its manager, and routes control messages to one slot, to the
 * manager itself or to every filled slot. The manager answers the upgrade commands by sending stop
 * or start commands back through the same routing. Slots 4 and 5 have no service by default, so
 * every path checks for null.
 */
#include "net/service.h"

#include <cassert>
#include <cstdio>
#include <initializer_list>

#include "core/sysutil.h"
#include "net/addm.h"
#include "net/fsu.h"
#include "net/httpg.h"
#include "net/modbus.h"
#include "net/omf.h"
#include "net/subnet_start.h"

Service::Service(ServiceMgr::ServiceName name) : name_(name) {
    assert(name >= ServiceMgr::ADDM && name <= ServiceMgr::MODBUS &&
           "service >= ServiceMgr::ADDM && service <= ServiceMgr::MODBUS");
}

ServiceMgr::ServiceMgr() {
    slot_[ADDM] = new Addm();
    slot_[HTTPG] = new Httpg();
    slot_[OMF] = new Omf();
    slot_[FSU] = new Fsu();
    slot_[MODBUS] = new Modbus();
    for (Service* s : slot_) {
        if (!s) continue;
        s->SetManager(this);
        s->stop_request = 0;
        s->ended = 0;
    }
}

// Unlike the default constructor this leaves stop_request and ended as the caller set them.
ServiceMgr::ServiceMgr(Service* const (&slots)[kSlots]) {
    for (int i = 0; i < kSlots; ++i) {
        slot_[i] = slots[i];
        if (slot_[i]) slot_[i]->SetManager(this);
    }
}

Service* ServiceMgr::Slot(int service) const { return service >= 0 && service < kSlots ? slot_[service] : nullptr; }

void ServiceMgr::Init() {
    for (int i : {ADDM, HTTPG, OMF, FSU, MODBUS})
        if (slot_[i]) slot_[i]->Init();
    printf("service[MODBUS]->Init()");
    fflush(stdout);
}

int ServiceMgr::Message(int service, int kind, int command, int argument) {
    if (kind < -1 || kind > 8) return 0;
    // An empty slot and a service that answers 0 look the same to the sender.
    if (service >= 0 && service < kSlots) return slot_[service] ? slot_[service]->Message(kind, command, argument) : 0;
    if (service == kManager) return HandleMessage(kind, command, argument);
    // A broadcast returns how many services were called; their own answers are dropped.
    if (service == kEveryService) {
        int called = 0;
        for (Service* s : slot_) {
            if (!s) continue;
            s->Message(kind, command, argument);
            ++called;
        }
        return called;
    }
    return 0;
}

int ServiceMgr::HandleMessage(int, int command, int argument) {
    auto send = [this](int service, int cmd) { Message(service, kManagerKind, cmd, 0); };
    if (command == kUpgradeDeclared) {
        DeclareUpgrade();
        send(FSU, kFsuStop);
        send(OMF, kOmfStop);
        // HTTPG is stopped only when the argument is not zero; MODBUS gets no stop in either case.
        if (argument != 0) {
            send(HTTPG, kHttpgStop);
            send(HTTPG, kHttpgIdle);
        }
        send(ADDM, kAddmStop);
        send(ADDM, kAddmIdle);
        return 1;
    }
    // An end with a nonzero argument restarts nothing and still returns 1.
    if (command == kUpgradeEnded && argument == 0) {
        send(ADDM, kAddmStart);
        send(FSU, kFsuStart);
        send(OMF, kOmfStart);
        send(HTTPG, kHttpgStart);
        send(HTTPG, kHttpgIdle);
        send(MODBUS, kModbusStart);
        Exit(2);
    }
    return 1;
}

// The services are created during static initialisation, but their Init waits for
// InitializeSubnetwork.
ServiceMgr service_mgr;

int InitializeSubnetwork(bool) {
    printf("VUZ Starting..\n");
    // Every service has had its Init before the first one is told to start.
    service_mgr.Init();
    service_mgr.Message(ServiceMgr::ADDM, ServiceMgr::kOutsideKind, ServiceMgr::kAddmStart, 0);
    service_mgr.Message(ServiceMgr::HTTPG, ServiceMgr::kOutsideKind, ServiceMgr::kHttpgStart, 0);
    service_mgr.Message(ServiceMgr::FSU, ServiceMgr::kOutsideKind, ServiceMgr::kFsuStart, 0);
    service_mgr.Message(ServiceMgr::OMF, ServiceMgr::kOutsideKind, ServiceMgr::kOmfStart, 0);
    service_mgr.Message(ServiceMgr::MODBUS, ServiceMgr::kOutsideKind, ServiceMgr::kModbusStart, 0);
    return 0;
}

int InitializeModbus(bool) {
    service_mgr.Message(ServiceMgr::MODBUS, ServiceMgr::kOutsideKind, ServiceMgr::kModbusStart, 0);
    return 0;
}
