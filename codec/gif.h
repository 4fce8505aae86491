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
    GifPalette *cmap;    // owned; an empty palette when has_cmap is 0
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
    int32_t marker;           // the label byte after 0x21
    int32_t data_count;
    GifData **data_array;     // owned, with every entry; null when data_count is 0
};

struct GifBlock {
    int32_t intro;            // 0x2C image, 0x21 extension
    GifPicture *picture;      // owned; set for an image block
    GifExtension *extension;  // owned; set for an extension block
};

struct Gif {
    char header[7];           // six characters and a terminating zero, "GIF87a" when new
    GifScreen *screen;        // owned
    int32_t block_count;
    GifBlock **block_array;   // owned, with every block; null when there are none
};

// The reader's input (a memory buffer or a stdio stream) and the writer's output (the stream
// only). Owns nothing.
struct ByteSource {
    const uint8_t *buffer;  // borrowed; not read when `file` is set
    int32_t size;
    int32_t position;
    FILE *file;             // borrowed; takes precedence over `buffer`
};

// Constructors: zero-filled records, or null when the record itself cannot be allocated.
void *gif_alloc(int32_t count);
Gif *new_gif();
GifPalette *new_gif_palette();
GifBlock *new_gif_block();
GifPicture *new_gif_picture();
GifExtension *new_gif_extension();
GifData *new_gif_data(int32_t length);

// Destructors: delete the record and everything it owns; null parts are skipped.
void del_gif(Gif *gif);
void del_gif_block(GifBlock *block);
void del_gif_picture(GifPicture *picture);

// Reader. Never fails: past the end every byte reads as 0.
int read_byte(ByteSource *src);
void read_gif(ByteSource *src, Gif *gif);
void read_gif_screen(ByteSource *src, GifScreen *screen);
void read_gif_palette(ByteSource *src, GifPalette *palette);
void read_gif_block(ByteSource *src, GifBlock *block);
void read_gif_picture(ByteSource *src, GifPicture *picture);

// Writer. Bytes go to out->file; nothing is written when it is null.
void write_gif(ByteSource *out, Gif *gif);
void write_gif_screen(ByteSource *out, GifScreen *screen);
void write_gif_picture(ByteSource *out, GifPicture *picture, int32_t screen_depth);

// Text dump.
void print_gif(FILE *out, Gif *gif);
void print_gif_screen(FILE *out, GifScreen *screen);
void print_gif_picture(FILE *out, GifPicture *picture);
void print_gif_palette(FILE *out, GifPalette *palette);
void print_gif_data(FILE *out, GifData *data);

#include "lzw.h"

#endif
