#include "web/access_log.h"

CAccessLog access_log;
