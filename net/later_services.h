// Message forwarding and file transfer: their slots and
// start and stop commands, until the services themselves are in the program.
#pragma once
#include "net/service.h"

// Answers its start and stop commands with a trace that it is not built in.
class PlannedService : public Service {
public:
    PlannedService(ServiceMgr::ServiceName name, const char* what, int start, int stop);
    int Message(int kind, int command, int argument) override;

private:
    const char* what_;
    int start_;
    int stop_;
};

class Omf : public PlannedService {
public:
    Omf() : PlannedService(ServiceMgr::OMF, "message forwarding", ServiceMgr::kOmfStart, ServiceMgr::kOmfStop) {}
};

class Fsu : public PlannedService {
public:
    Fsu() : PlannedService(ServiceMgr::FSU, "file transfer", ServiceMgr::kFsuStart, ServiceMgr::kFsuStop) {}
    bool upgrade_available = false;
};

// Whether the master itself has newer software offered (file-transfer service).
bool MasterUpgrade();
