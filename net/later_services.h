// The file-transfer service: its slot and start and stop commands, until
// the service itself is in the program.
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

class Fsu : public PlannedService {
public:
    Fsu() : PlannedService(ServiceMgr::FSU, "file transfer", ServiceMgr::kFsuStart, ServiceMgr::kFsuStop) {}
    bool upgrade_available = false;
};

// Whether the master itself has newer software offered (file-transfer service).
bool MasterUpgrade();
