/*
 * Defines the server's thread count as a writable global, initially 15.
 */
#include "web/web_start.h"

int MaxHttpThreads = 15;
