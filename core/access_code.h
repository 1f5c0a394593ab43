// Access codes: kept as salted PBKDF2-SHA-256 hashes in the configuration's
// [Hardware] keys, and checked the same way by the panel and the web login.
#pragma once
#include <string>

class IniSection;

namespace access_code {

constexpr int kMinLength = 4;   // a new code
constexpr int kMaxLength = 10;  // what the panel's code fields hold
constexpr int kFailuresAllowed = 3;
constexpr long kFailureWaitSeconds = 30;

// The [Hardware] keys of the level-one (master), two and three codes.
extern const char* const kCodeKeys[3];
extern const char kSection[];
extern const char kUserNameKey[];

// A fresh salted hash of the code, in the form the keys store.
std::string Hash(const char* code);
bool IsHash(const char* stored);
// Whether the entered code is the stored one (a hash, or a plain code not yet
// hashed). Takes the same time whether or not it matches; an empty stored
// code or empty entry never matches.
bool Matches(const char* stored, const char* entered);

// Stores a value under [Hardware] key; false when the store refused it.
bool Store(IniSection& acf, const char* key, const char* value);

// Replaces every plain code in the store by its hash; returns how many were
// replaced (the caller has the store written).
int HashPlainCodes(IniSection& acf);

// The panel level a code grants: 5 for the level-one code, 4 for level two,
// 3 for level three, 2 when none matches. Blanks around the entry are
// ignored; every stored code is checked, and the first match wins.
int PanelLevel(IniSection& acf, const char* entered);
// The level the web and the access log use for a panel level (1 is highest,
// 0 a failed login).
int WebLevel(int panelLevel);

// The entry without the blanks around it.
std::string Trimmed(const char* text);

// Refuses logins for a while after too many failures in a row.
class FailureDelay {
public:
    bool Waiting(long now) const { return now < until_; }
    void Failed(long now);
    void Succeeded() { failures_ = 0; }
    void Reset() { failures_ = 0, until_ = 0; }

private:
    int failures_ = 0;
    long until_ = 0;
};

}  // namespace access_code
