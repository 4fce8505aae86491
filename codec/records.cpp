// Constructors and destructors of the GIF records. Every record is taken zero-filled from the
// standard allocator; every destructor accepts a tree with any part missing.
#include <cstdlib>
#include <cstring>

#include "codec/gif.h"

namespace {

// A record of type T, zero-filled, or null. Taken with malloc and cleared here, not with calloc:
// the C library's calloc passes over its per-thread cache of freed small blocks, and a small
// file's read makes a record for every block.
template <typename T>
T *new_zeroed() {
    T *record = static_cast<T *>(malloc(sizeof(T)));
    if (record) *record = T{};
    return record;
}

}  // namespace

void *gif_alloc(int32_t count) {
    // A negative count cannot be a size. A count of 0 still gets a real (one-byte) block, so that
    // an empty row or an empty row array is never mistaken for a failed allocation.
    if (count < 0) return nullptr;
    return calloc(count > 0 ? static_cast<size_t>(count) : 1, 1);
}

GifPalette *new_gif_palette() { return new_zeroed<GifPalette>(); }

Gif *new_gif() {
    Gif *gif = new_zeroed<Gif>();
    if (!gif) return nullptr;
    memcpy(gif->header, "GIF87a", 6);  // header[6] stays 0 from the zero fill
    gif->screen = new_zeroed<GifScreen>();
    if (gif->screen) gif->screen->cmap = new_gif_palette();
    return gif;
}

GifBlock *new_gif_block() { return new_zeroed<GifBlock>(); }

GifPicture *new_gif_picture() {
    GifPicture *picture = new_zeroed<GifPicture>();
    if (picture) picture->cmap = new_gif_palette();
    return picture;
}

GifExtension *new_gif_extension() { return new_zeroed<GifExtension>(); }

GifData *new_gif_data(int32_t length) {
    GifData *data = new_zeroed<GifData>();
    if (!data) return nullptr;
    data->length = length;
    data->bytes = static_cast<uint8_t *>(gif_alloc(length));
    return data;
}

void del_gif_data(GifData *data) {
    if (!data) return;
    free(data->bytes);
    free(data);
}

void del_gif_palette(GifPalette *palette) {
    if (!palette) return;
    free(palette->colours);
    free(palette);
}

void del_gif_extension(GifExtension *extension) {
    if (!extension) return;
    if (extension->data_array) {
        for (int32_t i = 0; i < extension->data_count; i++) del_gif_data(extension->data_array[i]);
        free(extension->data_array);
    }
    free(extension);
}

void del_gif_picture(GifPicture *picture) {
    if (!picture) return;
    del_gif_palette(picture->cmap);
    if (picture->rows) {
        for (int32_t y = 0; y < picture->height; y++) free(picture->rows[y]);
        free(picture->rows);
    }
    free(picture);
}

void del_gif_block(GifBlock *block) {
    if (!block) return;
    del_gif_picture(block->picture);
    del_gif_extension(block->extension);
    free(block);
}

void del_gif(Gif *gif) {
    if (!gif) return;
    if (gif->screen) {
        del_gif_palette(gif->screen->cmap);
        free(gif->screen);
    }
    if (gif->block_array) {
        for (int32_t i = 0; i < gif->block_count; i++) del_gif_block(gif->block_array[i]);
        free(gif->block_array);
    }
    free(gif);
}
