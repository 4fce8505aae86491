// Fuzz target: arbitrary bytes through the whole plug-in, driven by the host layer as a script
// would drive it.
//
// The bytes become a script string and go to GifStringToGifKTZ. The GIFKTZ that comes back is
// walked through every script member that reads it (screen, palettes, blocks, pictures with their
// pixels, extensions with their sub-blocks), cloned into detached objects, and both are saved,
// loaded again and walked again: every walk must read the same values. The pictures are rendered
// when they are small, the dump is printed to /dev/null, and once every script value is dropped
// the host must hold nothing more than before. The host layer itself aborts on any misuse it
// detects (an over-release, a call that does not match its declaration).

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/gif.h"
#include "fuzz/scratch.h"
#include "host/host.h"

namespace {

using host::Host;
using host::Value;

// Rendering makes host pictures of the image's full size, and a row walk makes one memory block
// per row; keep both to inputs that run in milliseconds.
constexpr int64_t RENDER_PIXELS = int64_t(1) << 16;
constexpr int32_t WALK_ROWS = 512;
constexpr int64_t CLONE_SAVE_PIXELS = int64_t(1) << 22;

[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "plugin_host: %s\n", what.c_str());
    std::abort();
}

Host &the_host() {
    // One host for the whole run: loading the plug-in anew for every input would dominate. The
    // fuzz build loads its instrumented copy of the plug-in, a replay the ordinary one.
#ifdef GIFKTZ_FUZZ_PLUGIN_PATH
    static Host *host = new Host(host::Options(), GIFKTZ_FUZZ_PLUGIN_PATH);
#else
    static Host *host = new Host(host::Options(), Host::default_plugin_path());
#endif
    return *host;
}

const std::string &scratch_dir() {
    static const std::string dir = make_fuzz_scratch_dir("gifktz-fuzz");
    if (dir.empty()) fail("cannot make a scratch directory");
    return dir;
}

Value I(int32_t v) { return Value::integer(v); }

struct Walker {
    Host &h;
    bool thorough;  // also cross-check members that read the same values another way
    std::vector<std::string> lines;

    int32_t num(const Value &o, const char *p) { return h.get(o, p).as_integer(); }
    bool flag(const Value &o, const char *p) { return h.get(o, p).as_boolean(); }
    std::string bytes(const Value &v) {
        if (v.is_nil()) return "<nil>";
        if (v.type() == host::Type::String) return h.string_bytes(v);
        return h.memory_block_bytes(v);
    }

    void palette(const Value &p) {
        if (p.is_nil()) {
            lines.push_back("palette nil");
            return;
        }
        int32_t count = num(p, "Count");
        std::string line = "palette " + std::to_string(count) + ":";
        for (int32_t i = 0; i < count && i < 256; i++) {
            uint32_t value = h.call(p, "Value", {I(i)}).as_color();
            if (thorough) {
                int32_t r = h.call(p, "Red", {I(i)}).as_integer();
                int32_t g = h.call(p, "Green", {I(i)}).as_integer();
                int32_t b = h.call(p, "Blue", {I(i)}).as_integer();
                if (value != ((uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b)))
                    fail("palette Value and Red/Green/Blue disagree");
            }
            char entry[12];
            std::snprintf(entry, sizeof entry, " %06X", value);
            line += entry;
        }
        lines.push_back(line);
    }

    void picture(const Value &p, bool render) {
        int32_t width = num(p, "Width"), height = num(p, "Height");
        lines.push_back("picture " + std::to_string(num(p, "Left")) + "," + std::to_string(num(p, "Top")) +
                        " " + std::to_string(width) + "x" + std::to_string(height) +
                        " interlace=" + std::to_string(flag(p, "Interlace")) +
                        " sorted=" + std::to_string(flag(p, "Sorted")) +
                        " has_palette=" + std::to_string(flag(p, "HasPalette")) +
                        " depth=" + std::to_string(num(p, "PaletteDepth")));
        palette(h.get(p, "Palette"));
        std::string data = bytes(h.get(p, "Data"));
        if (thorough && data != bytes(h.call(p, "CopyData"))) fail("picture Data and CopyData disagree");
        lines.push_back("data " + std::to_string(data.size()) + " " + data);
        if (thorough && height <= WALK_ROWS && width > 0 && data != "<nil>") {
            std::string rows;
            for (int32_t y = 0; y < height; y++) rows += bytes(h.call(p, "PixelData", {I(y)}));
            if (rows != data) fail("picture PixelData rows and Data disagree");
        }
        if (render && int64_t(width) * height <= RENDER_PIXELS) {
            h.call(p, "MakePicture");
            h.call(p, "MakeMask");
            h.call(p, "MakeMask", {I(0)});
        }
    }

    void extension(const Value &e) {
        int32_t count = num(e, "Count");
        lines.push_back("extension marker=" + std::to_string(num(e, "Marker")) +
                        " count=" + std::to_string(count));
        for (int32_t j = 0; j < count; j++) {
            Value d = h.call(e, "Data", {I(j)});
            if (d.is_nil()) {
                lines.push_back("data nil");
                continue;
            }
            std::string s = bytes(h.get(d, "DataString"));
            if (thorough && s != bytes(h.get(d, "DataMemory"))) fail("DataString and DataMemory disagree");
            lines.push_back("sub-block " + std::to_string(num(d, "Length")) + " " + s);
        }
    }

    // Returns false when the header text is shorter than six characters.
    bool gif(const Value &g, bool render) {
        Value header = h.get(g, "Header");
        std::string text = bytes(header);
        lines.push_back("header " + text);
        Value screen = h.get(g, "Screen");
        if (screen.is_nil()) {
            lines.push_back("screen nil");
        } else {
            lines.push_back("screen " + std::to_string(num(screen, "Width")) + "x" +
                            std::to_string(num(screen, "Height")) +
                            " has_palette=" + std::to_string(flag(screen, "HasPalette")) +
                            " res=" + std::to_string(num(screen, "ColorResolution")) +
                            " sorted=" + std::to_string(flag(screen, "Sorted")) +
                            " depth=" + std::to_string(num(screen, "PaletteDepth")) +
                            " bg=" + std::to_string(num(screen, "BackgroundColor")) +
                            " aspect=" + std::to_string(num(screen, "Aspect")));
            palette(h.get(screen, "Palette"));
        }
        int32_t count = num(g, "Count");
        lines.push_back("count " + std::to_string(count));
        for (int32_t i = 0; i < count; i++) {
            Value block = h.call(g, "Block", {I(i)});
            if (block.is_nil()) fail("Block(" + std::to_string(i) + ") is nil below Count");
            lines.push_back("block intro=" + std::to_string(num(block, "Intro")));
            Value p = h.get(block, "Picture");
            if (!p.is_nil()) picture(p, render);
            Value e = h.get(block, "Extension");
            if (!e.is_nil()) extension(e);
        }
        if (!h.call(g, "Block", {I(count)}).is_nil()) fail("Block(Count) is not nil");
        return !header.is_nil() && text.size() == 6;
    }
};

void compare(const std::vector<std::string> &a, const std::vector<std::string> &b, const char *what) {
    size_t n = a.size() > b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; i++) {
        std::string x = i < a.size() ? a[i] : "<end>", y = i < b.size() ? b[i] : "<end>";
        if (x != y)
            fail(std::string(what) + ", line " + std::to_string(i + 1) + ":\n  loaded: " + x.substr(0, 200) +
                 "\n  other:  " + y.substr(0, 200));
    }
}

// The frames of a loaded GIF and of its detached clone are the same pictures, taken in order
// from one and backwards (from kept states) from the other; frames of screens up to
// RENDER_PIXELS only, a few dozen of them.
void compare_animations(Host &h, const Value &loaded, const Value &clone) {
    Value a = h.call_global("GifToAnimationKTZ", {loaded});
    Value b = h.call_global("GifToAnimationKTZ", {clone});
    if (a.is_nil() || b.is_nil()) fail("GifToAnimationKTZ gave nil");
    for (const char *p : {"Width", "Height", "Count", "LoopCount", "Duration"})
        if (h.get(a, p).as_integer() != h.get(b, p).as_integer())
            fail(std::string("the clone's animation has another ") + p);
    const int64_t width = h.get(a, "Width").as_integer(), height = h.get(a, "Height").as_integer();
    const int32_t count = h.get(a, "Count").as_integer();
    if (!h.call(a, "Frame", {I(count)}).is_nil()) fail("Frame(Count) is not nil");
    if (width * height > RENDER_PIXELS) return;
    const int32_t n = count < 48 ? count : 48;
    std::vector<host::PictureData> frames;
    for (int32_t i = 0; i < n; i++) {
        Value f = h.call(a, "Frame", {I(i)});
        if (width > 0 && height > 0 && f.is_nil()) fail("Frame gave nil on a small screen");
        frames.push_back(f.is_nil() ? host::PictureData() : h.picture_data(f));
    }
    for (int32_t i = n - 1; i >= 0; i--) {
        Value f = h.call(b, "Frame", {I(i)});
        host::PictureData d = f.is_nil() ? host::PictureData() : h.picture_data(f);
        if (d.rgb != frames[static_cast<size_t>(i)].rgb ||
            d.mask_rgb != frames[static_cast<size_t>(i)].mask_rgb)
            fail("frame " + std::to_string(i) + " of the clone, taken backwards, differs");
    }
}

// The first walk of a loaded GIF is thorough and renders small images; the walks compared with
// it read each value one way only.
std::vector<std::string> walk(Host &h, const Value &gif, bool render, bool thorough, bool *full_header) {
    Walker w{h, thorough, {}};
    bool full = w.gif(gif, render);
    if (full_header) *full_header = full;
    return w.lines;
}

void run(Host &h, const uint8_t *data, size_t size) {
    std::string bytes(reinterpret_cast<const char *>(data), size);
    Value gif = h.call_global("GifStringToGifKTZ", {h.new_string(bytes)});

    // The first picture is rendered straight from the string only when the codec says it is small.
    {
        Gif *tree = new_gif();
        ByteSource src = {data, static_cast<int32_t>(size), 0, nullptr};
        if (tree) read_gif(&src, tree);
        bool small = tree != nullptr;
        // An image read without its rows is cloned with rows of zeros; only trees that have all
        // their pixels show the same frames through a clone.
        bool all_rows = true;
        int64_t declared = 0;
        for (int32_t i = 0; tree && i < tree->block_count; i++) {
            const GifPicture *p = tree->block_array[i]->picture;
            if (!p) continue;
            if (!p->rows) all_rows = false;
            if (int64_t(p->width) * p->height > RENDER_PIXELS) small = false;
            declared += int64_t(p->width) * p->height;
        }
        del_gif(tree);
        if (small) {
            h.call_global("GifStringToPictureKTZ", {h.new_string(bytes)});
            if (!gif.is_nil()) {
                h.call(gif, "MakeFirstPicture");
                h.call(gif, "MakeFirstMask");
                h.call(gif, "MakeFirstPictureWithMask");
            }
        }
        if (gif.is_nil()) return;

        bool full_header = false;
        std::vector<std::string> loaded = walk(h, gif, small, true, &full_header);

        Value clone = h.call(gif, "Clone");
        if (clone.is_nil()) fail("Clone gave nil");
        compare(loaded, walk(h, clone, false, false, nullptr), "the clone reads otherwise");
        if (small && all_rows) compare_animations(h, gif, clone);

        if (!h.call(gif, "Print", {h.new_folder_item("/dev/null")}).as_boolean()) fail("Print failed");

        // Saving a detached picture allocates the rows its size declares, whether or not the
        // loaded image had rows, up to the pixel budget (2^30 bytes in the ordinary plug-in that
        // fuzz_replay_host loads): a clone of a file of a hundred bytes declaring 65535 x 65535
        // images would make a gigabyte of zero rows. Such clones are walked but not saved.
        const bool save_clone = declared <= CLONE_SAVE_PIXELS;
        const std::string saved = scratch_dir() + "/loaded.gif";
        const std::string saved_clone = scratch_dir() + "/clone.gif";
        if (!h.call(h.new_folder_item(saved), "SaveAsGIFKTZ", {gif}).as_boolean()) fail("save failed");
        if (save_clone && !h.call(h.new_folder_item(saved_clone), "SaveAsGIFKTZ", {clone}).as_boolean())
            fail("saving the clone failed");
        Value again = h.call(h.new_folder_item(saved), "OpenAsGIFKTZ");
        Value clone_again;
        if (save_clone) clone_again = h.call(h.new_folder_item(saved_clone), "OpenAsGIFKTZ");
        // A header with a zero byte in it is written short, so what is read back starts elsewhere.
        if (!full_header) return;
        if (again.is_nil()) fail("the saved file does not load");
        compare(loaded, walk(h, again, false, false, nullptr), "the saved file reads otherwise");
        if (!save_clone) return;
        if (clone_again.is_nil()) fail("the saved clone does not load");
        compare(loaded, walk(h, clone_again, false, false, nullptr), "the saved clone reads otherwise");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    Host &h = the_host();
    int before = h.live_total();
    run(h, data, size);
    if (h.live_total() != before)
        fail("the host holds " + std::to_string(h.live_total() - before) + " values more than before");
    return 0;
}
