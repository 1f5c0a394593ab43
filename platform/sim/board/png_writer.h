// A small PNG writer for the LCD image: 8-bit grey, one IDAT of stored
// (uncompressed) deflate blocks. Header-only so tools can use it without the
// stand-in library.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat::sim {

inline uint32_t png_crc32(const uint8_t* data, size_t n, uint32_t crc = 0) {
    static const struct Table {
        uint32_t v[256];
        Table() {
            for (uint32_t i = 0; i < 256; ++i) {
                uint32_t c = i;
                for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
                v[i] = c;
            }
        }
    } table;
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) crc = table.v[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

inline uint32_t png_adler32(const uint8_t* data, size_t n) {
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < n; ++i) {
        a = (a + data[i]) % 65521u;
        b = (b + a) % 65521u;
    }
    return (b << 16) | a;
}

inline void png_put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

inline void png_chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    png_put32(out, static_cast<uint32_t>(data.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    png_put32(out, png_crc32(out.data() + start, out.size() - start));
}

// grey: width * height bytes, row by row from the top.
inline std::vector<uint8_t> png_encode_grey(int width, int height, const uint8_t* grey) {
    std::vector<uint8_t> raw;  // each row: filter byte 0, then the pixels
    raw.reserve(static_cast<size_t>((width + 1) * height));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), grey + static_cast<size_t>(y) * width, grey + static_cast<size_t>(y + 1) * width);
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t pos = 0;
    do {
        size_t len = raw.size() - pos > 65535 ? 65535 : raw.size() - pos;
        bool last = pos + len == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<uint8_t>(len & 0xFF));
        z.push_back(static_cast<uint8_t>(len >> 8));
        z.push_back(static_cast<uint8_t>(~len & 0xFF));
        z.push_back(static_cast<uint8_t>((~len >> 8) & 0xFF));
        z.insert(z.end(), raw.begin() + static_cast<long>(pos), raw.begin() + static_cast<long>(pos + len));
        pos += len;
    } while (pos < raw.size());
    png_put32(z, png_adler32(raw.data(), raw.size()));

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    png_put32(ihdr, static_cast<uint32_t>(width));
    png_put32(ihdr, static_cast<uint32_t>(height));
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});  // 8-bit grey, deflate, no filter, no interlace
    png_chunk(out, "IHDR", ihdr);
    png_chunk(out, "IDAT", z);
    png_chunk(out, "IEND", {});
    return out;
}

// The LCD frame: 128 columns of 8 bytes; pixel (x, y) is bit (y & 7) of byte
// 8x + 7 - (y >> 3); 1 is white.
inline bool lcd_frame_pixel(const uint8_t* frame, int x, int y) {
    return (frame[8 * x + 7 - (y >> 3)] >> (y & 7)) & 1;
}

inline std::vector<uint8_t> lcd_frame_png(const uint8_t* frame, int scale) {
    if (scale < 1) scale = 1;
    if (scale > 16) scale = 16;
    int w = 128 * scale, h = 64 * scale;
    std::vector<uint8_t> grey(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            grey[static_cast<size_t>(y) * w + x] = lcd_frame_pixel(frame, x / scale, y / scale) ? 0xFF : 0x00;
    return png_encode_grey(w, h, grey.data());
}

}  // namespace plat::sim
