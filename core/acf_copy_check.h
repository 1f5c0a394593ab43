// Judging a copy of the configuration before start-up trusts it: a copy our
// own writer finished holds only section, key and empty lines and ends with
// the empty line after its last section, so anything else is a copy that was
// damaged or cut by something the flag files did not see.
#pragma once
#include <string>
#include <vector>

struct AcfCopyCheck {
    bool opened = false;
    bool clean = false;  // reads back as the writer wrote it
    int sections = 0;
    std::vector<std::string> names;  // section names in file order
};

AcfCopyCheck CheckAcfCopy(char const* path);

// Whether start-up may load the unflagged main copy. False when it does not
// read back cleanly, or lacks a section the second copy holds, while an
// unflagged second copy is clean: that one is loaded instead and the choice
// traced.
bool AcfMainCopyTrusted(char const* mainPath, char const* backupPath, bool backupMarked);
