// The native pixel stores a host picture can keep its pixels in, as the plug-in reads and
// writes them. These are this project's own declarations of what the pixel code needs; a port
// to a real platform replaces the accessors below with that platform's calls. The host layer
// builds its pictures on these records.
#ifndef GIFKTZ_INTERFACE_NATIVE_H
#define GIFKTZ_INTERFACE_NATIVE_H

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
    void *data;  // top row first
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
    bool (*lock_pixels)(PixelMap *map);  // true when the pixels are locked
    void (*unlock_pixels)(PixelMap *map);
    int32_t row_bytes;
    void *base_address;  // valid while locked; may be null
};
struct GWorld {
    PixelMap *pixmap;  // may be null
};
inline PixelMap *gworld_pixmap(GWorld *g) { return g->pixmap; }
inline bool lock_pixels(PixelMap *m) { return m->lock_pixels(m); }
inline void unlock_pixels(PixelMap *m) { m->unlock_pixels(m); }
inline int32_t pix_row_bytes(PixelMap *m) { return m->row_bytes; }
inline void *pix_base_address(PixelMap *m) { return m->base_address; }

// Kind 10: libgd's true-colour image record, gdImage, read and written directly (the plug-in
// never calls libgd). Only three of its fields matter: `pixels` (palette rows, null in a
// true-colour image) at byte 0, `trueColor` and `tpixels` (rows of 32-bit pixels 0x00RRGGBB).
// The two lie where libgd's own layout puts them for the ABI: there are pointers among the
// fields before them, so they move with the pointer size; `tpixels` follows `trueColor` at the
// next pointer boundary. tests/picture checks these places against offsetof in Debian's gd.h
// on both ABIs.
#if UINTPTR_MAX == 0xFFFFFFFFu
constexpr size_t kTrueColorOffset = 7224;  // 32-bit pointers: i386
constexpr size_t kTPixelsOffset = 7228;
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
constexpr size_t kTrueColorOffset = 7248;  // 64-bit pointers: x86-64
constexpr size_t kTPixelsOffset = 7256;
#else
#error "where libgd puts trueColor and tpixels is known for 32-bit and 64-bit pointers only"
#endif
struct TrueColourImage {
    uint8_t **pixels;
    unsigned char not_read[kTrueColorOffset - sizeof(uint8_t **)];  // fields nothing here reads
    int32_t trueColor;
    int32_t **tpixels;
    // libgd's record goes on; this one is only ever laid over a record the host made.
};
static_assert(offsetof(TrueColourImage, trueColor) == kTrueColorOffset, "trueColor in its place");
static_assert(offsetof(TrueColourImage, tpixels) == kTPixelsOffset, "tpixels in its place");

#endif
