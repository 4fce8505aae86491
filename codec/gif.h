// The GIF codec: plain records of one GIF file, the reader, the writer and the text dump.
//
// Everything here is procedural code over plain structs and uses the standard library only.
// Every pointer field says who owns it. Each new_x has one del_x (or is deleted as part of its
// owner), and deleting a null record does nothing.
#ifndef GIFKTZ_CODEC_GIF_H
#define GIFKTZ_CODEC_GIF_H

#include <cstdint>
#include <cstdio>

// One colour table entry. Byte 0 carries nothing; entries travel between records and script
// objects as whole four-byte words, so this byte order is shared by everything that touches
// colours.
struct GifColour {
    uint8_t unused;  // always 0 in entries the reader makes; never read
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};
static_assert(sizeof(GifColour) == 4, "colour entries are copied as 32-bit words");

struct GifPalette {
    int32_t length;      // number of colours, 0 to 256 from a file
    GifColour *colours;  // owned; at least `length` entries; null in an empty palette
};

struct GifScreen {
    int32_t width;
    int32_t height;
    int32_t has_cmap;    // flag
    int32_t color_res;   // 1 to 8
    int32_t sorted;      // flag
    int32_t cmap_depth;  // 1 to 8, stored whether or not a table follows
    int32_t bgcolour;
    int32_t aspect;
    GifPalette *cmap;  // owned; an empty palette when has_cmap is 0
};

struct GifPicture {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
    int32_t has_cmap;    // flag
    int32_t interlace;   // flag
    int32_t sorted;      // flag
    int32_t reserved;    // the two reserved descriptor bits, 0 to 3
    int32_t cmap_depth;  // 1 to 8 with a local table, 0 without
    GifPalette *cmap;    // owned; an empty palette when has_cmap is 0
    uint8_t **rows;      // owned, with every row: `height` rows of `width` indices, display order
};

struct GifData {
    int32_t length;  // 1 to 255 from a file
    uint8_t *bytes;  // owned; `length` bytes
};

struct GifExtension {
    int32_t marker;  // the label byte after 0x21
    int32_t data_count;
    GifData **data_array;  // owned, with every entry; null when data_count is 0
};

struct GifBlock {
    int32_t intro;            // 0x2C image, 0x21 extension
    GifPicture *picture;      // owned; set for an image block
    GifExtension *extension;  // owned; set for an extension block
};

struct Gif {
    char header[7];     // six characters and a terminating zero, "GIF87a" when new
    GifScreen *screen;  // owned
    int32_t block_count;
    GifBlock **block_array;  // owned, with every block; null when there are none
};

// The reader's input (a memory buffer or a stdio stream) and the writer's output (the stream
// only). Owns nothing.
struct ByteSource {
    const uint8_t *buffer;  // borrowed; not read when `file` is set
    int32_t size;
    int32_t position;
    FILE *file;  // borrowed; takes precedence over `buffer`
};

// The budget of one tree: the most bytes that the records of one tree read from a stream may
// cost, 2^30 (1 GiB), counting what they really take from the allocator: every record, colour
// table, row array, row and sub-block, with the allocator's own cost of each allocation and
// the pointer that holds it.
//
// A file is small beside what it can declare: a dozen bytes declare a 65535 x 65535 image (4
// GiB of rows), three bytes an empty extension (144 bytes of records on x86-64), two bytes a
// sub-block of one byte (89), so a file of a few megabytes could otherwise make the reader
// allocate gigabytes. The largest real GIFs stay well inside: a scanned map of 10,000 x 10,000 costs
// 0.10 GiB, an animation of 3,000 frames of 480 x 270 (a long screen recording) 0.39 GiB, and
// their blocks and sub-blocks a few megabytes more. Below the budget, width x height of any
// one image, and the sum over a tree, also stay inside the signed 32-bit sizes that the pixel
// blocks of the script classes use.
//
// What does not fit: an image is read without rows (its data is still consumed, so the blocks
// after it are read normally); a block, colour table or sub-block ends reading there, and the
// tree keeps the blocks read before it, as when an allocation fails.
// The fuzz build alone lowers it (fuzz/CMakeLists.txt), so that inputs declaring the largest
// images still run in milliseconds there; every other build keeps 2^30.
#ifndef GIFKTZ_MAX_TREE_BYTES
#define GIFKTZ_MAX_TREE_BYTES (int64_t(1) << 30)
#endif
constexpr int64_t GIF_MAX_TREE_BYTES = GIFKTZ_MAX_TREE_BYTES;
// What the allocator adds to one allocation: glibc's header word and its rounding to 16 bytes,
// with a smallest chunk of 32 bytes on x86-64 (16 on i386). An empty row costs a full chunk.
constexpr int64_t GIF_ALLOC_COST = 32;
// Charges `count` items of `each` bytes against the `*left` bytes still allowed. Returns true
// and lowers `*left` when they fit; returns false and leaves `*left` alone when they do not, or
// when count or each is negative. Nothing is multiplied before the limit is known to hold, so
// no value can overflow. The one function every charge against a budget goes through.
bool gif_take(int64_t *left, int64_t count, int64_t each);
// What the records cost: one allocation of `bytes`, and the records the reader makes.
constexpr int64_t gif_cost(int64_t bytes) { return bytes + GIF_ALLOC_COST; }
// A block and its pointer in the block array.
constexpr int64_t GIF_BLOCK_COST = gif_cost(sizeof(struct GifBlock)) + int64_t(sizeof(void *));
// An image record, its empty local palette and its row array (the rows' pointers go with them).
constexpr int64_t GIF_PICTURE_COST =
    gif_cost(sizeof(struct GifPicture)) + gif_cost(sizeof(GifPalette)) + gif_cost(0);
// An extension record and its array of sub-blocks (the pointers go with the sub-blocks).
constexpr int64_t GIF_EXTENSION_COST = gif_cost(sizeof(struct GifExtension)) + gif_cost(0);
// One row of `width` indices and its pointer in the row array.
constexpr int64_t gif_row_cost(int32_t width) { return gif_cost(width) + int64_t(sizeof(uint8_t *)); }
// One sub-block of `length` bytes, its record and its pointer in the extension's array.
constexpr int64_t gif_data_cost(int32_t length) {
    return gif_cost(sizeof(struct GifData)) + gif_cost(length) + int64_t(sizeof(void *));
}
// A colour table of `length` entries.
constexpr int64_t gif_palette_cost(int32_t length) {
    return gif_cost(int64_t(length) * int64_t(sizeof(GifColour)));
}
// Charges `height` rows of `width` pixels: false for a negative size or when they do not fit.
inline bool gif_take_rows(int64_t *left, int32_t width, int32_t height) {
    return width >= 0 && height >= 0 && gif_take(left, height, gif_row_cost(width));
}

// Constructors: zero-filled records, or null when the record itself cannot be allocated.
void *gif_alloc(int32_t count);
Gif *new_gif();
GifPalette *new_gif_palette();
GifBlock *new_gif_block();
GifPicture *new_gif_picture();
GifExtension *new_gif_extension();
GifData *new_gif_data(int32_t length);

// Destructors: delete the record and everything it owns; null parts are skipped, and deleting a
// null record does nothing.
void del_gif(Gif *gif);
void del_gif_palette(GifPalette *palette);
void del_gif_block(GifBlock *block);
void del_gif_picture(GifPicture *picture);
void del_gif_extension(GifExtension *extension);
void del_gif_data(GifData *data);

// Reader. Never fails: past the end every byte reads as 0.
int read_byte(ByteSource *src);
void read_gif(ByteSource *src, Gif *gif);
// read_gif within a budget of `budget` bytes instead of GIF_MAX_TREE_BYTES (tests use small ones).
void read_gif_within(ByteSource *src, Gif *gif, int64_t budget);
void read_gif_screen(ByteSource *src, GifScreen *screen);
void read_gif_palette(ByteSource *src, GifPalette *palette);
void read_gif_block(ByteSource *src, GifBlock *block);
void read_gif_picture(ByteSource *src, GifPicture *picture);

// Writer. Bytes go to out->file; nothing is written when it is null.
// Whatever the records hold, the stream written is well-formed GIF: values a field cannot carry
// are brought into its range where the field is written (see writer.cpp and lzw_encode.cpp).
// One byte: the low 8 bits of `value`.
void write_byte(ByteSource *out, int32_t value);
// The value a 16-bit field of the stream carries for `value`: clamped to 0..65535.
inline int32_t gif_clamp_u16(int32_t value) { return value < 0 ? 0 : value > 65535 ? 65535 : value; }
void write_gif(ByteSource *out, const Gif *gif);
void write_gif_screen(ByteSource *out, const GifScreen *screen);
void write_gif_picture(ByteSource *out, const GifPicture *picture, int32_t screen_depth);

// Text dump.
void print_gif(FILE *out, const Gif *gif);
void print_gif_screen(FILE *out, const GifScreen *screen);
void print_gif_picture(FILE *out, const GifPicture *picture);
void print_gif_palette(FILE *out, const GifPalette *palette);
void print_gif_data(FILE *out, const GifData *data);

#include "lzw.h"

#endif
