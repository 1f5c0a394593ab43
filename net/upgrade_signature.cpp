/*
 * Signs and verifies upgrade data with Ed25519 keys from PEM files, and writes and reads the
 * signed manifest that lists file sizes and SHA-256 digests. Build hashes the script and files,
 * signs the resulting text and appends the signature as a last line. Load reverses this: it splits
 * off that line, verifies the text before it, and only then parses the entries. A fetched file is
 * afterwards checked by hashing it again and comparing it with its entry, so Load has to succeed
 * before CheckFile can accept anything.
 */
#include "net/upgrade_signature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

constexpr size_t kManifestLimit = 256 * 1024;
constexpr char kManifestHead[] = "upgrade-manifest 1\n";
constexpr char kSignatureWord[] = "signature ";

// The caller owns the returned key and must free it. A missing path, unreadable PEM or a key type
// other than Ed25519 gives null.
EVP_PKEY* readKey(const char* path, bool isPrivate) {
    FILE* f = path ? fopen(path, "re") : nullptr;
    if (!f) return nullptr;
    EVP_PKEY* key = isPrivate ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr)
                              : PEM_read_PUBKEY(f, nullptr, nullptr, nullptr);
    fclose(f);
    if (key && EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
        EVP_PKEY_free(key);
        key = nullptr;
    }
    return key;
}

std::string hex(const unsigned char* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// Takes exactly 2n lower-case digits. For "1f", v becomes 1, is shifted to 16 and gains 15, giving
// 31. Refusing upper case keeps accepted digests in the form hex() writes, so Check can compare
// them as text.
bool unhex(const std::string& text, unsigned char* out, size_t n) {
    if (text.size() != 2 * n) return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned v = 0;
        for (int k = 0; k < 2; ++k) {
            char c = text[2 * i + static_cast<size_t>(k)];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
            else return false;
        }
        out[i] = static_cast<unsigned char>(v);
    }
    return true;
}

// Manifest lines are split at white space, so a name with a blank in it could not be read back as
// one word. Bytes above 127 pass because c is unsigned.
bool validName(const std::string& name) {
    if (name.empty() || name.size() > 255) return false;
    for (unsigned char c : name)
        if (c <= ' ') return false;
    return true;
}

}  // namespace

bool VerifyUpgradeSignature(const unsigned char* data, size_t n, const unsigned char* signature, const char* keyPath) {
    if (!data || !signature) return false;
    EVP_PKEY* key = readKey(keyPath, false);
    if (!key) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 does its own hashing, hence the null digest and one call over the whole data instead
    // of a series of updates.
    bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
              EVP_DigestVerify(ctx, signature, kSignatureSize, data, n) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

bool SignUpgradeData(const char* privateKeyPath, const unsigned char* data, size_t n, unsigned char* signature) {
    EVP_PKEY* key = readKey(privateKeyPath, true);
    if (!key) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t len = kSignatureSize;
    bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
              EVP_DigestSign(ctx, signature, &len, data, n) == 1 && len == kSignatureSize;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

// Hashes block by block, so a large file is not held in memory. On failure out is left untouched,
// but size may already hold a partial count.
bool Sha256File(const char* path, std::string& out, uint64_t& size) {
    FILE* f = path ? fopen(path, "rbe") : nullptr;
    if (!f) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
    unsigned char block[8192];
    size = 0;
    size_t n;
    while (ok && (n = fread(block, 1, sizeof block, f)) > 0) {
        ok = EVP_DigestUpdate(ctx, block, n) == 1;
        size += n;
    }
    // fread returns 0 on an error just as it does at the end; without this test a partly read file
    // would get a digest.
    if (ferror(f)) ok = false;
    fclose(f);
    unsigned char digest[32];
    unsigned len = 0;
    if (ok) ok = EVP_DigestFinal_ex(ctx, digest, &len) == 1 && len == sizeof digest;
    EVP_MD_CTX_free(ctx);
    if (ok) out = hex(digest, sizeof digest);
    return ok;
}

// The order matters: no entry is parsed before the signature holds, and loaded_ is set last, so
// CheckFile refuses each name after a load that failed halfway.
bool UpgradeManifest::Load(const char* path, const char* keyPath, std::string& why) {
    loaded_ = false;
    files_.clear();
    FILE* f = path ? fopen(path, "rbe") : nullptr;
    if (!f) {
        why = "Upgrade manifest missing.";
        return false;
    }
    // Reading may run up to one block past the limit; that excess is how an oversized manifest is
    // recognised below.
    std::string text;
    char block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0 && text.size() <= kManifestLimit) text.append(block, n);
    fclose(f);
    size_t sig = text.rfind(std::string("\n") + kSignatureWord);
    if (text.size() > kManifestLimit || text.compare(0, strlen(kManifestHead), kManifestHead) != 0 ||
        sig == std::string::npos) {
        why = "Upgrade manifest is not signed.";
        return false;
    }
    // sig is the position of the newline before the signature word. Adding 1 keeps that newline in
    // the signed part, because Build signs the text with it included.
    std::string signedPart = text.substr(0, sig + 1);
    std::string sigLine = text.substr(sig + 1 + strlen(kSignatureWord));
    while (!sigLine.empty() && (sigLine.back() == '\n' || sigLine.back() == '\r')) sigLine.pop_back();
    unsigned char signature[kSignatureSize];
    // The signature must be exactly 128 digits, so further text after its line makes unhex fail.
    if (!unhex(sigLine, signature, sizeof signature) ||
        !VerifyUpgradeSignature(reinterpret_cast<const unsigned char*>(signedPart.data()), signedPart.size(),
                                signature, keyPath)) {
        why = "Upgrade signature is not valid.";
        return false;
    }
    std::istringstream lines(signedPart.substr(strlen(kManifestHead)));
    std::string line;
    bool haveScript = false;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind, sha, name, extra;
        Entry e;
        words >> kind >> e.size >> sha;
        unsigned char digest[32];
        if (!words || !unhex(sha, digest, sizeof digest)) {
            why = "Upgrade manifest is damaged.";
            return false;
        }
        e.sha = sha;
        // A surplus word makes either kind of line damaged. For a file name listed twice, the
        // later entry replaces the earlier one.
        if (kind == "script" && !(words >> extra)) {
            script_ = e;
            haveScript = true;
        } else if (kind == "file" && (words >> name) && validName(name) && !(words >> extra)) {
            files_[name] = e;
        } else {
            why = "Upgrade manifest is damaged.";
            return false;
        }
    }
    if (!haveScript) {
        why = "Upgrade manifest is damaged.";
        return false;
    }
    loaded_ = true;
    return true;
}

bool UpgradeManifest::Check(const Entry& e, const char* path) {
    std::string sha;
    uint64_t size = 0;
    return Sha256File(path, sha, size) && size == e.size && sha == e.sha;
}

bool UpgradeManifest::CheckFile(const char* remote, const char* path) const {
    if (!loaded_ || !remote) return false;
    auto it = files_.find(remote);
    return it != files_.end() && Check(it->second, path);
}

// Writes what Load expects: the head, one script line, the file lines, then the signature over all
// of that. A 12-byte script gives "script 12 " followed by 64 hex digits. Each pair holds the
// remote name, which is signed, and the local path, which is only read for hashing.
std::string UpgradeManifest::Build(const char* privateKeyPath, const std::string& script,
                                   const std::vector<std::pair<std::string, std::string>>& files) {
    std::string text = kManifestHead;
    std::string sha;
    uint64_t size = 0;
    if (!Sha256File(script.c_str(), sha, size)) return "";
    text += "script " + std::to_string(size) + " " + sha + "\n";
    for (const auto& f : files) {
        if (!validName(f.first) || !Sha256File(f.second.c_str(), sha, size)) return "";
        text += "file " + std::to_string(size) + " " + sha + " " + f.first + "\n";
    }
    unsigned char signature[kSignatureSize];
    if (!SignUpgradeData(privateKeyPath, reinterpret_cast<const unsigned char*>(text.data()), text.size(), signature))
        return "";
    return text + kSignatureWord + hex(signature, sizeof signature) + "\n";
}
