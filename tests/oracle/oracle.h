// The oracle: the literal reader, LZW decoder, writer, LZW encoder and text dump, step by step as
// first written, under names prefixed "oracle_". The production codec in codec/ takes faster
// roads to the same results; the differential tests (tests/perf/), the fuzz target
// fuzz/fuzz_fast_paths.cpp and the benchmark compare the two byte for byte. Records, their
// constructors and destructors are the production ones.
#ifndef GIFKTZ_TESTS_ORACLE_H
#define GIFKTZ_TESTS_ORACLE_H

#include <cstdint>
#include <cstdio>

#include "codec/gif.h"

// The literal decoding state of one image.
struct OracleDecoder {
    int32_t code_size;
    int32_t clear_code;
    int32_t end_code;
    int32_t next_code;
    int32_t code_width;
    int32_t code_limit;
    int32_t prev_code;
    int32_t stack_depth;
    int32_t bit_count;
    uint32_t bit_buffer;
    int32_t finished;
    int32_t packet_pos;
    int32_t packet_len;
    uint8_t packet[256];
    uint8_t stack[4096 + 2];
    uint8_t suffix[4096];
    int32_t prefix[4096];
};

// The literal encoding state of one image.
struct OracleEncoder {
    int32_t code_size;
    int32_t clear_code;
    int32_t end_code;
    int32_t next_code;
    int32_t code_width;
    int32_t code_limit;
    int32_t current_code;
    int32_t bit_count;
    uint32_t bit_buffer;
    int32_t closed;
    int32_t packet_len;
    uint8_t packet[256];
    uint32_t slots[8192];
};

int oracle_read_byte(ByteSource *src);
bool oracle_gif_take_pixels(int64_t *left, int32_t width, int32_t height);
void oracle_read_gif(ByteSource *src, Gif *gif);
void oracle_read_gif_screen(ByteSource *src, GifScreen *screen);
void oracle_read_gif_palette(ByteSource *src, GifPalette *palette);
void oracle_read_gif_block(ByteSource *src, GifBlock *block);
void oracle_read_gif_picture(ByteSource *src, GifPicture *picture);
void oracle_read_gif_image_data(ByteSource *src, GifPicture *picture);
void oracle_read_gif_line(ByteSource *src, OracleDecoder *decoder, uint8_t *line, int32_t n);

void oracle_write_byte(ByteSource *out, int32_t value);
void oracle_write_gif(ByteSource *out, Gif *gif);
void oracle_write_gif_screen(ByteSource *out, GifScreen *screen);
void oracle_write_gif_picture(ByteSource *out, GifPicture *picture, int32_t screen_depth);
void oracle_write_gif_image_data(ByteSource *out, GifPicture *picture, int32_t screen_depth);
void oracle_encode_row(ByteSource *out, OracleEncoder *encoder, const uint8_t *row, int32_t n);
void oracle_put_code(ByteSource *out, OracleEncoder *encoder, int32_t code);
void oracle_put_byte(ByteSource *out, OracleEncoder *encoder, int value);

void oracle_print_gif(FILE *out, Gif *gif);
void oracle_print_gif_screen(FILE *out, GifScreen *screen);
void oracle_print_gif_picture(FILE *out, GifPicture *picture);
void oracle_print_gif_palette(FILE *out, GifPalette *palette);
void oracle_print_gif_data(FILE *out, GifData *data);

#endif
