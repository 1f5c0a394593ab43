// The user log as one file, for the export to the USB drive.
#pragma once

// Writes the header and the records to a new file at path and syncs it to
// the medium; true only when all of it was written.
bool CopyUserLogTo(const char* path);
