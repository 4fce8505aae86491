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
    if (file.empty())
        std::fprintf(stderr, "gifktz: %s\n", what.c_str());
    else
        std::fprintf(stderr, "gifktz: %s: %s\n", file.c_str(), what.c_str());
}

namespace {

bool read_whole_file(const std::string &path, std::string *bytes, std::string *error) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *error = "is a directory";
        return false;
    }
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *error = std::strerror(errno);
        return false;
    }
    bytes->clear();
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes->append(buffer, n);
    bool failed = std::ferror(f) != 0;
    int saved = errno;
    std::fclose(f);
    if (failed) {
        *error = std::string("cannot be read: ") + std::strerror(saved);
        return false;
    }
    return true;
}

std::string integer_text(int64_t v) { return std::to_string(v); }

}  // namespace

bool load_input(Host &host, const std::string &path, Input *input, bool *damaged) {
    input->path = path;
    std::string error;
    if (!read_whole_file(path, &input->bytes, &error)) {
        complain(path, error);
        return false;
    }
    // The reader's byte source counts in signed 32-bit positions.
    if (input->bytes.size() > 0x7FFFFFFF) {
        complain(path, "too large to load (" + integer_text(int64_t(input->bytes.size())) + " bytes; the limit is 2147483647)");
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
        complain(path, "ends early, " + input->scan.where + " (after " + integer_text(input->scan.end_offset) +
                           " bytes); loaded with the missing bytes read as zeros");
        *damaged = true;
    } else if (input->scan.end == ScanEnd::BadIntroducer) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", input->scan.bad_byte);
        complain(path, "stops at byte " + integer_text(input->scan.end_offset) + ": " + byte +
                           " starts no block; the rest of the file is ignored");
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

std::string why_no_picture(const GifRecord &gif, const ImageRecord &im, int32_t n, bool colours) {
    std::string image = "image " + std::to_string(n);
    if (im.width < 1 || im.height < 1)
        return image + " has no pixels (" + std::to_string(im.width) + "x" + std::to_string(im.height) + ")";
    bool has_table = (im.has_local && im.local_count > 0) || !gif.screen.colours.empty();
    if (colours && !has_table) return image + " has no colour table (neither a local nor a global one)";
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

std::string seconds(int32_t centiseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%02d", centiseconds / 100, centiseconds % 100);
    return text;
}

std::string quoted_text(const std::string &bytes, size_t limit) {
    std::string out = "\"";
    size_t shown = 0;
    for (unsigned char c : bytes) {
        if (shown == limit) {
            out += "...";
            break;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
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
    for (unsigned char c : bytes) {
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
