// The LZW decoder of GIF image data (GIF89a, section 22 and appendix F). Codes are decoded
// straight into the picture's rows, one row per read_gif_line call, in display order or in the
// four interlace passes. Damaged data never stops it: a row it cannot follow is abandoned and the
// next row goes on with the following code; past the end of the data it feeds itself zero bits.
//
// The rows, the bytes consumed and every abandoned row come out exactly as the step-by-step
// decoder kept in tests/oracle/ makes them (tests/perf/ checks it). What makes it fast:
// - bits come from a 64-bit buffer filled eight bytes at a time straight from the current
//   sub-block, for a memory source from the source's own buffer;
// - every table entry holds its whole string as 8-byte pieces (GifTableEntry): a string is
//   written with one store per eight pixels, and a new entry costs one piece and one pixel;
// - single-pixel codes are table entries too, and one comparison sends everything unusual
//   (control codes, undefined codes, the first code after a clear, a string reaching the end of
//   the row) to a slower path that follows the literal decoder's rules;
// - once the data is finished and only zero bits are left, the rows are left as they are: every
//   code from there on is the pixel 0 that the zero-filled rows already hold.
#include "codec/gif.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Interlace passes of GIF89a, appendix E: first row and step of each of the four passes.
const int32_t kPassFirst[4] = {0, 4, 2, 1};
const int32_t kPassStep[4] = {8, 8, 4, 2};

constexpr uint32_t kLengthBits = 0xFFF;
inline uint32_t head_of(uint32_t meta) { return (meta >> 12) & 0xFFF; }
inline uint64_t first_of(uint32_t meta) { return meta >> 24; }

inline uint64_t load64(const uint8_t *p) {
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

inline void store64(uint8_t *p, uint64_t v) {
    memcpy(p, &v, 8);
}

// Consumes data sub-blocks through the zero count that ends them, as read_byte would.
void skip_sub_blocks(ByteSource *src) {
    for (;;) {
        int32_t count = read_byte(src);
        if (count == 0) return;
        if (!src->file) {
            // A memory source: read_byte would step to the end of the sub-block, or stop at
            // the end of the buffer.
            if (src->buffer && src->position < src->size)
                src->position = int32_t(std::min<int64_t>(int64_t(src->position) + count, src->size));
        } else {
            for (int32_t i = 0; i < count; i++) read_byte(src);
        }
    }
}

// Makes the next sub-block current. Returns false at the zero count that ends the data.
bool next_sub_block(ByteSource *src, GifDecoder *d) {
    int32_t count = read_byte(src);
    if (count == 0) {
        d->finished = 1;
        return false;
    }
    if (src->file) {
        size_t got = fread(d->packet, 1, size_t(count), src->file);
        memset(d->packet + got, 0, size_t(count) - got);  // past the end every byte reads as 0
        d->data = d->packet;
    } else if (src->buffer && int64_t(src->position) + count <= src->size) {
        d->data = src->buffer + src->position;
        src->position += count;
    } else {
        for (int32_t k = 0; k < count; k++) d->packet[k] = static_cast<uint8_t>(read_byte(src));
        d->data = d->packet;
    }
    d->data_left = count;
    return true;
}

// Tops the bit buffer up to 56 to 63 bits across sub-blocks. Returns false when the data is
// finished and no bit left is set: from then on every code is 0.
bool refill_slow(ByteSource *src, GifDecoder *d) {
    while (d->bit_count <= 55) {
        if (d->data_left == 0 && (d->finished || !next_sub_block(src, d))) {
            if (d->bit_buffer == 0) return false;
            d->bit_count += 8;  // a zero byte
            continue;
        }
        d->bit_buffer |= uint64_t(*d->data++) << d->bit_count;
        d->data_left--;
        d->bit_count += 8;
    }
    return true;
}

// Writes the string of an entry at `out` back to front, one piece per store. Up to seven zero
// bytes after the string are written too.
inline void put_string(const GifDecoder *d, uint64_t piece, uint32_t meta, uint8_t *out) {
    uint32_t q = (meta & kLengthBits) >> 3;
    store64(out + 8 * q, piece);
    uint32_t c = head_of(meta);
    while (q > 0) {
        q--;
        store64(out + 8 * q, d->piece[c]);
        c = head_of(d->meta[c]);
    }
}

// Entry `e`: the string of `p` (its piece and meta given) followed by `pixel`.
inline void make_entry(GifDecoder *d, uint32_t e, uint32_t p, uint64_t p_piece, uint32_t p_meta, uint64_t pixel) {
    uint32_t length_m1 = (p_meta & kLengthBits) + 1;
    uint32_t shift = (length_m1 & 7) * 8;  // p's last piece stays, unless it is full
    d->piece[e] = (p_piece & ((uint64_t(1) << shift) - 1)) | (pixel << shift);
    uint32_t head = shift ? head_of(p_meta) : p;
    d->meta[e] = length_m1 | head << 12 | (p_meta & 0xFF000000u);
}

// An entry not made: every bit set, so that its length field reads GIF_UNDEFINED_ENTRY and a
// table is undone with one memset (a clear code comes every few thousand codes in noisy images,
// and one store per entry cost more than a tenth of their time).
constexpr uint32_t kUndefinedMeta = 0xFFFFFFFFu;
static_assert((kUndefinedMeta & kLengthBits) == GIF_UNDEFINED_ENTRY, "undefined entries read as such");

void reset_table(GifDecoder *d, int32_t used_up_to) {
    int32_t top = used_up_to < 4096 ? used_up_to : 4096;
    int32_t first = d->clear_code + 2;
    if (top > first) memset(d->meta + first, 0xFF, sizeof(uint32_t) * size_t(top - first));
}

// An abandoned row leaves stack_depth as the last completed row stored it, and the literal
// decoder pops that many pixels from its stack at the next row: the pending pixels of then,
// overwritten by every string this row pushed since. Those strings are the codes of more than
// one pixel among `starts`, each ending where the next begins.
void overwrite_pending(GifDecoder *d, const uint8_t *line, int32_t count, int32_t end) {
    int32_t depth = d->stack_depth;
    if (depth == 0) return;
    uint16_t base = uint16_t(uintptr_t(line));  // the starts are addresses modulo 2^16
    for (int32_t k = 0; k < count; k++) {
        int32_t start = uint16_t(d->starts[k] - base);
        int32_t stop = k + 1 < count ? uint16_t(d->starts[k + 1] - base) : end;
        int32_t length = stop - start;
        if (length < 2) continue;
        for (int32_t j = 0; j < length && j < depth; j++) d->stack[j] = line[stop - 1 - j];
    }
}

// Masks for codes of 0 to 12 bits.
const uint32_t kMask[13] = {0x000, 0x001, 0x003, 0x007, 0x00F, 0x01F, 0x03F,
                            0x07F, 0x0FF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};

// The same for a memory source, without a record of the starts: the codes from d->mark up to
// row offset `end` are read again, with the widths they had, and their lengths come from the
// table, which has not been cleared since.
void replay_pending(const ByteSource *src, GifDecoder *d, const uint8_t *line, int32_t end) {
    int32_t depth = d->stack_depth;
    if (depth == 0) return;
    const GifDecoder::Mark &m = d->mark;
    ByteSource again = *src;
    again.position = m.position;
    uint64_t bits = m.bit_buffer;
    int32_t bit_count = m.bit_count;
    const uint8_t *data = m.data;
    int32_t data_left = m.data_left;
    bool finished = m.finished;
    int32_t next_code = m.next_code, w = m.code_width, limit = m.code_limit;
    uint8_t packet[256];
    for (int32_t at = m.row_at; at < end;) {
        while (bit_count < w) {
            if (data_left == 0 && !finished) {
                // The next sub-block, as next_sub_block found it.
                int32_t count = read_byte(&again);
                if (count == 0) {
                    finished = true;
                } else if (again.buffer && int64_t(again.position) + count <= again.size) {
                    data = again.buffer + again.position;
                    again.position += count;
                    data_left = count;
                } else {
                    for (int32_t k = 0; k < count; k++) packet[k] = static_cast<uint8_t>(read_byte(&again));
                    data = packet;
                    data_left = count;
                }
                continue;
            }
            uint64_t byte = 0;  // past the end, zero bits
            if (data_left > 0) {
                byte = *data++;
                data_left--;
            }
            bits |= byte << bit_count;
            bit_count += 8;
        }
        int32_t code = int32_t(bits & kMask[w]);
        bits >>= w;
        bit_count -= w;
        next_code++;
        if (next_code > limit && w <= 11) {
            limit *= 2;
            w++;
        }
        int32_t length = int32_t(d->meta[code] & kLengthBits) + 1;
        if (length >= 2)
            for (int32_t j = 0; j < length && j < depth; j++) d->stack[j] = line[at + length - 1 - j];
        at += length;
    }
}

// The state the common path works on, in one place so that it can live in registers.
struct Hot {
    uint64_t bits;
    uint32_t bit_count;
    uint32_t next_code;
    uint32_t w;
    uint32_t limit;        // the width grows once next_code passes it; UINT32_MAX at 12 bits
    const uint8_t *data;
    uintptr_t data_stop;   // 8 bytes may be loaded at `data` below it
    uint8_t *out;
    uintptr_t out_stop;    // a string may be put at `out` when it ends 8 bytes before it
    uint16_t *start;
    uint32_t prev;
    uint64_t prev_piece;
    uint32_t prev_meta;
};

// The common path: codes that are defined, follow a previous code and fit into the row, with
// room left in the table, four codes per filling of the bit buffer. Returns the first code that
// is none of these (with its entry), or GIF_NO_CODE when the bits at hand run low near the end
// of a sub-block.
template <bool kLogStarts>
[[gnu::noinline]] uint32_t run_common(GifDecoder *d, Hot &hot, uint64_t *piece_out, uint32_t *meta_out) {
    uint64_t bits = hot.bits;
    uint32_t bit_count = hot.bit_count;
    uint32_t next_code = hot.next_code;
    uint32_t w = hot.w;
    const uint8_t *data = hot.data;
    uint8_t *out = hot.out;
    uint16_t *start = hot.start;
    uint32_t prev = hot.prev;
    uint64_t prev_piece = hot.prev_piece;
    uint32_t prev_meta = hot.prev_meta;
    // In locals: the table's stores could otherwise alias them, and they would be read back
    // from memory on every code.
    uint32_t limit = hot.limit;
    uintptr_t out_stop = hot.out_stop;
    const uintptr_t data_stop = hot.data_stop;
    uint32_t mask = kMask[w];
    uint32_t code;
    for (;;) {
        if (uintptr_t(data) < data_stop) {
            // Eight bytes at a time: at least 56 bits, four codes of up to 12 bits.
            bits |= load64(data) << bit_count;
            data += (63 - bit_count) >> 3;
            bit_count |= 56;
        } else if (bit_count < 48) {
            // Near the end of the sub-block: the careful path tops the bits up once those in
            // hand may not make four codes (the width can grow between them).
            code = GIF_NO_CODE;
            break;
        }
        // One code after it has been read: false (with its entry handed out) when it is not
        // one for this path.
        auto take = [&](uint32_t c) -> bool {
            uint64_t piece = d->piece[c];
            uint32_t meta = d->meta[c];
            uint32_t length_m1 = meta & kLengthBits;
            if (uintptr_t(out) + length_m1 >= out_stop || length_m1 == GIF_UNDEFINED_ENTRY) {
                *piece_out = piece;
                *meta_out = meta;
                return false;
            }
            uint32_t e = next_code - 2;
            if ((prev_meta & kLengthBits) < 7) {
                // The new string still fits one piece: add the pixel after p's, one more length.
                d->piece[e] = prev_piece | first_of(meta) << (8 * (prev_meta & kLengthBits) + 8);
                d->meta[e] = prev_meta + 1;
            } else {
                make_entry(d, e, prev, prev_piece, prev_meta, first_of(meta));
            }
            if (kLogStarts) *start++ = uint16_t(uintptr_t(out));  // the row offset, modulo 2^16
            // Most strings are one piece: its store alone, without put_string's walk.
            if (length_m1 < 8) store64(out, piece);
            else put_string(d, piece, meta, out);
            out += length_m1 + 1;
            prev = c;
            prev_piece = piece;
            prev_meta = meta;
            return true;
        };
        bool stop = false;
        if (next_code + 4 <= limit) {
            // The width stays for all four codes: the bit count is settled once for them. Left
            // rolled, gcc keeps the round in a register and moves the decoder's state to the
            // stack; unrolled it stays in registers (random indices 35% faster).
#pragma GCC unroll 4
            for (uint32_t round = 0; round < 4; round++) {
                code = uint32_t(bits) & mask;
                bits >>= w;
                next_code++;
                if (!take(code)) {
                    bit_count -= (round + 1) * w;
                    stop = true;
                    break;
                }
            }
            if (!stop) bit_count -= 4 * w;
        } else {
            for (int round = 0; round < 4; round++) {
                code = uint32_t(bits) & mask;
                bits >>= w;
                bit_count -= w;
                // The width grows after the code that takes next_code past the limit; that code
                // itself was read at the old width. At 12 bits the limit is where the table is
                // full.
                next_code++;
                if (next_code > limit) {
                    if (w < 12) {
                        w++;
                        mask = kMask[w];
                        limit = w < 12 ? limit * 2 : 4097;
                    } else {
                        limit = UINT32_MAX;
                        out_stop = 0;  // the careful path from here on, until a clear code
                    }
                }
                if (!take(code)) {
                    stop = true;
                    break;
                }
            }
        }
        if (stop) break;
    }
    hot.limit = limit;
    hot.out_stop = out_stop;
    hot.bits = bits;
    hot.bit_count = bit_count;
    hot.next_code = next_code;
    hot.w = w;
    hot.data = data;
    hot.out = out;
    hot.start = start;
    hot.prev = prev;
    hot.prev_piece = prev_piece;
    hot.prev_meta = prev_meta;
    return code;
}

}  // namespace

void read_gif_line(ByteSource *src, GifDecoder *d, uint8_t *line, int32_t n) {
    if (!line) return;
    int32_t prev = d->prev_code;
    int32_t depth = d->stack_depth;
    int32_t i = 0;

    // Pixels of a string that did not fit into the row before.
    if (depth > 0) {
        if (n <= 0) return;
        while (depth > 0 && i < n) line[i++] = d->stack[--depth];
    }
    if (d->idle || i >= n) {
        // (Idle: only zero bits are left. Every code is the pixel 0 the row already holds, none
        // abandons a row, and none leaves anything pending.)
        d->prev_code = prev;
        d->stack_depth = depth;
        return;
    }

    Hot hot;
    hot.bits = d->bit_buffer;
    hot.bit_count = uint32_t(d->bit_count);
    hot.next_code = uint32_t(d->next_code);
    hot.w = uint32_t(d->code_width);
    // The width grows once next_code passes `limit`; at 12 bits the table is full there.
    bool full = d->next_code > 4097;
    hot.limit = hot.w <= 11 ? uint32_t(d->code_limit) : full ? UINT32_MAX : 4097;
    hot.data = d->data;
    hot.data_stop = d->data_left >= 8 ? uintptr_t(d->data) + uintptr_t(d->data_left) - 7 : 0;
    hot.out = line + i;
    hot.start = d->starts;
    hot.prev = uint32_t(prev);
    hot.prev_piece = prev != GIF_NO_CODE ? d->piece[prev] : 0;
    hot.prev_meta = prev != GIF_NO_CODE ? d->meta[prev] : 0;
    // Without a previous code (the start, or after a clear code) every code takes the careful
    // path.
    const uintptr_t out_stop = uintptr_t(line) + uintptr_t(n) - 7;
    hot.out_stop = prev == GIF_NO_CODE || full ? 0 : out_stop;
    bool abandoned = false;
    bool shown = false;  // the row's strings are on the stack already
    // Sync the byte count of the sub-block with where `hot.data` got to.
    auto sync_data = [&] {
        d->data_left -= int32_t(hot.data - d->data);
        d->data = hot.data;
    };
    // When this row ends abandoned, the literal decoder's stack shows every string the row put
    // out over the pixels still owed. For a stream source the common path records where each
    // code began (overwrite_pending); a memory source is read again from a mark instead
    // (replay_pending), which keeps that store out of the common path.
    const bool stream = src->file != nullptr;
    auto set_mark = [&] {
        GifDecoder::Mark &m = d->mark;
        m.bit_buffer = hot.bits;
        m.bit_count = int32_t(hot.bit_count);
        m.data = hot.data;
        m.data_left = d->data_left - int32_t(hot.data - d->data);
        m.position = src->position;
        m.finished = d->finished;
        m.next_code = int32_t(hot.next_code);
        m.code_width = int32_t(hot.w);
        m.code_limit = 1 << hot.w;
        m.row_at = int32_t(hot.out - line);
    };
    auto show_strings = [&](int32_t end) {
        if (stream) overwrite_pending(d, line, int32_t(hot.start - d->starts), end);
        else replay_pending(src, d, line, end);
    };
    if (!stream && d->stack_depth > 0) set_mark();

    for (;;) {
        uint64_t piece = 0;
        uint32_t meta = 0;
        uint32_t code = stream ? run_common<true>(d, hot, &piece, &meta) : run_common<false>(d, hot, &piece, &meta);
        if (code == GIF_NO_CODE) {
            // Fewer than eight bytes left in the sub-block and not enough bits for a code.
            sync_data();
            d->bit_buffer = hot.bits;
            d->bit_count = int32_t(hot.bit_count);
            bool more = refill_slow(src, d);
            hot.bits = d->bit_buffer;
            hot.bit_count = uint32_t(d->bit_count);
            hot.data = d->data;
            hot.data_stop = d->data_left >= 8 ? uintptr_t(d->data) + uintptr_t(d->data_left) - 7 : 0;
            if (!more) {
                d->idle = 1;
                break;
            }
            continue;
        }
        i = int32_t(hot.out - line);
        prev = int32_t(hot.prev);

        if ((meta & kLengthBits) == GIF_UNDEFINED_ENTRY) {
            if (int32_t(code) == d->end_code) {
                // An end code with exactly one pixel of the row left completes the row; that
                // pixel keeps its value. Anywhere else it abandons the row.
                if (i == n - 1) i = n;
                else abandoned = true;
                break;
            }
            if (int32_t(code) == d->clear_code) {
                // The strings so far are read again while the table still holds them.
                if (!stream && d->stack_depth > 0) replay_pending(src, d, line, i);
                reset_table(d, int32_t(hot.next_code));
                d->prev_code = GIF_NO_CODE;
                hot.prev = GIF_NO_CODE;
                hot.next_code = uint32_t(d->end_code + 1);
                hot.w = uint32_t(d->code_size + 1);
                hot.limit = hot.w <= 11 ? 1u << hot.w : 4097;
                hot.out_stop = 0;
                if (!stream && d->stack_depth > 0) set_mark();
                continue;
            }
            // Only the entry about to be defined may be used before it exists: its string is
            // the previous string plus that string's own first pixel.
            if (code != hot.next_code - 2) {
                abandoned = true;
                break;
            }
            if (prev == GIF_NO_CODE) {
                // No previous string: the literal decoder pushes the low byte of "no code" (2)
                // as that first pixel, then gives up on the row.
                show_strings(i);
                d->stack[0] = GIF_NO_CODE & 0xFF;
                abandoned = shown = true;
                break;
            }
            make_entry(d, code, uint32_t(prev), hot.prev_piece, hot.prev_meta, first_of(hot.prev_meta));
            piece = d->piece[code];
            meta = d->meta[code];
        } else if (prev != GIF_NO_CODE) {
            // A full table (entry 4095 defined) takes no new entry: GIF89a, appendix F lets an
            // encoder defer the clear code and keep sending codes against it, and real encoders
            // do. Every code is still output as usual.
            uint32_t e = hot.next_code - 2 < 4096 ? hot.next_code - 2 : 4096;
            make_entry(d, e, uint32_t(prev), hot.prev_piece, hot.prev_meta, first_of(meta));
        }
        hot.prev = code;
        hot.prev_piece = piece;
        hot.prev_meta = meta;
        hot.out_stop = hot.next_code > 4097 ? 0 : out_stop;

        if (stream) *hot.start++ = uint16_t(uintptr_t(hot.out));
        int32_t length_m1 = int32_t(meta & kLengthBits);
        if (i + length_m1 + 8 <= n) {
            put_string(d, piece, meta, hot.out);
            hot.out += length_m1 + 1;
            continue;
        }
        // Near the end of the row: the string goes to the side first, and what does not fit
        // waits on the stack for the next row.
        put_string(d, piece, meta, d->string);
        int32_t length = length_m1 + 1;
        int32_t room = n - i;
        if (length < room) {
            memcpy(hot.out, d->string, size_t(length));
            hot.out += length;
            continue;
        }
        memcpy(hot.out, d->string, size_t(room));
        i = n;
        depth = length - room;
        for (int32_t j = 0; j < depth; j++) d->stack[j] = d->string[length - 1 - j];
        break;
    }

    d->bit_buffer = hot.bits;
    d->bit_count = int32_t(hot.bit_count);
    sync_data();
    d->next_code = int32_t(hot.next_code);
    d->code_width = int32_t(hot.w);
    d->code_limit = 1 << hot.w;
    if (abandoned) {
        if (!shown) show_strings(i);
        return;
    }
    d->prev_code = int32_t(hot.prev);
    d->stack_depth = depth;
}

void read_gif_image_data(ByteSource *src, GifPicture *picture) {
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

    // One allocation: the state, and after it the starts of the codes of one row.
    int32_t width = picture && picture->width > 0 ? picture->width : 0;
    GifDecoder *d = decodable ? static_cast<GifDecoder *>(
                                    calloc(1, sizeof(GifDecoder) + sizeof(uint16_t) * (size_t(width) + 1)))
                              : nullptr;
    if (!d) {
        // Also the path of a decoder that could not be allocated: the rows keep their zeros.
        skip_sub_blocks(src);
        return;
    }
    d->starts = reinterpret_cast<uint16_t *>(d + 1);
    d->code_size = code_size;
    d->clear_code = 1 << code_size;
    d->end_code = d->clear_code + 1;
    d->next_code = d->clear_code + 2;
    d->code_width = code_size + 1;
    d->code_limit = 1 << d->code_width;
    d->prev_code = GIF_NO_CODE;
    for (int32_t k = 0; k < d->clear_code; k++) {
        // Codes of 9 to 11 bits put out their low byte.
        d->piece[k] = uint8_t(k);
        d->meta[k] = uint32_t(uint8_t(k)) << 24;
    }
    for (int32_t k = d->clear_code; k < 4096; k++) d->meta[k] = kUndefinedMeta;

    if (picture->interlace) {
        for (int pass = 0; pass < 4; pass++)
            for (int32_t y = kPassFirst[pass]; y < picture->height; y += kPassStep[pass])
                read_gif_line(src, d, picture->rows[y], picture->width);
    } else {
        for (int32_t y = 0; y < picture->height; y++)
            read_gif_line(src, d, picture->rows[y], picture->width);
    }

    if (!d->finished) skip_sub_blocks(src);
    free(d);
}
