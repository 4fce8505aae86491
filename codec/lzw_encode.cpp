// The LZW encoder of GIF image data (GIF89a, section 22 and appendix F): variable-width codes,
// least significant bit first, in sub-blocks of at most 255 bytes. The dictionary is restarted
// with a clear code as soon as entry 4094 has been made and another string is not found, so no
// code above 4094 is ever written and codes never grow past 12 bits.
//
// The bytes are exactly those of the step-by-step encoder kept in tests/oracle/ (tests/perf/
// checks it): the same greedy matching, the same codes at the same widths, the same sub-blocks.
// Only the way a string is looked up differs:
// - a direct table, indexed by (string's code, index), holds the whole dictionary of an image
//   of 32 colours or fewer; for more colours it holds the entries of codes below 256 (strings
//   of one pixel among them, most of the lookups in photographs and noise) and those whose
//   index is near the string's last pixel. A restart empties it by moving to a new tag rather
//   than by clearing it;
// - the other entries are in buckets: the home bucket of (string, index) is one exclusive or
//   away from the string's code, and a bucket holds two entries read together, so most lookups
//   are one load;
// - rows where strings are short (photographs, noise) are predicted to end the string at every
//   pixel, so the next lookup, from the pixel's own index, need not wait; rows where strings are
//   long (flat images) are predicted to go on;
// - in those, a run of one index that continues a string of that index alone is matched in one
//   step, from a list of such strings kept per index;
// - with two colours, a second direct table gives the entry four pixels further on, so a long
//   string is matched four pixels at a time until its last few.
// Full bytes leave the bit buffer with one 8-byte store per code (per four codes in the loop for
// short strings, which gathers a stretch's codes first), and sixteen sub-blocks at a time go to
// the stream in one write. bench/README.md has the measurements behind each choice.
#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "codec/gif.h"

namespace {

constexpr int32_t kNoPixel = GIF_CODES + 1;  // current_code before the first pixel
constexpr uint32_t kEmpty = 0xFFFFFFFFu;
// The last code an entry is given: the dictionary starts again rather than make entry 4095.
constexpr int32_t kLastEntry = GIF_LAST_CODE - 1;
// The most entries one generation makes, with the smallest code size (2: codes from 6 on).
constexpr int32_t kMostEntries = kLastEntry - ((1 << 2) + 2) + 1;
// The buckets: a search goes from bucket to bucket until one has an empty entry, so it ends
// because one generation's entries cannot fill every slot (and the stride is odd, so a course
// passes every bucket).
constexpr uint32_t kBuckets = GIF_ENCODER_BUCKETS;
static_assert(kMostEntries < int32_t(2 * kBuckets), "a search always meets an empty entry");
static_assert((kBuckets & (kBuckets - 1)) == 0, "an odd stride passes every bucket");
static_assert(kBuckets == uint32_t(GIF_CODES), "the home bucket code ^ spread[index] is a bucket");
// An entry's code field is 12 bits: an entry xor a key below GIF_CODES holds that key.
constexpr uint32_t kCodeField = GIF_CODES;

inline void store64(uint8_t *p, uint64_t v) { memcpy(p, &v, 8); }
inline uint64_t load64(const void *p) {
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

// The home bucket of (code, index) is code ^ spread[index]: one instruction on the chain from one
// lookup to the next. An entry is (prefix * 256 + index) << 12 | code; code 4095 is never a
// prefix (the last entry made is 4094), so an entry of all ones is never a real one. The state
// keeps these values masked to the buckets it uses (GifEncoder::spread).
struct IndexSpread {
    uint16_t t[256];  // 12 arbitrary, fixed bits per index
    constexpr IndexSpread() : t() {
        uint64_t x = 0x9E3779B97F4A7C15ull;
        for (int i = 0; i < 256; i++) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            t[i] = uint16_t((x >> 40) & (kBuckets - 1));
        }
    }
};
constexpr IndexSpread kSpread;

// An entry xor the searched key12 is below 4096 exactly when it holds that key, and is then the
// entry's code. Of a bucket's two, the one that matches (when either does), without a branch:
// which of the two holds a key is no more predictable than the key.
inline uint32_t match_of(uint32_t lo, uint32_t hi, uint32_t key12) {
    uint32_t dlo = lo ^ key12, dhi = hi ^ key12;
#if defined(__x86_64__)
    static_assert(kCodeField == 4096, "the comparison below is with kCodeField - 1");
    asm("cmpl $4095, %[lo]\n\tcmovbel %[lo], %[hi]" : [hi] "+r"(dhi) : [lo] "r"(dlo) : "cc");
    return dhi;
#else
    return dlo < kCodeField ? dlo : dhi;
#endif
}

// The same for a bucket read as one 8-byte value (the first entry in its low half), or `none`
// when neither entry holds the key.
inline uint32_t match_or(uint64_t pair, uint32_t key12, uint32_t none) {
    uint32_t dlo = uint32_t(pair) ^ key12, dhi = uint32_t(pair >> 32) ^ key12;
#if defined(__x86_64__)
    // The first entry's test first: it waits for one instruction less than the second's.
    asm("cmpl $4095, %[dlo]\n\t"
        "cmovbel %[dlo], %[none]\n\t"
        "cmpl $4095, %[dhi]\n\t"
        "cmovbel %[dhi], %[none]"
        : [none] "+&r"(none)
        : [dlo] "r"(dlo), [dhi] "r"(dhi)
        : "cc");
    return none;
#else
    none = dlo < kCodeField ? dlo : none;
    return dhi < kCodeField ? dhi : none;
#endif
}

// `yes` when `flag` (0 or 1) is set, else `no`, without a branch: where the flag is no more
// predictable than the data, a branch would be mispredicted as often as not.
inline uint64_t select_if(uint32_t flag, uint64_t yes, uint64_t no) {
#if defined(__x86_64__)
    asm("testl %[flag], %[flag]\n\tcmovnzq %[yes], %[no]"
        : [no] "+r"(no)
        : [flag] "r"(flag), [yes] "r"(yes)
        : "cc");
    return no;
#else
    return no ^ ((yes ^ no) & (uint64_t(0) - flag));
#endif
}

// The bucket where the search for key12 (= key << 12) that began at bucket b ends: the first
// one on the key's own course that holds the key or an empty entry. Called once bucket b is full
// without it. The course steps by an odd stride of the key's own, so it passes every bucket; a
// stride of 1 would walk through the blocks that a run of one index fills in flat images (it
// makes consecutive codes with the same index, whose home buckets lie side by side).
// `mask` is the number of buckets in use minus one (see GifEncoder::bucket_mask).
uint32_t search_on(const uint32_t *slots, uint32_t b, uint32_t key12, uint32_t mask) {
    uint32_t stride = (((key12 >> 12) * 0x9E3779B1u) >> 20) | 1;
    for (;;) {
        b = (b + stride) & mask;
        uint32_t lo = slots[2 * b], hi = slots[2 * b + 1];
        if ((lo ^ key12) < kCodeField || (hi ^ key12) < kCodeField || hi == kEmpty) return b;
    }
}

// The strings whose entries are in e->direct, by the state's direct_codes: all (4096), those
// of codes below 256 (which include the strings of one pixel), or none (0). A template argument
// of both loops, so the test is against a constant.
constexpr int kAllDirect = GIF_CODES, kDirectBelow256 = 256, kNoDirect = 0;

// With more than 32 colours, e->direct holds the entries of codes below 256 at (v << 8) | code,
// then, from kNearPlaces on, those of the other codes whose index v is near the last pixel of
// the code's string, `last` (v - last from -rows / 2 to rows / 2 - 1, for e->near_rows rows): at
// ((v - last + rows / 2) << 12) | code. In photographs and in flat images nearly every pixel is
// near the one before; the rest of the entries are in the buckets.
constexpr uint32_t kNearPlaces = 256 * 256;
// 16 rows (128 KiB); 64 (512 KiB) for an image of kWideNearFrom pixels or more, where they send
// fewer lookups to the buckets and their branch is taken more predictably: harvesters 7.41 ->
// 6.11 ms an encode, the photograph with grain 24.2 -> 20.6 ms, the 11 frames of 300x300 6.05 ->
// 5.42 ms (32 rows: 6.72, 21.95, 5.81). Zeroing the wider table cost the small photographs more
// than it saved (hat, 90x112: 34.9 -> 37.7 us; bricks, 160x120: 53.4 -> 54.9 us).
constexpr uint32_t kNearRows = 16;
constexpr uint32_t kWideNearRows = 64;
constexpr int64_t kWideNearFrom = 65536;
static_assert(kWideNearRows <= 256 && kNearRows % 2 == 0 && kWideNearRows % 2 == 0,
              "a row per distance, centred on the last pixel");

// The place of (code, v) among the near entries for `rows` rows, or rows << 12 and above when v
// is not near.
inline uint32_t near_place(uint32_t code, uint32_t v, uint32_t last, uint32_t rows) {
    return (((v - last + rows / 2) & 255) << 12) | code;
}

// The fewest pixels for which an image has the direct tables (below them, one of few colours may
// still have the whole-dictionary table, see small_reach).
constexpr int64_t kDirectFrom = 4096;

// For an image of fewer than kDirectFrom pixels of indices below 2^index_bits: how many places
// of each index's row of a whole-dictionary table its codes can reach, when zeroing them costs no
// more than emptying the buckets, which the table then replaces; otherwise 0. Every pixel makes at
// most one entry, so every code is below clear_code + 2 + pixels (the 32x32 two-colour thumbnail
// zeroes 2 rows of 1,030 places, 4 KiB, where it emptied 32 KiB of buckets).
int32_t small_reach(int64_t pixels, int32_t index_bits, int32_t clear_code) {
    if (pixels >= kDirectFrom || index_bits > 5) return 0;
    int64_t reach = clear_code + 2 + pixels;
    if (reach > GIF_CODES) reach = GIF_CODES;
    int64_t zeroed = (int64_t(1) << index_bits) * reach * int64_t(sizeof(uint16_t));
    return zeroed <= int64_t(sizeof(GifEncoder::slots)) ? int32_t(reach) : 0;
}

// The buckets of an image whose codes are all below `codes`: a power of two at least that
// large, so that the home bucket needs no mask, and a generation's entries (one per pixel at
// most, fewer than `codes`) fill at most half of their slots. A frame of 30x20 (codes below 858)
// empties 8 KiB of buckets instead of 32 KiB.
constexpr uint32_t kFewestBuckets = 64;
uint32_t buckets_for(int64_t codes) {
    uint32_t buckets = kFewestBuckets;
    while (buckets < kBuckets && buckets < codes) buckets *= 2;
    return buckets;
}
static_assert((kFewestBuckets & (kFewestBuckets - 1)) == 0 && kFewestBuckets <= kBuckets,
              "a power of two among the buckets");

// Entries of e->fours, after e->direct when there are two colours.
constexpr size_t kFourEntries = 16 * GIF_CODES;

// The bytes of e->direct for direct_codes `codes` and `near_rows` rows of near entries (the
// tables of two colours not included).
size_t direct_bytes(int32_t codes, int32_t index_bits, uint32_t near_rows) {
    if (codes == kAllDirect) return (size_t(codes) << index_bits) * sizeof(uint16_t);
    return (kNearPlaces + (size_t(near_rows) << 12)) * sizeof(uint16_t);
}

void restart(GifEncoder *e) {
    e->next_code = e->clear_code + 2;
    e->code_width = e->code_size + 1;
    e->code_limit = 1 << e->code_width;
    if (e->direct) {
        e->direct_tag += 1u << GIF_CODE_BITS;
        if (e->direct_tag > 0xF000) {
            memset(e->direct, 0, e->direct_size);
            e->direct_tag = 1u << GIF_CODE_BITS;
        }
    }
    if (e->direct_codes < kAllDirect) memset(e->slots, 0xFF, 2 * sizeof(uint32_t) * (e->bucket_mask + 1));
    memset(e->run_listed, 0, sizeof e->run_listed);
    memset(e->run_room, 0, sizeof e->run_room);
    e->run_pool_used = 0;
}

// Every bit set in some colour index among the rows that will be written. An index reaches
// 2^k exactly when this has a bit at k or above, which is all the code size needs to know; the
// rows are taken eight bytes at a time.
uint32_t used_index_bits(const GifPicture *picture, int32_t width, int32_t height) {
    uint64_t bits = 0;
    if (!picture->rows) return 0;
    for (int32_t y = 0; y < height; y++) {
        const uint8_t *row = picture->rows[y];
        if (!row) continue;
        int32_t x = 0;
        for (; x + 8 <= width; x += 8) bits |= load64(row + x);
        for (; x < width; x++) bits |= row[x];
    }
    bits |= bits >> 32;
    bits |= bits >> 16;
    bits |= bits >> 8;
    return uint32_t(bits & 0xFF);
}

typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef int8_t Same16 __attribute__((vector_size(16)));  // all ones where equal

// Whether each of the kCount pixels at p (a multiple of 16) is one of the two whose value is in
// every byte of all_a and of all_b.
template <int32_t kCount>
inline bool all_of_two(const uint8_t *p, Bytes16 all_a, Bytes16 all_b) {
    Same16 same = ~Same16{};
    for (int32_t k = 0; k < kCount; k += 16) {
        Bytes16 w;
        memcpy(&w, p + k, sizeof w);
        same &= (w == all_a) | (w == all_b);
    }
    uint64_t halves[2];
    memcpy(halves, &same, sizeof halves);
    return (halves[0] & halves[1]) == ~uint64_t(0);
}

// Whether every pixel of the rows that will be written is one of two colours (or all one); they
// are then colours[0], the first pixel's, and colours[1] (colours[0] again for one colour). The
// scan of an image of more colours ends at its first third one; a row is compared with the two
// 64 pixels at a time, its rest 16 at a time.
bool two_colours(const GifPicture *picture, int32_t width, int32_t height, uint16_t colours[2]) {
    constexpr int32_t kScanStep = 64;
    bool have_first = false, have_second = false;
    uint8_t a = 0, b = 0;
    Bytes16 all_a = {}, all_b = {};
    // Takes v as the second colour when there is none yet; false when v is a third.
    auto another = [&](uint8_t v) {
        if (v == a || v == b) return true;
        if (have_second) return false;
        have_second = true;
        b = v;
        all_b = all_b - all_b + b;
        return true;
    };
    if (!picture->rows) return false;
    for (int32_t y = 0; y < height; y++) {
        const uint8_t *row = picture->rows[y];
        if (!row || width <= 0) continue;
        if (!have_first) {
            have_first = true;
            a = b = row[0];
            all_a = all_a - all_a + a;
            all_b = all_a;
        }
        int32_t x = 0;
        for (; x + kScanStep <= width; x += kScanStep)
            if (!all_of_two<kScanStep>(row + x, all_a, all_b))
                for (int32_t k = 0; k < kScanStep; k++)
                    if (!another(row[x + k])) return false;
        // The rest 16 at a time too: a thumbnail's rows of 32 pixels went a pixel at a time.
        for (; x + 16 <= width; x += 16)
            if (!all_of_two<16>(row + x, all_a, all_b))
                for (int32_t k = 0; k < 16; k++)
                    if (!another(row[x + k])) return false;
        for (; x < width; x++)
            if (!another(row[x])) return false;
    }
    colours[0] = a;
    colours[1] = b;
    return true;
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

// Puts a code of `width` bits after the `bit_count` pending ones and moves every full byte to
// `at` (the end of the packet) at once, as one put_byte each would: the 8-byte store puts them
// there, and whatever it writes beyond them is overwritten by the next code. The loops keep the
// three in locals and call this with them.
inline void pack_code(uint64_t &bits, uint32_t &bit_count, uint8_t *&at, uint64_t code, uint32_t width) {
    bits |= code << bit_count;
    bit_count += width;
    store64(at, bits);
    at += bit_count >> 3;
    bits >>= bit_count & ~7u;
    bit_count &= 7;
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
    assert(e->packet_len <= GIF_ENCODER_HELD + GIF_ENCODER_PAST);
    uint64_t bits = e->bit_buffer;
    uint32_t bit_count = uint32_t(e->bit_count);
    uint8_t *at = e->packet + e->packet_len;
    pack_code(bits, bit_count, at, uint32_t(code), uint32_t(e->code_width));
    e->bit_buffer = bits;
    e->bit_count = int32_t(bit_count);
    e->packet_len = int32_t(at - e->packet);
    write_if_full(out, e);
}

namespace {

// After a string has ended at entry `next` (already counted): grows the width once next_code,
// before that entry, reached the limit (the code-width timing of GIF89a, appendix F, which every
// decoder follows), or, when there was no room for the entry, writes a clear code and starts the
// dictionary again. Returns false after a clear.
inline bool after_entry(ByteSource *out, GifEncoder *e) {
    if (e->next_code > e->code_limit) {
        e->code_width++;
        e->code_limit *= 2;
    }
    if (e->next_code > kLastEntry + 1) {
        put_code(out, e, e->clear_code);
        restart(e);
        return false;
    }
    return true;
}

// Lists `code`, the string index^length, when index^(length - 1) is the last one listed (a list
// starts at index^2). A list that finds no more room in the pool stops growing: runs past its
// end are matched a pixel at a time, with the same codes.
void list_run(GifEncoder *e, uint32_t index, int32_t length, uint32_t code) {
    uint32_t listed = e->run_listed[index];
    if (uint32_t(length) != listed + 2) return;
    if (listed == e->run_room[index]) {
        uint32_t room = listed ? 2 * listed : 4;
        if (e->run_pool_used + room > uint32_t(GIF_ENCODER_RUN_POOL)) return;
        memcpy(e->run_pool + e->run_pool_used, e->run_pool + e->run_first[index], listed * sizeof(uint16_t));
        e->run_first[index] = e->run_pool_used;
        e->run_room[index] = uint16_t(room);
        e->run_pool_used = uint16_t(e->run_pool_used + room);
    }
    e->run_pool[e->run_first[index] + listed] = uint16_t(code);
    e->run_listed[index] = uint16_t(listed + 1);
}

// The number of pixels from row[k] on, at most `most`, that equal v; the row has n pixels. Eight
// at a time, the last eight too while the row has them.
inline int32_t run_of(const uint8_t *row, int32_t k, int32_t n, int32_t most, uint32_t v) {
    uint64_t all = 0x0101010101010101ull * v;
    int32_t r = 0;
    while (k + r + 8 <= n) {
        uint64_t x = load64(row + k + r) ^ all;
        int32_t same = x ? int32_t(__builtin_ctzll(x) >> 3) : 8;
        if (same < 8 || r + 8 >= most) return r + same < most ? r + same : most;
        r += 8;
    }
    while (r < most && row[k + r] == v) r++;
    return r;
}

// The place of the entry (code, v) in e->direct.
template <int kDirect>
inline uint32_t direct_place(uint32_t code, uint32_t v) {
    return (v << (kDirect == kAllDirect ? 12 : 8)) | code;
}

// The bits of four pixels of 0 or 1 at p, the first in bit 0: each byte's bit lands in bits 24
// to 27 of the product, and every other product of two terms in a bit of its own outside them.
inline uint32_t four_bits(const uint8_t *p) {
    uint32_t x;
    memcpy(&x, p, 4);
    return ((x * 0x01020408u) >> 24) & 15;
}

// Rows where most strings are long: whether a string goes on is predicted (it mostly does), and
// runs of one index are matched through the lists. With kFours (two colours), four pixels at a
// time through e->fours while the string can go on that far.
template <int kDirect, bool kFours = false>
uint32_t encode_long(ByteSource *out, GifEncoder *e, const uint8_t *row, int32_t from, int32_t n,
                     uint32_t current) {
    uint32_t *slots = e->slots;
    uint16_t *direct = e->direct;
    uint32_t tag = e->direct_tag;
    uint32_t near_rows = uint32_t(e->near_rows);
    uint32_t near_end = near_rows << 12;  // near places are below it
    // Only an image without the tables (of few pixels) has fewer buckets than all: the others
    // take the constants, which spare the loop two registers.
    uint32_t bucket_mask = kDirect == kNoDirect ? e->bucket_mask : kBuckets - 1;
    const uint16_t *spread = kDirect == kNoDirect ? e->spread : kSpread.t;
    int32_t run_length = e->run_length;
    uint32_t run_index = uint32_t(e->run_index);
    uint32_t next = static_cast<uint32_t>(e->next_code);
    uint32_t width = static_cast<uint32_t>(e->code_width);
    uint32_t threshold = e->code_limit < GIF_CODES ? uint32_t(e->code_limit) : uint32_t(GIF_LAST_CODE);
    uint64_t bits = e->bit_buffer;
    uint32_t bit_count = static_cast<uint32_t>(e->bit_count);
    uint8_t *at = e->packet + e->packet_len;
    // Set once e->fours has no entry for the next four pixels: the string then ends within them,
    // and they are matched one at a time.
    bool ending = false;
    int32_t k = from;
    while (k < n) {
        uint32_t v = row[k];
        if (run_length && v == run_index) {
            int32_t listed = e->run_listed[v];
            int32_t ahead = listed + 1 - run_length;  // listed strings longer than the current one
            if (ahead > 0) {
                int32_t most = n - k < ahead ? n - k : ahead;
                int32_t r = run_of(row, k, n, most, v);  // at least 1: row[k] is v
                run_length += r;
                current = e->run_pool[e->run_first[v] + run_length - 2];
                k += r;
                continue;
            }
        }
        if constexpr (kFours) {
            if (!ending && k + 4 <= n) {
                uint32_t four = four_bits(row + k);
                uint32_t child = e->fours[(current << 4) | four] ^ tag;
                if (__builtin_expect(child < kCodeField, 1)) {
                    run_length = run_length && four == run_index * 15 ? run_length + 4 : 0;
                    current = child;
                    k += 4;
                    continue;
                }
                ending = true;
            }
        }
        uint16_t *entry = nullptr;  // in e->direct, or null for a bucket
        uint32_t key12 = 0, b = 0, lo = 0;
        uint32_t child;  // the match, or kCodeField and above for none
        k++;
        uint32_t near = near_end;
        if (kDirect == kDirectBelow256 && current >= 256)
            near = near_place(current, v, k > 1 ? row[k - 2] : uint32_t(e->last_pixel), near_rows);
        if (current < uint32_t(kDirect)) {
            entry = direct + direct_place<kDirect>(current, v);
            child = *entry ^ tag;
        } else if (near < near_end) {
            entry = direct + kNearPlaces + near;
            child = *entry ^ tag;
        } else {
            key12 = (current << 20) | (v << 12);
            b = current ^ spread[v];
            assert(b <= bucket_mask);  // every code is below the buckets in use
            lo = slots[2 * b];
            // The first entry of the bucket, the newest, is predicted to match: the next lookup
            // then waits for one load only (the match is in the second about one time in twelve).
            child = lo ^ key12;
            if (child >= kCodeField) {
                uint32_t hi = slots[2 * b + 1];
                child = hi ^ key12;
                if (child >= kCodeField && hi != kEmpty) {
                    b = search_on(slots, b, key12, bucket_mask);
                    lo = slots[2 * b];
                    child = match_of(lo, slots[2 * b + 1], key12);
                }
            }
        }
        if (__builtin_expect(child < kCodeField, 1)) {
            // Still a run of run_index from a root, or no longer (without a branch: in text and
            // edges runs are short and come and go).
            run_length = (run_length + (run_length != 0)) & -int32_t(v == run_index);
            current = child;
            continue;
        }
        // The string ends before v: it is written, and (string, v) becomes an entry.
        if constexpr (kFours) {
            // A string of one pixel is that pixel's colour (its rank here, see GifEncoder).
            uint32_t code = current < uint32_t(e->clear_code) ? e->root_code[current] : current;
            pack_code(bits, bit_count, at, code, width);
        } else {
            pack_code(bits, bit_count, at, current, width);
        }
        if (kDirect == kAllDirect || entry)
            *entry = uint16_t(next | tag);
        else
            store64(reinterpret_cast<uint8_t *>(slots + 2 * b), uint64_t(lo) << 32 | (key12 | next));
        if constexpr (kFours) {
            // The entry's string is current's and v; with four pixels or more before v, it is
            // also the entry of its fourth ancestor followed by its last four pixels.
            uint16_t *parent = e->parent;
            uint8_t *last_four = e->last_four;
            uint32_t clear = uint32_t(e->clear_code);
            parent[next] = uint16_t(current);
            uint32_t four = (last_four[current] >> 1) | (v << 3);
            last_four[next] = uint8_t(four);
            uint32_t p2, p3;
            if (current >= clear && (p2 = parent[current]) >= clear && (p3 = parent[p2]) >= clear)
                e->fours[(parent[p3] << 4) | four] = uint16_t(next | tag);
            ending = false;
        }
        uint32_t made = next++;
        bool listed = true;
        if (__builtin_expect((next > threshold) | (at > e->packet + GIF_ENCODER_HELD), 0)) {
            e->bit_buffer = bits;
            e->bit_count = int32_t(bit_count);
            e->packet_len = int32_t(at - e->packet);
            if (next > threshold) {
                e->next_code = int32_t(next);
                listed = after_entry(out, e);
                next = uint32_t(e->next_code);
                width = uint32_t(e->code_width);
                threshold = e->code_limit < GIF_CODES ? uint32_t(e->code_limit) : uint32_t(GIF_LAST_CODE);
                tag = e->direct_tag;
            }
            write_if_full(out, e);
            bits = e->bit_buffer;
            bit_count = uint32_t(e->bit_count);
            at = e->packet + e->packet_len;
        }
        if (listed && run_length && v == run_index) list_run(e, v, run_length + 1, made);
        current = v;
        run_length = 1;
        run_index = v;
    }
    e->next_code = static_cast<int32_t>(next);
    e->bit_buffer = bits;
    e->bit_count = static_cast<int32_t>(bit_count);
    e->packet_len = int32_t(at - e->packet);
    e->run_length = run_length;
    e->run_index = int32_t(run_index);
    return current;
}

// In an image without the tables (fewer than kDirectFrom pixels, more than 32 colours), once at
// least kEvenFrom / kEvenOf of the strings the short loop met went on (after kEvenAfter pixels),
// the prediction that they end is wrong too often: its rows, and the flat ones too, take the
// lookup without a branch, whose cost does not depend on whether the string goes on. The 60x60
// frames of 256 colours (strings going on at about one pixel in three there and in the flat rows'
// buckets) 12.1 -> 10.3 ms an encode; muybridge (30x20), whose strings mostly end, unchanged
// (33.3 us). From 1/4, and for the short rows only, muybridge 29.8 -> 32.1 us.
constexpr int64_t kEvenFrom = 1, kEvenOf = 3, kEvenAfter = 64;
inline bool even_pays(const GifEncoder *e) {
    return e->short_pixels >= kEvenAfter && kEvenFrom * e->short_pixels <= e->short_went_on * kEvenOf;
}

// The most codes that one stretch of encode_short ends (see strings_left there): one a pixel,
// for one pixel more than the strings the packet has room for.
constexpr int32_t kMostCodes = GIF_ENCODER_HELD / 2 + 2;

// Matches the pixels from p to stop (none of which needs attention, see encode_short) with
// every lookup alike, whether the string goes on or not: the codes of the strings that end are
// stored from codes_io on (which is moved past them), their entries go to the buckets, and the
// only branch is the rare full bucket. Packing the codes afterwards, all of one width, keeps
// this loop short: its pixels wait on one another, each on the bucket load of the one before.
// Apart from the other loops so that it has the registers to itself.
[[gnu::noinline]] const uint8_t *match_evenly(uint32_t *slots, const uint16_t *spread, uint32_t bucket_mask,
                                              const uint8_t *p, const uint8_t *stop, uint32_t &current_io,
                                              uint32_t &next_io, uint16_t *&codes_io) {
    // A bucket whose second entry is empty (all ones) is at or above this.
    constexpr uint64_t kSecondEmpty = uint64_t(kEmpty) << 32;
    uint32_t current = current_io, next = next_io;
    uint16_t *codes = codes_io;
    for (; p < stop; p++) {
        uint32_t v = *p;
        uint32_t key12 = (current << 20) | (v << 12);
        uint32_t b = current ^ spread[v];
        assert(b <= bucket_mask);
        // The bucket's address in one step from b: the load waits for nothing more.
        uint8_t *bucket = reinterpret_cast<uint8_t *>(slots) + 8 * size_t(b);
        uint64_t pair = load64(bucket);
        // The match when there is one (see match_of), otherwise v, which starts the next string.
        uint32_t went = match_or(pair, key12, v);
        uint32_t ended = went == v;
        // One test of both, so that the one branch is as rare as a full bucket missed (the
        // compiler would test them in turn, the first no more predictable than the key).
        uint32_t search = ended & uint32_t(pair < kSecondEmpty);
        asm("" : "+r"(search));
        if (__builtin_expect(search, 0)) {
            bucket = reinterpret_cast<uint8_t *>(slots + 2 * search_on(slots, b, key12, bucket_mask));
            pair = load64(bucket);
            went = match_or(pair, key12, v);
            ended = went == v;
        }
        *codes = uint16_t(current);
        codes += ended;
        // The new entry goes first in the bucket and the one there second, which is empty
        // when the string ends here; when it goes on the bucket is written back as it was.
        store64(bucket, select_if(ended, pair << 32 | (key12 | next), pair));
        next += ended;
        current = went;
    }
    current_io = current;
    next_io = next;
    codes_io = codes;
    return p;
}

// Packs `count` codes of `width` bits, four at a time while there are four.
inline void pack_codes(uint64_t &bits, uint32_t &bit_count, uint8_t *&at, const uint16_t *codes,
                       int32_t count, uint32_t width) {
    int32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        uint32_t low = codes[k] | uint32_t(codes[k + 1]) << width;
        uint32_t high = codes[k + 2] | uint32_t(codes[k + 3]) << width;
        pack_code(bits, bit_count, at, low | uint64_t(high) << (2 * width), 4 * width);
    }
    for (; k < count; k++) pack_code(bits, bit_count, at, codes[k], width);
}

// Rows where strings are short (photographs, noise): predicted to end at each pixel, so the next
// lookup, which then starts from the pixel's own index, does not wait for this one. Where a
// string does go on, as often as not in a photograph, a misprediction costs less than waiting
// for every lookup in turn would. That next lookup, from a string of one pixel, is then a load
// from e->direct whenever the state has the table.
template <int kDirect>
uint32_t encode_short(ByteSource *out, GifEncoder *e, const uint8_t *row, int32_t from, int32_t n,
                      uint32_t current) {
    uint32_t next = static_cast<uint32_t>(e->next_code);
    uint32_t width = static_cast<uint32_t>(e->code_width);
    uint64_t bits = e->bit_buffer;
    uint32_t bit_count = static_cast<uint32_t>(e->bit_count);
    uint32_t *slots = e->slots;
    uint16_t *direct = e->direct;
    uint32_t tag = e->direct_tag;
    uint32_t near_rows = uint32_t(e->near_rows);
    uint32_t near_end = near_rows << 12;  // near places are below it
    // Only an image without the tables (of few pixels) has fewer buckets than all: the others
    // take the constants, which spare the loop two registers.
    uint32_t bucket_mask = kDirect == kNoDirect ? e->bucket_mask : kBuckets - 1;
    const uint16_t *spread = kDirect == kNoDirect ? e->spread : kSpread.t;
    uint8_t *at = e->packet + e->packet_len;
    // Strings that can end before anything needs attention: the width growing or the table
    // filling (next_code passing `threshold`), or the packet filling (a code adds at most two
    // bytes to it).
    auto strings_left = [&]() {
        int32_t threshold = e->code_limit < GIF_CODES ? e->code_limit : GIF_LAST_CODE;
        int32_t by_codes = threshold - int32_t(next);
        int32_t by_room = int32_t(e->packet + GIF_ENCODER_HELD - at) / 2;
        return by_codes < by_room ? by_codes : by_room;
    };
    const uint8_t *p = row + from, *end = row + n;
    while (p < end) {
        // A pixel ends at most one string: the next left + 1 pixels need no attention before
        // their last one.
        int32_t left = strings_left();
        const uint8_t *stop = end - p > left + 1 ? p + left + 1 : end;
        uint32_t first = next;
        const uint8_t *began = p;
        // The codes of the strings that end here, all of one width, packed after the loop.
        uint16_t codes[kMostCodes];
        uint16_t *to = codes;
        if (kDirect == kNoDirect && even_pays(e))
            p = match_evenly(slots, spread, bucket_mask, p, stop, current, next, to);
        // After the loop above, p is at stop and this one has nothing left.
        for (; p < stop; p++) {
            uint32_t v = *p;
            if (current < uint32_t(kDirect)) {
                uint16_t *entry = direct + direct_place<kDirect>(current, v);
                uint32_t child = *entry ^ tag;
                if (__builtin_expect(child < kCodeField, 0)) {
                    current = child;
                    continue;
                }
                *to++ = uint16_t(current);
                *entry = uint16_t(next | tag);
            } else if (uint32_t near =
                           near_place(current, v, p > row ? p[-1] : uint32_t(e->last_pixel), near_rows);
                       kDirect == kDirectBelow256 && near < near_end) {
                uint16_t *entry = direct + kNearPlaces + near;
                uint32_t child = *entry ^ tag;
                if (__builtin_expect(child < kCodeField, 0)) {
                    current = child;
                    continue;
                }
                *to++ = uint16_t(current);
                *entry = uint16_t(next | tag);
            } else {
                uint32_t key12 = (current << 20) | (v << 12);
                uint32_t b = current ^ spread[v];
                assert(b <= bucket_mask);  // every code is below the buckets in use
                uint32_t lo = slots[2 * b], hi = slots[2 * b + 1];
                uint32_t child = match_of(lo, hi, key12);
                if (__builtin_expect(child < kCodeField, 0)) {
                    current = child;
                    continue;
                }
                if (__builtin_expect(hi != kEmpty, 0)) {
                    b = search_on(slots, b, key12, bucket_mask);
                    lo = slots[2 * b];
                    hi = slots[2 * b + 1];
                    child = match_of(lo, hi, key12);
                    if (child < kCodeField) {
                        current = child;
                        continue;
                    }
                }
                *to++ = uint16_t(current);
                // The new entry goes first in the bucket and the one there, if any, second: the
                // second is empty here.
                store64(reinterpret_cast<uint8_t *>(slots + 2 * b), uint64_t(lo) << 32 | (key12 | next));
            }
            next++;
            current = v;
        }
        pack_codes(bits, bit_count, at, codes, int32_t(to - codes), width);
        if constexpr (kDirect == kNoDirect) {
            e->short_pixels += p - began;
            e->short_went_on += (p - began) - int64_t(next - first);
        }
        if (int32_t(next - first) > left) {
            e->bit_buffer = bits;
            e->bit_count = int32_t(bit_count);
            e->packet_len = int32_t(at - e->packet);
            e->next_code = int32_t(next);
            after_entry(out, e);
            write_if_full(out, e);
            next = uint32_t(e->next_code);
            width = uint32_t(e->code_width);
            bits = e->bit_buffer;
            bit_count = uint32_t(e->bit_count);
            at = e->packet + e->packet_len;
            tag = e->direct_tag;
        }
    }
    e->next_code = static_cast<int32_t>(next);
    e->bit_buffer = bits;
    e->bit_count = static_cast<int32_t>(bit_count);
    e->packet_len = int32_t(at - e->packet);
    e->run_length = 0;  // not followed here
    return current;
}

// The two colours of an image that has no others (root_code[1] is root_code[0] when it has one
// colour): ranks 0 and 1 by the lowest bit where they differ, so that a row is turned into ranks
// eight pixels at a time.
inline uint32_t rank_bit(const GifEncoder *e) {
    return uint32_t(__builtin_ctz(uint32_t(e->root_code[0] ^ e->root_code[1]) | 256u));
}

// Writes the ranks of the n pixels of `row` (0 for root_code[0], 1 for root_code[1]) to e->ranked.
void rank_row(GifEncoder *e, const uint8_t *row, int32_t n) {
    uint32_t t = rank_bit(e);
    uint64_t first = 0x0101010101010101ull * e->root_code[0];
    uint8_t *to = e->ranked;
    int32_t x = 0;
    for (; x + 8 <= n; x += 8) store64(to + x, ((load64(row + x) ^ first) >> t) & 0x0101010101010101ull);
    for (; x < n; x++) to[x] = uint8_t(((row[x] ^ e->root_code[0]) >> t) & 1);
}

// Which loop suits a row is judged on one pixel in kSampleStep, or on more in a row too short
// to give kFewestSamples that way (a row of 60 pixels would be judged on two).
constexpr int32_t kSampleStep = 32;
constexpr int32_t kFewestSamples = 8;

struct RowSample {
    int32_t taken;  // pixels sampled
    int32_t same;   // of them, those that repeat the pixel before
};

RowSample sample_row(const uint8_t *row, int32_t n) {
    int32_t step = n / kFewestSamples;
    step = step < 1 ? 1 : step > kSampleStep ? kSampleStep : step;
    RowSample s = {0, 0};
    for (int32_t k = 1; k < n; k += step) {
        s.taken++;
        s.same += row[k] == row[k - 1];
    }
    return s;
}

}  // namespace

void encode_row(ByteSource *out, GifEncoder *e, const uint8_t *row, int32_t n) {
    if (!row || n <= 0) return;
    if (e->ranked) {
        rank_row(e, row, n);
        row = e->ranked;
    }
    int32_t start = 0;
    if (e->current_code == kNoPixel) {
        e->current_code = row[0];
        e->run_length = 1;
        e->run_index = row[0];
        start = 1;
    }
    // Strings run on from one row to the next and across interlace passes. Either loop gives
    // the same codes; which one suits a row is judged on a sample of its pixels.
    uint32_t current = static_cast<uint32_t>(e->current_code);
    if (e->fours) {
        // Every row to the long loop: the four-pixel table is made only there.
        current = encode_long<kAllDirect, true>(out, e, row, start, n, current);
    } else if (e->direct_codes == kAllDirect) {
        // With few colours even rows of some texture have long strings: only noise, where
        // fewer than one pixel in eight repeats the one before, goes to the short loop. One
        // pixel in 32 tells it; more would cost these fast rows a few per cent.
        RowSample sample = sample_row(row, n);
        current = 8 * sample.same < sample.taken ? encode_short<kAllDirect>(out, e, row, start, n, current)
                                                 : encode_long<kAllDirect>(out, e, row, start, n, current);
    } else {
        // More colours: the long loop for rows where most pixels repeat the one before.
        RowSample sample = sample_row(row, n);
        bool flat = 2 * sample.same > sample.taken;
        if (e->direct_codes == kDirectBelow256)
            current = flat ? encode_long<kDirectBelow256>(out, e, row, start, n, current)
                           : encode_short<kDirectBelow256>(out, e, row, start, n, current);
        else
            current = flat && !even_pays(e) ? encode_long<kNoDirect>(out, e, row, start, n, current)
                                            : encode_short<kNoDirect>(out, e, row, start, n, current);
    }
    e->current_code = static_cast<int32_t>(current);
    e->last_pixel = row[n - 1];
}

namespace {

// Zeroes the state but for its large arrays, which are written before they are read (the
// packet and the sub-blocks as codes go out, the slots at every restart, the run pool as lists
// grow): a frame of a few hundred pixels would otherwise pay for clearing 56 KiB.
void clear_state(GifEncoder *e) {
    uint8_t *base = reinterpret_cast<uint8_t *>(e);
    auto zero = [&](size_t from, size_t to) { memset(base + from, 0, to - from); };
    zero(0, offsetof(GifEncoder, packet));
    zero(offsetof(GifEncoder, blocks) + sizeof e->blocks, offsetof(GifEncoder, slots));
    zero(offsetof(GifEncoder, run_listed), offsetof(GifEncoder, run_pool));
    zero(offsetof(GifEncoder, run_pool) + sizeof e->run_pool, sizeof(GifEncoder));
}

// An image without the tables has its rows joined (when it has e->joined) once they have shown
// that their strings often go on (even_pays), or from the first when they are narrower than
// kNarrowRow: from there the choice of loop, row by row, would only cost the setting up of one
// call per row. The 30x20 frames 28.2 -> 24.6 us a write, joined from the first; the 60x60 frames
// 7.9 -> 7.6 ms joined from the first, 7.5 joined once their strings go on, whose flat first
// rows are then matched through the run lists.
constexpr int32_t kNarrowRow = 32;

void encode_rows(ByteSource *out, GifEncoder *e, const GifPicture *picture, int32_t width, int32_t height) {
    if (!picture->rows) return;
    bool joining = e->joined && width < kNarrowRow;
    int32_t joined = 0;
    auto take = [&](const uint8_t *row) {
        if (e->joined && !joining) joining = even_pays(e);
        if (!joining) {
            encode_row(out, e, row, width);
        } else if (row) {
            memcpy(e->joined + joined, row, size_t(width));
            joined += width;
        }
    };
    if (picture->interlace) {
        for (int pass = 0; pass < 4; pass++)
            for (int32_t y = GIF_PASS_FIRST[pass]; y < height; y += GIF_PASS_STEP[pass])
                take(picture->rows[y]);
    } else {
        for (int32_t y = 0; y < height; y++) take(picture->rows[y]);
    }
    encode_row(out, e, e->joined, joined);
}

}  // namespace

void write_gif_image_data(ByteSource *out, const GifPicture *picture, int32_t screen_depth) {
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
    // An image of two colours (or one) is known by them, in one pass over its pixels; the scan
    // of any other ends at its first third colour.
    uint16_t colours[2] = {0, 0};
    bool two = two_colours(picture, width, height, colours);
    uint32_t used_bits = two ? uint32_t(colours[0] | colours[1]) : used_index_bits(picture, width, height);
    while (code_size < 8 && (used_bits >> code_size) != 0) code_size++;

    write_byte(out, code_size);
    // Every index is below 2^index_bits. With few colours (32 or fewer) the whole dictionary is
    // a direct table (at most 256 KiB, read without a search); with more, the entries of codes
    // below 256 and the near ones are (256 KiB, or 640 KiB from kWideNearFrom pixels), and the
    // rest are in the buckets; two colours add the table of four pixels on (140 KiB). An image
    // of fewer than kDirectFrom pixels keeps every entry in the buckets, zeroing the tables would
    // cost it more than they save, unless it has the whole dictionary's table for less (see
    // small_reach).
    int32_t index_bits = 1;
    while (index_bits < 8 && (used_bits >> index_bits) != 0) index_bits++;
    int64_t pixels = int64_t(width) * height;
    bool tables = pixels >= kDirectFrom;
    int32_t reach = small_reach(pixels, index_bits, 1 << code_size);
    // Two colours that are not 0 and 1 take the two-colour tables too, through their ranks.
    bool ranked = tables && index_bits > 1 && two;
    if (ranked) index_bits = 1;
    int32_t direct_codes = kNoDirect;
    if (tables) direct_codes = index_bits <= 5 ? kAllDirect : kDirectBelow256;
    if (reach) direct_codes = kAllDirect;
    uint32_t near_rows = pixels >= kWideNearFrom ? kWideNearRows : kNearRows;
    size_t direct_part = direct_codes ? direct_bytes(direct_codes, index_bits, near_rows) : 0;
    bool fours = tables && index_bits == 1;
    size_t tagged = direct_part + (fours ? kFourEntries * sizeof(uint16_t) : 0);
    size_t table = tagged + (fours ? GIF_CODES * (sizeof(uint16_t) + 1) : 0);
    size_t ranked_at = table;
    if (ranked) table += size_t(width);
    if (direct_codes == kNoDirect) table += size_t(pixels);  // the joined rows
    // When the state cannot be allocated, the image is encoded with a state on the stack
    // instead, without the direct table: the stream is the same, and an image is never written
    // without its pixels.
    void *allocated = malloc(sizeof(GifEncoder) + table);
    GifEncoder fallback;
    GifEncoder *e = allocated ? static_cast<GifEncoder *>(allocated) : &fallback;
    clear_state(e);
    if (allocated && reach) {
        for (int32_t v = 0; v < 1 << index_bits; v++)
            memset(reinterpret_cast<uint16_t *>(e + 1) + direct_place<kAllDirect>(0, uint32_t(v)), 0,
                   size_t(reach) * sizeof(uint16_t));
    } else if (allocated) {
        memset(e + 1, 0, ranked_at);  // the ranked row is written before it is read
    }
    if (allocated && direct_codes) {
        e->direct = reinterpret_cast<uint16_t *>(static_cast<uint8_t *>(allocated) + sizeof(GifEncoder));
        e->direct_codes = direct_codes;
        e->direct_size = tagged;
        e->near_rows = int32_t(near_rows);
        if (fours) {
            e->fours = e->direct + direct_part / sizeof(uint16_t);
            e->parent = e->fours + kFourEntries;
            e->last_four = reinterpret_cast<uint8_t *>(e->parent + GIF_CODES);
        }
    }
    // The strings of one pixel are the pixels themselves unless the rows are ranked.
    e->root_code[0] = ranked ? colours[0] : 0;
    e->root_code[1] = ranked ? colours[1] : 1;
    // Every code is below clear_code + 2 + pixels (see small_reach), so with as many buckets as
    // that, and spread values below them, code ^ spread[index] is always one of them.
    e->bucket_mask = buckets_for((int64_t(1) << code_size) + 2 + pixels) - 1;
    for (int32_t v = 0; v < 256; v++) e->spread[v] = uint16_t(kSpread.t[v] & e->bucket_mask);
    assert(e->direct_codes != kDirectBelow256 || e->bucket_mask == kBuckets - 1);
    if (allocated && ranked) e->ranked = reinterpret_cast<uint8_t *>(e + 1) + ranked_at;
    if (allocated && direct_codes == kNoDirect) e->joined = reinterpret_cast<uint8_t *>(e + 1) + ranked_at;
    e->code_size = code_size;
    e->clear_code = 1 << code_size;
    e->end_code = e->clear_code + 1;
    e->current_code = kNoPixel;
    // A string of one pixel has that pixel last (the other three bits are not read for it).
    if (e->fours)
        for (int32_t root = 0; root < e->clear_code; root++) e->last_four[root] = uint8_t(root << 3);
    restart(e);

    put_code(out, e, e->clear_code);
    encode_rows(out, e, picture, width, height);
    if (e->current_code != kNoPixel) {
        int32_t last = e->current_code;
        if (e->ranked && last < e->clear_code) last = e->root_code[last];
        put_code(out, e, last);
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
