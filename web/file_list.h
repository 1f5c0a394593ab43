// Per-device file lists: list "0" is the controller's own base list of
// name=file pairs; each further list keeps only the entries in which its
// device differs from the base.
#pragma once
#include <cstdint>

#include "core/String.h"

class AssocArray;
class URI;

class FileList {
public:
    FileList();
    ~FileList();
    FileList(const FileList&) = delete;
    FileList& operator=(const FileList&) = delete;

    String name;
    AssocArray* pairs;  // owned
    FileList* next;
};

class UniqueFileList {
public:
    UniqueFileList();
    ~UniqueFileList();
    UniqueFileList(const UniqueFileList&) = delete;
    UniqueFileList& operator=(const UniqueFileList&) = delete;

    // Appends a list parsed from "name=file;name=file;..."; 0 when the name
    // or the text is empty.
    int addFileList(const String& name, String& text);
    FileList* searchFileList(const String& name);
    void parseFileList(AssocArray& pairs, String& text);
    // The file of `name` in list `list`, or an empty text.
    String getFile(String& list, String& name);
    // The file of the URI's file name in its device's list, else in the
    // base list; empty when neither has it.
    String getFileToLoad(URI& uri);

    FileList* first;
    int16_t count;
};
