/*
 * Stores access codes as salted PBKDF2 hashes, checks entered codes against them and maps the
 * result to panel and web levels. HashPlainCodes converts codes still held as plain text, and
 * Matches accepts either form, so checking works before and after the conversion. parse decides
 * which form a stored value has; whatever it rejects is treated as a plain code. PanelLevel ties
 * these together, and WebLevel translates its result.
 */
#include "core/access_code.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <cstring>

#include "core/String.h"
#include "core/section.h"

namespace access_code {

const char* const kCodeKeys[3] = {"LevelOneAccessCode", "LevelTwoAccessCode", "LevelThreeAccessCode"};
const char kSection[] = "Hardware";
const char kUserNameKey[] = "UserName";

namespace {
// "P5$<iterations>$<salt>$<hash>", base64 without padding, short enough for
// one line of the configuration file.
constexpr char kPrefix[] = "P5$";
constexpr int kIterations = 10000;
// Both sizes are multiples of 3, which is what keeps padding out of the base64 text. A full record
// is 3 + 5 + 1 + 16 + 1 + 24 = 50 characters.
constexpr int kSaltBytes = 12;  // 16 characters
constexpr int kHashBytes = 18;  // 24 characters
constexpr int kSaltChars = kSaltBytes / 3 * 4;
constexpr int kHashChars = kHashBytes / 3 * 4;
// Limits how long a single check can take, since the count is read from the stored record.
constexpr int kMaxIterations = 1000000;

std::string b64(const unsigned char* data, int n) {
    // EVP_EncodeBlock adds a terminator, so n may be at most 45: 60 characters plus one byte.
    unsigned char out[64];
    int len = EVP_EncodeBlock(out, data, n);
    return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(len));
}

bool unb64(const char* text, int chars, unsigned char* out, int bytes) {
    unsigned char buf[64];
    if (chars > 48 || EVP_DecodeBlock(buf, reinterpret_cast<const unsigned char*>(text), chars) != bytes) return false;
    memcpy(out, buf, static_cast<size_t>(bytes));
    return true;
}

bool derive(const char* code, const unsigned char* salt, int iterations, unsigned char* out) {
    return PKCS5_PBKDF2_HMAC(code, static_cast<int>(strlen(code)), salt, kSaltBytes, iterations, EVP_sha256(),
                             kHashBytes, out) == 1;
}

struct Parsed {
    int iterations = 0;
    unsigned char salt[kSaltBytes];
    unsigned char hash[kHashBytes];
};

bool parse(const char* stored, Parsed& p) {
    if (!stored || strncmp(stored, kPrefix, sizeof kPrefix - 1) != 0) return false;
    const char* s = stored + sizeof kPrefix - 1;
    char* end = nullptr;
    long it = strtol(s, &end, 10);
    if (end == s || *end != '$' || it < 1 || it > kMaxIterations) return false;
    const char* salt = end + 1;
    const char* dollar = strchr(salt, '$');
    // The exact lengths guarantee what unb64 is given to read and reject any trailing text.
    if (!dollar || dollar - salt != kSaltChars || strlen(dollar + 1) != static_cast<size_t>(kHashChars)) return false;
    p.iterations = static_cast<int>(it);
    return unb64(salt, kSaltChars, p.salt, kSaltBytes) && unb64(dollar + 1, kHashChars, p.hash, kHashBytes);
}
}  // namespace

std::string Trimmed(const char* text) {
    String s(text ? text : "");
    s.trim_white();
    return s.c_str();
}

// Each call draws a new salt, so the same code hashes to different text every time and can only be
// compared through Matches. Returns an empty string on a null code or a failed library call.
std::string Hash(const char* code) {
    unsigned char salt[kSaltBytes], hash[kHashBytes];
    if (!code || RAND_bytes(salt, kSaltBytes) != 1 || !derive(code, salt, kIterations, hash)) return "";
    return std::string(kPrefix) + std::to_string(kIterations) + "$" + b64(salt, kSaltBytes) + "$" +
           b64(hash, kHashBytes);
}

bool IsHash(const char* stored) {
    Parsed p;
    return parse(stored, p);
}

bool Matches(const char* stored, const char* entered) {
    // An empty stored code never matches, so a level without a code cannot be reached by entering
    // nothing.
    if (!stored || !entered || !*stored || !*entered) return false;
    Parsed p;
    if (parse(stored, p)) {
        unsigned char got[kHashBytes];
        // The iteration count comes from the record, so hashes made with another count keep
        // working if kIterations changes.
        return derive(entered, p.salt, p.iterations, got) && CRYPTO_memcmp(got, p.hash, kHashBytes) == 0;
    }
    // A plain code not hashed yet: compare digests, so the time does not
    // depend on where the texts differ.
    unsigned char a[SHA256_DIGEST_LENGTH], b[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(stored), strlen(stored), a);
    SHA256(reinterpret_cast<const unsigned char*>(entered), strlen(entered), b);
    return CRYPTO_memcmp(a, b, sizeof a) == 0;
}

bool Store(IniSection& acf, const char* key, const char* value) {
    if (!value || !*value) return false;
    // editField answers 1 for a changed key and 0 for a new one.
    return acf.editField(String(kSection), String(key), String(value)) >= 0;
}

int HashPlainCodes(IniSection& acf) {
    int replaced = 0;
    for (const char* key : kCodeKeys) {
        String stored = acf.getFieldValue(String(kSection), String(key));
        if (stored.length == 0 || IsHash(stored.c_str())) continue;
        std::string hashed = Hash(stored.c_str());
        // If hashing failed, hashed is empty and Store refuses it, so the plain code stays usable.
        // Values already hashed were skipped above, which makes repeated runs harmless.
        if (Store(acf, key, hashed.c_str())) ++replaced;
    }
    return replaced;
}

// Returns 5, 4 or 3 for the first, second or third code and 2 when none matches. If codes are
// equal the earliest wins, and the loop still checks all three after a match.
int PanelLevel(IniSection& acf, const char* entered) {
    static const int kLevels[3] = {5, 4, 3};
    std::string code = Trimmed(entered);
    int level = 2;
    for (int i = 0; i < 3; ++i) {
        String stored = acf.getFieldValue(String(kSection), String(kCodeKeys[i]));
        bool match = Matches(stored.c_str(), code.c_str());
        if (match && level == 2) level = kLevels[i];
    }
    return level;
}

int WebLevel(int panelLevel) {
    // Panel levels 5, 4 and 3 become web levels 1, 2 and 3; all others give 0.
    static const int kPegToJex[6] = {0, 0, 0, 3, 2, 1};
    return panelLevel >= 0 && panelLevel <= 5 ? kPegToJex[panelLevel] : 0;
}

void FailureDelay::Failed(long now) {
    if (++failures_ < kFailuresAllowed) return;
    // Counting restarts once the wait is set, so extending it takes another full run of failures.
    failures_ = 0;
    until_ = now + kFailureWaitSeconds;
}

}  // namespace access_code
