// The web application's manager; before any web work it loads the
// configuration at start-up.
#pragma once
#include <cstdio>

#include "core/String.h"
#include "web/http_records.h"

class AssocArray;
class IniSection;
class URI;
class UniqueFileList;

class NetworkDataManager {
public:
    // Room for a file-list name: bare names of at most 31 characters count.
    static constexpr int kFileListNameRoom = 32;

    NetworkDataManager();
    ~NetworkDataManager();
    NetworkDataManager(const NetworkDataManager&) = delete;
    NetworkDataManager& operator=(const NetworkDataManager&) = delete;

    int networkInitialization();
    // The configuration load: 1 when it ran (also when no copy could be read),
    // 0 when started is 0 or no valid file list was found. The live store in
    // gData is set in every case, empty when nothing could be read.
    int initQuellmark(short started);
    // Fills name (kFileListNameRoom bytes) with the file list's name and
    // sets the file-list failure word of gFlags.
    const char* readFileListNameFromFRAM(char* name);
    int readMasterFileList(const char* path);
    // One line by the file-list rule; 1 when the end of the file was met.
    static int getline(char* buffer, int room, FILE* file);

    // The one entry from the request layer: dispatches by the path's kind.
    // Always 1.
    int serveURLRequest(REQ_INPUTS& in, REQ_OUTPUTS& out, AssocArray& query, const char* path);
    // Runs one page generator; its result, 0 when it could not be called.
    short loadDLL(const char* file, REQ_INPUTS& in, REQ_OUTPUTS& out, AssocArray& query, IniSection& acf);
    // The text becomes the reply as text/plain; 1.
    static int sendURLResponse(REQ_OUTPUTS& out, String text);
    // A binary reply of a caller-made new[] block.
    void sendData(REQ_INPUTS& in, REQ_OUTPUTS& out, char* data, int length);
    int serverMasterAppletXData(REQ_INPUTS& in, REQ_OUTPUTS& out, URI& uri, AssocArray& query, short kind);
    void serveGraphData(REQ_INPUTS& in, REQ_OUTPUTS& out, AssocArray& query, IniSection& acf);

    URI* uri;                   // the request being served
    UniqueFileList* fileLists;  // per-device file lists, kept for the run
};

extern NetworkDataManager gNDM;
