// Makes examples/example.gif from script objects, the way a script assembles a GIF: detached
// GIFKTZ, screen, palette, block, extension, data and picture objects, saved with SaveAsGIFKTZ.
// The recipe (and the frames it should show) is in examples/README.md.
//
//   gifktz_make_example OUT.gif
#include <cstdio>
#include <string>
#include <vector>

#include "host/host.h"

namespace {

using host::Host;
using host::Value;

Value palette(Host &host, const std::vector<uint32_t> &colours) {
    Value p = host.new_object("GifPaletteKTZ");
    host.set(p, "Count", Value::integer(static_cast<int32_t>(colours.size())));
    for (size_t i = 0; i < colours.size(); i++)
        host.assign(p, "Value", {Value::integer(static_cast<int32_t>(i))}, Value::color(colours[i]));
    return p;
}

void add_extension(Host &host, const Value &gif, int32_t marker, const std::vector<std::string> &sub_blocks) {
    Value extension = host.new_object("GifExtensionKTZ");
    host.set(extension, "Marker", Value::integer(marker));
    for (const std::string &bytes : sub_blocks) {
        Value data = host.new_object("GifDataKTZ");
        host.set(data, "DataString", host.new_string(bytes));
        host.call(extension, "Add", {data});
    }
    Value block = host.new_object("GifBlockKTZ");
    host.set(block, "Intro", Value::integer(0x21));
    host.set(block, "Extension", extension);
    host.call(gif, "Add", {block});
}

// GIF89a, section 23: packed fields (disposal in bits 2 to 4, transparency flag in bit 0), the
// delay in centiseconds (low byte first) and the transparent index.
void add_graphic_control(Host &host, const Value &gif, int disposal, int delay_cs, int transparent) {
    std::string d(4, '\0');
    d[0] = static_cast<char>((disposal << 2) | (transparent >= 0 ? 1 : 0));
    d[1] = static_cast<char>(delay_cs & 0xFF);
    d[2] = static_cast<char>(delay_cs >> 8);
    d[3] = static_cast<char>(transparent >= 0 ? transparent : 0);
    add_extension(host, gif, 0xF9, {d});
}

// `rows` are the image's colour indices as digits, one string a row.
void add_image(Host &host, const Value &gif, int left, int top, const std::vector<std::string> &rows,
               bool interlace, const std::vector<uint32_t> &local) {
    int width = static_cast<int>(rows[0].size()), height = static_cast<int>(rows.size());
    std::string pixels;
    for (const std::string &row : rows)
        for (char c : row) pixels += static_cast<char>(c - '0');
    Value picture = host.new_object("GifPictureKTZ");
    host.set(picture, "Left", Value::integer(left));
    host.set(picture, "Top", Value::integer(top));
    host.set(picture, "Width", Value::integer(width));
    host.set(picture, "Height", Value::integer(height));
    host.set(picture, "Interlace", Value::boolean(interlace));
    host.set(picture, "HasPalette", Value::boolean(!local.empty()));
    if (!local.empty()) {
        int depth = 1;
        while ((1u << depth) < local.size()) depth++;
        host.set(picture, "PaletteDepth", Value::integer(depth));
        host.set(picture, "Palette", palette(host, local));
    }
    host.set(picture, "Data", host.new_memory_block(pixels));
    Value block = host.new_object("GifBlockKTZ");
    host.set(block, "Intro", Value::integer(0x2C));
    host.set(block, "Picture", picture);
    host.call(gif, "Add", {block});
}

bool make(Host &host, const std::string &path) {
    Value gif = host.new_object("GIFKTZ");
    host.set(gif, "Header", host.new_string("GIF89a"));

    Value screen = host.new_object("GifScreenKTZ");
    host.set(screen, "Width", Value::integer(8));
    host.set(screen, "Height", Value::integer(8));
    host.set(screen, "ColorResolution", Value::integer(8));
    host.set(screen, "HasPalette", Value::boolean(true));
    host.set(screen, "PaletteDepth", Value::integer(2));
    host.set(screen, "BackgroundColor", Value::integer(0));
    // 0 white, 1 red, 2 blue, 3 green
    host.set(screen, "Palette", palette(host, {0xFFFFFF, 0xE02020, 0x2040E0, 0x20A040}));
    host.set(gif, "Screen", screen);

    add_extension(host, gif, 0xFE,
                  {"gifktz example: four frames, transparency, disposal keep, background, previous"});
    add_extension(host, gif, 0xFF, {"NETSCAPE2.0", std::string("\x01\x00\x00", 3)});  // loop forever

    // Image 0: the blue screen, kept.
    add_graphic_control(host, gif, 1, 50, -1);
    add_image(
        host, gif, 0, 0,
        {"22222222", "22222222", "22222222", "22222222", "22222222", "22222222", "22222222", "22222222"},
        true, {});
    // Image 1: a red ring whose middle is transparent, then cleared to the background.
    add_graphic_control(host, gif, 2, 50, 0);
    add_image(host, gif, 1, 1, {"1111", "1001", "1001", "1111"}, false, {});
    // Image 2: a green square, then the screen restored to what it was before.
    add_graphic_control(host, gif, 3, 50, -1);
    add_image(host, gif, 4, 4, {"333", "333", "333"}, false, {});
    // Image 3: a local table (0 yellow, 1 black) with black transparent: two yellow pixels.
    add_graphic_control(host, gif, 1, 100, 1);
    add_image(host, gif, 0, 6, {"01", "10"}, false, {0xFFD000, 0x000000});

    return host.call(host.new_folder_item(path), "SaveAsGIFKTZ", {gif}).as_boolean();
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gifktz_make_example OUT.gif\n");
        return 2;
    }
    Host host;
    if (!make(host, argv[1])) {
        std::fprintf(stderr, "gifktz_make_example: %s: cannot be written\n", argv[1]);
        return 1;
    }
    return host.live_total() == 0 ? 0 : 3;
}
