// The LZW encoder of GIF image data (GIF89a, section 22 and appendix F): variable-width codes,
// least significant bit first, in sub-blocks of at most 255 bytes. The dictionary is restarted
// with a clear code as soon as entry 4094 has been made and another string is not found, so no
// code above 4094 is ever written and codes never grow past 12 bits.
//
// The bytes are exactly those of the step-by-step encoder kept in tests/oracle/ (tests/perf/
// checks it): the same greedy matching, the same codes at the same widths, the same sub-blocks.
// What makes it fast: every code's latest child is remembered, so a run of one index (and most
// repeats) is matched without a search; the search itself spreads keys with a multiplicative
// hash; full bytes leave the bit buffer with one 8-byte store per code; and sixteen sub-blocks
// at a time go to the stream in one write instead of a character write per byte.
#include "codec/gif.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kNoPixel = 4097;  // current_code before the first pixel
constexpr uint32_t kEmptySlot = 0xFFFFFFFFu;

const int32_t kPassFirst[4] = {0, 4, 2, 1};
const int32_t kPassStep[4] = {8, 8, 4, 2};

inline void store64(uint8_t *p, uint64_t v) {
    memcpy(p, &v, 8);
}

// The home slot of a key. Any spread gives the same codes (a search finds a key exactly when it
// was stored since the last clear); this one keeps the chains short.
inline uint32_t home_slot(uint32_t code, uint32_t index) {
    return ((code << 8 | index) * 0x9E3779B1u) >> 19;
}

void restart(GifEncoder *e) {
    e->next_code = e->clear_code + 2;
    e->code_width = e->code_size + 1;
    e->code_limit = 1 << e->code_width;
    memset(e->slots, 0xFF, sizeof e->slots);
    memset(e->run_child, 0xFF, sizeof e->run_child);
}

// Every bit set in some colour index among the rows that will be written. An index reaches
// 2^k exactly when this has a bit at k or above, which is all the code size needs to know; the
// rows are taken eight bytes at a time.
uint32_t index_bits(const GifPicture *picture, int32_t width, int32_t height) {
    uint64_t bits = 0;
    if (!picture->rows) return 0;
    for (int32_t y = 0; y < height; y++) {
        const uint8_t *row = picture->rows[y];
        if (!row) continue;
        int32_t x = 0;
        for (; x + 8 <= width; x += 8) {
            uint64_t word;
            memcpy(&word, row + x, 8);
            bits |= word;
        }
        for (; x < width; x++) bits |= row[x];
    }
    bits |= bits >> 32;
    bits |= bits >> 16;
    bits |= bits >> 8;
    return uint32_t(bits & 0xFF);
}

// Writes the first `count` bytes of `packet` as sub-blocks of 255 bytes (the last may be
// shorter), then the zero count when `end` is set, in one write; keeps the rest.
void write_blocks(ByteSource *out, GifEncoder *e, int32_t count, bool end) {
    uint8_t *to = e->blocks;
    for (int32_t at = 0; at < count; at += 255) {
        int32_t n = count - at < 255 ? count - at : 255;
        *to++ = static_cast<uint8_t>(n);
        memcpy(to, e->packet + at, size_t(n));
        to += n;
    }
    if (end) *to++ = 0x00;
    if (out && out->file) fwrite(e->blocks, 1, size_t(to - e->blocks), out->file);
    e->packet_len -= count;
    memmove(e->packet, e->packet + count, size_t(e->packet_len));
}

// Sixteen full sub-blocks go out once a byte beyond them is waiting: a full sub-block is
// written only when the next byte arrives, so the last one is never empty.
inline void write_if_full(ByteSource *out, GifEncoder *e) {
    if (e->packet_len > GIF_ENCODER_HELD) write_blocks(out, e, GIF_ENCODER_HELD, false);
}

}  // namespace

void put_byte(ByteSource *out, GifEncoder *e, int value) {
    if (e->closed) return;
    if (value == GIF_END_MARK) {
        write_blocks(out, e, e->packet_len, true);
        e->closed = 1;
        return;
    }
    e->packet[e->packet_len++] = static_cast<uint8_t>(value);
    write_if_full(out, e);
}

void put_code(ByteSource *out, GifEncoder *e, int32_t code) {
    if (e->closed) return;
    // Every full byte goes to `packet` at once, as one put_byte each would: the 8-byte store
    // puts them there, and whatever it writes beyond them is overwritten by the next code.
    e->bit_buffer |= static_cast<uint64_t>(static_cast<uint32_t>(code)) << e->bit_count;
    e->bit_count += e->code_width;
    store64(e->packet + e->packet_len, e->bit_buffer);
    int32_t bytes = e->bit_count >> 3;
    e->packet_len += bytes;
    e->bit_buffer >>= 8 * bytes;
    e->bit_count &= 7;
    write_if_full(out, e);
}

namespace {

// Ends the matched string before index v: writes `current`, grows the width, and makes the
// entry (current, v), or starts the dictionary again when the table is full. Returns the slot
// given to the entry, or -1 after a clear.
inline int32_t end_string(ByteSource *out, GifEncoder *e, uint32_t current, uint32_t key, uint32_t slot) {
    put_code(out, e, static_cast<int32_t>(current));
    // The width grows once next_code, before the entry below is made, reaches the limit: the
    // code-width timing of GIF89a, appendix F, which every decoder follows.
    if (e->next_code >= e->code_limit) {
        e->code_width++;
        e->code_limit *= 2;
    }
    if (e->next_code > 4094) {
        // No entry for this string after all: the dictionary starts again.
        put_code(out, e, e->clear_code);
        restart(e);
        return -1;
    }
    e->slots[slot] = (key << 12) | static_cast<uint32_t>(e->next_code);
    e->next_code++;
    return int32_t(slot);
}

// Flat images: long runs of one index. A pixel equal to the one before extends the string
// through run_child without a search, as long as that child exists.
uint32_t encode_runs(ByteSource *out, GifEncoder *e, const uint8_t *row, int32_t from, int32_t n, uint32_t current) {
    uint32_t last = uint32_t(e->last_index);
    uint16_t *run_child = e->run_child;
    int32_t hits = 0;
    for (int32_t k = from; k < n; k++) {
        uint32_t v = row[k];
        if (v == last) {
            uint32_t child = run_child[current];
            if (child != 0xFFFF) {
                current = child;
                hits++;
                continue;
            }
        }
        uint32_t key = current << 8 | v;
        uint32_t slot = home_slot(current, v);
        uint32_t held;
        while ((held = e->slots[slot]) != kEmptySlot && (held >> 12) != key) slot = (slot + 1) & 8191;
        if (held != kEmptySlot) {
            if (v == last) run_child[current] = uint16_t(held & 0xFFF);
            current = held & 0xFFF;
        } else {
            uint32_t code = uint32_t(e->next_code);
            if (end_string(out, e, current, key, slot) >= 0 && v == last) run_child[current] = uint16_t(code);
            current = v;
        }
        last = v;
    }
    e->last_index = int32_t(last);
    e->run_hits = hits;
    return current;
}

// Everything else. Whether a pixel extends the string or ends it is not known in advance (in a
// photograph it is close to a coin toss), so both outcomes are computed and the right one
// picked without a branch: the code enters the bit buffer with zero width when the string goes
// on, and the slot is rewritten with what it holds.
uint32_t encode_mixed(ByteSource *out, GifEncoder *e, const uint8_t *row, int32_t from, int32_t n, uint32_t current) {
    uint32_t next = static_cast<uint32_t>(e->next_code);
    uint32_t width = static_cast<uint32_t>(e->code_width);
    uint64_t bits = e->bit_buffer;
    uint32_t bit_count = static_cast<uint32_t>(e->bit_count);
    uint32_t *slots = e->slots;
    uint32_t last = uint32_t(e->last_index);
    int32_t same = 0;
    for (int32_t k = from; k < n; k++) {
        uint32_t v = row[k];
        same += v == last;
        last = v;
        uint32_t key = current << 8 | v;
        uint32_t slot = home_slot(current, v);
        uint32_t held;
        while ((held = slots[slot]) != kEmptySlot && (held >> 12) != key) slot = (slot + 1) & 8191;
        uint32_t ends = held == kEmptySlot;  // the string ends before v: `current` is written
        bits |= uint64_t(ends ? current : 0) << bit_count;
        bit_count += ends ? width : 0;
        slots[slot] = ends ? (key << 12 | next) : held;
        current = ends ? v : (held & 0xFFF);
        store64(e->packet + e->packet_len, bits);
        e->packet_len += int32_t(bit_count >> 3);
        bits >>= bit_count & ~7u;
        bit_count &= 7;
        if (ends) {
            // The width grows once next_code, before the entry above, reaches the limit: the
            // code-width timing of GIF89a, appendix F, which every decoder follows.
            if (next >= static_cast<uint32_t>(e->code_limit)) {
                width++;
                e->code_limit *= 2;
            }
            if (next > 4094) {
                // No entry for this string after all: the dictionary starts again.
                e->bit_buffer = bits;
                e->bit_count = int32_t(bit_count);
                e->code_width = int32_t(width);
                put_code(out, e, e->clear_code);
                restart(e);
                bits = e->bit_buffer;
                bit_count = uint32_t(e->bit_count);
                width = uint32_t(e->code_width);
                next = uint32_t(e->next_code);
            } else {
                next++;
            }
            write_if_full(out, e);
        }
    }
    e->next_code = static_cast<int32_t>(next);
    e->code_width = static_cast<int32_t>(width);
    e->bit_buffer = bits;
    e->bit_count = static_cast<int32_t>(bit_count);
    e->last_index = int32_t(last);
    // Rows where most pixels repeat the one before go to encode_runs next; there, the hits
    // counted decide whether to stay.
    e->run_hits = 2 * same > n ? n : 0;
    return current;
}

}  // namespace

void encode_row(ByteSource *out, GifEncoder *e, const uint8_t *row, int32_t n) {
    if (!row || n <= 0) return;
    int32_t start = 0;
    if (e->current_code == kNoPixel) {
        e->current_code = row[0];
        e->last_index = row[0];
        start = 1;
    }
    // Strings run on from one row to the next and across interlace passes. Either loop gives
    // the same codes; the one chosen is the one the row before ran best with.
    uint32_t current = static_cast<uint32_t>(e->current_code);
    if (2 * e->run_hits > n)
        current = encode_runs(out, e, row, start, n, current);
    else
        current = encode_mixed(out, e, row, start, n, current);
    e->current_code = static_cast<int32_t>(current);
}

void write_gif_image_data(ByteSource *out, GifPicture *picture, int32_t screen_depth) {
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
    // pixels come back as they are. A tree read from a stream needs it too when its image data
    // had a larger minimum code size than its colour table (code size 8 under a 2-colour table).
    uint32_t used_bits = index_bits(picture, width, height);
    while (code_size < 8 && (used_bits >> code_size) != 0) code_size++;

    write_byte(out, code_size);
    // When the encoder state cannot be allocated, the image is encoded with a state on the stack
    // instead: the stream is the same, and an image is never written without its pixels.
    GifEncoder *allocated = static_cast<GifEncoder *>(calloc(1, sizeof(GifEncoder)));
    GifEncoder fallback;
    if (!allocated) memset(&fallback, 0, sizeof fallback);
    GifEncoder *e = allocated ? allocated : &fallback;
    e->code_size = code_size;
    e->clear_code = 1 << code_size;
    e->end_code = e->clear_code + 1;
    e->current_code = kNoPixel;
    restart(e);

    put_code(out, e, e->clear_code);
    if (picture->rows) {
        if (picture->interlace) {
            for (int pass = 0; pass < 4; pass++)
                for (int32_t y = kPassFirst[pass]; y < height; y += kPassStep[pass])
                    encode_row(out, e, picture->rows[y], width);
        } else {
            for (int32_t y = 0; y < height; y++) encode_row(out, e, picture->rows[y], width);
        }
    }
    if (e->current_code != kNoPixel) {
        put_code(out, e, e->current_code);
        if (e->next_code >= e->code_limit) {
            e->code_width++;
            e->code_limit *= 2;
        }
    }
    put_code(out, e, e->end_code);
    if (e->bit_count > 0) put_byte(out, e, static_cast<int>(e->bit_buffer & 0xFF));  // zero-padded
    e->bit_count = 0;
    put_byte(out, e, GIF_END_MARK);
    free(allocated);
}
