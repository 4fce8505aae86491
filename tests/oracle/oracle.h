// The oracle: the literal versions of the codec's fast stages, step by step as first written,
// under names prefixed "oracle_": the LZW decoder, the LZW encoder, and the dump of colour tables
// and rows. `oracle_stages` hands them to the production reader, writer and dump (see
// codec/stages.h), so that the differential tests (tests/perf/), the fuzz target
// fuzz/fuzz_fast_paths.cpp and the benchmark compare a fast stage with its literal version and
// nothing else: the code around the stages is the production code in both runs. Records, their
// constructors and destructors and the byte source are the production ones.
#ifndef GIFKTZ_TESTS_ORACLE_H
#define GIFKTZ_TESTS_ORACLE_H

#include <cstdint>
#include <cstdio>

#include "codec/gif.h"
#include "codec/stages.h"

// "No code", in the decoder's prev_code and empty prefix entries.
constexpr int32_t ORACLE_NO_CODE = 4098;
// The value of oracle_put_byte that finishes the sub-blocks.
constexpr int ORACLE_END_MARK = -1;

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

// The literal stages, together.
extern const GifStages oracle_stages;

void oracle_read_gif_image_data(ByteSource *src, GifPicture *picture);
void oracle_read_gif_line(ByteSource *src, OracleDecoder *decoder, uint8_t *line, int32_t n);

void oracle_write_gif_image_data(ByteSource *out, const GifPicture *picture, int32_t screen_depth);
void oracle_encode_row(ByteSource *out, OracleEncoder *encoder, const uint8_t *row, int32_t n);
void oracle_put_code(ByteSource *out, OracleEncoder *encoder, int32_t code);
void oracle_put_byte(ByteSource *out, OracleEncoder *encoder, int value);

void oracle_print_gif_palette(FILE *out, const GifPalette *palette);
void oracle_print_gif_rows(FILE *out, const GifPicture *picture);

#endif
