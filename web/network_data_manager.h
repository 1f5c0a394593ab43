// The web application's manager; before any web work it loads the
// configuration at start-up.
#pragma once
#include <cstdio>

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

    URI* uri;                   // the request being served
    UniqueFileList* fileLists;  // per-device file lists, kept for the run
};

extern NetworkDataManager gNDM;
