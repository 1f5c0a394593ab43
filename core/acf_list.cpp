/*
 * Keeps named references to configuration stores in a linked list that is searched by name.
 */
#include "core/acf_list.h"

#include <new>

#include "core/node_list.h"
#include "core/section.h"

ACFList::ACFList() : first(nullptr), count(0) {}

ACFList::~ACFList() {
    FreeNodes(first);
    count = 0;
}

int ACFList::addACF(String& name, String& path) {
    if (!path.text || path.length == 0) return 0;
    IniSection* acf = new (std::nothrow) IniSection;
    if (!acf) return 0;
    // The list does not own stores, so one that failed to load or be added is freed here.
    if (!acf->readAllSections(path) || !addACF(name, *acf)) {
        delete acf;
        return 0;
    }
    return 1;
}

int ACFList::addACF(String& name, IniSection& acf) {
    ACFNode* node = new (std::nothrow) ACFNode{name, &acf, nullptr};
    if (!node) return 0;
    AppendNode(first, node);
    ++count;
    return 1;
}

ACFNode* ACFList::searchACF(String const& name) {
    return FindNode(first, &ACFNode::name, name);
}
