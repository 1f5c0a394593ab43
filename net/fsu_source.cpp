#include "net/fsu_source.h"

#include "net/later_services.h"
#include "net/object.h"

// The file-transfer client is not in this build yet: the upgrade finds no
// server and ends with its restart.
bool FsuSource::Connect(bool) {
    Object::Trace(0, "file transfer not available in this build");
    return false;
}
bool FsuSource::GetCwd(char*, int) { return false; }
bool FsuSource::SetCwd(const char*) { return false; }
bool FsuSource::GetFile(const char*, const char*, int) { return false; }
bool FsuSource::TerminateSlaveUpgrade() { return false; }
void FsuSource::Disconnect() {}
