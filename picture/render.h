// Rendering one image of a loaded GIF into host pictures: its colours through a colour table,
// the black-and-white mask of its transparent colour, and a picture that carries that mask.
// Every result is a new picture owned by the caller, or nil.
#ifndef GIFKTZ_PICTURE_RENDER_H
#define GIFKTZ_PICTURE_RENDER_H

#include <cstdint>

#include "codec/gif.h"
#include "interface/interface.h"

// The colours of a picture by colour index, each entry 0 to 255.
constexpr int kColourTableSize = 256;

// The image's pixels coloured through the three tables (each kColourTableSize entries).
REALpicture render_picture(const GifPicture *image, const int32_t *red_table, const int32_t *green_table,
                           const int32_t *blue_table);
// White where the pixel's index equals `transparent`, black elsewhere; nil for a null image.
// An index outside 0 to 255 matches no pixel.
REALpicture render_mask(const GifPicture *image, int32_t transparent);
// The image coloured from its local table, else the GIF's global table; nil without either.
REALpicture gif_image_to_picture(const Gif *gif, const GifPicture *image);
// The transparent colour index that the block directly before the image gives, 0 to 255, or -1.
int32_t find_transparent_index(const Gif *gif, const GifPicture *image);
// The picture of the first block that has one, or null.
GifPicture *first_gif_image(const Gif *gif);

// Graphics.DrawPicture on `graphics`: the part of `picture` at sx, sy of sw x sh drawn at x, y in
// dw x dh. Does nothing when either is nil or the host has no such method.
void draw_picture_into(REALgraphics graphics, REALpicture picture, int32_t x, int32_t y, int32_t dw,
                       int32_t dh, int32_t sx, int32_t sy, int32_t sw, int32_t sh);
// Draws `mask` (may be nil) over the whole of `picture`'s own mask picture. True when drawn or
// when there was nothing to draw.
bool apply_mask(REALpicture picture, REALpicture mask, int32_t width, int32_t height);
// The first image of `gif` coloured, carrying the mask of its transparent colour; nil when the
// first image cannot be coloured.
REALpicture first_image_with_mask(const Gif *gif);

#endif
