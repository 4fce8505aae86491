// A tiny builder of GIF byte streams for hand-made fixtures. Image data is written as
// uncompressed LZW: a clear code before every few literals, so the code width never grows and
// any GIF decoder reads the indices back unchanged.
#ifndef GIFKTZ_TESTS_PICTURE_GIF_BYTES_H
#define GIFKTZ_TESTS_PICTURE_GIF_BYTES_H

#include <cstdint>
#include <string>
#include <vector>

namespace gifbytes {

// 0x00RRGGBB entries; padded with black to a power of two of at least 2.
typedef std::vector<uint32_t> Palette;

inline int table_depth(const Palette &palette) {  // entries = 2 << depth
    int depth = 0;
    while ((2u << depth) < palette.size()) ++depth;
    return depth;
}

inline void put16(std::string &out, int v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

inline void put_table(std::string &out, const Palette &palette) {
    const size_t entries = 2u << table_depth(palette);
    for (size_t i = 0; i < entries; ++i) {
        const uint32_t c = i < palette.size() ? palette[i] : 0;
        out += static_cast<char>((c >> 16) & 0xFF);
        out += static_cast<char>((c >> 8) & 0xFF);
        out += static_cast<char>(c & 0xFF);
    }
}

// Sub-blocks of at most 255 bytes, then the terminator.
inline void put_sub_blocks(std::string &out, const std::string &data) {
    for (size_t at = 0; at < data.size(); at += 255) {
        const std::string part = data.substr(at, 255);
        out += static_cast<char>(part.size());
        out += part;
    }
    out += '\0';
}

inline std::string lzw_uncompressed(const std::vector<uint8_t> &indices, int min_code_size) {
    const int width = min_code_size + 1;
    const int clear = 1 << min_code_size;
    const size_t run = static_cast<size_t>(clear - 2);  // literals between clears: no width change
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    auto emit = [&](int code) {
        acc |= static_cast<uint32_t>(code) << bits;
        bits += width;
        while (bits >= 8) {
            out += static_cast<char>(acc & 0xFF);
            acc >>= 8;
            bits -= 8;
        }
    };
    for (size_t i = 0; i < indices.size(); ++i) {
        if (i % run == 0) emit(clear);
        emit(indices[i]);
    }
    emit(clear + 1);
    if (bits > 0) out += static_cast<char>(acc & 0xFF);
    return out;
}

class Gif {
public:
    // Header and logical screen; no global table when `global` is empty.
    explicit Gif(int width, int height, const Palette &global = {}) {
        bytes_ = "GIF89a";
        put16(bytes_, width);
        put16(bytes_, height);
        const int packed = global.empty() ? 0x70 : (0xF0 | table_depth(global));
        bytes_ += static_cast<char>(packed);
        bytes_ += '\0';  // background
        bytes_ += '\0';  // aspect
        if (!global.empty()) put_table(bytes_, global);
    }

    // A graphic control extension: packed fields (bit 0 the transparent flag) and the index.
    Gif &control(int packed, int transparent_index) {
        return extension(
            0xF9, {std::string{static_cast<char>(packed), 0, 0, static_cast<char>(transparent_index)}});
    }
    Gif &comment(const std::string &text) {
        bytes_ += "\x21\xFE";
        put_sub_blocks(bytes_, text);
        return *this;
    }
    // Any extension with the given sub-blocks, each written as it is.
    Gif &extension(int label, const std::vector<std::string> &sub_blocks) {
        bytes_ += '\x21';
        bytes_ += static_cast<char>(label);
        for (const std::string &s : sub_blocks) {
            bytes_ += static_cast<char>(s.size());
            bytes_ += s;
        }
        bytes_ += '\0';
        return *this;
    }
    // An image at 0,0 of the given indices (rows top first); no local table when `local` is empty.
    Gif &image(int width, int height, const std::vector<uint8_t> &indices, const Palette &local = {}) {
        return image_at(0, 0, width, height, indices, local);
    }
    // The same at left, top.
    Gif &image_at(int left, int top, int width, int height, const std::vector<uint8_t> &indices,
                  const Palette &local = {}) {
        bytes_ += '\x2C';
        put16(bytes_, left);
        put16(bytes_, top);
        put16(bytes_, width);
        put16(bytes_, height);
        bytes_ += static_cast<char>(local.empty() ? 0x00 : (0x80 | table_depth(local)));
        if (!local.empty()) put_table(bytes_, local);
        uint8_t largest = 0;
        for (uint8_t i : indices) largest = i > largest ? i : largest;
        int min_code_size = 2;
        while ((1 << min_code_size) <= largest) ++min_code_size;
        bytes_ += static_cast<char>(min_code_size);
        put_sub_blocks(bytes_, lzw_uncompressed(indices, min_code_size));
        return *this;
    }
    std::string bytes() const { return bytes_ + "\x3B"; }

private:
    std::string bytes_;
};

}  // namespace gifbytes

#endif
