// The literal codec's reader.cpp, kept as the oracle that the production codec is checked
// against: the same steps with every name prefixed "oracle_". Only tests and the benchmark link it.
// The GIF reader: byte source, header, logical screen, colour tables, the block loop,
// extensions and image descriptors. The image data itself is decoded in lzw_decode.cpp.
//
// The reader never fails and reports nothing: past the end of the input every byte reads as 0,
// so a truncated stream still yields the blocks read before the end.
#include "tests/oracle/oracle.h"

#include <cstdlib>
#include <cstring>

int oracle_read_byte(ByteSource *src) {
    if (src->file) {
        int c = fgetc(src->file);
        return c == EOF ? 0 : c;
    }
    if (src->buffer && src->position < src->size) return src->buffer[src->position++];
    return 0;
}

bool oracle_gif_take_pixels(int64_t *left, int32_t width, int32_t height) {
    if (width < 0 || height < 0) return false;
    if (height == 0) return true;
    // Compare by division first: height * (width + GIF_ROW_COST) is never formed unless it fits.
    int64_t per_row = int64_t(width) + GIF_ROW_COST;
    if (per_row > *left / height) return false;
    *left -= per_row * height;
    return true;
}

namespace {

int32_t read_u16(ByteSource *src) {
    int32_t low = oracle_read_byte(src);
    int32_t high = oracle_read_byte(src);
    return low + 256 * high;
}

void skip_bytes(ByteSource *src, int32_t count) {
    for (int32_t i = 0; i < count; i++) oracle_read_byte(src);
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
    oracle_read_gif_palette(src, palette);
}

// Allocates all `height` rows of `width` zero bytes, or none: when one row cannot be had, the
// rows already made are released and the picture is left without rows, like a picture whose row
// array could not be allocated.
void allocate_rows(GifPicture *picture) {
    uint8_t **rows = static_cast<uint8_t **>(
        gif_alloc(picture->height * static_cast<int32_t>(sizeof(uint8_t *))));
    if (!rows) return;
    for (int32_t y = 0; y < picture->height; y++) {
        rows[y] = static_cast<uint8_t *>(gif_alloc(picture->width));
        if (!rows[y]) {
            for (int32_t k = 0; k < y; k++) free(rows[k]);
            free(rows);
            return;
        }
    }
    picture->rows = rows;
}

void read_picture_within(ByteSource *src, GifPicture *picture, int64_t *pixels_left) {
    if (!picture || !src) return;
    picture->left = read_u16(src);
    picture->top = read_u16(src);
    picture->width = read_u16(src);
    picture->height = read_u16(src);
    int packed = oracle_read_byte(src);
    picture->has_cmap = (packed >> 7) & 1;
    picture->interlace = (packed >> 6) & 1;
    picture->sorted = (packed >> 5) & 1;
    picture->reserved = (packed >> 3) & 3;
    if (picture->has_cmap) {
        picture->cmap_depth = (packed & 7) + 1;
        read_table(src, picture->cmap, picture->cmap_depth);
    }
    // An image over the tree's pixel budget, or whose rows cannot be allocated, is kept without
    // rows; its image data is still consumed below, so the blocks after it are read normally.
    if (oracle_gif_take_pixels(pixels_left, picture->width, picture->height)) allocate_rows(picture);
    oracle_read_gif_image_data(src, picture);
}

// Reads one block. Returns false when a record of the block could not be allocated: reading
// ends there, and the caller discards the unfinished block.
bool read_block_within(ByteSource *src, GifBlock *block, int64_t *pixels_left) {
    block->intro = oracle_read_byte(src);
    if (block->intro == 0x2C) {
        block->picture = new_gif_picture();
        if (!block->picture) return false;
        read_picture_within(src, block->picture, pixels_left);
        return true;
    }
    if (block->intro == 0x21) {
        GifExtension *extension = new_gif_extension();
        if (!extension) return false;
        block->extension = extension;
        extension->marker = oracle_read_byte(src);
        for (;;) {
            int32_t count = oracle_read_byte(src);
            if (count == 0) break;
            GifData *data = new_gif_data(count);
            if (!data || !data->bytes) {
                if (data) free(data);
                return false;
            }
            GifData **grown = static_cast<GifData **>(realloc(
                extension->data_array, sizeof(GifData *) * (size_t(extension->data_count) + 1)));
            if (!grown) {
                free(data->bytes);
                free(data);
                return false;
            }
            extension->data_array = grown;
            for (int32_t i = 0; i < count; i++) data->bytes[i] = static_cast<uint8_t>(oracle_read_byte(src));
            extension->data_array[extension->data_count++] = data;
        }
    }
    return true;
}

}  // namespace

void oracle_read_gif_palette(ByteSource *src, GifPalette *palette) {
    if (!palette) return;
    int32_t length = palette->length;
    if (length < 0) length = 0;
    free(palette->colours);
    palette->colours = nullptr;
    GifColour *colours = nullptr;
    if (length <= INT32_MAX / int32_t(sizeof(GifColour)))
        colours = static_cast<GifColour *>(gif_alloc(length * int32_t(sizeof(GifColour))));
    if (!colours) {
        // The table is still consumed so that the stream stays in step; the palette is left
        // empty rather than announcing colours it does not have.
        palette->length = 0;
        for (int32_t i = 0; i < length; i++) skip_bytes(src, 3);
        return;
    }
    for (int32_t i = 0; i < length; i++) {
        colours[i].red = static_cast<uint8_t>(oracle_read_byte(src));
        colours[i].green = static_cast<uint8_t>(oracle_read_byte(src));
        colours[i].blue = static_cast<uint8_t>(oracle_read_byte(src));
    }
    palette->colours = colours;
}

void oracle_read_gif_screen(ByteSource *src, GifScreen *screen) {
    if (!screen) return;
    screen->width = read_u16(src);
    screen->height = read_u16(src);
    int packed = oracle_read_byte(src);
    screen->has_cmap = (packed >> 7) & 1;
    screen->color_res = ((packed >> 4) & 7) + 1;
    screen->sorted = (packed >> 3) & 1;
    screen->cmap_depth = (packed & 7) + 1;
    screen->bgcolour = oracle_read_byte(src);
    screen->aspect = oracle_read_byte(src);
    if (screen->has_cmap) read_table(src, screen->cmap, screen->cmap_depth);
}

void oracle_read_gif_block(ByteSource *src, GifBlock *block) {
    if (!src || !block) return;
    int64_t pixels_left = GIF_MAX_TREE_PIXELS;
    read_block_within(src, block, &pixels_left);
}

void oracle_read_gif_picture(ByteSource *src, GifPicture *picture) {
    int64_t pixels_left = GIF_MAX_TREE_PIXELS;
    read_picture_within(src, picture, &pixels_left);
}

void oracle_read_gif(ByteSource *src, Gif *gif) {
    if (!src || !gif) return;
    for (int i = 0; i < 6; i++) gif->header[i] = static_cast<char>(oracle_read_byte(src));
    if (memcmp(gif->header, "GIF", 3) != 0) return;
    if (gif->screen) {
        oracle_read_gif_screen(src, gif->screen);
    } else {
        // The screen record could not be allocated: read the descriptor into a scratch record
        // without palette, so the blocks after it are still found.
        GifScreen scratch = {};
        oracle_read_gif_screen(src, &scratch);
    }
    int64_t pixels_left = GIF_MAX_TREE_PIXELS;
    for (;;) {
        // On a failed allocation reading ends: the unfinished block is released and every block
        // read before it stays in the tree.
        GifBlock *block = new_gif_block();
        if (!block) return;
        if (!read_block_within(src, block, &pixels_left) ||
            (block->intro != 0x2C && block->intro != 0x21)) {
            del_gif_block(block);  // the trailer 0x3B, an unknown introducer, or a failure
            return;
        }
        GifBlock **grown = static_cast<GifBlock **>(
            realloc(gif->block_array, sizeof(GifBlock *) * (size_t(gif->block_count) + 1)));
        if (!grown) {
            del_gif_block(block);
            return;
        }
        gif->block_array = grown;
        gif->block_array[gif->block_count++] = block;
    }
}
