// The PNG writer: the one every PNG of the host layer and the tool goes through.
#include "png.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace host {

namespace {

struct PngError {
    std::jmp_buf jump;
    char message[256];
};

void on_png_error(png_structp png, png_const_charp message) {
    PngError *e = static_cast<PngError *>(png_get_error_ptr(png));
    std::snprintf(e->message, sizeof e->message, "%s", message);
    std::longjmp(e->jump, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// The zlib level of every PNG written, chosen by measurement (bench/README.md, "PNG frames"):
// on GIF frames level 3 writes within 1 to 2% of the bytes of the default 6 in two thirds of its
// time, and level 9 saves under 0.5% more at twice the time.
constexpr int kPngCompressionLevel = 3;

// At most 256 colours (every fully transparent pixel counted as one colour): the palette, with
// the entries that are not opaque first so that tRNS stays short, and each pixel's entry.
struct Indexed {
    std::vector<png_color> colours;
    std::vector<png_byte> alphas;  // of the first entries, up to the last one not opaque
    std::vector<uint8_t> pixels;   // one entry a pixel, rows top first
};

uint32_t key_of(const uint8_t *p) {
    return p[3] == 0 ? 0 : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// False when the image has more than 256 colours. An open-addressed table of 1024 slots, a
// quarter full at most, so that a colour is found in about one probe; runs of one colour, the
// common case in frames, skip the table.
bool index_colours(const Rgba &image, Indexed *out) {
    constexpr uint32_t kSlots = 1024;
    uint32_t keys[kSlots];
    int16_t entry[kSlots];
    std::fill(entry, entry + kSlots, int16_t(-1));
    std::vector<uint32_t> found;
    const size_t n = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    out->pixels.resize(n);
    uint32_t last_key = 0;
    int last_entry = -1;
    for (size_t i = 0; i < n; i++) {
        const uint32_t key = key_of(&image.pixels[i * 4]);
        if (key != last_key || last_entry < 0) {
            uint32_t slot = (key * 2654435761u) >> 22;
            while (entry[slot] >= 0 && keys[slot] != key) slot = (slot + 1) & (kSlots - 1);
            if (entry[slot] < 0) {
                if (found.size() == 256) return false;
                keys[slot] = key;
                entry[slot] = static_cast<int16_t>(found.size());
                found.push_back(key);
            }
            last_key = key;
            last_entry = entry[slot];
        }
        out->pixels[i] = static_cast<uint8_t>(last_entry);
    }
    // Entries that are not opaque first, in the order found.
    uint8_t order[256];
    size_t next = 0;
    for (int pass = 0; pass < 2; pass++)
        for (size_t e = 0; e < found.size(); e++)
            if (((found[e] & 0xFF) != 0xFF) == (pass == 0)) order[e] = static_cast<uint8_t>(next++);
    out->colours.resize(found.size());
    for (size_t e = 0; e < found.size(); e++) {
        const uint32_t k = found[e];
        out->colours[order[e]] = png_color{static_cast<png_byte>(k >> 24), static_cast<png_byte>(k >> 16),
                                           static_cast<png_byte>(k >> 8)};
        if ((k & 0xFF) != 0xFF) {
            if (out->alphas.size() <= order[e]) out->alphas.resize(order[e] + 1u);
            out->alphas[order[e]] = static_cast<png_byte>(k & 0xFF);
        }
    }
    for (uint8_t &p : out->pixels) p = order[p];
    return true;
}

int bit_depth_for(size_t colours) { return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8; }

}  // namespace

bool write_png_file(const std::string &path, const Rgba &image, std::string *error) {
    if (image.width < 1 || image.height < 1) {
        *error = "has no pixels to write";
        return false;
    }
    // Frames of a GIF nearly always fit a palette, which is a quarter of the bytes to compress.
    Indexed indexed;
    const bool palette = index_colours(image, &indexed);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        *error = std::string("cannot be written: ") + std::strerror(errno);
        return false;
    }
    PngError e;
    e.message[0] = '\0';
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e, on_png_error, on_png_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        *error = "cannot be written: out of memory";
        return false;
    }
    if (setjmp(e.jump)) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        *error = std::string("cannot be written: ") + e.message;
        return false;
    }
    png_init_io(png, f);
    // GIF pixels come from a colour table, so rows repeat and a prediction filter gains
    // little; trying every filter on every row was four fifths of the time a long animation
    // took to write.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, kPngCompressionLevel);
    const png_uint_32 width = static_cast<png_uint_32>(image.width),
                      height = static_cast<png_uint_32>(image.height);
    if (palette) {
        png_set_IHDR(png, info, width, height, bit_depth_for(indexed.colours.size()), PNG_COLOR_TYPE_PALETTE,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_PLTE(png, info, indexed.colours.data(), static_cast<int>(indexed.colours.size()));
        if (!indexed.alphas.empty())
            png_set_tRNS(png, info, indexed.alphas.data(), static_cast<int>(indexed.alphas.size()), nullptr);
    } else {
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    }
    png_write_info(png, info);
    if (palette) {
        png_set_packing(png);  // rows of one byte a pixel, packed to the bit depth by libpng
        for (int32_t y = 0; y < image.height; y++)
            png_write_row(png,
                          indexed.pixels.data() + static_cast<size_t>(image.width) * static_cast<size_t>(y));
    } else {
        const size_t stride = static_cast<size_t>(image.width) * 4;
        for (int32_t y = 0; y < image.height; y++)
            png_write_row(png, const_cast<png_bytep>(image.pixels.data() + stride * static_cast<size_t>(y)));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(f) != 0) {
        *error = std::string("cannot be written: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace host
