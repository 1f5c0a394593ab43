// A named list of configuration stores, exported for the plug-ins.
#pragma once
#include <cstdint>

#include "core/String.h"

class IniSection;

struct ACFNode {
    String name;
    IniSection* acf;
    ACFNode* next;
};

class ACFList {
public:
    ACFList();
    ~ACFList();  // frees the entries; the stores belong to their owners
    ACFList(const ACFList&) = delete;
    ACFList& operator=(const ACFList&) = delete;

    // Reads the file into a new store and adds it when it gave a section.
    int addACF(String& name, String& path);
    // Adds an entry that refers to the given store.
    int addACF(String& name, IniSection& acf);
    ACFNode* searchACF(String const& name);

    ACFNode* first;
    int16_t count;
};
