// What the class tests share: a fixture whose host must be empty at the end of every test,
// short ways to call script members, temporary folders, and a walk that reads a whole GIFKTZ
// through its script members into lines of text, so that two trees compare line by line and a
// mismatch names the first differing line.
#ifndef GIFKTZ_TESTS_CLASSES_SUPPORT_H
#define GIFKTZ_TESTS_CLASSES_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/host.h"
#include "tests/picture/gif_bytes.h"
#include "tests/support/support.h"

namespace classtest {

using host::Host;
using host::Value;

inline Value I(int32_t v) { return Value::integer(v); }

// Script-level shorthands over one host.
struct Script {
    Host &h;

    Value load(const std::string &bytes) { return h.call_global("GifStringToGifKTZ", {h.new_string(bytes)}); }
    Value make(const std::string &class_name) { return h.new_object(class_name); }
    Value get(const Value &o, const std::string &p) { return h.get(o, p); }
    int32_t num(const Value &o, const std::string &p) { return h.get(o, p).as_integer(); }
    bool flag(const Value &o, const std::string &p) { return h.get(o, p).as_boolean(); }
    void set(const Value &o, const std::string &p, const Value &v) { h.set(o, p, v); }
    void set(const Value &o, const std::string &p, int32_t v) { h.set(o, p, I(v)); }
    Value call(const Value &o, const std::string &m, const std::vector<Value> &args = {}) {
        return h.call(o, m, args);
    }
    Value block(const Value &gif, int32_t i) { return h.call(gif, "Block", {I(i)}); }
    std::string bytes(const Value &string_or_block) {
        if (string_or_block.is_nil()) return "<nil>";
        if (string_or_block.type() == host::Type::String) return h.string_bytes(string_or_block);
        return h.memory_block_bytes(string_or_block);
    }
    bool save(const Value &gif, const std::string &path) {
        return h.call(h.new_folder_item(path), "SaveAsGIFKTZ", {gif}).as_boolean();
    }
    Value open(const std::string &path) { return h.call(h.new_folder_item(path), "OpenAsGIFKTZ"); }
    bool print(const Value &gif, const std::string &path) {
        return h.call(gif, "Print", {h.new_folder_item(path)}).as_boolean();
    }
};

// The three native pixel stores a host keeps pictures in, for tests run on each.
inline const std::vector<host::PictureStore> &native_stores() {
    static const std::vector<host::PictureStore> stores = {
        host::PictureStore::BitmapContext, host::PictureStore::GWorld, host::PictureStore::TrueColourImage};
    return stores;
}
inline std::string store_label(const testing::TestParamInfo<host::PictureStore> &info) {
    switch (info.param) {
        case host::PictureStore::BitmapContext: return "kind8";
        case host::PictureStore::GWorld: return "kind4";
        case host::PictureStore::TrueColourImage: return "kind10";
        default: return "unsupported";
    }
}

// Every test ends with nothing alive in the host: a leaked or lost reference fails it.
class ScriptTest : public ::testing::Test {
protected:
    Host h;
    Script s{h};
    void TearDown() override { EXPECT_EQ(h.live_total(), 0) << "values left alive in the host"; }
};

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/gifktz-classes-XXXXXX";
        const char *made = mkdtemp(pattern);
        path_ = made ? made : "";
    }
    ~TempDir() {
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
    }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

using support::read_file;

inline bool file_exists(const std::string &path) { return std::ifstream(path).good(); }

inline std::string hex(const std::string &bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

inline std::string digest(const std::string &bytes) {  // FNV-1a, 64 bits
    uint64_t h = 1469598103934665603ull;
    for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char out[40];
    std::snprintf(out, sizeof out, "%zu:%016llx", bytes.size(), static_cast<unsigned long long>(h));
    return out;
}

struct Walk {
    std::vector<std::string> lines;
    bool short_header = false;  // the header text holds fewer than six characters
};

inline std::string palette_line(Script &s, const Value &palette) {
    if (palette.is_nil()) return "palette nil";
    const int32_t count = s.num(palette, "Count");
    std::string line = "palette " + std::to_string(count) + ":";
    char entry[8];
    for (int32_t i = 0; i < count; ++i) {
        std::snprintf(entry, sizeof entry, "%06X", s.call(palette, "Value", {I(i)}).as_color());
        line += entry;
    }
    return line;
}

// Reads every script-visible value of `gif`: header, screen, global table, each block with its
// picture (descriptor, local table, Data, and the rows through PixelData) and its extension
// (label and every sub-block's bytes, as string and as memory block).
inline Walk walk(Script &s, const Value &gif) {
    Walk w;
    auto &out = w.lines;
    const Value header = s.get(gif, "Header");
    out.push_back("header " + (header.is_nil() ? std::string("nil") : hex(s.bytes(header))));
    w.short_header = header.is_nil() || s.bytes(header).size() < 6;
    int32_t screen_depth = 0;
    const Value screen = s.get(gif, "Screen");
    if (screen.is_nil()) {
        out.push_back("screen nil");
    } else {
        screen_depth = s.num(screen, "PaletteDepth");
        std::ostringstream line;
        line << "screen " << s.num(screen, "Width") << "x" << s.num(screen, "Height")
             << " has_palette=" << s.flag(screen, "HasPalette") << " res=" << s.num(screen, "ColorResolution")
             << " sorted=" << s.flag(screen, "Sorted") << " depth=" << screen_depth
             << " bg=" << s.num(screen, "BackgroundColor") << " aspect=" << s.num(screen, "Aspect");
        out.push_back(line.str());
        out.push_back("  " + palette_line(s, s.get(screen, "Palette")));
    }
    const int32_t count = s.num(gif, "Count");
    out.push_back("count " + std::to_string(count));
    for (int32_t i = 0; i < count; ++i) {
        const Value block = s.block(gif, i);
        if (block.is_nil()) {
            out.push_back("block nil");
            continue;
        }
        out.push_back("block " + std::to_string(i) + " intro=" + std::to_string(s.num(block, "Intro")));
        if (const Value picture = s.get(block, "Picture"); !picture.is_nil()) {
            const int32_t width = s.num(picture, "Width"), height = s.num(picture, "Height");
            const bool has_palette = s.flag(picture, "HasPalette");
            const int32_t depth = s.num(picture, "PaletteDepth");
            std::ostringstream line;
            line << "  picture " << s.num(picture, "Left") << "," << s.num(picture, "Top") << " " << width
                 << "x" << height << " interlace=" << s.flag(picture, "Interlace")
                 << " sorted=" << s.flag(picture, "Sorted") << " has_palette=" << has_palette
                 << " depth=" << depth;
            out.push_back(line.str());
            out.push_back("  " + palette_line(s, s.get(picture, "Palette")));
            const Value data_block = s.get(picture, "Data");
            const std::string data = s.bytes(data_block);
            out.push_back("  data " + std::to_string(i) + " " + digest(data));
            // The rows through PixelData are the Data block cut into rows (none without one).
            std::string rows, expected_rows;
            for (int32_t y = 0; y < height; ++y) {
                rows += s.bytes(s.call(picture, "PixelData", {I(y)}));
                expected_rows += data_block.is_nil() || width < 1
                                     ? "<nil>"
                                     : data.substr(static_cast<size_t>(y) * static_cast<size_t>(width),
                                                   static_cast<size_t>(width));
            }
            EXPECT_TRUE(rows == expected_rows) << "PixelData disagrees with Data in block " << i;
        }
        if (const Value extension = s.get(block, "Extension"); !extension.is_nil()) {
            const int32_t n = s.num(extension, "Count");
            out.push_back("  extension marker=" + std::to_string(s.num(extension, "Marker")) +
                          " count=" + std::to_string(n));
            for (int32_t j = 0; j < n; ++j) {
                const Value data = s.call(extension, "Data", {I(j)});
                const std::string bytes = s.bytes(s.get(data, "DataString"));
                EXPECT_EQ(bytes, s.bytes(s.get(data, "DataMemory")));
                out.push_back("    sub-block " + std::to_string(s.num(data, "Length")) + " " + hex(bytes));
            }
        }
    }
    return w;
}

// The first line where two walks differ, or "" when they agree.
inline std::string first_difference(const std::vector<std::string> &a, const std::vector<std::string> &b) {
    const size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const std::string x = i < a.size() ? a[i] : "<end>", y = i < b.size() ? b[i] : "<end>";
        if (x != y)
            return "line " + std::to_string(i + 1) + ":\n  expected: " + x.substr(0, 300) +
                   "\n  actual:   " + y.substr(0, 300);
    }
    return "";
}

// A hand-made GIF89a with something in it for every class: a 4 x 2 screen with a global table
// of four colours; block 0 a graphic control extension (transparent index 3), block 1 a comment
// of three sub-blocks "abc", "de", "f", block 2 a 4 x 2 image without local table, block 3 an
// application extension without sub-blocks, block 4 a 2 x 1 image with a local table of two.
inline const gifbytes::Palette kGlobal = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
inline const gifbytes::Palette kLocal = {0xFFFFFF, 0x123456};
inline const std::vector<uint8_t> kPixels = {0, 1, 2, 3, 3, 2, 1, 0};

inline std::string sample_gif() {
    return gifbytes::Gif(4, 2, kGlobal)
        .control(0x01, 3)
        .extension(0xFE, {"abc", "de", "f"})
        .image(4, 2, kPixels)
        .extension(0xFF, {})
        .image(2, 1, {1, 0}, kLocal)
        .bytes();
}

}  // namespace classtest

#endif
