// Rendering an image through a colour table, and the mask of its transparent colour.
#include "picture/render.h"

#include "picture/pixels.h"

namespace {

// The reader leaves `rows`, or a single row, null only when an allocation failed. Such an image
// has no pixels to show, so it renders as no picture rather than as invented pixels; the check
// is made before any host picture is created.
bool has_all_rows(const GifPicture *image) {
    if (!image->rows) return false;
    for (int32_t y = 0; y < image->height; ++y)
        if (!image->rows[y]) return false;
    return true;
}

// Every pixel of the image as colour_of(index) in a new picture.
template <typename ColourOf>
REALpicture render_pixels(const GifPicture *image, ColourOf colour_of) {
    if (image->width < 1 || image->height < 1 || !has_all_rows(image)) return nullptr;
    return write_new_picture(image->width, image->height, [&](int32_t y) {
        const uint8_t *source = image->rows[y];
        return [source, &colour_of](int32_t x) { return colour_of(source[x]); };
    });
}

struct ColourTables {
    int32_t red[kColourTableSize];
    int32_t green[kColourTableSize];
    int32_t blue[kColourTableSize];
};

// A table is usable when it has at least one colour; the has_cmap flags are not consulted.
bool usable(const GifPalette *palette) { return palette && palette->length >= 1 && palette->colours; }

// Entries at and beyond the palette's length stay as they are: the tables start zero-filled, so
// a pixel whose index the table does not cover (a 4-colour table and index 9, which real
// encoders emit when they round the code size down) is black.
void fill_tables(ColourTables *tables, const GifPalette *palette) {
    const int32_t n = palette->length < kColourTableSize ? palette->length : kColourTableSize;
    for (int32_t i = 0; i < n; ++i) {
        tables->red[i] = palette->colours[i].red;
        tables->green[i] = palette->colours[i].green;
        tables->blue[i] = palette->colours[i].blue;
    }
}

}  // namespace

REALpicture render_picture(const GifPicture *image, const int32_t *red_table, const int32_t *green_table,
                           const int32_t *blue_table) {
    if (!image) return nullptr;
    return render_pixels(image, [&](uint8_t i) {
        return Rgb{static_cast<uint8_t>(red_table[i]), static_cast<uint8_t>(green_table[i]),
                   static_cast<uint8_t>(blue_table[i])};
    });
}

REALpicture render_mask(const GifPicture *image, int32_t transparent) {
    if (!image) return nullptr;
    return render_pixels(image, [transparent](uint8_t i) {
        const uint8_t v = i == transparent ? 255 : 0;
        return Rgb{v, v, v};
    });
}

REALpicture gif_image_to_picture(const Gif *gif, const GifPicture *image) {
    if (!image) return nullptr;
    const GifPalette *table = nullptr;
    if (usable(image->cmap))
        table = image->cmap;
    else if (gif && gif->screen && usable(gif->screen->cmap))
        table = gif->screen->cmap;
    if (!table) return nullptr;

    ColourTables tables = {};
    fill_tables(&tables, table);
    return render_picture(image, tables.red, tables.green, tables.blue);
}

int32_t find_transparent_index(const Gif *gif, const GifPicture *image) {
    if (!gif || !image || gif->block_count < 2 || !gif->block_array) return -1;
    for (int32_t i = 0; i + 1 < gif->block_count; ++i) {
        const GifBlock *next = gif->block_array[i + 1];
        if (!next || next->picture != image) continue;
        // GIF89a, section 23: the graphic control extension sits directly before its image.
        // Neither its introducer nor its label is compared, so any extension in that place is
        // read the same way.
        const GifBlock *before = gif->block_array[i];
        const GifExtension *extension = before ? before->extension : nullptr;
        if (!extension || extension->data_count < 1 || !extension->data_array) continue;
        for (int32_t d = 0; d < extension->data_count; ++d) {
            const GifData *data = extension->data_array[d];
            if (!data || !data->bytes) continue;
            // The flag is bit 0 of byte 0 and the index is byte 3, so only a sub-block of at
            // least four bytes can carry one; a shorter sub-block with an odd first byte (a
            // truncated control block) is passed over like an empty entry and the search goes
            // on with the next sub-block.
            if (data->length < 4) continue;
            if (data->bytes[0] & 1) return data->bytes[3];
        }
    }
    return -1;
}

GifPicture *first_gif_image(const Gif *gif) {
    if (!gif || !gif->block_array) return nullptr;
    for (int32_t i = 0; i < gif->block_count; ++i) {
        const GifBlock *block = gif->block_array[i];
        if (block && block->picture) return block->picture;
    }
    return nullptr;
}
