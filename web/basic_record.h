// Small tables of text values keyed by device and name, which page modules
// build for themselves; the layouts are part of their interface.
#pragma once
#include "core/String.h"

class URI;

class BasicRecord {
public:
    BasicRecord();
    ~BasicRecord();
    BasicRecord(const BasicRecord&) = delete;
    BasicRecord& operator=(const BasicRecord&) = delete;

    // A copy of the value at index, or an empty text when there is none.
    String getData(short index);
    // -1 without values or for an empty key; else the first index holding
    // the key, or count when none does.
    short getIndex(String key);

    String name;
    short count;
    String* values;  // new[] array of count values, owned
    BasicRecord* next;
};

class BasicRecordList {
public:
    BasicRecordList();
    ~BasicRecordList();
    BasicRecordList(const BasicRecordList&) = delete;
    BasicRecordList& operator=(const BasicRecordList&) = delete;

    BasicRecord* searchRecord(const String& name);

    BasicRecord* first;  // owned
    short count;
};

// The value in `values` standing where the URI's file stands in `keys`, both
// in the record named by the URI's device; an empty text when either is
// missing.
String getData(URI& uri, BasicRecordList& keys, BasicRecordList& values);
