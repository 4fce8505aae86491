// Loading a file and reading its tree, through the script members only.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tool.h"

namespace cli {

using host::Host;
using host::Value;

void complain(const std::string &file, const std::string &what) {
    if (settings().capture) settings().capture->push_back(what);
    if (file.empty())
        std::fprintf(stderr, "gifktz: %s\n", what.c_str());
    else
        std::fprintf(stderr, "gifktz: %s: %s\n", shown_name(file).c_str(), what.c_str());
}

namespace {

// What one input may hold: kMaxInputBytes, or less where a string cannot hold that much (about
// 2^30 bytes in a 32-bit build), so that a large input is refused and never a string's length
// error out of the tool.
int64_t input_limit() {
    const uint64_t most = std::string().max_size();
    return most < static_cast<uint64_t>(kMaxInputBytes) ? static_cast<int64_t>(most) : kMaxInputBytes;
}

std::string too_large() {
    return "too large to load (more than " + std::to_string(input_limit()) + " bytes)";
}

// Reads a stream up to input_limit(): false, with the bytes released, once one byte more has
// arrived. Input that does not begin with "GIF" is refused by its first bytes: nothing after
// them is read, so a device that never ends (/dev/zero) fails at once.
bool read_stream(FILE *f, std::string *bytes, std::string *error) {
    bytes->clear();
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        if (static_cast<int64_t>(bytes->size() + n) > input_limit()) {
            std::string().swap(*bytes);
            *error = too_large();
            return false;
        }
        bytes->append(buffer, n);
        if (bytes->size() >= 3 && bytes->compare(0, 3, "GIF") != 0) break;
    }
    if (std::ferror(f)) {
        *error = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// "-" is standard input. A regular file larger than input_limit() is refused before it is read.
bool read_whole_file(const std::string &path, std::string *bytes, std::string *error) {
    if (path == "-") return read_stream(stdin, bytes, error);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *error = "is a directory";
        return false;
    }
    if (S_ISREG(st.st_mode) && st.st_size > input_limit()) {
        *error = too_large();
        return false;
    }
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *error = std::strerror(errno);
        return false;
    }
    if (S_ISREG(st.st_mode)) bytes->reserve(static_cast<size_t>(st.st_size));
    bool ok = read_stream(f, bytes, error);
    std::fclose(f);
    return ok;
}

std::string integer_text(int64_t v) { return std::to_string(v); }

// Compares what the plug-in loaded with what the file holds: the blocks the scan found (the
// reader keeps every block it begins) and, for each image with pixels, that its rows are there
// (PixelData of a row is nil for an image read without rows). Names each loss on standard
// error, the first few images and then their number; false when anything was lost. Images are
// visited by the scan's list, so a file of extensions costs one call here.
bool find_losses(Host &host, const Input *input) {
    const std::string why = " (over the 1 GiB a loaded GIF may take, or out of memory)";
    const int32_t loaded = host.get(input->gif, "Count").as_integer();
    bool whole = true;
    if (loaded < input->scan.blocks) {
        const int32_t total = input->scan.blocks;
        const std::string missing = total - loaded == 1 ? "block " + integer_text(loaded) + " is missing"
                                                        : "blocks " + integer_text(loaded) + " to " +
                                                              integer_text(total - 1) + " are missing";
        warn(input->path, "only " + integer_text(loaded) + " of its " + integer_text(total) +
                              " blocks were loaded; " + missing + why);
        whole = false;
    }
    constexpr int kNamed = 10;
    int without = 0;
    for (size_t n = 0; n < input->scan.images.size(); n++) {
        const Scan::Image &image = input->scan.images[n];
        if (image.block >= loaded) break;
        if (image.width < 1 || image.height < 1) continue;
        Value block = host.call(input->gif, "Block", {Value::integer(image.block)});
        Value picture = block.is_nil() ? Value() : host.get(block, "Picture");
        if (!picture.is_nil() && !host.call(picture, "PixelData", {Value::integer(0)}).is_nil()) continue;
        if (++without <= kNamed)
            warn(input->path, "image " + integer_text(static_cast<int64_t>(n)) + " (block " +
                                  integer_text(image.block) + ", " + integer_text(image.width) + "x" +
                                  integer_text(image.height) + ") was loaded without its pixels" + why);
    }
    if (without > kNamed)
        warn(input->path, integer_text(without - kNamed) + " more images were loaded without their pixels");
    return whole && without == 0;
}

}  // namespace

bool load_input(Host &host, const std::string &path, Input *input, bool *damaged) {
    input->path = path;
    std::string error;
    if (!read_whole_file(path, &input->bytes, &error)) {
        complain(path, error);
        return false;
    }
    input->scan = scan_gif(input->bytes);
    if (input->scan.end == ScanEnd::NotGif) {
        complain(path, input->bytes.empty() ? "not a GIF file (it is empty)"
                                            : "not a GIF file (it does not begin with \"GIF\")");
        return false;
    }
    input->gif = host.call_global("GifStringToGifKTZ", {host.new_string(input->bytes)});
    if (input->gif.is_nil()) {
        complain(path, "could not be loaded");
        return false;
    }
    if (input->scan.end == ScanEnd::EndsEarly) {
        warn(path, "ends early, " + input->scan.where + " (after " + integer_text(input->scan.end_offset) +
                       " bytes); loaded with the missing bytes read as zeros");
        *damaged = true;
    } else if (input->scan.end == ScanEnd::BadIntroducer) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", input->scan.bad_byte);
        warn(path, "stops at byte " + integer_text(input->scan.end_offset) + ": " + byte +
                       " starts no block; the rest of the file is ignored");
        *damaged = true;
    }
    if (!find_losses(host, input)) {
        input->lost = true;
        *damaged = true;
    }
    return true;
}

GifRecord walk_gif(Host &host, const Value &gif) {
    GifRecord record;
    Value header = host.get(gif, "Header");
    if (!header.is_nil()) record.header = host.string_bytes(header);

    Value screen = host.get(gif, "Screen");
    if (!screen.is_nil()) {
        record.has_screen = true;
        ScreenRecord &s = record.screen;
        s.width = host.get(screen, "Width").as_integer();
        s.height = host.get(screen, "Height").as_integer();
        s.color_resolution = host.get(screen, "ColorResolution").as_integer();
        s.sorted = host.get(screen, "Sorted").as_boolean();
        s.depth = host.get(screen, "PaletteDepth").as_integer();
        s.has_global = host.get(screen, "HasPalette").as_boolean();
        s.background = host.get(screen, "BackgroundColor").as_integer();
        s.aspect = host.get(screen, "Aspect").as_integer();
        Value palette = host.get(screen, "Palette");
        if (!palette.is_nil()) {
            int32_t count = host.get(palette, "Count").as_integer();
            for (int32_t i = 0; i < count && i < 256; i++)
                s.colours.push_back(host.call(palette, "Value", {Value::integer(i)}).as_color());
        }
    }

    int32_t count = host.get(gif, "Count").as_integer();
    for (int32_t i = 0; i < count; i++) {
        BlockRecord b;
        Value block = host.call(gif, "Block", {Value::integer(i)});
        if (block.is_nil()) {
            record.blocks.push_back(b);
            continue;
        }
        b.intro = host.get(block, "Intro").as_integer();
        Value extension = host.get(block, "Extension");
        if (!extension.is_nil()) {
            b.has_extension = true;
            b.extension.marker = host.get(extension, "Marker").as_integer();
            int32_t n = host.get(extension, "Count").as_integer();
            for (int32_t j = 0; j < n; j++) {
                Value data = host.call(extension, "Data", {Value::integer(j)});
                Value text = data.is_nil() ? Value() : host.get(data, "DataString");
                b.extension.data.push_back(text.is_nil() ? std::string() : host.string_bytes(text));
            }
        }
        Value picture = host.get(block, "Picture");
        if (!picture.is_nil()) {
            b.has_image = true;
            record.images++;
            ImageRecord &im = b.image;
            im.left = host.get(picture, "Left").as_integer();
            im.top = host.get(picture, "Top").as_integer();
            im.width = host.get(picture, "Width").as_integer();
            im.height = host.get(picture, "Height").as_integer();
            im.interlace = host.get(picture, "Interlace").as_boolean();
            im.sorted = host.get(picture, "Sorted").as_boolean();
            im.has_local = host.get(picture, "HasPalette").as_boolean();
            im.local_depth = host.get(picture, "PaletteDepth").as_integer();
            Value palette = host.get(picture, "Palette");
            if (im.has_local && !palette.is_nil()) im.local_count = host.get(palette, "Count").as_integer();
        }
        record.blocks.push_back(b);
    }
    return record;
}

int64_t clone_cost(const Scan &scan) {
    // Per object, with the host's own bookkeeping: an image is a block, a picture, a 256-colour
    // palette and a memory block; an extension a block and an extension; a sub-block a data
    // object and its string.
    constexpr int64_t kImage = 2880, kExtension = 576, kSubBlock = 432;
    const int64_t images = static_cast<int64_t>(scan.images.size());
    int64_t cost = images * kImage + (scan.blocks - images) * kExtension + scan.sub_blocks * kSubBlock;
    for (const Scan::Image &image : scan.images) cost += int64_t(image.width) * image.height;
    return cost;
}

bool clone_fits(const Input &input, const std::string &doing) {
    const int64_t cost = clone_cost(input.scan);
    if (cost <= kMaxCloneBytes) return true;
    complain(input.path, "too large to " + doing + ": its Clone would take about " +
                             std::to_string(cost >> 20) + " MiB of script objects (the limit is " +
                             std::to_string(kMaxCloneBytes >> 20) + " MiB)");
    return false;
}

Value image_picture(Host &host, const Value &gif, int32_t n) {
    int32_t count = host.get(gif, "Count").as_integer();
    int32_t seen = 0;
    for (int32_t i = 0; i < count; i++) {
        Value block = host.call(gif, "Block", {Value::integer(i)});
        if (block.is_nil()) continue;
        Value picture = host.get(block, "Picture");
        if (picture.is_nil()) continue;
        if (seen++ == n) return picture;
    }
    return Value();
}

bool has_colour_table(const GifRecord &gif, const ImageRecord &im) {
    return (im.has_local && im.local_count > 0) || !gif.screen.colours.empty();
}

std::string why_no_picture(const GifRecord &gif, const ImageRecord &im, int32_t n, bool colours) {
    std::string image = "image " + std::to_string(n);
    if (im.width < 1 || im.height < 1)
        return image + " has no pixels (" + std::to_string(im.width) + "x" + std::to_string(im.height) + ")";
    if (colours && !has_colour_table(gif, im))
        return image + " has no colour table (neither a local nor a global one)";
    return image + " could not be rendered";
}

GraphicControl decode_graphic_control(const ExtensionRecord &extension) {
    GraphicControl gc;
    if (extension.data.empty()) return gc;
    const std::string &d = extension.data[0];
    gc.present = true;
    gc.length = static_cast<int32_t>(d.size());
    // Packed fields, delay (two bytes, low first) and the transparent index: four bytes. A
    // shorter sub-block carries none of them reliably, so none is read from it.
    if (d.size() < 4) {
        gc.malformed = true;
        return gc;
    }
    uint8_t packed = static_cast<uint8_t>(d[0]);
    gc.disposal = (packed >> 2) & 7;
    gc.user_input = (packed & 2) != 0;
    gc.delay_cs = static_cast<uint8_t>(d[1]) | (static_cast<uint8_t>(d[2]) << 8);
    gc.transparent = (packed & 1) ? static_cast<uint8_t>(d[3]) : -1;
    return gc;
}

const char *disposal_name(int32_t disposal) {
    switch (disposal) {
        case 0: return "none";        // no disposal specified
        case 1: return "keep";        // do not dispose
        case 2: return "background";  // restore to background
        case 3: return "previous";    // restore to previous
        default: return "reserved";
    }
}

std::string hex_colour(uint32_t rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", rgb & 0xFFFFFF);
    return text;
}

std::string seconds(int64_t centiseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(centiseconds / 100),
                  static_cast<long long>(centiseconds % 100));
    return text;
}

std::string quoted_text(const std::string &bytes, size_t limit) {
    std::string out = "\"";
    size_t shown = 0;
    for (char byte : bytes) {
        const unsigned char c = static_cast<unsigned char>(byte);
        if (shown == limit) {
            out += "...";
            break;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
        shown++;
    }
    return out + "\"";
}

// Bytes outside ASCII become \u00NN: GIF text is 7-bit ASCII (GIF89a, sections 24 and 25), so
// anything else is shown as the Latin-1 character of the same number rather than guessed at.
std::string json_string(const std::string &bytes) {
    std::string out = "\"";
    for (char byte : bytes) {
        const unsigned char c = static_cast<unsigned char>(byte);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04x", c);
            out += hex;
        }
    }
    return out + "\"";
}

}  // namespace cli
