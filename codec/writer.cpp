// The GIF writer: header, logical screen descriptor with the global colour table, every block
// (image descriptor, local table and image data, or extension with its sub-blocks), trailer.
//
// A tree read from a stream is written back exactly. A tree built by a script may hold values
// the format cannot carry; each is brought into range where its field is written, so the stream
// is always one that GIF decoders read without error.
#include <cstring>

#include "codec/gif.h"
#include "codec/stages.h"

namespace {

// Below this many bytes, one putc each costs less than the call to fwrite.
constexpr size_t kFewBytes = 8;

// Bytes in one call: a table or a sub-block byte by byte cost a locked fputc each, which was
// most of the time of writing a small image.
void write_bytes(ByteSource *out, const uint8_t *bytes, size_t count) {
    if (!out || !out->file) return;
    if (count > kFewBytes)
        fwrite(bytes, 1, count, out->file);
    else
        for (size_t i = 0; i < count; i++) putc(bytes[i], out->file);
}

// The small fields of the stream between two image data (a graphic control extension, an image
// descriptor and its table) gathered for one write: a locked putc for each of their bytes cost
// writing a 32x32 thumbnail a fifth of its time (2.2 -> 1.8 us), the 30x20 frames 7%.
struct Gathered {
    ByteSource *out;  // borrowed
    size_t count;     // bytes waiting in `bytes`
    uint8_t bytes[1024];
};

// Nothing gathered yet (the bytes are written before they are read).
void start(Gathered *g, ByteSource *out) {
    g->out = out;
    g->count = 0;
}

void flush(Gathered *g) {
    write_bytes(g->out, g->bytes, g->count);
    g->count = 0;
}

// The largest piece gathered at once is a colour table: it always fits after a flush.
constexpr size_t kLargestPiece = 3 * 256;
static_assert(kLargestPiece <= sizeof(Gathered::bytes), "a colour table fits in one gathering");

void gather(Gathered *g, const uint8_t *bytes, size_t count) {
    if (g->count + count > sizeof g->bytes) flush(g);
    memcpy(g->bytes + g->count, bytes, count);
    g->count += count;
}

void gather_byte(Gathered *g, int32_t value) {
    uint8_t byte = uint8_t(value & 0xFF);
    gather(g, &byte, 1);
}

void gather_u16(Gathered *g, int32_t value) {
    // Geometry outside 0..65535 (only scripts build it) is clamped; the image data is then
    // encoded for the clamped size, so descriptor and data agree.
    value = gif_clamp_u16(value);
    gather_byte(g, value & 0xFF);
    gather_byte(g, (value >> 8) & 0xFF);
}

// The depth of a colour table as written: 1 to 8. A depth above 8 is written as 8 and one of 0
// or below as 1; the size bits of a descriptor can say nothing else.
int32_t table_depth(int32_t depth) { return depth < 1 ? 1 : depth > 8 ? 8 : depth; }

// Writes the 2^depth entries that the size bits announce. A table of another length is cut or
// padded with black, and an announced table whose palette or colours are absent is written as
// all black: a stream whose table is not the length its descriptor says cannot be read at all.
void gather_table(Gathered *g, const GifPalette *cmap, int32_t depth) {
    const int32_t length = 1 << table_depth(depth);
    int32_t given = cmap && cmap->colours ? (cmap->length < length ? cmap->length : length) : 0;
    if (given < 0) given = 0;
    uint8_t bytes[kLargestPiece];
    for (int32_t i = 0; i < given; i++) {
        bytes[3 * i] = cmap->colours[i].red;
        bytes[3 * i + 1] = cmap->colours[i].green;
        bytes[3 * i + 2] = cmap->colours[i].blue;
    }
    if (given < length) memset(bytes + 3 * given, 0, size_t(3 * (length - given)));
    gather(g, bytes, size_t(3 * length));
}

void gather_extension(Gathered *g, const GifExtension *extension) {
    gather_byte(g, extension->marker);
    if (extension->data_array) {
        for (int32_t i = 0; i < extension->data_count; i++) {
            const GifData *data = extension->data_array[i];
            // A null entry, absent bytes or an empty sub-block carry nothing, and an empty
            // sub-block would end the extension early (GIF89a, section 16): none is written.
            if (!data || !data->bytes || data->length <= 0) continue;
            // A sub-block holds at most 255 bytes; a longer one goes out as 255-byte pieces.
            for (int32_t start = 0; start < data->length; start += 255) {
                int32_t count = data->length - start < 255 ? data->length - start : 255;
                gather_byte(g, count);
                gather(g, data->bytes + start, size_t(count));
            }
        }
    }
    gather_byte(g, 0x00);
}

void gather_screen(Gathered *g, const GifScreen *screen) {
    // A Gif without screen is written with the screen of a new Gif (all fields 0).
    GifScreen empty = {};
    if (!screen) screen = &empty;
    gather_u16(g, screen->width);
    gather_u16(g, screen->height);
    // The screen writes its size bits with or without a table (images without a local table
    // take their code size from them); a depth of 0 without a table writes 0.
    int32_t size_bits = 0;
    if (screen->has_cmap || screen->cmap_depth > 0) size_bits = table_depth(screen->cmap_depth) - 1;
    // The resolution less one, cut to three bits, computed unsigned: a script may store any
    // value, INT32_MIN included, and INT32_MIN - 1 overflows a signed integer.
    const int32_t resolution_bits =
        static_cast<int32_t>((static_cast<uint32_t>(screen->color_res) - 1u) & 7u);
    int32_t packed =
        (screen->has_cmap ? 0x80 : 0) | (resolution_bits << 4) | (screen->sorted ? 0x08 : 0) | size_bits;
    gather_byte(g, packed);
    gather_byte(g, screen->bgcolour);
    gather_byte(g, screen->aspect);
    if (screen->has_cmap) gather_table(g, screen->cmap, screen->cmap_depth);
}

// The image descriptor and table go out with whatever was gathered before them, then the image
// data, which the encoder writes itself.
void write_picture_with(Gathered *g, const GifPicture *picture, int32_t screen_depth,
                        const GifStages *stages) {
    if (!picture) return;
    gather_u16(g, picture->left);
    gather_u16(g, picture->top);
    gather_u16(g, picture->width);
    gather_u16(g, picture->height);
    int32_t packed = (picture->has_cmap ? 0x80 : 0) | (picture->interlace ? 0x40 : 0) |
                     (picture->sorted ? 0x20 : 0) | ((picture->reserved & 3) << 3) |
                     (picture->has_cmap ? table_depth(picture->cmap_depth) - 1 : 0);
    gather_byte(g, packed);
    if (picture->has_cmap) gather_table(g, picture->cmap, picture->cmap_depth);
    flush(g);
    stages->encode(g->out, picture, screen_depth);
}

}  // namespace

void write_byte(ByteSource *out, int32_t value) {
    if (out && out->file) fputc(value & 0xFF, out->file);
}

void write_gif_screen(ByteSource *out, const GifScreen *screen) {
    Gathered g;
    start(&g, out);
    gather_screen(&g, screen);
    flush(&g);
}

void write_gif_picture(ByteSource *out, const GifPicture *picture, int32_t screen_depth) {
    Gathered g;
    start(&g, out);
    write_picture_with(&g, picture, screen_depth, &gif_fast_stages);
}

void write_gif(ByteSource *out, const Gif *gif) { write_gif_with(out, gif, &gif_fast_stages); }

void write_gif_with(ByteSource *out, const Gif *gif, const GifStages *stages) {
    if (!gif) return;
    Gathered g;
    start(&g, out);
    for (int i = 0; i < 6 && gif->header[i]; i++) gather_byte(&g, gif->header[i]);
    gather_screen(&g, gif->screen);
    int32_t screen_depth = gif->screen ? gif->screen->cmap_depth : 0;
    if (gif->block_array) {
        for (int32_t i = 0; i < gif->block_count; i++) {
            const GifBlock *block = gif->block_array[i];
            if (!block) continue;  // a null entry is no block at all
            gather_byte(&g, block->intro);
            if (block->picture) write_picture_with(&g, block->picture, screen_depth, stages);
            if (block->extension) gather_extension(&g, block->extension);
        }
    }
    gather_byte(&g, 0x3B);
    flush(&g);
}
