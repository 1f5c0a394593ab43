/*
 * Keeps text pairs in a singly linked list that it owns and frees in its destructor. Edits and
 * lookups both go through searchPair, so they agree on which pair a key means. addPair appends
 * without looking for the key; put adds only when the edit finds nothing.
 */
#include "core/assoc_array.h"

#include <cstdio>
#include <new>

#include "core/node_list.h"

AssocArray::AssocArray() : first(nullptr), count(0), found(0) {}

AssocArray::~AssocArray() {
    FreeNodes(first);
    count = 0;
}

int AssocArray::addPair(String const& key, String const& value) {
    PairNode* node = new (std::nothrow) PairNode{key, value, nullptr};
    if (!node) {
        printf("Error: Unable to allocate memory.\n");
        return 0;
    }
    AppendNode(first, node);
    ++count;
    return 1;
}

PairNode* AssocArray::searchPair(String const& key) {
    return FindNode(first, &PairNode::key, key);
}

int AssocArray::editPair(String const& key, String const& value) {
    PairNode* p = searchPair(key);
    if (!p) return 0;
    p->value = value;
    return 1;
}

void AssocArray::put(String const& key, String const& value) {
    if (!editPair(key, value)) addPair(key, value);
}

String AssocArray::get(String const& key) {
    PairNode* p = searchPair(key);
    found = p ? 1 : 0;
    // A pair with a null text also comes back as an empty text, yet found stays 1.
    if (p && p->value.text) return p->value;
    return String("");
}

String AssocArray::get(char const* key) { return get(String(key)); }
