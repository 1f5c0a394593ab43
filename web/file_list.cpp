/*
 * Turns name=file texts into linked lists of pairs and answers which file a device should get.
 * addFileList parses a text against the list named "0" before it appends the new list, so the base
 * has to be added first if later lists are to be cut down to their differences. A lookup goes the
 * other way: the device's own list, then the base.
 */
#include "web/file_list.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/assoc_array.h"
#include "core/node_list.h"
#include "web/ndm_exit.h"
#include "web/uri.h"

FileList::FileList() : name(""), pairs(nullptr), next(nullptr) {}

FileList::~FileList() {
    delete pairs;
    printf("FileList Desctructor\n.");
}

UniqueFileList::UniqueFileList() : first(nullptr), count(0) {}

UniqueFileList::~UniqueFileList() {
    FreeNodes(first);
    printf("UniqueFileList Desctructor\n.");
}

int UniqueFileList::addFileList(const String& name, String& text) {
    if (!name.text || name.length == 0 || !text.text || text.length == 0) return 0;
    FileList* list = new (std::nothrow) FileList;
    AssocArray* pairs = new (std::nothrow) AssocArray;
    if (!list || !pairs) {
        delete list;
        delete pairs;
        return 0;
    }
    list->name = name;
    list->pairs = pairs;
    parseFileList(*pairs, text);
    AppendNode(first, list);
    ++count;
    return 1;
}

FileList* UniqueFileList::searchFileList(const String& name) {
    return FindNode(first, &FileList::name, name);
}

void UniqueFileList::parseFileList(AssocArray& pairs, String& text) {
    String copy(text);
    if (!copy.text) {
        printf("Error:Unable to allocate memory.\n");
        RebootForGood(6);
    }
    // While count is 0 there is no base, so the first list is stored whole. With a base of
    // a=1;b=2, a later text a=1;b=3 keeps just b=3.
    FileList* base = count == 0 ? nullptr : searchFileList(String("0"));
    const char* p = copy.text;
    while (const char* eq = strchr(p, '=')) {
        const char* end = strchr(eq + 1, ';');
        String name(p, static_cast<unsigned int>(eq - p));
        // The last pair may lack its semicolon: its file then runs to the end of the text and the
        // loop stops.
        String file(eq + 1, static_cast<unsigned int>(end ? end - eq - 1 : strlen(eq + 1)));
        bool put = true;
        if (base && base->pairs) {
            String inBase = base->pairs->get(name);
            put = !base->pairs->found || !(inBase == file);
        }
        if (put) pairs.addPair(name, file);
        if (!end) break;
        p = end + 1;
    }
}

String UniqueFileList::getFile(String& list, String& name) {
    FileList* l = searchFileList(list);
    if (!l || !l->pairs) return String("");
    String file = l->pairs->get(name);
    if (!l->pairs->found || !file.text) return String("");
    return file;
}

String UniqueFileList::getFileToLoad(URI& uri) {
    String file = getFile(uri.device, uri.file);
    // A missing list, a missing name and an empty file entry look alike here, and each leads on to
    // the base.
    if (file.length > 0) return file;
    String base("0");
    return getFile(base, uri.file);
}
