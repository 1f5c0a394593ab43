// A fresh Ed25519 key pair for a test, written as PEM files: the tests sign
// their own upgrades, the program knows only a public key.
#pragma once
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <string>

namespace upgradetest {

inline bool MakeKeyPair(const std::string& privatePath, const std::string& publicPath) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!key) return false;
    bool ok = false;
    if (FILE* f = fopen(privatePath.c_str(), "w")) {
        ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        fclose(f);
    }
    if (FILE* f = fopen(publicPath.c_str(), "w")) {
        ok = ok && PEM_write_PUBKEY(f, key) == 1;
        fclose(f);
    }
    EVP_PKEY_free(key);
    return ok;
}

inline std::string SarTool() { return std::string(CTRL_SOURCE_DIR) + "/tests/net/sar_tool.py"; }

// Runs a shell command line; its exit status.
inline int Shell(const std::string& line) {
    int rc = system(line.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

}  // namespace upgradetest
