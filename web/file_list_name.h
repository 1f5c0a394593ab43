// The name of the file list, kept in FRAM (12 characters at most).
#pragma once
#include "core/String.h"

String FramFileListName();
void FramStoreFileListName(const String& name);
