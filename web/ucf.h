// The user configuration (UCF) a browser downloads and uploads: the values
// of the keys the factory template names, secrets left out, as scrambled
// little-endian words followed by a check word that depends on every byte.
#pragma once
#include <cstdint>
#include <string>

#include "core/String.h"

struct REQ_INPUTS;

// Scrambles (or, applied again, unscrambles) count - 1 words in place; the
// last word is the check word. Returns the final check word: 0 when an
// intact file is unscrambled.
int xcrypt(int* words, int count);
// The UCF file of a configuration text.
std::string UcfFile(const String& text);
// Imports the uploaded UCF of the request's body for a page module, when the
// request's session is of level one: 1 done, 0 refused (and nothing changed).
int ImportUcf(const char* name, REQ_INPUTS* in);
// The same for bytes in memory.
int ImportUcfBytes(const char* data, int length);
