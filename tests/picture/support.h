// What the picture tests share: loading GIF bytes into a script object through the host,
// finding image views, and the pixels a picture or mask should have.
#ifndef GIFKTZ_TESTS_PICTURE_SUPPORT_H
#define GIFKTZ_TESTS_PICTURE_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"
#include "tests/picture/gif_bytes.h"

namespace picturetest {

using host::Host;
using host::Value;

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;

inline const char *store_name(host::PictureStore store) {
    switch (store) {
        case host::PictureStore::BitmapContext: return "BitmapContext";
        case host::PictureStore::GWorld: return "GWorld";
        case host::PictureStore::TrueColourImage: return "TrueColourImage";
        case host::PictureStore::UnsupportedBitmapContext: return "UnsupportedBitmapContext";
        case host::PictureStore::UnsupportedPaletteImage: return "UnsupportedPaletteImage";
    }
    return "?";
}

inline host::Options options_for(host::PictureStore store) {
    host::Options options;
    options.pictures = store;
    return options;
}

inline Value load(Host &h, const std::string &bytes) {
    return h.call_global("GifStringToGifKTZ", {h.new_string(bytes)});
}

// The GifPictureKTZ view of the n-th image block (0 the first image), or nil.
inline Value image_view(Host &h, const Value &gif, int n = 0) {
    const int32_t count = h.get(gif, "Count").as_integer();
    for (int32_t i = 0; i < count; ++i) {
        Value block = h.call(gif, "Block", {Value::integer(i)});
        Value picture = h.get(block, "Picture");
        if (!picture.is_nil() && n-- == 0) return picture;
    }
    return Value();
}

// White where the index is `transparent`, black elsewhere.
inline std::vector<uint32_t> expected_mask(const std::vector<uint8_t> &indices, int transparent) {
    std::vector<uint32_t> out;
    for (uint8_t i : indices) out.push_back(i == transparent ? kWhite : kBlack);
    return out;
}

inline std::vector<uint32_t> expected_colours(const std::vector<uint8_t> &indices,
                                              const gifbytes::Palette &table) {
    std::vector<uint32_t> out;
    for (uint8_t i : indices) out.push_back(i < table.size() ? table[i] : kBlack);
    return out;
}

inline std::vector<uint32_t> all(size_t n, uint32_t colour) { return std::vector<uint32_t>(n, colour); }

inline int count_calls(const Host &h, const std::string &prefix) {
    const auto &calls = h.picture_calls();
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string &c) {
        return c.compare(0, prefix.size(), prefix) == 0;
    }));
}

}  // namespace picturetest

#endif
