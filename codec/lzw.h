// LZW decoding and encoding of GIF image data, apart from the GIF framing so that both can be
// driven with raw code streams.
#ifndef GIFKTZ_CODEC_LZW_H
#define GIFKTZ_CODEC_LZW_H

#include <cstdint>

struct ByteSource;
struct GifPicture;

// Decoding state of one image (fields: see lzw_decode.cpp).
struct GifDecoder;

// Decodes the image data that follows an image descriptor into the picture's rows and consumes
// it through its terminating zero count.
void read_gif_image_data(ByteSource *src, GifPicture *picture);
// Decodes the next `n` pixels of the image into `line`.
void read_gif_line(ByteSource *src, GifDecoder *decoder, uint8_t *line, int32_t n);

// Encoding state of one image (fields: see lzw_encode.cpp).
struct GifEncoder;

// Writes the minimum code size byte, the codes in sub-blocks and the terminating zero count.
void write_gif_image_data(ByteSource *out, GifPicture *picture, int32_t screen_depth);
void encode_row(ByteSource *out, GifEncoder *encoder, const uint8_t *row, int32_t n);
void put_code(ByteSource *out, GifEncoder *encoder, int32_t code);
// `value` is a byte 0 to 255, or GIF_END_MARK to finish the sub-blocks.
constexpr int GIF_END_MARK = -1;
void put_byte(ByteSource *out, GifEncoder *encoder, int value);

#endif
