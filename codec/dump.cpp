// The text dump of a record tree: every field, colour entry, pixel and extension byte, in a fixed
// format that is easy to diff.
//
// The dump prints what the records hold and reads nothing that is absent: a missing screen,
// palette, colour array, row array, row, block or data entry prints nothing of its own (a null
// data entry prints "[]"), and everything around it is still printed.
#include <cctype>
#include <cstring>

#include "codec/gif.h"
#include "codec/stages.h"

namespace {

// The rows and colour tables are the bulk of a dump. They are formatted here a line at a time,
// two hexadecimal digits per byte from a table, and written in blocks of kChunk bytes: the same
// characters "%02X" gives, without a formatted write per pixel.
constexpr size_t kChunk = 4096;
const char kHex[] = "0123456789ABCDEF";

struct Text {
    FILE *out;
    size_t used = 0;
    char bytes[kChunk];
    explicit Text(FILE *f) : out(f) {}
    ~Text() { flush(); }
    void flush() {
        if (used) fwrite(bytes, 1, used, out);
        used = 0;
    }
    void room(size_t n) {
        if (used + n > kChunk) flush();
    }
    void put(const char *s, size_t n) {
        room(n);
        memcpy(bytes + used, s, n);
        used += n;
    }
    void hex(uint8_t v) {
        room(2);
        bytes[used++] = kHex[v >> 4];
        bytes[used++] = kHex[v & 15];
    }
    // The pixels of a row, 2048 at a time.
    void hex_run(const uint8_t *p, int32_t n) {
        while (n > 0) {
            int32_t k = n < int32_t(kChunk / 2) ? n : int32_t(kChunk / 2);
            room(size_t(2 * k));
            char *to = bytes + used;
            for (int32_t x = 0; x < k; x++) {
                to[2 * x] = kHex[p[x] >> 4];
                to[2 * x + 1] = kHex[p[x] & 15];
            }
            used += size_t(2 * k);
            p += k;
            n -= k;
        }
    }
};

// Bytes below 0x80 are printable from the space to '~'; above, the current locale decides.
bool printable(uint8_t byte) {
    if (byte < 0x80) return byte >= 0x20 && byte <= 0x7E;
    return isprint(byte) != 0;
}

void print_extension(FILE *out, const GifExtension *extension) {
    fputs(" GifExtension:\n", out);
    fprintf(out, "  marker = 0x%02X\n", extension->marker);
    if (!extension->data_array) return;
    for (int32_t i = 0; i < extension->data_count; i++) {
        fputs("  data = ", out);
        print_gif_data(out, extension->data_array[i]);
    }
}

}  // namespace

void print_gif_data(FILE *out, const GifData *data) {
    if (!data) {
        fputs("[]\n", out);
        return;
    }
    fprintf(out, "(length=%d) [", data->length);
    if (data->length < 1 || !data->bytes) {
        fputs("]\n", out);
        return;
    }
    bool was_printable = true;
    for (int32_t i = 0; i < data->length; i++) {
        uint8_t byte = data->bytes[i];
        bool is_printable = printable(byte);
        if (is_printable != was_printable) fputc(' ', out);
        if (is_printable)
            fputc(byte, out);
        else
            fprintf(out, "%02X,", byte);
        was_printable = is_printable;
    }
    fputs("]\n", out);
}

void print_gif_palette(FILE *out, const GifPalette *palette) {
    if (!palette) return;
    fprintf(out, "  GifPalette (length=%d):\n", palette->length);
    if (!palette->colours) return;
    Text text(out);
    for (int32_t i = 0; i < palette->length; i++) {
        const GifColour &c = palette->colours[i];
        text.put("   ", 3);
        if (i < 256) {
            text.hex(uint8_t(i));
        } else {
            char index[16];  // "%02X" of a longer table's index takes more digits
            text.put(index, size_t(snprintf(index, sizeof index, "%02X", i)));
        }
        text.put(" = 0x", 5);
        text.hex(c.red);
        text.hex(c.green);
        text.hex(c.blue);
        text.put("\n", 1);
    }
}

namespace {

void print_screen_with(FILE *out, const GifScreen *screen, const GifStages *stages) {
    if (!screen) return;
    fputs(" GifScreen:\n", out);
    fprintf(out, "  width      = %d\n", screen->width);
    fprintf(out, "  height     = %d\n", screen->height);
    fprintf(out, "  has_cmap   = %d\n", screen->has_cmap ? 1 : 0);
    fprintf(out, "  color_res  = %d\n", screen->color_res);
    fprintf(out, "  sorted     = %d\n", screen->sorted ? 1 : 0);
    fprintf(out, "  cmap_depth = %d\n", screen->cmap_depth);
    fprintf(out, "  bgcolour   = %02X\n", screen->bgcolour);
    fprintf(out, "  aspect     = %d\n", screen->aspect);
    if (screen->has_cmap) stages->print_palette(out, screen->cmap);
}

void print_picture_with(FILE *out, const GifPicture *picture, const GifStages *stages) {
    if (!picture) return;
    fputs(" GifPicture:\n", out);
    fprintf(out, "  left       = %d\n", picture->left);
    fprintf(out, "  top        = %d\n", picture->top);
    fprintf(out, "  width      = %d\n", picture->width);
    fprintf(out, "  height     = %d\n", picture->height);
    fprintf(out, "  has_cmap   = %d\n", picture->has_cmap);
    fprintf(out, "  interlace  = %d\n", picture->interlace);
    fprintf(out, "  sorted     = %d\n", picture->sorted);
    fprintf(out, "  reserved   = %d\n", picture->reserved);
    fprintf(out, "  cmap_depth = %d\n", picture->cmap_depth);
    if (picture->has_cmap) stages->print_palette(out, picture->cmap);
    stages->print_rows(out, picture);
}

}  // namespace

void print_gif_rows(FILE *out, const GifPicture *picture) {
    if (!picture || !picture->rows) return;
    Text text(out);
    for (int32_t y = 0; y < picture->height; y++) {
        const uint8_t *row = picture->rows[y];
        if (!row) continue;
        text.put("   [", 4);
        text.hex_run(row, picture->width);
        text.put("]\n", 2);
    }
}

void print_gif_screen(FILE *out, const GifScreen *screen) {
    print_screen_with(out, screen, &gif_fast_stages);
}

void print_gif_picture(FILE *out, const GifPicture *picture) {
    print_picture_with(out, picture, &gif_fast_stages);
}

void print_gif(FILE *out, const Gif *gif) { print_gif_with(out, gif, &gif_fast_stages); }

void print_gif_with(FILE *out, const Gif *gif, const GifStages *stages) {
    if (!out || !gif) return;
    fprintf(out, "Gif header=%s\n", gif->header);
    print_screen_with(out, gif->screen, stages);
    if (gif->block_array) {
        for (int32_t i = 0; i < gif->block_count; i++) {
            const GifBlock *block = gif->block_array[i];
            if (!block) continue;
            fprintf(out, " GifBlock (intro=0x%02X):\n", block->intro);
            if (block->picture) print_picture_with(out, block->picture, stages);
            if (block->extension) print_extension(out, block->extension);
        }
    }
    fputs("End of gif.\n\n", out);
}
