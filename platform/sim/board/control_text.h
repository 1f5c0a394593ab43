// Text parts of the board's control protocol shared with the tools: key
// names and the codes the board reports for them (the characters of the key
// legends), and hex for binary payloads. Header-only: tools use it without
// the stand-in library.
#pragma once
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace plat::sim {

inline bool keypad_code(const std::string& name, char& code) {
    static const struct {
        const char* name;
        char code;
    } names[] = {{"ESC", '1'},  {"ENTER", '3'}, {"TAB", '9'},  {"BTAB", '7'},  {"PREV", '7'},
                 {"UP", '8'},   {"DOWN", '2'},  {"LEFT", '4'}, {"RIGHT", '6'}, {"F1", '/'},
                 {"F2", '*'},   {"F3", '-'},    {"F4", '+'}};
    if (name.size() == 1 && name[0] > ' ' && name[0] < 127) {
        code = name[0];
        return true;
    }
    for (const auto& n : names)
        if (strcasecmp(name.c_str(), n.name) == 0) {
            code = n.code;
            return true;
        }
    return false;
}

inline std::string to_hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

inline bool from_hex(const std::string& s, std::vector<uint8_t>& out) {
    out.clear();
    if (s.size() % 2) return false;
    for (size_t i = 0; i < s.size(); i += 2) {
        char pair[3] = {s[i], s[i + 1], 0};
        char* end = nullptr;
        long v = strtol(pair, &end, 16);
        if (*end || pair[0] == '-' || pair[0] == '+' || pair[0] == ' ') return false;
        out.push_back(static_cast<uint8_t>(v));
    }
    return true;
}

}  // namespace plat::sim
