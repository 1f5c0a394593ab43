// The request's query text as key/value pairs, and the store of uploaded
// files.
#pragma once
#include "web/http_records.h"

class AssocArray;

class Parser {
public:
    // Adds the decoded pairs (a later key replaces an earlier one), then
    // frees the query and sets it to null.
    static void parseQueryString(AssocArray& list, REQ_INPUTS* in);
    // Decodes in place: '+' to a blank, %XX to its byte; %00 and a '%' not
    // followed by two hex digits to kRefusedByte.
    static char* parseHex(char* text);
    static constexpr char kRefusedByte = 0x7F;
    static char convertHex(const char* two);
    // Stores the body as a file when the path's last segment names a
    // "grex_" upload; 1 when it was stored.
    static int UploadOtherFiles(const char* path, REQ_INPUTS* in);
};

// Where uploads land, inside the working folder.
constexpr const char* kUploadFolder = "upload";
