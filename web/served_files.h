// Which files of the working folder a browser may fetch or delete by name.
#pragma once
#include <string>

// A bare name of this folder that may be sent: no folder part, no "..",
// not hidden, and never a configuration, plug-in, file list, flag file,
// log or pointer file. Uploads ("grex_") are kept in the upload folder; the
// path to open goes into path.
bool ServableFile(const char* name, std::string* path);
// Files a browser needs before it has logged in (pictures, applet code).
bool PublicAsset(const char* name);
// A file a level-one user may delete: an upload, or a text log that is not
// the access log.
bool DeletableFile(const char* name, std::string* path);
