// The literal codec's dump.cpp, kept as the oracle that the production codec is checked
// against: the same steps with every name prefixed "oracle_". Only tests and the benchmark link it.
// The text dump of a record tree: every field, colour entry, pixel and extension byte, in a fixed
// format that is easy to diff.
//
// The dump prints what the records hold and reads nothing that is absent: a missing screen,
// palette, colour array, row array, row, block or data entry prints nothing of its own (a null
// data entry prints "[]"), and everything around it is still printed.
#include "tests/oracle/oracle.h"

#include <cctype>

namespace {

// Bytes below 0x80 are printable from the space to '~'; above, the current locale decides.
bool printable(uint8_t byte) {
    if (byte < 0x80) return byte >= 0x20 && byte <= 0x7E;
    return isprint(byte) != 0;
}

void print_extension(FILE *out, GifExtension *extension) {
    fputs(" GifExtension:\n", out);
    fprintf(out, "  marker = 0x%02X\n", extension->marker);
    if (!extension->data_array) return;
    for (int32_t i = 0; i < extension->data_count; i++) {
        fputs("  data = ", out);
        oracle_print_gif_data(out, extension->data_array[i]);
    }
}

}  // namespace

void oracle_print_gif_data(FILE *out, GifData *data) {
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

void oracle_print_gif_palette(FILE *out, GifPalette *palette) {
    if (!palette) return;
    fprintf(out, "  GifPalette (length=%d):\n", palette->length);
    if (!palette->colours) return;
    for (int32_t i = 0; i < palette->length; i++) {
        const GifColour &c = palette->colours[i];
        fprintf(out, "   %02X = 0x", i);
        fprintf(out, "%02X", c.red);
        fprintf(out, "%02X", c.green);
        fprintf(out, "%02X\n", c.blue);
    }
}

void oracle_print_gif_screen(FILE *out, GifScreen *screen) {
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
    if (screen->has_cmap) oracle_print_gif_palette(out, screen->cmap);
}

void oracle_print_gif_picture(FILE *out, GifPicture *picture) {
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
    if (picture->has_cmap) oracle_print_gif_palette(out, picture->cmap);
    if (!picture->rows) return;
    for (int32_t y = 0; y < picture->height; y++) {
        const uint8_t *row = picture->rows[y];
        if (!row) continue;
        fputs("   [", out);
        for (int32_t x = 0; x < picture->width; x++) fprintf(out, "%02X", row[x]);
        fputs("]\n", out);
    }
}

void oracle_print_gif(FILE *out, Gif *gif) {
    if (!out || !gif) return;
    fprintf(out, "Gif header=%s\n", gif->header);
    oracle_print_gif_screen(out, gif->screen);
    if (gif->block_array) {
        for (int32_t i = 0; i < gif->block_count; i++) {
            GifBlock *block = gif->block_array[i];
            if (!block) continue;
            fprintf(out, " GifBlock (intro=0x%02X):\n", block->intro);
            if (block->picture) oracle_print_gif_picture(out, block->picture);
            if (block->extension) print_extension(out, block->extension);
        }
    }
    fputs("End of gif.\n\n", out);
}
