/*
 * Passes the upgrade's file requests on to the client inside an Fsu that it holds by plain
 * pointer; with a null Fsu the requests fail, and FetchError turns the client's last failure into
 * an upgrade error code.
 */
#include "net/fsu_source.h"

#include <cstdio>
#include <string>

#include "net/fsu.h"

bool FsuSource::Connect(bool slave) {
    if (!fsu_) return false;
    return slave ? fsu_->InitiateUpgradeAsSlave() : fsu_->InitiateUpgradeAsMaster();
}

bool FsuSource::GetCwd(char* directory, int size) {
    std::string d;
    if (!fsu_ || !fsu_->client.GetCwd(d)) return false;
    // snprintf ends the text with a zero even when it has to cut it to fit size.
    snprintf(directory, static_cast<size_t>(size), "%s", d.c_str());
    return true;
}

bool FsuSource::SetCwd(const char* directory) { return fsu_ && fsu_->client.SetCwd(directory); }

bool FsuSource::GetFile(const char* remote, const char* local, int size) {
    return fsu_ && fsu_->client.GetFile(remote, local, size);
}

int FsuSource::FetchError() const {
    if (!fsu_) return SoftwareUpgrade::kMissing;
    switch (fsu_->client.LastFailure()) {
        case FtpClient::Failure::write: return SoftwareUpgrade::kCannotCreate;
        case FtpClient::Failure::size: return SoftwareUpgrade::kWrongSize;
        // A refused transfer counts as a missing file.
        default: return SoftwareUpgrade::kMissing;
    }
}

bool FsuSource::TerminateSlaveUpgrade() { return fsu_ && fsu_->TerminateSlaveUpgrade(); }

void FsuSource::Disconnect() {
    if (fsu_) fsu_->client.Disconnect();
}
