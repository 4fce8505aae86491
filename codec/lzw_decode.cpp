// The LZW decoder of GIF image data (GIF89a, section 22 and appendix F). Codes are decoded
// straight into the picture's rows, one row per read_gif_line call, in display order or in the
// four interlace passes. Damaged data never stops it: a row it cannot follow is abandoned and the
// next row goes on with the following code; past the end of the data it feeds itself zero bits.
//
// The rows, the bytes consumed and every abandoned row come out exactly as the step-by-step
// decoder kept in tests/oracle/ makes them (tests/perf/ checks it). What makes it fast:
// - bits come from a 64-bit buffer filled eight bytes at a time straight from the current
//   sub-block, for a memory source from the source's own buffer;
// - every table entry holds its whole string as 8-byte pieces (`piece` and `meta` of
//   GifDecoder): a string is written with one store per eight pixels, and a new entry costs one
//   piece and one pixel;
// - a long string (runs in flat images, the long matches of optimised animations) is copied
//   from where the decoder wrote it before, in this row or earlier ones, instead of walking its
//   pieces one load after another;
// - single-pixel codes are table entries too, and one comparison sends everything unusual
//   (control codes, undefined codes, the first code after a clear, a string reaching the end of
//   the row) to a slower path that follows the literal decoder's rules;
// - the state is not cleared: the table is marked undefined only as far as the code width
//   reaches, so a tiny image costs what it uses;
// - once the data is finished and only zero bits are left, the rest of the rows is zero-filled:
//   every code from there on is the pixel 0;
// - the rows are not zero-filled before: every pixel is written once (see clear_rest);
// - a small image from memory is decoded as if its rows stood one after another, in lines of
//   2,048 pixels, and then copied into its rows: narrow rows end every few codes, and a row's
//   end is the slow path (read_flat);
// - a file's image data is read into memory first and decoded from there, so that it takes the
//   memory source's ways too; only a stream that cannot go back (a pipe) is decoded as a stream.
#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codec/gif.h"

namespace {

// The entry that takes what a full table would make, and the value of next_code from which
// the table is full (entry GIF_LAST_CODE made): the limit of the widest codes.
constexpr uint32_t kSinkEntry = GIF_CODES;
constexpr uint32_t kFullAfter = GIF_LAST_CODE + 2;
static_assert(kSinkEntry < uint32_t(GIF_TABLE_ENTRIES), "the sink is an entry of the table");

constexpr uint32_t kLengthBits = 0xFFF;
static_assert(kLengthBits == uint32_t(GIF_LAST_CODE), "a length minus 1 fits the length field");
inline uint32_t head_of(uint32_t meta) { return (meta >> 12) & 0xFFF; }
inline uint64_t first_of(uint32_t meta) { return meta >> 24; }

// The reader does not zero-fill the rows it allocates for this decoder: every pixel the data
// does not reach (after the data, in an abandoned row, the pixel an end code leaves, every row of
// an image that cannot be decoded) is written 0 here, as the literal decoder's zero-filled rows
// hold it. (Zeroing whole rows first was 9% of a screencast's decode profile.)
inline void clear_rest(uint8_t *line, int32_t from, int32_t n) {
    if (line && from < n) memset(line + from, 0, size_t(n - from));
}

// Strings are written eight bytes per store.
constexpr uint32_t kStore = sizeof(uint64_t);

inline uint64_t load64(const uint8_t *p) {
    uint64_t v;
    memcpy(&v, p, kStore);
    return v;
}

inline void store64(uint8_t *p, uint64_t v) { memcpy(p, &v, kStore); }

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

// Reads `count` bytes of a stream to `to`: past its end every byte reads as 0.
void fill_from_stream(FILE *file, uint8_t *to, int32_t count) {
    size_t got = fread(to, 1, size_t(count), file);
    memset(to + got, 0, size_t(count) - got);
}

// Makes the next sub-block current. Returns false at the zero count that ends the data.
bool next_sub_block(ByteSource *src, GifDecoder *d) {
    int32_t count = read_byte(src);
    if (count == 0) {
        d->finished = 1;
        return false;
    }
    if (src->file) {
        fill_from_stream(src->file, d->packet, count);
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
    store64(out + kStore * q, piece);
    uint32_t c = head_of(meta);
    while (q > 0) {
        q--;
        store64(out + kStore * q, d->piece[c]);
        c = head_of(d->meta[c]);
    }
}

// Copies `count` bytes that do not overlap (nothing past the end: a row may be left as it is
// after the string). Out of line, so that it is the C library's copy, wide stores without a loop
// for most counts: inlined, gcc turns a copy of a count it does not know into a string
// instruction, slow to start. (16 bytes a step inline was 3 to 6% slower on files of long
// strings; so was the string instruction.)
[[gnu::noinline]] void copy_bytes(uint8_t *to, const uint8_t *from, uint32_t count) {
    assert(from + count <= to || to + count <= from);
    memcpy(to, from, count);
}

// `count` bytes from `from`, the first `head` of them to `to` and the rest to `rest` (one call
// for both parts of a string crossing a row's end).
[[gnu::noinline]] void copy_split(const uint8_t *from, uint32_t count, uint32_t head, uint8_t *to,
                                  uint8_t *rest) {
    memcpy(to, from, head);
    memcpy(rest, from + head, count - head);
}

// The same as copy_bytes, short counts inline: a short string's parts before and after a row's end.
inline void copy_any(uint8_t *to, const uint8_t *from, uint32_t count) {
    if (count >= 16) {
        copy_bytes(to, from, count);
    } else if (count >= kStore) {
        uint64_t a = load64(from), b = load64(from + count - kStore);
        store64(to, a);
        store64(to + count - kStore, b);
    } else {
        for (uint32_t k = 0; k < count; k++) to[k] = from[k];
    }
}

// No known position.
constexpr uint32_t kNowhere = UINT32_MAX;

// The row decoded `index`-th.
inline uint8_t *decoded_row(const GifDecoder *d, int32_t index) {
    if (!d->interlace) return d->rows[index];
    int pass = 3;
    while (index < d->pass_begin[pass]) pass--;
    return d->rows[GIF_PASS_FIRST[pass] + (index - d->pass_begin[pass]) * GIF_PASS_STEP[pass]];
}

// `count` bytes of the output from packed position `at` on, across as many rows as they cover.
// (Also a part of one row, of any length.)
[[gnu::noinline]] void copy_across_rows(const GifDecoder *d, uint32_t at, uint32_t count, uint8_t *to) {
    int32_t row = int32_t(at >> 16);
    uint32_t x = at & 0xFFFF;
    while (count > 0) {
        uint32_t part = std::min(count, uint32_t(d->width) - x);
        memcpy(to, decoded_row(d, row) + x, part);
        to += part;
        count -= part;
        row++;
        x = 0;
    }
}

// The packed position `count` pixels after `at`.
uint32_t advance(const GifDecoder *d, uint32_t at, uint32_t count) {
    uint32_t row = at >> 16;
    uint32_t x = (at & 0xFFFF) + count;
    uint32_t width = uint32_t(d->width);
    if (x >= width) {
        // Mostly into the next row: the division only past it.
        x -= width;
        row++;
        if (x >= width) {
            row += x / width;
            x %= width;
        }
    }
    return row << 16 | x;
}

// The `count` pixels written earlier at packed position `at`, where they stand together in one
// row (`line` is the current row, `row_start` its packed position); null when they run on into
// the next row.
inline const uint8_t *in_one_row(const GifDecoder *d, const uint8_t *line, uint32_t row_start, uint32_t at,
                                 uint32_t count) {
    uint32_t x = at & 0xFFFF;
    if (x + count > uint32_t(d->width)) return nullptr;
    return (at & 0xFFFF0000u) == row_start ? line + x : decoded_row(d, int32_t(at >> 16)) + x;
}

// Writes the string of an entry (`length` pixels, more than 16, its last piece given) whose
// first `length - 1` pixels the output holds at packed position `at`: the previous string, as
// it was written, when the entry was made. Its last pixel is taken from the piece, so the entry
// being defined (the previous string and that string's first pixel, which is written only now)
// is copied as any other. `line` is the current row, `row_start` its packed position.
inline void copy_string(const GifDecoder *d, const uint8_t *line, uint32_t row_start, uint32_t at,
                        uint32_t length, uint64_t piece, uint8_t *to) {
    assert(length > GIF_COPY_FROM);
    uint32_t count = length - 1;
    if (const uint8_t *from = in_one_row(d, line, row_start, at, count))
        copy_bytes(to, from, count);
    else
        copy_across_rows(d, at, count, to);
    to[count] = uint8_t(piece >> (8 * (count & 7)));
}

// Entry `e`: the string of `p` (its piece and meta given) followed by `pixel`; `at` is where
// that string stands in the output, or kNowhere.
inline void make_entry(GifDecoder *d, uint32_t e, uint32_t p, uint64_t p_piece, uint32_t p_meta,
                       uint64_t pixel, uint32_t at) {
    uint32_t length_m1 = (p_meta & kLengthBits) + 1;
    uint32_t shift = (length_m1 & 7) * 8;  // p's last piece stays, unless it is full
    d->piece[e] = (p_piece & ((uint64_t(1) << shift) - 1)) | (pixel << shift);
    uint32_t head = shift ? head_of(p_meta) : p;
    d->meta[e] = length_m1 | head << 12 | (p_meta & 0xFF000000u);
    d->at[e] = at;
}

// An entry not made: every bit set, so that its length field reads GIF_UNDEFINED_ENTRY and a
// table is undone with one memset (a clear code comes every few thousand codes in noisy images,
// and one store per entry cost more than a tenth of their time).
constexpr uint32_t kUndefinedMeta = 0xFFFFFFFFu;
static_assert((kUndefinedMeta & kLengthBits) == GIF_UNDEFINED_ENTRY, "undefined entries read as such");

void mark_undefined(GifDecoder *d, int32_t from, int32_t to) {
    if (to > from) memset(d->meta + from, 0xFF, sizeof(uint32_t) * size_t(to - from));
}

// The width grows to `w` bits: codes up to 2^w - 1 can be read now, so the table must hold
// something defined or undefined there. No entry is made at 2^(w-1) or above yet.
[[gnu::noinline]] void extend_reach(GifDecoder *d, uint32_t w) {
    int32_t to = int32_t(1) << w;
    if (to <= d->reach) return;
    mark_undefined(d, d->reach, to);
    d->reach = to;
}

// The entries of the single-pixel codes, the same for every image with a minimum code size of 8
// or less: copied in, not made one by one (making them was 3% of the instructions of a decode
// of muybridge's frames of 600 pixels).
constexpr int32_t kRootCodes = 256;
struct RootEntries {
    uint64_t piece[kRootCodes];
    uint32_t meta[kRootCodes];
};
constexpr RootEntries make_roots() {
    RootEntries roots = {};
    for (int32_t k = 0; k < kRootCodes; k++) {
        roots.piece[k] = uint64_t(k);
        roots.meta[k] = uint32_t(k) << 24;
    }
    return roots;
}
constexpr RootEntries kRoots = make_roots();

// A clear code undoes the entries made since the last one (below `used_up_to`).
void reset_table(GifDecoder *d, int32_t used_up_to) {
    mark_undefined(d, d->clear_code + 2, std::min(used_up_to, GIF_CODES));
}

// Masks for codes of 0 to 12 bits.
const uint32_t kMask[GIF_CODE_BITS + 1] = {0x000, 0x001, 0x003, 0x007, 0x00F, 0x01F, 0x03F,
                                           0x07F, 0x0FF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};

// The place of byte k of a piece as a factor (k = 0 to 7), where a one-piece string of k pixels
// puts its next one: a multiply leaves the shift count register to the codes' width. The
// decoder keeps a copy next to its table, so that the short rounds below reach it from the
// register that holds the table.
const uint64_t kByteAt[kStore] = {uint64_t(1),       uint64_t(1) << 8,  uint64_t(1) << 16, uint64_t(1) << 24,
                                  uint64_t(1) << 32, uint64_t(1) << 40, uint64_t(1) << 48, uint64_t(1) << 56};

#if defined(__x86_64__) && defined(__GNUC__)
#define GIFKTZ_SHORT_CODES 1

// The row left that a round of take_short_codes needs: four strings of 7 pixels, the last of
// them before the common path's stop.
constexpr uintptr_t kShortRoom = 4 * (kStore - 1);

// What take_short_codes works on: the common path's state, for the time it runs.
struct ShortRun {
    uint64_t bits;
    uint32_t bit_count;
    const uint8_t *data;
    uintptr_t data_stop;
    uint8_t *out;
    uintptr_t out_stop;
    uint32_t next_code;
    uint32_t limit;
    uint32_t prev;
    uint64_t prev_piece;
    uint32_t prev_meta;
};

// Takes the common path's codes of width W while they are short: their string, defined or
// the entry about to be defined, is at most 7 pixels, so that each new entry stays one piece and
// each string is one store. Rounds of four codes from one filling of the bits, as the common
// path reads them, while the width stays, the data lasts and four such strings fit into the row.
// (gcc's code for the common path kept the width, the mask and the row's stop on the stack and
// spent about 35 instructions a code; here the width is a constant, and a code is about 20.)
// The previous string must be at most 7 pixels too. Returns true when it stopped at a code that
// is not short, which is still in the bits; false when a round could not begin.
template <uint32_t W>
inline bool take_short_codes(GifDecoder *d, ShortRun &run) {
    static_assert(W >= 2 && W <= uint32_t(GIF_CODE_BITS), "a code width");
    uint64_t bits = run.bits;
    uint64_t bit_count = run.bit_count;
    const uint8_t *data = run.data;
    uint8_t *out = run.out;
    uint64_t e = run.next_code - 1;  // the entry the round's first code makes
    uint64_t prev = run.prev, prev_odd;
    uint64_t prev_piece = run.prev_piece;
    uint64_t prev_meta = run.prev_meta;
    uint64_t prev_length_m1 = prev_meta & kLengthBits;
    uint64_t meta, length_m1, t;
    // clang-format off
    // Code K of the round (0 to 3), read into the register `code`: its entry's meta tells
    // whether it is short; then the entry of the previous string and this string's first pixel
    // is made, and the string goes to `out`.
#define GIFKTZ_SHORT_CODE(K, code)                       \
    "5" #K ":\n\t"                                       \
    "mov %[bits], %[" code "]\n\t"                       \
    "and $(1 << %c[w]) - 1, %k[" code "]\n\t"            \
    "mov %c[meta](%[d],%[" code "],4), %k[m]\n\t"        \
    "mov %k[m], %k[len]\n\t"                             \
    "and $0xFFF, %k[len]\n\t"                            \
    "cmp $6, %k[len]\n\t"                                \
    "ja 2" #K "f\n\t"                                    \
    "shr $%c[w], %[bits]\n\t"                            \
    "mov %k[m], %k[t]\n\t"                               \
    "shr $24, %k[t]\n\t"                                 \
    "imul %c[byte_at]+8(%[d],%[plen],8), %[t]\n\t"       \
    "or %[ppiece], %[t]\n\t"                             \
    "mov %[t], %c[piece]+8*" #K "(%[d],%[e],8)\n\t"      \
    "add $1, %k[pmeta]\n\t"                              \
    "mov %k[pmeta], %c[meta]+4*" #K "(%[d],%[e],4)\n\t"  \
    "mov %c[piece](%[d],%[" code "],8), %[ppiece]\n\t"   \
    "mov %[ppiece], (%[out])\n\t"                        \
    "lea 1(%[out],%[len]), %[out]\n\t"                   \
    "mov %k[m], %k[pmeta]\n\t"                           \
    "mov %[len], %[plen]\n\t"
    // Code K was not short by its entry. The entry about to be defined (undefined, one above
    // the last entry made) is the previous string and that string's own first pixel: short when
    // the previous string is at most 6 pixels; it is made, written, and the round goes on.
    // Otherwise the round stops there: K codes taken, the previous code in the register of code
    // K - 1 (`prev` the register of the even codes).
#define GIFKTZ_NOT_SHORT(K, code, prev, next)            \
    "2" #K ":\n\t"                                       \
    "cmp $0xFFF, %k[len]\n\t"                            \
    "jne 6" #K "f\n\t"                                   \
    "lea " #K "(%[e]), %[t]\n\t"                         \
    "cmp %[t], %[" code "]\n\t"                          \
    "jne 6" #K "f\n\t"                                   \
    "cmp $5, %k[plen]\n\t"                               \
    "ja 6" #K "f\n\t"                                    \
    "shr $%c[w], %[bits]\n\t"                            \
    "mov %k[pmeta], %k[t]\n\t"                           \
    "shr $24, %k[t]\n\t"                                 \
    "imul %c[byte_at]+8(%[d],%[plen],8), %[t]\n\t"       \
    "or %[t], %[ppiece]\n\t"                             \
    "mov %[ppiece], %c[piece]+8*" #K "(%[d],%[e],8)\n\t" \
    "add $1, %k[pmeta]\n\t"                              \
    "mov %k[pmeta], %c[meta]+4*" #K "(%[d],%[e],4)\n\t"  \
    "mov %[ppiece], (%[out])\n\t"                        \
    "add $1, %[plen]\n\t"                                \
    "lea 1(%[out],%[plen]), %[out]\n\t"                  \
    "jmp 5" #next "b\n\t"                                \
    "6" #K ":\n\t"                                       \
    "sub $" #K " * %c[w], %k[bc]\n\t"                    \
    "add $" #K ", %[e]\n\t"                              \
    "mov %[" prev "], %[even]\n\t"                       \
    "mov $1, %k[t]\n\t"                                  \
    "jmp 4f\n\t"
    // Where a round may no longer begin: the data, the entry, the output.
    const uint64_t stops[3] = {run.data_stop, run.limit - 4, run.out_stop - (kShortRoom - 1)};
    // A round: the bits topped up to 56 or more as the common path does (`data` in memory, so
    // that the round fits into the registers a frame pointer leaves), four codes, and the bits
    // and entries counted; then the ways out: at code K not short, or before a round that cannot
    // begin.
    asm("mov %[even], %[odd]\n\t"
        "1:\n\t"
        "mov %[data], %[m]\n\t"
        "cmp %[stops], %[m]\n\t"
        "jae 3f\n\t"
        "cmp 8+%[stops], %[e]\n\t"
        "jae 3f\n\t"
        "cmp 16+%[stops], %[out]\n\t"
        "jae 3f\n\t"
        "mov (%[m]), %[t]\n\t"
        "shl %%cl, %[t]\n\t"
        "or %[t], %[bits]\n\t"
        "mov $63, %k[t]\n\t"
        "sub %k[bc], %k[t]\n\t"
        "shr $3, %k[t]\n\t"
        "add %[t], %[m]\n\t"
        "mov %[m], %[data]\n\t"
        "or $56, %k[bc]\n\t"
        GIFKTZ_SHORT_CODE(0, "even") GIFKTZ_SHORT_CODE(1, "odd")
        GIFKTZ_SHORT_CODE(2, "even") GIFKTZ_SHORT_CODE(3, "odd")
        "54:\n\t"
        "sub $4 * %c[w], %k[bc]\n\t"
        "add $4, %[e]\n\t"
        "jmp 1b\n\t"
        GIFKTZ_NOT_SHORT(0, "even", "odd", 1) GIFKTZ_NOT_SHORT(1, "odd", "even", 2)
        GIFKTZ_NOT_SHORT(2, "even", "odd", 3) GIFKTZ_NOT_SHORT(3, "odd", "even", 4)
        "3:\n\t"
        "mov %[odd], %[even]\n\t"
        "xor %k[t], %k[t]\n\t"
        "4:\n\t"
        : [bits] "+r"(bits), [bc] "+c"(bit_count), [data] "+m"(data), [out] "+r"(out), [e] "+r"(e),
          [even] "+r"(prev), [ppiece] "+r"(prev_piece), [pmeta] "+r"(prev_meta), [plen] "+r"(prev_length_m1),
          [odd] "=&r"(prev_odd), [m] "=&r"(meta), [len] "=&r"(length_m1), [t] "=&r"(t)
        : [d] "r"(d), [stops] "m"(stops), [w] "i"(W), [meta] "i"(offsetof(GifDecoder, meta)),
          [piece] "i"(offsetof(GifDecoder, piece)), [byte_at] "i"(offsetof(GifDecoder, byte_at))
        : "cc", "memory");
#undef GIFKTZ_NOT_SHORT
#undef GIFKTZ_SHORT_CODE
    // clang-format on
    run.bits = bits;
    run.bit_count = uint32_t(bit_count);
    run.data = data;
    run.out = out;
    run.next_code = uint32_t(e) + 1;
    run.prev = uint32_t(prev);
    run.prev_piece = prev_piece;
    run.prev_meta = uint32_t(prev_meta);
    return t != 0;
}

// take_short_codes at the width `w`.
inline bool take_short(uint32_t w, GifDecoder *d, ShortRun &run) {
    switch (w) {
        case 2: return take_short_codes<2>(d, run);
        case 3: return take_short_codes<3>(d, run);
        case 4: return take_short_codes<4>(d, run);
        case 5: return take_short_codes<5>(d, run);
        case 6: return take_short_codes<6>(d, run);
        case 7: return take_short_codes<7>(d, run);
        case 8: return take_short_codes<8>(d, run);
        case 9: return take_short_codes<9>(d, run);
        case 10: return take_short_codes<10>(d, run);
        case 11: return take_short_codes<11>(d, run);
        default: return take_short_codes<12>(d, run);
    }
}
#endif

// The state the common path works on, in one place so that it can live in registers.
struct Hot {
    uint64_t bits;
    uint32_t bit_count;
    uint32_t next_code;
    uint32_t w;
    uint32_t limit;  // the width grows once next_code passes it; UINT32_MAX at 12 bits
    const uint8_t *data;
    uintptr_t data_stop;  // 8 bytes may be loaded at `data` below it
    const uint8_t *line;  // the row
    uint32_t row_start;   // its packed position
    uint32_t prev_start;  // where the previous string began, when that was before this row
    uint32_t contiguous_from;
    uint8_t *out;
    uintptr_t out_stop;  // a string may be put at `out` when it ends 8 bytes before it
    uint16_t *start;
    uint32_t prev;
    uint64_t prev_piece;
    uint32_t prev_meta;
};

// Where the string of the entry made from the previous string and the first pixel of the code
// being written at `out` stands: at the previous string, written just before, when the output
// has run on without a gap since it began.
inline uint32_t entry_at(const Hot &hot, const uint8_t *out, uint32_t prev_meta) {
    uint32_t prev_length = (prev_meta & kLengthBits) + 1;
    uint32_t offset = uint32_t(out - hot.line);
    uint32_t at = offset >= prev_length ? hot.row_start + offset - prev_length : hot.prev_start;
    return at >= hot.contiguous_from ? at : kNowhere;
}

// Writes the string of code `c`, longer than GIF_COPY_FROM, at `out`.
[[gnu::noinline]] void write_long_string(const GifDecoder *d, const Hot &hot, uint32_t c, uint64_t piece,
                                         uint32_t meta, uint8_t *out) {
    if (d->at[c] != kNowhere)
        copy_string(d, hot.line, hot.row_start, d->at[c], (meta & kLengthBits) + 1, piece, out);
    else
        put_string(d, piece, meta, out);
}

// Writes the string of code `c` at `out`, with at least 7 bytes of the row after it.
inline void write_string(const GifDecoder *d, const Hot &hot, uint32_t c, uint64_t piece, uint32_t meta,
                         uint8_t *out) {
    uint32_t length_m1 = meta & kLengthBits;
    if (length_m1 < kStore)
        store64(out, piece);  // most strings are one piece: its store alone
    else if (length_m1 < GIF_COPY_FROM)
        put_string(d, piece, meta, out);
    else
        write_long_string(d, hot, c, piece, meta, out);
}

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
    // Makes the entry of the previous string and `first`'s first pixel, and puts the
    // string of code c (its entry given, made by now) at `out`: by `put`, or a byte at a
    // time when `exact` (one piece that must not be stored whole).
    auto accept = [&](uint32_t c, uint64_t piece, uint32_t meta, uint32_t first, bool exact, bool defining)
        __attribute__((always_inline)) {
        uint32_t e = next_code - 2;
        assert(e < kSinkEntry);
        if ((prev_meta & kLengthBits) < kStore - 1) {
            // The new string still fits one piece: add the pixel after p's, one more length.
            d->piece[e] = prev_piece | first_of(first) * kByteAt[(prev_meta & kLengthBits) + 1];
            d->meta[e] = prev_meta + 1;
        } else {
            make_entry(d, e, prev, prev_piece, prev_meta, first_of(first), entry_at(hot, out, prev_meta));
        }
        if (defining) {
            piece = d->piece[c];
            meta = d->meta[c];
        }
        if (kLogStarts) *start++ = uint16_t(uintptr_t(out));  // the row offset, modulo 2^16
        uint32_t length_m1 = meta & kLengthBits;
        if (exact) {
            for (uint32_t k = 0; k <= length_m1; k++) out[k] = uint8_t(piece >> (8 * k));
        } else {
            write_string(d, hot, c, piece, meta, out);
        }
        out += length_m1 + 1;
        prev = c;
        prev_piece = piece;
        prev_meta = meta;
    };
    // One code after it has been read: false (with its entry handed out) when it is not
    // one for this path.
    auto take = [&](uint32_t c) __attribute__((always_inline))->bool {
        uint64_t piece = d->piece[c];
        uint32_t meta = d->meta[c];
        uint32_t length_m1 = meta & kLengthBits;
        if (__builtin_expect(uintptr_t(out) + length_m1 < out_stop && length_m1 != GIF_UNDEFINED_ENTRY, 1)) {
            accept(c, piece, meta, meta, false, false);
            return true;
        }
        // The rest, in a path of its own so that the common one carries no flag for it.
        auto refuse = [&] {
            *piece_out = piece;
            *meta_out = meta;
            return false;
        };
        if (out_stop == 0) return refuse();
        uint32_t first = meta;
        bool defining = false;
        if (length_m1 == GIF_UNDEFINED_ENTRY) {
            // The entry about to be defined (runs of one colour send it again and again): the
            // previous string and its own first pixel, made as any new entry.
            if (c != next_code - 2) return refuse();
            length_m1 = (prev_meta & kLengthBits) + 1;
            first = prev_meta;
            defining = true;
        }
        if (uintptr_t(out) + length_m1 < out_stop) {
            accept(c, piece, meta, first, false, defining);
            return true;
        }
        // Within the row's last 8 pixels a string of one piece is still written here, a byte
        // at a time, if it leaves a pixel of the row to the careful path, which ends the row.
        if (length_m1 >= kStore || uintptr_t(out) + length_m1 + 1 >= out_stop + 7) return refuse();
        accept(c, piece, meta, first, true, defining);
        return true;
    };
    for (;;) {
#ifdef GIFKTZ_SHORT_CODES
        // Short codes by take_short_codes, given room for two of its rounds (entering costs
        // about what a round saves); the code it stops at by the general rules, alone.
        if (!kLogStarts && (prev_meta & kLengthBits) < kStore - 1 &&
            uintptr_t(out) + 2 * kShortRoom <= out_stop && next_code + 4 <= limit) {
            ShortRun run = {bits,      bit_count, data, data_stop,  out,      out_stop,
                            next_code, limit,     prev, prev_piece, prev_meta};
            bool stopped = take_short(w, d, run);
            bits = run.bits;
            bit_count = run.bit_count;
            data = run.data;
            out = run.out;
            next_code = run.next_code;
            prev = run.prev;
            prev_piece = run.prev_piece;
            prev_meta = run.prev_meta;
            if (stopped) {
                code = uint32_t(bits) & mask;
                bits >>= w;
                bit_count -= w;
                next_code++;
                if (!take(code)) break;
                continue;
            }
        }
#endif
        if (uintptr_t(data) < data_stop) {
            // Eight bytes at a time: at least 56 bits, four codes of up to 12 bits.
            static_assert(4 * GIF_CODE_BITS <= 56, "one fill makes four codes");
            bits |= load64(data) << bit_count;
            data += (63 - bit_count) >> 3;
            bit_count |= 56;
        } else if (bit_count < 48) {
            // Near the end of the sub-block: the careful path tops the bits up once those in
            // hand may not make four codes (the width can grow between them).
            code = GIF_NO_CODE;
            break;
        }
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
                    if (w < uint32_t(GIF_CODE_BITS)) {
                        w++;
                        mask = kMask[w];
                        limit = w < uint32_t(GIF_CODE_BITS) ? limit * 2 : kFullAfter;
                        extend_reach(d, w);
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

// ---- Abandoned rows ------------------------------------------------------------------------
//
// Why this exists: an abandoned row leaves stack_depth as the last completed row stored it, and
// the literal decoder pops that many pixels from its stack at the next row. Those are the
// pending pixels of then, overwritten by every string this row pushed since (the literal
// decoder pushes each string of more than one pixel onto the same stack before it pops it into
// the row). To give the next row the same pixels, the strings of the abandoned row are put on
// the stack again in their order. A stream source cannot be read twice, so for it the common
// path records where each code of the row began (`starts`, row offsets modulo 2^16);
// a memory source is read again instead, from a mark of the reader's state at the row's first
// code or just after a clear code in it, which keeps that store out of the common path.

// The row offsets in `starts` are kept modulo 2^16. A row read from a GIF is at most 65,535
// pixels (its width is a 16-bit field), so every offset of a code that starts in the row, and the
// row's end, is exact.
constexpr int32_t kWidestRow = 65535;
static_assert(kWidestRow < (1 << 16), "row offsets fit the starts");

// A string of the row, ending at row offset `stop`, pushed onto the literal decoder's stack
// over the pending pixels: it covers the last of them, up to its length.
void push_over_pending(GifDecoder *d, const uint8_t *line, int32_t length, int32_t stop) {
    int32_t depth = d->stack_depth;
    if (length < 2) return;  // a single pixel goes straight to the row
    int32_t covered = std::min(length, depth);
    memcpy(d->stack + d->stack_from + depth - covered, line + stop - covered, size_t(covered));
}

void overwrite_pending(GifDecoder *d, const uint8_t *line, int32_t count, int32_t end) {
    if (d->stack_depth == 0) return;
    assert(end <= kWidestRow);
    uint16_t base = uint16_t(uintptr_t(line));
    for (int32_t k = 0; k < count; k++) {
        int32_t start = uint16_t(d->starts[k] - base);
        int32_t stop = k + 1 < count ? uint16_t(d->starts[k + 1] - base) : end;
        push_over_pending(d, line, stop - start, stop);
    }
}

// The same for a memory source: the codes from d->mark up to row offset `end` are read again,
// with the widths they had, and their lengths come from the table, which has not been cleared
// since.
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
        if (next_code > limit && w < GIF_CODE_BITS) {
            limit *= 2;
            w++;
        }
        assert(code < d->reach);
        int32_t length = int32_t(d->meta[code] & kLengthBits) + 1;
        push_over_pending(d, line, length, at + length);
        at += length;
    }
}

// The reader's state now, as the mark to read this row's codes again from.
void set_mark(const ByteSource *src, GifDecoder *d, const Hot &hot) {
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
    m.row_at = int32_t(hot.out - hot.line);
}

// The pending pixels that were written straight into this row's head go on the stack as well,
// where the literal decoder has them, before anything there is overwritten.
void stack_pending(GifDecoder *d, const uint8_t *line) {
    if (!d->pending_here) return;
    memcpy(d->stack + d->stack_from, line, size_t(d->stack_depth));
    d->pending_here = 0;
}

// Puts the strings of the row up to offset `end` on the stack, as the literal decoder has them.
void show_strings(const ByteSource *src, GifDecoder *d, const Hot &hot, int32_t end) {
    if (d->flat) return;
    stack_pending(d, hot.line);
    if (src->file)
        overwrite_pending(d, hot.line, int32_t(hot.start - d->starts), end);
    else
        replay_pending(src, d, hot.line, end);
}

// --------------------------------------------------------------------------------------------

// The state of the row being decoded, taken from the decoder at the row's `i`-th pixel.
Hot load_hot(GifDecoder *d, uint8_t *line, int32_t n, int32_t i) {
    Hot hot;
    hot.bits = d->bit_buffer;
    hot.bit_count = uint32_t(d->bit_count);
    hot.next_code = uint32_t(d->next_code);
    hot.w = uint32_t(d->code_width);
    // The width grows once next_code passes `limit`; at 12 bits the table is full there.
    bool full = d->next_code > int32_t(kFullAfter);
    hot.limit = hot.w < uint32_t(GIF_CODE_BITS) ? uint32_t(d->code_limit) : full ? UINT32_MAX : kFullAfter;
    hot.data = d->data;
    hot.data_stop = d->data_left >= 8 ? uintptr_t(d->data) + uintptr_t(d->data_left) - 7 : 0;
    hot.line = line;
    hot.row_start = uint32_t(d->row - 1) << 16;
    hot.prev_start = d->prev_start;
    hot.contiguous_from = d->contiguous_from;
    hot.out = line + i;
    hot.start = d->starts;
    hot.prev = uint32_t(d->prev_code);
    hot.prev_piece = d->prev_code != GIF_NO_CODE ? d->piece[d->prev_code] : 0;
    hot.prev_meta = d->prev_code != GIF_NO_CODE ? d->meta[d->prev_code] : 0;
    // Without a previous code (the start, or after a clear code) every code takes the careful
    // path.
    hot.out_stop = d->prev_code == GIF_NO_CODE || full ? 0 : uintptr_t(line) + uintptr_t(n) - 7;
    return hot;
}

// What the careful path made of a code.
enum class Step { next, row_full, abandoned, abandoned_shown };

// Bits ran low near the end of a sub-block: the next one is read.
void top_up(ByteSource *src, GifDecoder *d, Hot &hot) {
    d->data_left -= int32_t(hot.data - d->data);
    d->data = hot.data;
    d->bit_buffer = hot.bits;
    d->bit_count = int32_t(hot.bit_count);
    if (!refill_slow(src, d)) d->idle = 1;
    hot.bits = d->bit_buffer;
    hot.bit_count = uint32_t(d->bit_count);
    hot.data = d->data;
    hot.data_stop = d->data_left >= 8 ? uintptr_t(d->data) + uintptr_t(d->data_left) - 7 : 0;
}

// A clear code: the table, the width and the previous code start again.
void take_clear(const ByteSource *src, GifDecoder *d, Hot &hot) {
    bool replayed = !src->file && d->stack_depth > 0 && !d->flat;
    if (replayed) {
        stack_pending(d, hot.line);
        // The strings so far are put on the stack now, while the table still holds them: read
        // again, unless the last one, written since the mark, covers every pending pixel alone
        // (each string covers the stack from its bottom, so the last decides).
        int32_t end = int32_t(hot.out - hot.line);
        int32_t last = hot.prev != uint32_t(GIF_NO_CODE) ? int32_t(hot.prev_meta & kLengthBits) + 1 : 0;
        if (last >= 2 && last >= d->stack_depth && end - d->mark.row_at >= last)
            push_over_pending(d, hot.line, last, end);
        else
            replay_pending(src, d, hot.line, end);
    }
    reset_table(d, int32_t(hot.next_code));
    d->prev_code = GIF_NO_CODE;
    hot.prev = GIF_NO_CODE;
    hot.next_code = uint32_t(d->end_code + 1);
    hot.w = uint32_t(d->code_size + 1);
    hot.limit = hot.w < uint32_t(GIF_CODE_BITS) ? 1u << hot.w : kFullAfter;
    hot.out_stop = 0;
    if (replayed) set_mark(src, d, hot);
}

// Where the `count` pixels of a string past the row's end wait for the next row: in that row
// itself when they fit there (it is the row decoded next, so they are in place already), else on
// the stack.
uint8_t *pending_place(GifDecoder *d, uint32_t count) {
    if (d->rows && count <= uint32_t(d->width) && d->row < d->height) {
        uint8_t *next = decoded_row(d, d->row);
        if (next) {
            d->pending_ahead = 1;
            return next;
        }
    }
    return d->stack;
}

// The string of code `c` near the end of the row; what does not fit waits for the next row.
Step put_at_row_end(GifDecoder *d, Hot &hot, uint32_t c, uint64_t piece, uint32_t meta, int32_t n,
                    int32_t *depth) {
    uint32_t length = (meta & kLengthBits) + 1;
    uint32_t room = uint32_t(n) - uint32_t(hot.out - hot.line);
    uint32_t in_row = std::min(length, room);
    uint8_t *rest = length > room ? pending_place(d, length - room) : d->stack;
    if (length > GIF_COPY_FROM && d->at[c] != kNowhere) {
        // Copied from the earlier output straight to where it goes (a long run crossing the
        // row's end in a flat image would otherwise be copied three times).
        uint32_t at = d->at[c];
        uint32_t count = length - 1;  // from the output; the last pixel from the piece
        uint32_t head = std::min(count, in_row);
        if (const uint8_t *from = in_one_row(d, hot.line, hot.row_start, at, count)) {
            copy_split(from, count, head, hot.out, rest);  // as nearly always
        } else {
            copy_across_rows(d, at, head, hot.out);
            if (count > head) copy_across_rows(d, advance(d, at, head), count - head, rest);
        }
        uint8_t last = uint8_t(piece >> (8 * (count & 7)));
        if (count < room)
            hot.out[count] = last;
        else
            rest[count - room] = last;
    } else {
        // Written to the side first: pieces are stored whole.
        put_string(d, piece, meta, d->string);
        copy_any(hot.out, d->string, in_row);
        if (length > room) copy_any(rest, d->string + room, length - room);
    }
    if (length < room) {
        hot.out += length;
        return Step::next;
    }
    // The row is full: this string is the previous one for the next row, begun in this one.
    d->prev_start = hot.row_start + uint32_t(hot.out - hot.line);
    hot.out += room;
    *depth = int32_t(length - room);
    return Step::row_full;
}

// A code the common path did not take (its entry given): a control code, an undefined code,
// the first code after a clear, a string reaching the end of the row, or any code once the
// table is full. Follows the literal decoder's rules.
Step take_careful(const ByteSource *src, GifDecoder *d, Hot &hot, uint32_t code, uint64_t piece,
                  uint32_t meta, int32_t n, int32_t *depth) {
    int32_t i = int32_t(hot.out - hot.line);
    uint32_t prev = hot.prev;
    if ((meta & kLengthBits) == GIF_UNDEFINED_ENTRY) {
        if (int32_t(code) == d->end_code) {
            // An end code with exactly one pixel of the row left completes the row; that
            // pixel keeps its value, the 0 of a row the data does not reach. Anywhere else it
            // abandons the row.
            if (i != n - 1) return Step::abandoned;
            *hot.out++ = 0;
            d->broken = 1;  // that pixel is not the decoder's output
            return Step::row_full;
        }
        if (int32_t(code) == d->clear_code) {
            take_clear(src, d, hot);
            return Step::next;
        }
        // Only the entry about to be defined may be used before it exists: its string is
        // the previous string plus that string's own first pixel.
        if (code != hot.next_code - 2) return Step::abandoned;
        if (prev == uint32_t(GIF_NO_CODE)) {
            // No previous string: the literal decoder pushes the low byte of "no code" (2)
            // as that first pixel, then gives up on the row.
            show_strings(src, d, hot, i);
            if (d->stack_depth > 0) d->stack[d->stack_from + d->stack_depth - 1] = GIF_NO_CODE & 0xFF;
            return Step::abandoned_shown;
        }
        make_entry(d, code, prev, hot.prev_piece, hot.prev_meta, first_of(hot.prev_meta),
                   entry_at(hot, hot.out, hot.prev_meta));
        piece = d->piece[code];
        meta = d->meta[code];
    } else if (prev != uint32_t(GIF_NO_CODE)) {
        // A full table (entry 4095 defined) takes no new entry: GIF89a, appendix F lets an
        // encoder defer the clear code and keep sending codes against it, and real encoders
        // do. Every code is still output as usual.
        uint32_t e = std::min(hot.next_code - 2, kSinkEntry);
        make_entry(d, e, prev, hot.prev_piece, hot.prev_meta, first_of(meta),
                   entry_at(hot, hot.out, hot.prev_meta));
    }
    hot.prev = code;
    hot.prev_piece = piece;
    hot.prev_meta = meta;
    hot.out_stop = hot.next_code > kFullAfter ? 0 : uintptr_t(hot.line) + uintptr_t(n) - 7;

    if (src->file) *hot.start++ = uint16_t(uintptr_t(hot.out));
    int32_t length_m1 = int32_t(meta & kLengthBits);
    if (i + length_m1 + 8 > n) return put_at_row_end(d, hot, code, piece, meta, n, depth);
    write_string(d, hot, code, piece, meta, hot.out);
    hot.out += length_m1 + 1;
    return Step::next;
}

}  // namespace

void read_gif_line(ByteSource *src, GifDecoder *d, uint8_t *line, int32_t n) {
    if (!line) {
        // A missing row takes no codes, but it keeps its place among the rows, and the output
        // has a gap there: nothing before it is copied into the rows after it.
        d->row++;
        d->broken = 1;
        return;
    }
    assert(n <= kWidestRow && d->row <= kWidestRow);
    uint32_t row_start = uint32_t(d->row++) << 16;
    int32_t depth = d->stack_depth;
    int32_t i = 0;
    d->pending_here = d->pending_ahead;
    d->pending_ahead = 0;

    // Pixels of a string that did not fit into the row before.
    if (depth > 0) {
        if (n <= 0) return;
        i = std::min(depth, n);
        if (!d->pending_here) memcpy(line, d->stack + d->stack_from, size_t(i));
        depth -= i;
    }
    // After a gap (the rest of an abandoned row, and the pixels popped after it, which are what
    // the literal decoder's stack held, or the pixel an end code left) the output runs on
    // from here.
    if (d->broken) {
        if (d->rows) d->contiguous_from = row_start + uint32_t(i);
        if (i < n) d->broken = 0;
    }
    if (d->idle || i >= n) {
        // (Idle: only zero bits are left. Every code is the pixel 0, none abandons a row, and
        // none leaves anything pending.)
        clear_rest(line, i, n);
        d->stack_from += d->stack_depth - depth;
        d->stack_depth = depth;
        return;
    }

    Hot hot = load_hot(d, line, n, i);
    const bool stream = src->file != nullptr;
    if (!stream && d->stack_depth > 0 && !d->flat) set_mark(src, d, hot);

    Step step = Step::next;
    while (step == Step::next) {
        uint64_t piece = 0;
        uint32_t meta = 0;
        uint32_t code =
            stream ? run_common<true>(d, hot, &piece, &meta) : run_common<false>(d, hot, &piece, &meta);
        if (code == GIF_NO_CODE) {
            // Fewer than eight bytes left in the sub-block and not enough bits for a code.
            top_up(src, d, hot);
            if (d->idle) step = Step::row_full;  // the rest of the row is pixel 0, as it stands
            continue;
        }
        step = take_careful(src, d, hot, code, piece, meta, n, &depth);
    }

    d->bit_buffer = hot.bits;
    d->bit_count = int32_t(hot.bit_count);
    d->data_left -= int32_t(hot.data - d->data);
    d->data = hot.data;
    d->next_code = int32_t(hot.next_code);
    d->code_width = int32_t(hot.w);
    d->code_limit = 1 << hot.w;
    // An abandoned row, or the zero bits after the data, leave the rest of the row 0.
    clear_rest(line, int32_t(hot.out - line), n);
    if (step == Step::abandoned) show_strings(src, d, hot, int32_t(hot.out - line));
    if (step == Step::abandoned || step == Step::abandoned_shown) {
        d->broken = 1;
        return;
    }
    d->prev_code = int32_t(hot.prev);
    // A string crossing the row's end left its rest at the stack's start; otherwise the row
    // took every pending pixel.
    d->stack_from = 0;
    d->stack_depth = depth;
}

void release_gif_decoder(GifDecoderKeep *keep) {
    free(keep->wide);
    keep->wide = nullptr;
    keep->wide_room = 0;
    free(keep->flat);
    keep->flat = nullptr;
    keep->flat_room = 0;
    free(keep->gathered);
    keep->gathered = nullptr;
    keep->gathered_room = 0;
}

namespace {

// The state for an image of `width` pixels a row, in `keep`'s room, with its `at` block there or
// allocated for a wider row. Null when that allocation fails.
GifDecoder *kept_decoder(GifDecoderKeep *keep, int32_t width) {
    GifDecoder *d = &keep->room->decoder;
    if (width <= GIF_ROOM_WIDTH) {
        d->at = keep->room->at;
        return d;
    }
    if (width > keep->wide_room) {
        // A wider image than those before it: the old contents need not be kept.
        release_gif_decoder(keep);
        keep->wide = static_cast<uint32_t *>(
            malloc(sizeof(uint32_t) * GIF_TABLE_ENTRIES + sizeof(uint16_t) * (size_t(width) + 1)));
        if (!keep->wide) return nullptr;
        keep->wide_room = width;
    }
    d->at = keep->wide;
    return d;
}

// The state at the start of an image's data of minimum code size `code_size` (below 12).
void start_image(GifDecoder *d, GifDecoderKeep *keep, int32_t code_size, const GifPicture *picture) {
    uint32_t *at = d->at;
    memset(d, 0, offsetof(GifDecoder, tables));
    d->at = at;
    d->starts = reinterpret_cast<uint16_t *>(d->at + GIF_TABLE_ENTRIES);
    d->code_size = code_size;
    memcpy(d->byte_at, kByteAt, sizeof d->byte_at);
    d->clear_code = 1 << code_size;
    d->end_code = d->clear_code + 1;
    d->next_code = d->clear_code + 2;
    d->code_width = code_size + 1;
    d->code_limit = 1 << d->code_width;
    d->prev_code = GIF_NO_CODE;
    // An image writes no entry below its clear code, so the single-pixel entries an earlier
    // image of the read left are still there below the smaller of the two clear codes.
    int32_t from = keep->roots_below;
    if (from < d->clear_code) {
        int32_t copied = std::min(d->clear_code, kRootCodes);
        if (from < copied) {
            memcpy(d->piece + from, kRoots.piece + from, sizeof(uint64_t) * size_t(copied - from));
            memcpy(d->meta + from, kRoots.meta + from, sizeof(uint32_t) * size_t(copied - from));
        }
        for (int32_t k = std::max(from, copied); k < d->clear_code; k++) {
            // Codes of 9 to 11 bits (minimum code sizes above 8) put out their low byte.
            d->piece[k] = uint8_t(k);
            d->meta[k] = uint32_t(uint8_t(k)) << 24;
        }
    }
    keep->roots_below = d->clear_code;
    d->reach = d->clear_code;
    extend_reach(d, uint32_t(d->code_width));
    d->rows = picture->rows;
    d->width = picture->width;
    d->height = picture->height;
    d->interlace = picture->interlace;
    // (Only the rows of an interlaced image are found through its passes.)
    for (int pass = 0, begun = 0; picture->interlace && pass < 4; pass++) {
        d->pass_begin[pass] = begun;
        if (GIF_PASS_FIRST[pass] < picture->height)
            begun += (picture->height - GIF_PASS_FIRST[pass] + GIF_PASS_STEP[pass] - 1) / GIF_PASS_STEP[pass];
    }
}

void read_rows(ByteSource *src, GifDecoder *d, const GifPicture *picture) {
    if (picture->interlace) {
        for (int pass = 0; pass < 4; pass++)
            for (int32_t y = GIF_PASS_FIRST[pass]; y < picture->height; y += GIF_PASS_STEP[pass])
                read_gif_line(src, d, picture->rows[y], picture->width);
    } else {
        for (int32_t y = 0; y < picture->height; y++) read_gif_line(src, d, picture->rows[y], picture->width);
    }
}

// The lines of the flat decoding: as wide as the widest row the room is made for.
constexpr int32_t kFlatLine = GIF_ROOM_WIDTH;

// The most that keep->flat is made to hold: below the size from which the C library maps a block
// of its own, whose pages would be faulted in again on every read. (Allowing 256 KiB, a flat
// drawing of 312x442 read 10% faster where the C library kept its memory between reads, and 40%
// slower where it did not.)
constexpr int64_t kFlatMostBytes = 120 * 1024;

// Bytes of keep->flat for `pixels` in two lines or more: whole lines, and a pointer to each at
// the end. (An image of one line needs no block: see read_flat. Asking the C library for 1 KiB or
// more has it first merge the small blocks freed since its last such request, which then cost
// more to take again: 15 frames of 30x20 took a quarter longer to read with such a request.)
int64_t flat_bytes(int64_t pixels) {
    int64_t lines = (pixels + kFlatLine - 1) / kFlatLine;
    return lines * (kFlatLine + int64_t(sizeof(uint8_t *)));
}

// Whether read_flat is worth trying on the picture: more than one row, narrower than a line, every
// row there (a missing row takes no codes, so the rows after it do not begin where lines say).
bool flat_pays(const GifPicture *picture) {
    if (picture->height < 2 || picture->width <= 0 || picture->width >= kFlatLine) return false;
    if (flat_bytes(int64_t(picture->width) * picture->height) > kFlatMostBytes) return false;
    for (int32_t y = 0; y < picture->height; y++)
        if (!picture->rows[y]) return false;
    return true;
}

// Decodes the image into keep->flat as lines of kFlatLine pixels, one after another, and copies
// them into the picture's rows. A row's end then costs nothing, where narrow images spend most
// of their time. The result is the rows' only when no line was abandoned or ended by an end
// code and the data lasted (the literal decoder's rules for those depend on where rows end):
// false otherwise, with the rows unset and the source somewhere in the data.
bool read_flat(ByteSource *src, GifDecoder *d, const GifPicture *picture, GifDecoderKeep *keep) {
    int32_t width = picture->width, height = picture->height;
    int64_t pixels = int64_t(width) * height;
    int32_t lines = int32_t((pixels + kFlatLine - 1) / kFlatLine);
    uint8_t *flat, **line_at, *one_line[1];
    if (lines == 1) {
        // Where a stream source's starts of a row are kept (a memory source keeps none): no
        // allocation at all.
        static_assert(sizeof(uint16_t) * (GIF_ROOM_WIDTH + 1) >= kFlatLine, "a line fits the starts");
        flat = reinterpret_cast<uint8_t *>(d->starts);
        line_at = one_line;
    } else {
        // (Whole lines: the last one may be shorter than the others, and a string crossing into
        // it may be written there as far as a whole line reaches.)
        int64_t bytes = flat_bytes(pixels);
        if (bytes > keep->flat_room) {
            free(keep->flat);
            keep->flat = static_cast<uint8_t *>(malloc(size_t(bytes)));
            keep->flat_room = keep->flat ? bytes : 0;
            if (!keep->flat) return false;
        }
        flat = keep->flat;
        line_at = reinterpret_cast<uint8_t **>(flat + bytes - lines * int64_t(sizeof(uint8_t *)));
    }
    for (int32_t k = 0; k < lines; k++) line_at[k] = flat + int64_t(k) * kFlatLine;
    d->rows = line_at;
    d->width = lines > 1 ? kFlatLine : int32_t(pixels);
    d->height = lines;
    d->interlace = 0;
    d->flat = 1;
    for (int32_t k = 0; k < lines; k++) {
        int32_t n = k + 1 < lines ? kFlatLine : int32_t(pixels - int64_t(k) * kFlatLine);
        read_gif_line(src, d, line_at[k], n);
        if (d->broken || d->idle) return false;
    }
    d->rows = picture->rows;
    d->width = width;
    d->interlace = picture->interlace;
    for (int32_t k = 0; k < height; k++)
        copy_bytes(decoded_row(d, k), flat + int64_t(k) * width, uint32_t(width));
    return true;
}

// Decodes the image from `src` into the picture's rows, the decoder started, and consumes its
// data through the zero count.
void decode_image(ByteSource *src, GifDecoder *d, GifDecoderKeep *keep, int32_t code_size,
                  const GifPicture *picture) {
    // A memory source can be read again: an image is first decoded as if its rows stood one
    // after another, and decoded again row by row only when that did not come out as rows would.
    if (!src->file && flat_pays(picture)) {
        int32_t position = src->position;
        if (read_flat(src, d, picture, keep)) {
            if (!d->finished) skip_sub_blocks(src);
            return;
        }
        src->position = position;
        start_image(d, keep, code_size, picture);
    }
    read_rows(src, d, picture);
    if (!d->finished) skip_sub_blocks(src);
}

// The picture's rows all 0, where its data cannot be decoded.
void zero_rows(const GifPicture *picture, int32_t width) {
    for (int32_t y = 0; y < picture->height; y++) clear_rest(picture->rows[y], 0, width);
}

// The least keep->gathered is made to hold.
constexpr int64_t kGatheredLeast = 4096;

// Reads the data sub-blocks from a stream into keep->gathered through the zero count that ends
// them, as the decoder would take them (past the stream's end every byte a 0, so the zero count
// is there too). Their size, or -1 when it would not fit a memory source or the block could not
// be grown (the stream is then somewhere in the data).
int64_t gather_sub_blocks(ByteSource *src, GifDecoderKeep *keep) {
    int64_t size = 0;
    for (;;) {
        int32_t count = read_byte(src);
        int64_t needed = size + 1 + count;
        if (needed > INT32_MAX) return -1;
        if (needed > keep->gathered_room) {
            int64_t room = std::max(kGatheredLeast, 2 * keep->gathered_room);
            while (room < needed) room *= 2;
            void *grown = realloc(keep->gathered, size_t(room));
            if (!grown) return -1;
            keep->gathered = static_cast<uint8_t *>(grown);
            keep->gathered_room = room;
        }
        keep->gathered[size++] = uint8_t(count);
        if (count == 0) return size;
        fill_from_stream(src->file, keep->gathered + size, count);
        size += count;
    }
}

}  // namespace

void read_gif_image_data_kept(ByteSource *src, GifPicture *picture, GifDecoderKeep *keep) {
    if (!src) return;
    int32_t code_size = read_byte(src);

    // Nothing to decode into: a picture without rows (over the pixel budget, or its rows could
    // not be allocated). The data is still consumed, so the blocks after it are read normally.
    bool decodable = picture && picture->rows;
    // A minimum code size of 12 or more would start the codes wider than the 12 bits that GIF
    // allows (GIF89a, appendix F), and from 31 on 2^code_size does not fit an integer at all.
    // Such data (only damaged files carry it) decodes to nothing: the rows keep their size and
    // are all 0, and the data is consumed through its terminating zero count.
    if (code_size >= GIF_CODE_BITS) decodable = false;

    int32_t width = picture && picture->width > 0 ? picture->width : 0;
    GifDecoder *d = decodable ? kept_decoder(keep, width) : nullptr;
    if (!d) {
        // Also the path of a decoder that could not be allocated: the rows are left all 0.
        if (picture && picture->rows) zero_rows(picture, width);
        skip_sub_blocks(src);
        return;
    }
    start_image(d, keep, code_size, picture);
    // A stream that can go back to where the data began (a file) has the data read into memory
    // and decoded from there, by the memory source's ways, which a stream lacks: the short codes'
    // loop and the flat decoding (a file of camera frames read 1.48 times as long as its bytes in
    // memory). When the data does not fit the block, the stream goes back and is decoded as a
    // stream.
    if (src->file) {
        long begin = std::ftell(src->file);
        if (begin >= 0) {
            int64_t size = gather_sub_blocks(src, keep);
            if (size >= 0) {
                ByteSource gathered = {keep->gathered, int32_t(size), 0, nullptr};
                decode_image(&gathered, d, keep, code_size, picture);
                return;
            }
            if (std::fseek(src->file, begin, SEEK_SET) != 0) {
                // Cannot happen to a stream that told its place: the rows are left all 0, and
                // reading goes on from where the stream is.
                zero_rows(picture, width);
                return;
            }
        }
    }
    decode_image(src, d, keep, code_size, picture);
}

void read_gif_image_data(ByteSource *src, GifPicture *picture) {
    GifDecoderRoom room;
    GifDecoderKeep keep = {&room, nullptr, 0, 0, nullptr, 0, nullptr, 0};
    read_gif_image_data_kept(src, picture, &keep);
    release_gif_decoder(&keep);
}
