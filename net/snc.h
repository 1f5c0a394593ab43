// Live reads of the settings the sub-network services need, and single
// writes for the upgrade scripts. Every call reads the store afresh.
#pragma once
#include <cstdint>

#include "core/String.h"

class Snc {
public:
    static constexpr int kAcfStrings = 38;
    static const String AcfStrings[kAcfStrings];

    bool IsEthernetPresent() const;
    bool IsEthernetNetwork() const;
    bool IsRS485Network() const;
    bool IsMaster() const;
    bool IsSlave() const;
    bool IsIndependent() const;
    // Network order; 255.255.255.255 for an empty or malformed text.
    void Addr(unsigned long* address) const;
    // [Communications] EthernetNetmask in network order; 255.255.255.255 when
    // empty or malformed, so that nothing lies outside the own address.
    void Netmask(unsigned long* mask) const;
    void NetworkRefreshRate(int* seconds) const;
    int GetAddmPort() const;
    // The text setting of a code (39..57), cut to fit size bytes with its NUL.
    void GetACFString(char* destination, int code, int size) const;
    char* Reserved(char* data) const { return data; }

    bool AcfSet(const char* section, const char* key, const char* value);
    bool AcfDel(const char* section, const char* key);
    bool AcfSave();

private:
    String Value(int section, int key) const;
    bool Is(int section, int key, int value) const;
};

extern Snc snc;
