// The program's own string type. Its layout (three members, no vtable) is
// shared with plug-ins, so member order and widths must not change.
#pragma once
#include <cstdint>

// An owning, NUL-terminated text whose data members are public. Code that writes them directly
// must keep length below capacity, keep the terminator at text[length] and leave all three zero
// when the string is absent.
class String {
public:
    char* text;
    int32_t length;
    // Size of the owned buffer in bytes, terminator included; zero when none is owned.
    int32_t capacity;

    static char nul_ch;

    String();
    // A null pointer makes an absent string, whereas the default constructor makes an empty one.
    String(char const* s);
    String(char const* s, unsigned int n);
    String(String const& other);
    String(char c);
    String(int v);
    String(unsigned int v);
    String(long v);
    String(float v);
    String(float v, int decimals);
    ~String();

    String& operator=(String const& other);
    String& operator=(char const* s);
    String& operator=(char c);

    String& operator+=(String const& other);
    String& operator+=(char const* s);
    String& operator+=(char c);

    String operator+(String const& other) const;
    String operator+(char const* s) const;
    String operator+(char c) const;

    bool operator==(String const& other) const;
    bool operator==(char const* s) const;
    // Plain negation, so an absent string differs from any C string, including a null one.
    bool operator!=(String const& other) const { return !(*this == other); }
    bool operator!=(char const* s) const { return !(*this == s); }

    int indexof(char c) const;
    int indexof(char c, int start) const;
    int lastindexof(char c) const;
    int indexof(char const* s) const;
    bool contains(char c) const;
    bool contains(char const* s) const;
    char& operator[](int i) const;

    void pad(int width, char fill);
    void padright(int width, char fill);
    void trim_white();
    void del(int pos, int count);
    void del(char c);
    void del(char const* s);
    void del(String const& s);
    void delall(char c);
    void compact();

    void init(char const* src, int n);
    // n counts characters without the terminator. The buffer is reallocated to the exact fit, so a
    // value between length and the present capacity shrinks it.
    void grow(unsigned int n);

    // Convenience for code that needs a C string even when absent.
    const char* c_str() const { return text ? text : ""; }
    bool absent() const { return text == nullptr; }

private:
    void setAbsent();
    bool replaceBuffer(int needed);  // exact fit: needed + 1 bytes, keeps text
    void formatNumber(int reserve, const char* fmt, ...);
};

String operator+(char const* s, String const& str);

#if defined(__arm__) || defined(__i386__)
static_assert(sizeof(String) == 12, "String layout shared with plug-ins");
#endif
// Two 4-byte integers after the pointer need no padding: 12 bytes with 4-byte pointers, 16 with
// 8-byte ones.
static_assert(sizeof(String) == sizeof(char*) + 8, "String has exactly three members");
