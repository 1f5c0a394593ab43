/*
 * Finds a text through two parallel tables: the position of the file name in the device's key
 * record selects the value in the device's record of the other list.
 */
#include "web/basic_record.h"

#include "core/node_list.h"
#include "web/uri.h"

BasicRecord::BasicRecord() : name(""), count(0), values(nullptr), next(nullptr) {}

BasicRecord::~BasicRecord() { delete[] values; }

String BasicRecord::getData(short index) {
    // Also catches the -1 that getIndex returns, so a search with an empty key ends as an empty
    // text.
    if (!values || index < 0 || index >= count) return String("");
    return values[index];
}

short BasicRecord::getIndex(String key) {
    if (!values || key.length == 0) return -1;
    short i = 0;
    while (i < count && !(values[i] == key)) ++i;
    return i;
}

BasicRecordList::BasicRecordList() : first(nullptr), count(0) {}

BasicRecordList::~BasicRecordList() { FreeNodes(first); }

BasicRecord* BasicRecordList::searchRecord(const String& name) { return FindNode(first, &BasicRecord::name, name); }

String getData(URI& uri, BasicRecordList& keys, BasicRecordList& values) {
    BasicRecord* k = keys.searchRecord(uri.device);
    BasicRecord* v = values.searchRecord(uri.device);
    if (!k || !v) return String("");
    return v->getData(k->getIndex(uri.file));
}
