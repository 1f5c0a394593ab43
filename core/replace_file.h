// Replaces a file whole through a synced temporary one beside it, and syncs
// the folder, so that a power cut leaves the old text or the new one.
#pragma once
#include <sys/types.h>

#include <string>

bool ReplaceFile(const std::string& path, const std::string& text, mode_t mode);
