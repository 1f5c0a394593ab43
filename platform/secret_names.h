// Which setting and argument names hold secrets (passwords, access codes,
// PINs): their values are shown as "***" on the console and in every file
// the stand-ins write.
#pragma once
#include <cstring>

inline bool IsSecretName(char const* name) {
    return name && (strcasestr(name, "password") || strcasestr(name, "accesscode") || strcasestr(name, "secret") ||
                    strstr(name, "PIN"));
}

constexpr char kSecretMask[] = "***";
