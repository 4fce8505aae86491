// The literal dump of colour tables and rows, one formatted write per value, as first written:
// the oracle of the production dump's table-driven, block-buffered formatting (codec/dump.cpp).
// The rest of the dump (titles, fields, extensions, sub-blocks) has no fast path and is not
// repeated here: print_gif_with runs the production code around these two.
#include "tests/oracle/oracle.h"

void oracle_print_gif_palette(FILE *out, const GifPalette *palette) {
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

void oracle_print_gif_rows(FILE *out, const GifPicture *picture) {
    if (!picture || !picture->rows) return;
    for (int32_t y = 0; y < picture->height; y++) {
        const uint8_t *row = picture->rows[y];
        if (!row) continue;
        fputs("   [", out);
        for (int32_t x = 0; x < picture->width; x++) fprintf(out, "%02X", row[x]);
        fputs("]\n", out);
    }
}

const GifStages oracle_stages = {oracle_read_gif_image_data, oracle_write_gif_image_data,
                                 oracle_print_gif_palette, oracle_print_gif_rows};
