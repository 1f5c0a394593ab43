// Ed25519 signatures of software upgrades. A USB upgrade file carries the
// signature of its archive right after the archive; a network upgrade carries
// a signed manifest (size and SHA-256 of the script and of every file the
// script fetches). Only the public key is on the controller, in the working
// folder beside the default configuration.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

constexpr char kUpgradeKeyFile[] = "upgrade.pub";
constexpr char kUpgradeManifest[] = "upgrade.sig";
constexpr size_t kSignatureSize = 64;

// True only when the key file holds an Ed25519 public key and the signature
// of the data verifies against it.
bool VerifyUpgradeSignature(const unsigned char* data, size_t n, const unsigned char* signature,
                            const char* keyPath = kUpgradeKeyFile);
// Signs with an Ed25519 private key in a PEM file (the tool's and the tests').
bool SignUpgradeData(const char* privateKeyPath, const unsigned char* data, size_t n, unsigned char* signature);

bool Sha256File(const char* path, std::string& hex, uint64_t& size);

class UpgradeManifest {
public:
    // Reads the manifest and checks its signature; `why` says what is wrong.
    bool Load(const char* path, const char* keyPath, std::string& why);
    bool CheckScript(const char* path) const { return Check(script_, path); }
    // The fetched file of that remote name must be the one signed.
    bool CheckFile(const char* remote, const char* path) const;

    // The manifest text for a script and the files (remote name, local path)
    // its commands fetch, signed with the private key; empty on failure.
    static std::string Build(const char* privateKeyPath, const std::string& script,
                             const std::vector<std::pair<std::string, std::string>>& files);

private:
    struct Entry {
        uint64_t size = 0;
        std::string sha;
    };
    static bool Check(const Entry& e, const char* path);
    Entry script_;
    std::map<std::string, Entry> files_;
    bool loaded_ = false;
};
