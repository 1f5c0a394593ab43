// An ordered list of key/value pairs; the same key may stand more than once
// and every lookup takes the first. Its layout is shared with the plug-in
// page generators (getHtmlPage receives an AssocArray&).
#pragma once
#include <cstdint>

#include "core/String.h"

struct PairNode {
    String key;
    String value;
    PairNode* next;
};

class AssocArray {
public:
    AssocArray();
    ~AssocArray();
    AssocArray(const AssocArray&) = delete;
    AssocArray& operator=(const AssocArray&) = delete;

    int addPair(String const& key, String const& value);
    PairNode* searchPair(String const& key);
    int editPair(String const& key, String const& value);
    void put(String const& key, String const& value);
    // The value of the first pair with the key, else an empty text; `found`
    // tells the two apart.
    String get(String const& key);
    String get(char const* key);

    PairNode* first;
    int32_t count;
    uint8_t found;
};

#if defined(__arm__) || defined(__i386__)
static_assert(sizeof(AssocArray) == 12 && sizeof(PairNode) == 28, "layouts shared with plug-ins");
#endif
