/*
 * Provides an edit field that can show a result unmasked, and helpers that read and store values
 * in the live configuration. DataSet and ShowResult both set the field's text but leave result_
 * different, and ShownText reads that flag to choose between plain and masked text.
 */
#include "panel/access_code_field.h"

#include <cstdio>

#include "core/access_code.h"
#include "core/acf_trigger.h"
#include "core/globals.h"
#include "core/section.h"

const char kBlankCode[] = "          ";

// Only the pointer is kept and it is read at each key, so the flag must outlive the field; null
// means keys are not held back.
AccessCodeField::AccessCodeField(const PegRect& rect, WORD id, const char* text, const bool* held, char mask)
    : PegString(rect, text, id, 0xA101, -1), held_(held) {
    SetMask(mask);
}

int AccessCodeField::Message(const PegMessage& mesg) {
    if (mesg.wType == PM_KEY && held_ && *held_) return 0;
    return PegString::Message(mesg);
}

void AccessCodeField::DataSet(const char* text) {
    result_ = false;
    PegString::DataSet(text);
}

void AccessCodeField::ShowResult(const char* text) {
    PegString::DataSet(text);
    result_ = true;
}

std::string AccessCodeField::ShownText() {
    const char* t = DataGet();
    if (result_) return t ? t : "";
    // A blank is a place not typed yet: a mark there would count it as typed.
    std::string shown = PegString::ShownText();
    // Where the base class shows "**" for a 7 followed by a blank, this gives "* ".
    for (size_t i = 0; t && i < shown.size() && t[i]; ++i)
        if (t[i] == ' ') shown[i] = ' ';
    return shown;
}

const char* HardwareValue(const char* key, char* out, int size) {
    if (size < 1) return out;
    out[0] = '\0';
    if (IniSection* acf = gData.acf) {
        String v = acf->getFieldValue(String(access_code::kSection), String(key));
        snprintf(out, static_cast<size_t>(size), "%s", v.c_str());
    }
    return out;
}

bool StoreHardwareValue(const char* key, const char* value) {
    IniSection* acf = gData.acf;
    if (!acf || !access_code::Store(*acf, key, value)) return false;
    // The write is requested only after the store has accepted the value.
    TriggerACFReadAndWrite();
    return true;
}

void HashPlainAccessCodes() {
    IniSection* acf = gData.acf;
    if (acf && access_code::HashPlainCodes(*acf) > 0) TriggerACFReadAndWrite();
}

// Inner blanks do not count either: "1 2" gives 2.
int CodeCharacters(const std::string& code) {
    int n = 0;
    for (char c : code) n += c != ' ';
    return n;
}
