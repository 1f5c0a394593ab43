// What the three access screens share: the edit field codes are typed into,
// and the store the codes and the user name live in.
#pragma once
#include <string>

#include "panel/kit/peg_controls.h"

// Ten blanks: a code field's text when shown, so up to ten characters can be
// cycled in (no panel key inserts one).
extern const char kBlankCode[];

// An edit field that takes no keys while its screen holds a result on the
// display; masked fields show only the character being cycled.
class AccessCodeField : public PegString {
public:
    AccessCodeField(const PegRect& rect, WORD id, const char* text, const bool* held = nullptr, char mask = '*');
    int Message(const PegMessage& mesg) override;
    void DataSet(const char* text) override;
    // A result the screen puts into the field: shown in the clear until the
    // field's text is set again.
    void ShowResult(const char* text);
    std::string ShownText() override;

private:
    const bool* held_;
    bool result_ = false;
};

// A [Hardware] value of the live configuration ("" without one).
const char* HardwareValue(const char* key, char* out, int size);
// Stores a [Hardware] value and has the configuration written; false when
// there is no store or it refused the value.
bool StoreHardwareValue(const char* key, const char* value);
// How many characters of a typed code count towards its least length: the
// blanks a code field starts with are no characters.
int CodeCharacters(const std::string& code);
// Hashes any access code still stored in the clear (and has it written).
void HashPlainAccessCodes();
