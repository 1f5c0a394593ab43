// The web server is not in the program yet: start-up asks for it and it only
// says so.
#include "web/web_start.h"

#include "core/trace.h"

int MaxHttpThreads = 15;

namespace {
bool g_running = false;
int g_threads = 15;
}  // namespace

int SetWebServerThreadCount(int count) {
    if (count > 0 && count < 1024) g_threads = count;
    return count;
}

bool StartWebServer(int port) {
    if (g_running) {
        Trace(3, "StartWebServer called when HTTP server is already running");
        return false;
    }
    g_running = true;
    if (port != 80 && port != 0) Trace(3, "web server not available in this build (ports 80 and %d, %d threads)", port, g_threads);
    else Trace(3, "web server not available in this build (port 80, %d threads)", g_threads);
    return true;
}
