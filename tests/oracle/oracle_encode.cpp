// The literal LZW encoder, kept as the oracle that the fast encoder (codec/lzw_encode.cpp) is
// checked against: one pixel, one probe and one byte at a time, every name prefixed "oracle_".
// Only tests and the benchmark link it.
// The LZW encoder of GIF image data (GIF89a, section 22 and appendix F): variable-width codes,
// least significant bit first, in sub-blocks of at most 255 bytes. The dictionary is restarted
// with a clear code as soon as entry 4094 has been made and another string is not found, so no
// code above 4094 is ever written and codes never grow past 12 bits.
#include <cstdlib>
#include <cstring>

#include "tests/oracle/oracle.h"

namespace {

constexpr int32_t kNoPixel = 4097;  // current_code before the first pixel
constexpr uint32_t kEmptySlot = 0xFFFFFFFFu;

const int32_t kPassFirst[4] = {0, 4, 2, 1};
const int32_t kPassStep[4] = {8, 8, 4, 2};

void empty_slots(OracleEncoder *e) { memset(e->slots, 0xFF, sizeof e->slots); }

void restart(OracleEncoder *e) {
    e->next_code = e->clear_code + 2;
    e->code_width = e->code_size + 1;
    e->code_limit = 1 << e->code_width;
    empty_slots(e);
}

// The largest colour index among the rows that will be written.
int32_t max_index(const GifPicture *picture, int32_t width, int32_t height) {
    int32_t top = 0;
    if (!picture->rows) return 0;
    for (int32_t y = 0; y < height; y++) {
        const uint8_t *row = picture->rows[y];
        if (!row) continue;
        for (int32_t x = 0; x < width; x++)
            if (row[x] > top) top = row[x];
    }
    return top;
}

}  // namespace

void oracle_put_byte(ByteSource *out, OracleEncoder *e, int value) {
    if (e->closed) return;
    if (value == ORACLE_END_MARK) {
        if (e->packet_len > 0) {
            write_byte(out, e->packet_len);
            for (int32_t k = 0; k < e->packet_len; k++) write_byte(out, e->packet[k]);
            e->packet_len = 0;
        }
        write_byte(out, 0x00);
        e->closed = 1;
        return;
    }
    // A full sub-block goes out only when the next byte arrives, so the last sub-block is
    // never empty and the zero count follows it directly.
    if (e->packet_len == 255) {
        write_byte(out, 255);
        for (int32_t k = 0; k < 255; k++) write_byte(out, e->packet[k]);
        e->packet_len = 0;
    }
    e->packet[e->packet_len++] = static_cast<uint8_t>(value);
}

void oracle_put_code(ByteSource *out, OracleEncoder *e, int32_t code) {
    e->bit_buffer |= static_cast<uint32_t>(code) << e->bit_count;
    e->bit_count += e->code_width;
    while (e->bit_count >= 8) {
        oracle_put_byte(out, e, e->bit_buffer & 0xFF);
        e->bit_buffer >>= 8;
        e->bit_count -= 8;
    }
}

void oracle_encode_row(ByteSource *out, OracleEncoder *e, const uint8_t *row, int32_t n) {
    if (!row || n <= 0) return;
    int32_t start = 0;
    if (e->current_code == kNoPixel) {
        e->current_code = row[0];
        start = 1;
    }
    // Strings run on from one row to the next and across interlace passes.
    for (int32_t k = start; k < n; k++) {
        uint32_t v = row[k];
        uint32_t key = static_cast<uint32_t>(e->current_code) * 256 + v;
        uint32_t slot = ((key >> 12) ^ key) & 8191;
        while (e->slots[slot] != kEmptySlot && (e->slots[slot] >> 12) != key) slot = (slot + 1) & 8191;
        if (e->slots[slot] != kEmptySlot) {
            e->current_code = static_cast<int32_t>(e->slots[slot] & 0xFFF);
            continue;
        }
        oracle_put_code(out, e, e->current_code);
        // The width grows once next_code, before the entry below is made, reaches the limit:
        // the code-width timing of GIF89a, appendix F, which every decoder follows.
        if (e->next_code >= e->code_limit) {
            e->code_width++;
            e->code_limit *= 2;
        }
        e->current_code = static_cast<int32_t>(v);
        if (e->next_code > 4094) {
            oracle_put_code(out, e, e->clear_code);
            restart(e);
        } else {
            e->slots[slot] = (key << 12) | static_cast<uint32_t>(e->next_code);
            e->next_code++;
        }
    }
}

void oracle_write_gif_image_data(ByteSource *out, const GifPicture *picture, int32_t screen_depth) {
    if (!picture) return;
    int32_t depth = picture->has_cmap ? picture->cmap_depth : screen_depth;
    // A depth above 8 (only scripts build one) is taken as 8: colour indices are bytes, and 8 is
    // the largest minimum code size that GIF89a, section 22 allows.
    if (depth > 8) depth = 8;
    int32_t code_size = depth < 2 ? 2 : depth;
    // The same clamped size as the image descriptor, so the data holds exactly its pixels.
    int32_t width = gif_clamp_u16(picture->width);
    int32_t height = gif_clamp_u16(picture->height);
    // Colour indices that do not fit the code size (a script's pixels beyond its table) would be
    // taken for control codes or longer strings. The code size grows until they fit, so the
    // pixels come back as they are; a tree read from a stream never needs this.
    int32_t top = max_index(picture, width, height);
    while (code_size < 8 && top >= (1 << code_size)) code_size++;

    write_byte(out, code_size);
    // When the encoder state cannot be allocated, the image is encoded with a state on the stack
    // instead: the stream is the same, and an image is never written without its pixels.
    OracleEncoder *allocated = static_cast<OracleEncoder *>(calloc(1, sizeof(OracleEncoder)));
    OracleEncoder fallback;
    if (!allocated) memset(&fallback, 0, sizeof fallback);
    OracleEncoder *e = allocated ? allocated : &fallback;
    e->code_size = code_size;
    e->clear_code = 1 << code_size;
    e->end_code = e->clear_code + 1;
    e->current_code = kNoPixel;
    restart(e);

    oracle_put_code(out, e, e->clear_code);
    if (picture->rows) {
        if (picture->interlace) {
            for (int pass = 0; pass < 4; pass++)
                for (int32_t y = kPassFirst[pass]; y < height; y += kPassStep[pass])
                    oracle_encode_row(out, e, picture->rows[y], width);
        } else {
            for (int32_t y = 0; y < height; y++) oracle_encode_row(out, e, picture->rows[y], width);
        }
    }
    if (e->current_code != kNoPixel) {
        oracle_put_code(out, e, e->current_code);
        if (e->next_code >= e->code_limit) {
            e->code_width++;
            e->code_limit *= 2;
        }
    }
    oracle_put_code(out, e, e->end_code);
    while (e->bit_count > 0) {
        oracle_put_byte(out, e, e->bit_buffer & 0xFF);
        e->bit_buffer >>= 8;
        e->bit_count -= 8;
    }
    e->bit_count = 0;
    oracle_put_byte(out, e, ORACLE_END_MARK);
    free(allocated);
}
