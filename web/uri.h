// A request path split into device, file and kind. Page modules build it
// themselves, so the layout is part of their interface.
#pragma once
#include "core/String.h"

// Kinds of a file name, tested in this order: htm_, log_, app_dd_, app_ld_,
// app_sv_, cmd_, anything else.
enum UriKind : int {
    kUriPage = 0,
    kUriLogPage = 1,
    kUriLiveData = 2,
    kUriAppletSv = 3,
    kUriCommand = 4,
    kUriFile = 5,
    kUriGraphData = 6,
};

class URI {
public:
    explicit URI(const char* path);

    void parseURI();

    String text;    // the path, backslashes turned into '/'
    String device;  // "0" for the controller itself, else one character
    String file;    // shortened for the applet and command kinds
    int kind;
};
