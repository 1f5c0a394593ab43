// Start-up entry points of the web server.
#pragma once

bool StartWebServer(int port);
int SetWebServerThreadCount(int count);
extern int MaxHttpThreads;
