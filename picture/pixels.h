// Opening a new host picture for writing its pixels directly, on whichever native store the
// host keeps them in, and closing it again.
//
// A target lives on the caller's stack for one rendering: open (a picture exists and its
// description is locked), write every row, close (the picture passes to the caller). A failed
// open leaves no picture behind. The renderer tries the direct store first and the image store
// when that fails; `pixel_path` remembers which one this host uses so that, once known, every
// rendering creates exactly one picture.
#ifndef GIFKTZ_PICTURE_PIXELS_H
#define GIFKTZ_PICTURE_PIXELS_H

#include <cstdint>

#include "interface/interface.h"
#include "interface/native.h"

typedef REALpictureDescription PictureDescription;

// Pixel memory with a fixed distance between rows: a bitmap context (kind 8) or the locked
// pixel map of a GWorld (kind 4). Pixel x of the current row is the four bytes at row + 4 * x:
// 0, red, green, blue, in this order in memory.
struct DirectPixels {
    uint8_t *row;                    // borrowed: first byte of the row being written; starts at base
    uint8_t *base;                   // borrowed: first byte of the pixel memory, top row
    int32_t row_bytes;               // distance from one row to the next, as the store reports it
    int32_t width;                   // requested width
    int32_t height;                  // requested height
    int32_t pixel_bytes;             // 4
    uint8_t described;               // the picture's description is locked
    REALpicture picture;             // owned until closing
    GWorld *gworld;                  // borrowed from the description (kind 4 only)
    PixelMap *pixmap;                // borrowed; its pixels are locked while set (kind 4 only)
    PictureDescription description;  // as filled by the host
};

// A true-colour image (kind 10): a table of row pointers. Pixel x of the current row is the
// 32-bit integer row[x], red * 65536 + green * 256 + blue in the machine's byte order.
struct ImagePixels {
    int32_t **row_table;             // borrowed: the image's tpixels
    int32_t *row;                    // borrowed: the row being written; starts at row_table[0]
    int32_t row_index;               // index of the row being written
    int32_t width;                   // the description's width
    int32_t height;                  // the description's height
    int32_t pixel_bytes;             // 4
    int32_t row_bytes;               // 4 * width
    uint8_t described;               // the picture's description is locked
    REALpicture picture;             // owned until closing
    PictureDescription description;  // as filled by the host
};

enum class PixelPath { undecided, direct, image };

// Which store this host uses: set the first time a description of kind 8 or 4 (direct) or 10
// (image) is seen, and never reset.
extern PixelPath pixel_path;

// The largest picture the plug-in asks a host for: 2^27 pixels, 512 MiB at 32 bits a pixel.
// That is the most bytes (2^29) a browser engine decodes an image into (Chromium refuses
// more), 1.5 times the size at which Pillow starts warning of a decompression bomb (89.5
// Mpx) and below the size it refuses (twice that). A GIF image may declare 65535 x 65535
// pixels, 16 GiB of picture; a host asked for that might try to give it. Larger images
// render nil.
constexpr int64_t kMaxHostPicturePixels = int64_t(1) << 27;

// True when a new picture of width x height is open for writing. On failure no picture exists;
// a size below 1 x 1 or above kMaxHostPicturePixels is refused before the host is asked.
bool open_direct_pixels(DirectPixels *target, int32_t width, int32_t height);
bool open_image_pixels(ImagePixels *target, int32_t width, int32_t height);

// Move the target to the next row.
inline void next_direct_row(DirectPixels *target) { target->row += target->row_bytes; }
void next_image_row(ImagePixels *target);

// Unlock, tell the host to drop its cached rendering, and hand the picture to the caller.
REALpicture close_direct_pixels(DirectPixels *target);
REALpicture close_image_pixels(ImagePixels *target);

// Red, green and blue of one pixel.
struct Rgb {
    uint8_t red, green, blue;
};

// A new width x height picture whose pixels come from `row`: row(y) gives a function of x that
// returns the colour of pixel x of row y. Written on the direct store when the host has one,
// else on the image store, straight into the picture's own memory; nil when neither opens.
template <typename Row>
REALpicture write_new_picture(int32_t width, int32_t height, Row row) {
    DirectPixels direct;
    if (open_direct_pixels(&direct, width, height)) {
        for (int32_t y = 0; y < height; ++y) {
            auto colour_at = row(y);
            uint8_t *pixel = direct.row;
            for (int32_t x = 0; x < width; ++x, pixel += 4) {
                const Rgb c = colour_at(x);
                pixel[0] = 0;
                pixel[1] = c.red;
                pixel[2] = c.green;
                pixel[3] = c.blue;
            }
            next_direct_row(&direct);
        }
        return close_direct_pixels(&direct);
    }

    ImagePixels indirect;
    if (open_image_pixels(&indirect, width, height)) {
        for (int32_t y = 0; y < height; ++y) {
            auto colour_at = row(y);
            for (int32_t x = 0; x < width; ++x) {
                const Rgb c = colour_at(x);
                indirect.row[x] = c.red * 65536 + c.green * 256 + c.blue;
            }
            next_image_row(&indirect);
        }
        return close_image_pixels(&indirect);
    }
    return nullptr;
}

#endif
