// The GIF reader: byte source, header, logical screen, colour tables, the block loop,
// extensions and image descriptors. The image data itself is decoded in lzw_decode.cpp.
//
// The reader never fails and reports nothing: past the end of the input every byte reads as 0,
// so a truncated stream still yields the blocks read before the end.
#include <cstdlib>
#include <cstring>

#include "codec/gif.h"
#include "codec/stages.h"

int read_byte(ByteSource *src) {
    if (src->file) {
        int c = fgetc(src->file);
        return c == EOF ? 0 : c;
    }
    if (src->buffer && src->position < src->size) return src->buffer[src->position++];
    return 0;
}

bool gif_take(int64_t *left, int64_t count, int64_t each) {
    if (count < 0 || each < 0) return false;
    if (count == 0 || each == 0) return true;
    // Compare by division first: count * each is never formed unless it fits.
    if (each > *left / count) return false;
    *left -= count * each;
    return true;
}

namespace {

// The next `count` bytes of a memory source that holds them all, taken at once; null for a stream
// or when fewer are left (they are then read one at a time, so that past the end they read as 0).
const uint8_t *take_from_buffer(ByteSource *src, int32_t count) {
    if (src->file || !src->buffer || int64_t(count) > int64_t(src->size) - src->position) return nullptr;
    const uint8_t *from = src->buffer + src->position;
    src->position += count;
    return from;
}

// The next `count` bytes into `to`, at once from memory when they are there: a descriptor or a
// sub-block otherwise made a call per byte.
void read_bytes(ByteSource *src, uint8_t *to, int32_t count) {
    if (const uint8_t *from = take_from_buffer(src, count)) {
        memcpy(to, from, size_t(count));
        return;
    }
    for (int32_t i = 0; i < count; i++) to[i] = static_cast<uint8_t>(read_byte(src));
}

// A 16-bit field at `at` of bytes read together.
int32_t u16_at(const uint8_t *at) { return at[0] + 256 * at[1]; }

void skip_bytes(ByteSource *src, int32_t count) {
    for (int32_t i = 0; i < count; i++) read_byte(src);
}

// A colour table whose palette record is missing (its allocation failed) is still consumed, so
// that the stream stays in step; nothing is stored.
void read_table(ByteSource *src, GifPalette *palette, int32_t depth) {
    int32_t length = 1 << depth;  // depth is 1 to 8 here
    if (!palette) {
        skip_bytes(src, 3 * length);
        return;
    }
    palette->length = length;
    read_gif_palette(src, palette);
}

// Allocates all `height` rows of `width` bytes, or none: when one row cannot be had, the rows
// already made are released and the picture is left without rows, like a picture whose row
// array could not be allocated. The rows are zero-filled unless `decoder_fills`: the codec's own
// decoder writes every pixel, zeros where the data does not reach (zeroing the rows first was 9%
// of a screencast's decode profile); any other decoding stage (the literal one of the tests) gets
// rows of zeros, as it expects.
void allocate_rows(GifPicture *picture, bool decoder_fills) {
    // Not zero-filled (calloc would also pass over the C library's cache of freed small blocks):
    // every entry is set below, null first so that a failure frees what was made. A row array of
    // no rows is still a real block.
    size_t entries = picture->height > 0 ? size_t(picture->height) : 1;
    uint8_t **rows = static_cast<uint8_t **>(malloc(entries * sizeof(uint8_t *)));
    if (!rows) return;
    // In the order they are decoded, the four interlace passes one after another: the C library
    // then mostly hands them out one after another in memory, and the decoder writes its way
    // through memory instead of jumping by eight rows (an interlaced page of 2480x3508 read 2 to
    // 40% faster in alternating runs).
    for (int32_t y = 0; y < picture->height; y++) rows[y] = nullptr;
    const int passes = picture->interlace ? 4 : 1;
    for (int pass = 0; pass < passes; pass++) {
        int32_t first = picture->interlace ? GIF_PASS_FIRST[pass] : 0;
        int32_t step = picture->interlace ? GIF_PASS_STEP[pass] : 1;
        for (int32_t y = first; y < picture->height; y += step) {
            // (A row of width 0 is still a real block, as gif_alloc makes it.)
            size_t bytes = picture->width > 0 ? size_t(picture->width) : 1;
            rows[y] = static_cast<uint8_t *>(decoder_fills ? malloc(bytes) : gif_alloc(picture->width));
            if (!rows[y]) {
                for (int32_t k = 0; k < picture->height; k++) free(rows[k]);
                free(rows);
                return;
            }
        }
    }
    picture->rows = rows;
}

// False when the local colour table does not fit the budget: reading ends there. `keep`, when
// given, holds the codec's decoder state from one image of the read to the next.
bool read_picture_within(ByteSource *src, GifPicture *picture, int64_t *bytes_left, const GifStages *stages,
                         GifDecoderKeep *keep) {
    if (!picture || !src) return true;
    uint8_t fields[9];
    read_bytes(src, fields, 9);
    picture->left = u16_at(fields);
    picture->top = u16_at(fields + 2);
    picture->width = u16_at(fields + 4);
    picture->height = u16_at(fields + 6);
    int packed = fields[8];
    picture->has_cmap = (packed >> 7) & 1;
    picture->interlace = (packed >> 6) & 1;
    picture->sorted = (packed >> 5) & 1;
    picture->reserved = (packed >> 3) & 3;
    if (picture->has_cmap) {
        picture->cmap_depth = (packed & 7) + 1;
        if (!gif_take(bytes_left, 1, gif_palette_cost(1 << picture->cmap_depth))) return false;
        read_table(src, picture->cmap, picture->cmap_depth);
    }
    // An image over the tree's budget, or whose rows cannot be allocated, is kept without rows;
    // its image data is still consumed below, so the blocks after it are read normally.
    if (gif_take_rows(bytes_left, picture->width, picture->height))
        allocate_rows(picture, stages->decode == gif_fast_stages.decode);
    if (keep && stages->decode == gif_fast_stages.decode)
        read_gif_image_data_kept(src, picture, keep);
    else
        stages->decode(src, picture);
    return true;
}

// Reads the rest of a block whose introducer is in block->intro. Returns false when a record of
// the block could not be allocated: reading ends there, and the caller discards the unfinished
// block.
bool read_block_within(ByteSource *src, GifBlock *block, int64_t *bytes_left, const GifStages *stages,
                       GifDecoderKeep *keep) {
    if (block->intro == 0x2C) {
        if (!gif_take(bytes_left, 1, GIF_BLOCK_COST + GIF_PICTURE_COST)) return false;
        block->picture = new_gif_picture();
        if (!block->picture) return false;
        return read_picture_within(src, block->picture, bytes_left, stages, keep);
    }
    if (block->intro == 0x21) {
        if (!gif_take(bytes_left, 1, GIF_BLOCK_COST + GIF_EXTENSION_COST)) return false;
        GifExtension *extension = new_gif_extension();
        if (!extension) return false;
        block->extension = extension;
        extension->marker = read_byte(src);
        for (;;) {
            int32_t count = read_byte(src);
            if (count == 0) break;
            if (!gif_take(bytes_left, 1, gif_data_cost(count))) return false;
            GifData *data = new_gif_data(count);
            if (!data || !data->bytes) {
                if (data) free(data);
                return false;
            }
            GifData **grown = static_cast<GifData **>(
                realloc(extension->data_array, sizeof(GifData *) * (size_t(extension->data_count) + 1)));
            if (!grown) {
                free(data->bytes);
                free(data);
                return false;
            }
            extension->data_array = grown;
            read_bytes(src, data->bytes, count);
            extension->data_array[extension->data_count++] = data;
        }
    }
    return true;
}

}  // namespace

void read_gif_palette(ByteSource *src, GifPalette *palette) {
    if (!palette) return;
    int32_t length = palette->length;
    if (length < 0) length = 0;
    free(palette->colours);
    palette->colours = nullptr;
    GifColour *colours = nullptr;
    // Not zero-filled: every entry is written whole below. (An empty table is still a real block.)
    if (length <= INT32_MAX / int32_t(sizeof(GifColour)))
        colours = static_cast<GifColour *>(malloc(length > 0 ? size_t(length) * sizeof(GifColour) : 1));
    if (!colours) {
        // The table is still consumed so that the stream stays in step; the palette is left
        // empty rather than announcing colours it does not have.
        palette->length = 0;
        for (int32_t i = 0; i < length; i++) skip_bytes(src, 3);
        return;
    }
    // The whole table in memory is taken from there, not a call per byte (a frame of 600 pixels
    // with its own table of 256 colours made 768 of those). (3 * length fits: the table was
    // allocated.)
    if (const uint8_t *from = src ? take_from_buffer(src, 3 * length) : nullptr) {
        for (int32_t i = 0; i < length; i++, from += 3) colours[i] = GifColour{0, from[0], from[1], from[2]};
    } else {
        for (int32_t i = 0; i < length; i++) {
            uint8_t red = static_cast<uint8_t>(read_byte(src));
            uint8_t green = static_cast<uint8_t>(read_byte(src));
            colours[i] = GifColour{0, red, green, static_cast<uint8_t>(read_byte(src))};
        }
    }
    palette->colours = colours;
}

void read_gif_screen(ByteSource *src, GifScreen *screen) {
    if (!screen) return;
    uint8_t fields[7];
    read_bytes(src, fields, 7);
    screen->width = u16_at(fields);
    screen->height = u16_at(fields + 2);
    int packed = fields[4];
    screen->has_cmap = (packed >> 7) & 1;
    screen->color_res = ((packed >> 4) & 7) + 1;
    screen->sorted = (packed >> 3) & 1;
    screen->cmap_depth = (packed & 7) + 1;
    screen->bgcolour = fields[5];
    screen->aspect = fields[6];
    if (screen->has_cmap) read_table(src, screen->cmap, screen->cmap_depth);
}

void read_gif_block(ByteSource *src, GifBlock *block) {
    if (!src || !block) return;
    int64_t bytes_left = GIF_MAX_TREE_BYTES;
    block->intro = read_byte(src);
    read_block_within(src, block, &bytes_left, &gif_fast_stages, nullptr);
}

void read_gif_picture(ByteSource *src, GifPicture *picture) {
    int64_t bytes_left = GIF_MAX_TREE_BYTES;
    read_picture_within(src, picture, &bytes_left, &gif_fast_stages, nullptr);
}

namespace {

// Cuts the block array, with room for `room` blocks, to the blocks it holds (none: no array).
void fit_block_array(Gif *gif, int64_t room) {
    if (room == gif->block_count) return;
    if (gif->block_count == 0) {
        free(gif->block_array);
        gif->block_array = nullptr;
        return;
    }
    // (Should the cut fail, the larger array stays the tree's.)
    GifBlock **cut =
        static_cast<GifBlock **>(realloc(gif->block_array, sizeof(GifBlock *) * size_t(gif->block_count)));
    if (cut) gif->block_array = cut;
}

void read_blocks(ByteSource *src, Gif *gif, int64_t budget, const GifStages *stages, GifDecoderKeep *keep) {
    read_bytes(src, reinterpret_cast<uint8_t *>(gif->header), 6);
    if (memcmp(gif->header, "GIF", 3) != 0) return;
    if (gif->screen) {
        read_gif_screen(src, gif->screen);
    } else {
        // The screen record could not be allocated: read the descriptor into a scratch record
        // without palette, so the blocks after it are still found.
        GifScreen scratch = {};
        read_gif_screen(src, &scratch);
    }
    int64_t bytes_left = budget;
    // The block array grows to twice its room when it is full, and is cut to the blocks read at
    // the end: grown by one block each time, it was moved and copied for most blocks of a long
    // animation.
    int64_t room = gif->block_count;  // blocks the array holds
    for (;;) {
        // The trailer 0x3B or an unknown introducer ends reading. So does a failed allocation,
        // or a block the budget cannot hold: the unfinished block is released and every block
        // read before it stays in the tree.
        int32_t intro = read_byte(src);
        if (intro != 0x2C && intro != 0x21) break;
        if (gif->block_count == room) {
            int64_t more = room < 4 ? 4 : 2 * room;
            GifBlock **grown =
                static_cast<GifBlock **>(realloc(gif->block_array, sizeof(GifBlock *) * size_t(more)));
            if (!grown) break;
            gif->block_array = grown;
            room = more;
        }
        GifBlock *block = new_gif_block();
        if (!block) break;
        block->intro = intro;
        if (!read_block_within(src, block, &bytes_left, stages, keep)) {
            del_gif_block(block);
            break;
        }
        gif->block_array[gif->block_count++] = block;
    }
    fit_block_array(gif, room);
}

void read_gif_within_with(ByteSource *src, Gif *gif, int64_t budget, const GifStages *stages) {
    if (!src || !gif) return;
    GifDecoderRoom room;
    GifDecoderKeep keep = {&room, nullptr, 0, 0, nullptr, 0, nullptr, 0};
    read_blocks(src, gif, budget, stages, &keep);
    release_gif_decoder(&keep);
}

}  // namespace

void read_gif(ByteSource *src, Gif *gif) {
    read_gif_within_with(src, gif, GIF_MAX_TREE_BYTES, &gif_fast_stages);
}

void read_gif_within(ByteSource *src, Gif *gif, int64_t budget) {
    read_gif_within_with(src, gif, budget, &gif_fast_stages);
}

void read_gif_with(ByteSource *src, Gif *gif, const GifStages *stages) {
    read_gif_within_with(src, gif, GIF_MAX_TREE_BYTES, stages);
}
