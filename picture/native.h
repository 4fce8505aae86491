// The native pixel stores a host picture can keep its pixels in, as the plug-in reads and
// writes them. These are this project's own declarations of what the pixel code needs; a port
// to a real platform replaces the accessors below with that platform's calls. The host layer
// builds its pictures on these records.
#ifndef GIFKTZ_PICTURE_NATIVE_H
#define GIFKTZ_PICTURE_NATIVE_H

#include <cstddef>
#include <cstdint>

// Description kinds.
constexpr int32_t kPictureKindBitmapContext = 8;
constexpr int32_t kPictureKindGWorld = 4;
constexpr int32_t kPictureKindTrueColourImage = 10;

// Kind 8: a bitmap context. Alpha information 6 means no alpha, the first byte of each 32-bit
// pixel skipped.
constexpr int32_t kBitmapAlphaNoneSkipFirst = 6;
struct BitmapContext {
    void *data;              // top row first
    int32_t bytes_per_row;
    int32_t bits_per_component;
    int32_t bits_per_pixel;
    int32_t alpha_info;
};
inline void *bitmap_context_data(BitmapContext *c) { return c->data; }
inline int32_t bitmap_context_bytes_per_row(BitmapContext *c) { return c->bytes_per_row; }
inline int32_t bitmap_context_bits_per_component(BitmapContext *c) { return c->bits_per_component; }
inline int32_t bitmap_context_bits_per_pixel(BitmapContext *c) { return c->bits_per_pixel; }
inline int32_t bitmap_context_alpha_info(BitmapContext *c) { return c->alpha_info; }

// Kind 4: an off-screen world whose pixel map must be locked while its pixels are written.
struct PixelMap {
    bool (*lock_pixels)(PixelMap *map);    // true when the pixels are locked
    void (*unlock_pixels)(PixelMap *map);
    int32_t row_bytes;
    void *base_address;                     // valid while locked; may be null
};
struct GWorld {
    PixelMap *pixmap;  // may be null
};
inline PixelMap *gworld_pixmap(GWorld *g) { return g->pixmap; }
inline bool lock_pixels(PixelMap *m) { return m->lock_pixels(m); }
inline void unlock_pixels(PixelMap *m) { m->unlock_pixels(m); }
inline int32_t pix_row_bytes(PixelMap *m) { return m->row_bytes; }
inline void *pix_base_address(PixelMap *m) { return m->base_address; }

// Kind 10: a true-colour image record, read and written directly. Only three fields matter:
// `pixels` (palette rows, null in a true-colour image), `trueColor` and `tpixels` (rows of
// 32-bit pixels 0x00RRGGBB); in a 32-bit build they lie at bytes 0, 7224 and 7228.
struct TrueColourImage {
    uint8_t **pixels;
    int32_t not_read[1805];  // fields of the record that nothing here reads
    int32_t trueColor;
    int32_t **tpixels;
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(TrueColourImage, trueColor) == 7224, "trueColor lies at byte 7224");
static_assert(offsetof(TrueColourImage, tpixels) == 7228, "tpixels lies at byte 7228");
#endif

#endif
