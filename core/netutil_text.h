// Settings of [Communications] as the network and dial-up utilities put
// them into system files and program arguments.
#pragma once
#include <string>

#include "core/String.h"

extern const String kCommSection;
extern const String kEthernetIPAddr;
extern const String kEthernetNetmask;
extern const String kEthernetGateway;
extern const String kISPUserName;
extern const String kISPPassword;
extern const String kISPPhoneNum;
extern const String kChkDialTone;

// The value without line breaks and quote characters; for a word pppd reads
// inside double quotes also without other control characters and with each
// backslash doubled. dropped (optional) tells whether anything was removed.
std::string SystemFileField(const char* value, bool pppWord, bool* dropped = nullptr);

// The canonical dotted text (16 bytes) of an IPv4 address setting; with
// mask, only a contiguous netmask passes.
bool Ipv4Setting(const char* value, bool mask, char* out);

// Longest dial string the chat script takes.
constexpr size_t kDialStringMax = 32;
// A dial string for the chat script: digits, the dial modifiers a modem
// knows and the separators ( ) - it skips; no blank.
bool DialString(const std::string& number);

// Entries typed on the panel, checked before they are stored. An address
// must be written as its canonical dotted text; a phone number holds only
// the panel's phone characters without blanks; a dial-up user name or
// password holds no control character, quote or backslash and stays
// shorter than kPppWordMax.
constexpr size_t kPppWordMax = 64;
bool Ipv4Entry(const char* text, bool mask);
bool PhoneEntry(const std::string& number);
bool PppWordEntry(const std::string& word);
