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

void write_u16(ByteSource *out, int32_t value) {
    // Geometry outside 0..65535 (only scripts build it) is clamped; the image data is then
    // encoded for the clamped size, so descriptor and data agree.
    value = gif_clamp_u16(value);
    write_byte(out, value & 0xFF);
    write_byte(out, (value >> 8) & 0xFF);
}

// The depth of a colour table as written: 1 to 8. A depth above 8 is written as 8 and one of 0
// or below as 1; the size bits of a descriptor can say nothing else.
int32_t table_depth(int32_t depth) { return depth < 1 ? 1 : depth > 8 ? 8 : depth; }

// Writes the 2^depth entries that the size bits announce. A table of another length is cut or
// padded with black, and an announced table whose palette or colours are absent is written as
// all black: a stream whose table is not the length its descriptor says cannot be read at all.
void write_table(ByteSource *out, const GifPalette *cmap, int32_t depth) {
    const int32_t length = 1 << table_depth(depth);
    int32_t given = cmap && cmap->colours ? (cmap->length < length ? cmap->length : length) : 0;
    if (given < 0) given = 0;
    uint8_t bytes[3 * 256];
    for (int32_t i = 0; i < given; i++) {
        bytes[3 * i] = cmap->colours[i].red;
        bytes[3 * i + 1] = cmap->colours[i].green;
        bytes[3 * i + 2] = cmap->colours[i].blue;
    }
    if (given < length) memset(bytes + 3 * given, 0, size_t(3 * (length - given)));
    write_bytes(out, bytes, size_t(3 * length));
}

void write_extension(ByteSource *out, const GifExtension *extension) {
    write_byte(out, extension->marker);
    if (extension->data_array) {
        for (int32_t i = 0; i < extension->data_count; i++) {
            const GifData *data = extension->data_array[i];
            // A null entry, absent bytes or an empty sub-block carry nothing, and an empty
            // sub-block would end the extension early (GIF89a, section 16): none is written.
            if (!data || !data->bytes || data->length <= 0) continue;
            // A sub-block holds at most 255 bytes; a longer one goes out as 255-byte pieces.
            for (int32_t start = 0; start < data->length; start += 255) {
                int32_t count = data->length - start < 255 ? data->length - start : 255;
                write_byte(out, count);
                write_bytes(out, data->bytes + start, size_t(count));
            }
        }
    }
    write_byte(out, 0x00);
}

void write_picture_with(ByteSource *out, const GifPicture *picture, int32_t screen_depth,
                        const GifStages *stages) {
    if (!picture) return;
    write_u16(out, picture->left);
    write_u16(out, picture->top);
    write_u16(out, picture->width);
    write_u16(out, picture->height);
    int32_t packed = (picture->has_cmap ? 0x80 : 0) | (picture->interlace ? 0x40 : 0) |
                     (picture->sorted ? 0x20 : 0) | ((picture->reserved & 3) << 3) |
                     (picture->has_cmap ? table_depth(picture->cmap_depth) - 1 : 0);
    write_byte(out, packed);
    if (picture->has_cmap) write_table(out, picture->cmap, picture->cmap_depth);
    stages->encode(out, picture, screen_depth);
}

}  // namespace

void write_byte(ByteSource *out, int32_t value) {
    if (out && out->file) fputc(value & 0xFF, out->file);
}

void write_gif_screen(ByteSource *out, const GifScreen *screen) {
    // A Gif without screen is written with the screen of a new Gif (all fields 0).
    GifScreen empty = {};
    if (!screen) screen = &empty;
    write_u16(out, screen->width);
    write_u16(out, screen->height);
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
    write_byte(out, packed);
    write_byte(out, screen->bgcolour);
    write_byte(out, screen->aspect);
    if (screen->has_cmap) write_table(out, screen->cmap, screen->cmap_depth);
}

void write_gif_picture(ByteSource *out, const GifPicture *picture, int32_t screen_depth) {
    write_picture_with(out, picture, screen_depth, &gif_fast_stages);
}

void write_gif(ByteSource *out, const Gif *gif) { write_gif_with(out, gif, &gif_fast_stages); }

void write_gif_with(ByteSource *out, const Gif *gif, const GifStages *stages) {
    if (!gif) return;
    for (int i = 0; i < 6 && gif->header[i]; i++) write_byte(out, gif->header[i]);
    write_gif_screen(out, gif->screen);
    int32_t screen_depth = gif->screen ? gif->screen->cmap_depth : 0;
    if (gif->block_array) {
        for (int32_t i = 0; i < gif->block_count; i++) {
            const GifBlock *block = gif->block_array[i];
            if (!block) continue;  // a null entry is no block at all
            write_byte(out, block->intro);
            if (block->picture) write_picture_with(out, block->picture, screen_depth, stages);
            if (block->extension) write_extension(out, block->extension);
        }
    }
    write_byte(out, 0x3B);
}
