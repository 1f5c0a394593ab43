#include "web/file_list_name.h"

// Until the FRAM store exists the name is unknown, and the loader searches
// the working folder for the file list on every start.
String FramFileListName() { return String(""); }

void FramStoreFileListName(const String&) {}
