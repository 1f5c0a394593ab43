// Start-up entry points of the web server.
#pragma once
#include "web/http_server.h"

// The thread count start-up hands the server.
extern int MaxHttpThreads;
