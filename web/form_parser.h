// Folds a POSTed form into the request's query text. Results: 0; -1 the form
// cannot be interpreted; -2 memory is short; -3 more than one file.
#pragma once
#include "web/http_records.h"

short GetURLEncodedPostInfo(REQ_INPUTS* in);
// Fields join the query URL-encoded; the one file's bytes become the body.
short GetMultiPartPostInfo(REQ_INPUTS* in);
