// The literal LZW decoder, kept as the oracle that the fast decoder (codec/lzw_decode.cpp) is
// checked against: one code at a time, with its stack and abandoned rows, every name prefixed
// "oracle_". Only tests and the benchmark link it.
// The LZW decoder of GIF image data (GIF89a, section 22 and appendix F). Codes are decoded
// straight into the picture's rows, one row per oracle_read_gif_line call, in display order or in the
// four interlace passes. Damaged data never stops it: a row it cannot follow is abandoned and the
// next row goes on with the following code; past the end of the data it feeds itself zero bits.
#include <cstdlib>

#include "tests/oracle/oracle.h"

namespace {

// The mask for a width of n bits is 2^n - 1, for n from 0 to 12.
const uint32_t kMasks[13] = {0x000, 0x001, 0x003, 0x007, 0x00F, 0x01F, 0x03F,
                             0x07F, 0x0FF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};

// Interlace passes of GIF89a, appendix E: first row and step of each of the four passes.
const int32_t kPassFirst[4] = {0, 4, 2, 1};
const int32_t kPassStep[4] = {8, 8, 4, 2};

// Consumes data sub-blocks through the zero count that ends them.
void skip_sub_blocks(ByteSource *src) {
    for (;;) {
        int32_t count = read_byte(src);
        if (count == 0) return;
        for (int32_t i = 0; i < count; i++) read_byte(src);
    }
}

// The next byte of image data; 0 once the terminating zero count has been read.
uint32_t next_data_byte(ByteSource *src, OracleDecoder *d) {
    if (d->finished) return 0;
    if (d->packet_pos == d->packet_len) {
        d->packet_len = read_byte(src);
        if (d->packet_len == 0) {
            d->finished = 1;
            return 0;
        }
        for (int32_t k = 0; k < d->packet_len; k++) d->packet[k] = static_cast<uint8_t>(read_byte(src));
        d->packet_pos = 1;
        return d->packet[0];
    }
    return d->packet[d->packet_pos++];
}

// The first pixel of the string of `code`: follow the prefixes down to a single-pixel code.
// The walk stays inside the table (4098, "no code", ends it) and takes at most 4096 steps.
uint8_t first_pixel(const OracleDecoder *d, int32_t code) {
    int32_t value = code;
    for (int32_t steps = 0; steps < 4096 && value > d->clear_code && value <= 4095; steps++)
        value = d->prefix[value];
    return static_cast<uint8_t>(value & 0xFF);
}

void clear_table(OracleDecoder *d) {
    for (int32_t k = 0; k < 4096; k++) d->prefix[k] = ORACLE_NO_CODE;
}

}  // namespace

void oracle_read_gif_line(ByteSource *src, OracleDecoder *d, uint8_t *line, int32_t n) {
    if (!line) return;
    int32_t prev = d->prev_code;
    int32_t depth = d->stack_depth;
    int32_t i = 0;

    // Pixels of a string that did not fit into the row before.
    if (depth > 0) {
        if (n <= 0) return;
        while (depth > 0 && i < n) line[i++] = d->stack[--depth];
    }

    while (i < n) {
        int32_t w = d->code_width;
        while (d->bit_count < w) {
            d->bit_buffer |= next_data_byte(src, d) << d->bit_count;
            d->bit_count += 8;
        }
        int32_t code = static_cast<int32_t>(d->bit_buffer & kMasks[w]);
        d->bit_buffer >>= w;
        d->bit_count -= w;

        // The width grows after the code that takes next_code past the limit; that code itself
        // was read at the old width.
        d->next_code++;
        if (d->next_code > d->code_limit && d->code_width <= 11) {
            d->code_limit *= 2;
            d->code_width = w + 1;
        }

        if (code == d->end_code) {
            // An end code with exactly one pixel of the row left completes the row; that pixel
            // keeps its value. Anywhere else it abandons the row.
            if (i == n - 1) {
                i = n;
                continue;
            }
            return;
        }

        if (code == d->clear_code) {
            clear_table(d);
            d->prev_code = prev = ORACLE_NO_CODE;
            d->next_code = d->end_code + 1;
            d->code_width = d->code_size + 1;
            d->code_limit = 1 << d->code_width;
            continue;
        }

        if (code < d->clear_code) {
            line[i++] = static_cast<uint8_t>(code);
        } else {
            if (code > 4095) return;
            int32_t current = code;
            if (d->prefix[code] == ORACLE_NO_CODE) {
                // Only the entry about to be defined may be used before it exists: its string is
                // the previous string plus that string's own first pixel.
                if (code != d->next_code - 2) return;
                uint8_t c = first_pixel(d, prev);
                d->stack[depth++] = c;
                d->suffix[d->next_code - 2] = c;
                current = prev;
            }
            int32_t steps = 1;
            while (current > d->clear_code && current <= 4095 && steps < 4097) {
                d->stack[depth++] = d->suffix[current];
                current = d->prefix[current];
                steps++;
            }
            if (steps > 4094 || current > 4095) return;
            d->stack[depth++] = static_cast<uint8_t>(current);
            while (depth > 0 && i < n) line[i++] = d->stack[--depth];
        }

        if (prev == ORACLE_NO_CODE) {
            prev = code;
        } else if (d->next_code - 2 > 4095) {
            // The table is full (entry 4095 defined). GIF89a, appendix F lets an encoder defer
            // the clear code and keep sending 12-bit codes against the full table, and real
            // encoders do; every code is then output as usual and no entry is made.
            prev = code;
        } else {
            int32_t entry = d->next_code - 2;
            d->prefix[entry] = prev;
            d->suffix[entry] = code == entry ? first_pixel(d, prev) : first_pixel(d, code);
            prev = code;
        }
    }

    d->prev_code = prev;
    d->stack_depth = depth;
}

void oracle_read_gif_image_data(ByteSource *src, GifPicture *picture) {
    if (!src) return;
    int32_t code_size = read_byte(src);

    // Nothing to decode into: a picture without rows (over the pixel budget, or its rows could
    // not be allocated). The data is still consumed, so the blocks after it are read normally.
    bool decodable = picture && picture->rows;
    // A minimum code size of 12 or more would start the codes wider than the 12 bits that GIF
    // allows (GIF89a, appendix F), and from 31 on 2^code_size does not fit an integer at all.
    // Such data (only damaged files carry it) decodes to nothing: the rows keep their size and
    // their zeros, and the data is consumed through its terminating zero count.
    if (code_size >= 12) decodable = false;

    OracleDecoder *d = decodable ? static_cast<OracleDecoder *>(calloc(1, sizeof(OracleDecoder))) : nullptr;
    if (!d) {
        // Also the path of a decoder that could not be allocated: the rows keep their zeros.
        skip_sub_blocks(src);
        return;
    }
    d->code_size = code_size;
    d->clear_code = 1 << code_size;
    d->end_code = d->clear_code + 1;
    d->next_code = d->clear_code + 2;
    d->code_width = code_size + 1;
    d->code_limit = 1 << d->code_width;
    d->prev_code = ORACLE_NO_CODE;
    clear_table(d);

    if (picture->interlace) {
        for (int pass = 0; pass < 4; pass++)
            for (int32_t y = kPassFirst[pass]; y < picture->height; y += kPassStep[pass])
                oracle_read_gif_line(src, d, picture->rows[y], picture->width);
    } else {
        for (int32_t y = 0; y < picture->height; y++)
            oracle_read_gif_line(src, d, picture->rows[y], picture->width);
    }

    if (!d->finished) skip_sub_blocks(src);
    free(d);
}
