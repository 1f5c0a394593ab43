// The network upgrade's file source on the controller: the sub-network's
// file-transfer client (to the upgrade server, or through the master).
#pragma once
#include "net/software_upgrade.h"

class Fsu;

class FsuSource : public UpgradeSource {
public:
    explicit FsuSource(Fsu* fsu) : fsu_(fsu) {}
    bool Connect(bool slave) override;
    bool GetCwd(char* directory, int size) override;
    bool SetCwd(const char* directory) override;
    bool GetFile(const char* remote, const char* local, int size) override;
    int FetchError() const override;
    bool TerminateSlaveUpgrade() override;
    void Disconnect() override;

private:
    Fsu* fsu_;
};
