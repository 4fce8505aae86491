// LZW decoding and encoding of GIF image data, apart from the GIF framing so that both can be
// driven with raw code streams.
#ifndef GIFKTZ_CODEC_LZW_H
#define GIFKTZ_CODEC_LZW_H

#include <cstdint>

struct ByteSource;
struct GifPicture;

// Codes are at most 12 bits wide (GIF89a, appendix F): 4096 of them, 0 to 4095.
constexpr int32_t GIF_CODE_BITS = 12;
constexpr int32_t GIF_CODES = 1 << GIF_CODE_BITS;
constexpr int32_t GIF_LAST_CODE = GIF_CODES - 1;

// Interlace passes of GIF89a, appendix E: the first row and the step of each of the four.
constexpr int32_t GIF_PASS_FIRST[4] = {0, 4, 2, 1};
constexpr int32_t GIF_PASS_STEP[4] = {8, 8, 4, 2};

// The value that stands for "no code", both in `prev_code` and in an empty `prefix` entry.
constexpr int32_t GIF_NO_CODE = GIF_CODES + 2;

// The decoder's code table keeps every entry's whole string as 8-byte pieces: `piece` holds the
// string's last 1 to 8 pixels (the first of them in the low byte), and the entry's `head` is the
// code whose string is everything before them, a whole number of pieces. So a string is written
// back to front with one 8-byte store per piece, and a new entry is its predecessor's last piece
// with one pixel added. `meta` packs the rest: bits 0-11 the string length minus 1 (or
// GIF_UNDEFINED_ENTRY), bits 12-23 the head, bits 24-31 the first pixel. A string longer than
// GIF_COPY_FROM pixels is copied instead from where it was written before, `at` the packed
// position of its first pixel (see GifDecoder), when that is known.
constexpr uint32_t GIF_UNDEFINED_ENTRY = 0xFFF;  // no string: the clear and end codes, entries not made
constexpr uint32_t GIF_COPY_FROM = 16;
// The table: one entry per code, and one more that takes the entries a full table no longer
// makes.
constexpr int32_t GIF_TABLE_ENTRIES = GIF_CODES + 1;

// Decoding state of one image, in the reader's room (GifDecoderRoom) for a whole read and kept
// for the images after it (GifDecoderKeep). Only the fields up to `tables` start zero for each
// image (`at` points into the room or to the wide block): the table is valid below
// `reach` (made, or marked undefined as the code width grows there), the rest is written
// before it is read. The fields from `code_size` to `finished` are those of GIF89a's decoder as
// the literal version in tests/oracle/ keeps them.
struct GifDecoder {
    int32_t code_size;    // the minimum code size byte from the stream, 0 to 11 here
    int32_t clear_code;   // 2^code_size
    int32_t end_code;     // clear_code + 1
    int32_t next_code;    // raised for every code read; a new entry goes to next_code - 2
    int32_t code_width;   // bits of the next code, at most GIF_CODE_BITS
    int32_t code_limit;   // 2^code_width; the width grows when next_code exceeds it
    int32_t prev_code;    // the code handled last, or GIF_NO_CODE
    int32_t stack_depth;  // pixels still waiting for the next row (on `stack`, see there)
    int32_t stack_from;   // where they begin there
    int32_t finished;     // flag: the zero count that ends the image data has been read
    int32_t idle;         // flag: the data is finished and every code left is pixel 0
    int32_t bit_count;    // valid bits in bit_buffer
    int32_t reach;        // table entries below this are made or marked undefined
    // Positions in the image are packed as (row << 16) | column, rows counted in the order they
    // are decoded (interlace passes one after another), so that a later pixel has a larger
    // position: a row is at most 65,535 pixels and an image at most 65,535 rows.
    uint8_t **rows;            // borrowed: the picture's rows, or null (nothing is copied then)
    int32_t width;             // pixels per row
    int32_t interlace;         // flag: rows are decoded in the four interlace passes
    int32_t pass_begin[4];     // interlaced: the decoding index of each pass's first row
    int32_t row;               // the decoding index of the next row
    uint32_t prev_start;       // where the string of prev_code began
    uint32_t contiguous_from;  // the decoder's output runs on without a gap from here
    int32_t broken;            // flag: the last row was abandoned or completed by the end code
    int32_t height;            // rows of the image
    int32_t pending_ahead;     // flag: the pending pixels are at the next row's head (see `stack`)
    int32_t pending_here;      // flag: they are at the current row's head, not yet on `stack`
    int32_t flat;              // flag: the rows are lines of one run (see read_flat), decoded again
                               // by rows if one is abandoned: `stack` need not be kept then
    uint64_t bit_buffer;       // unused bits of the data, oldest in the least significant place
    const uint8_t *data;       // borrowed: the unread bytes of the current sub-block
    int32_t data_left;         // how many there are
    // In the room for rows up to GIF_ROOM_WIDTH pixels, allocated for wider ones (GifDecoderKeep).
    uint32_t *at;      // borrowed: by code, for strings longer than GIF_COPY_FROM
    uint16_t *starts;  // borrowed (after `at`): where each code of the current row began, one
                       // entry per pixel of a row and one more; kept for a stream source only
    // For a memory source, where the codes of the current row began instead: the reader's
    // state at the row's first code (or just after a clear code in the row), to read them again.
    struct Mark {
        uint64_t bit_buffer;
        int32_t bit_count;
        const uint8_t *data;
        int32_t data_left;
        int32_t position;
        int32_t finished;
        int32_t next_code;
        int32_t code_width;
        int32_t code_limit;
        int32_t row_at;
    } mark;
    char tables[1];                     // where the fields that start unset begin
    uint64_t byte_at[8];                // 1 << 8k by k, the place of byte k of a piece (set per image)
    uint64_t piece[GIF_TABLE_ENTRIES];  // by code
    uint32_t meta[GIF_TABLE_ENTRIES];   // by code
    uint8_t packet[256];                // a sub-block that had to be copied (stream, or cut by the end)
    // The pending pixels in the order they go out, stack[stack_from] first. (The literal
    // decoder's stack holds them last first: its stack[j] is stack[stack_from + stack_depth - 1 - j]
    // here.) A string crossing a row's end whose rest fits into the next row is written on into
    // that row's head instead (pending_ahead); during that row they are its head (pending_here),
    // and go on the stack only when the literal decoder's stack is needed: an abandoned row, or
    // a clear code that has the row's strings put on the stack.
    uint8_t stack[GIF_CODES];
    uint8_t string[GIF_CODES + sizeof(uint64_t)];  // a string crossing the end of a row, written
                                                   // here first, pieces whole
};

// Decodes the image data that follows an image descriptor into the picture's rows and consumes
// it through its terminating zero count.
void read_gif_image_data(ByteSource *src, GifPicture *picture);

// Rows up to this wide find the decoder's `at` and `starts` in its room; wider ones have them
// allocated.
constexpr int32_t GIF_ROOM_WIDTH = 2048;

// Where the decoder's state lives for a whole read: on the reader's stack (77 KiB on x86-64, as
// the writer keeps an encoder state there), not allocated. Any request as large as the state
// makes the C library first merge every small block freed since its last such request (those
// of the tree read before), and the rows and records of the read were then cut from the merged
// block rather than taken back from the lists of freed ones: on frames of 30x20 that cost a
// sixth of the decode. Uninitialised: whatever an image finds there is written before it is read.
struct GifDecoderRoom {
    GifDecoder decoder;
    uint32_t at[GIF_TABLE_ENTRIES + GIF_ROOM_WIDTH / 2 + 1];  // `at`, then `starts` for GIF_ROOM_WIDTH pixels
};

// What the decoder keeps from one image of a read to the next. Set as {room} before the first
// image.
struct GifDecoderKeep {
    GifDecoderRoom *room;   // borrowed: never null
    uint32_t *wide;         // owned: `at` and `starts` for rows wider than GIF_ROOM_WIDTH, or null
    int32_t wide_room;      // pixels of a row that `wide` has room for
    int32_t roots_below;    // the entries of the single-pixel codes below this are in the table
    uint8_t *flat;          // owned: an image's pixels one row after another while it is decoded, or null
    int64_t flat_room;      // bytes that `flat` has room for
    uint8_t *gathered;      // owned: the image data of a stream, read into memory to be decoded, or null
    int64_t gathered_room;  // bytes that `gathered` has room for
};
// As read_gif_image_data, with the state in `keep` (whose wide, flat and gathered blocks it may
// allocate, grow, or free when an allocation fails); release_gif_decoder frees them after the
// last image.
void read_gif_image_data_kept(ByteSource *src, GifPicture *picture, GifDecoderKeep *keep);
void release_gif_decoder(GifDecoderKeep *keep);
// Decodes the next `n` pixels of the image into `line`.
void read_gif_line(ByteSource *src, GifDecoder *decoder, uint8_t *line, int32_t n);

// Packed code bytes the encoder holds before it writes them: sixteen full sub-blocks go out
// together, in one write.
constexpr int32_t GIF_ENCODER_BLOCKS = 16;
constexpr int32_t GIF_ENCODER_HELD = 255 * GIF_ENCODER_BLOCKS;
// The packet may hold the bytes of one code (at most 2) past a full load before it is written,
// and a code goes into it with one 8-byte store at its end.
constexpr int32_t GIF_ENCODER_PAST = 2;
constexpr int32_t GIF_ENCODER_SPARE = 16;
static_assert(GIF_ENCODER_PAST + int32_t(sizeof(uint64_t)) <= GIF_ENCODER_SPARE,
              "the last store stays in the packet");
// The dictionary's buckets of two entries (see GifEncoder).
constexpr uint32_t GIF_ENCODER_BUCKETS = 4096;
// Room for the encoder's lists of runs (see GifEncoder), in codes.
constexpr int32_t GIF_ENCODER_RUN_POOL = 8192;

// Encoding state of one image, allocated zero-filled when its image data begins, together with
// its direct table, and released after the terminating zero count; it owns nothing else. A zero-filled state
// is a valid empty one for put_byte.
struct GifEncoder {
    int32_t code_size;     // the minimum code size, 2 to 8
    int32_t clear_code;    // 2^code_size
    int32_t end_code;      // clear_code + 1
    int32_t next_code;     // the code the next dictionary entry receives
    int32_t code_width;    // bits of the next code written, at most 12
    int32_t code_limit;    // 2^code_width
    int32_t current_code;  // the code of the string matched so far, or GIF_CODES + 1 before any pixel
    int32_t bit_count;     // pending bits in bit_buffer, below 32 between codes
    uint64_t bit_buffer;   // pending bits, oldest in the least significant place
    int32_t closed;        // flag: the terminating zero count has been written
    int32_t packet_len;    // packed bytes waiting in `packet`
    // The packed bytes not yet written, with room for one more 8-byte store past a full load.
    uint8_t packet[GIF_ENCODER_HELD + GIF_ENCODER_SPARE];
    // Those bytes as sub-blocks, count bytes included, on their way to the stream.
    uint8_t blocks[256 * GIF_ENCODER_BLOCKS + 1];
    // The dictionary: the entries that `direct` has a place for are there, the rest in `slots`.
    // With direct_codes GIF_CODES (32 colours or fewer) `direct` has a place for every entry, at
    // (index << 12) | prefix code; with 256, for those of prefix codes below 256, at
    // (index << 8) | prefix code, and from 65536 on for those whose index is within
    // -near_rows / 2 to near_rows / 2 - 1 of the last pixel of the prefix's string, at
    // ((index - that pixel + near_rows / 2) << 12) | prefix code;
    // with 0 (no table) for none. The value there is the entry's code | direct_tag for an entry
    // made since the last restart; any other value (0 before the first) is no entry. Each
    // restart takes a new tag (generation << 12, 1 to 15), so the tables are emptied only at
    // every fifteenth. The index picks the block of a lookup: neighbours in the table are
    // strings followed by the same index, which flat images look up together.
    uint16_t *direct;      // borrowed: the table after this state in its allocation, or null
    int32_t direct_codes;  // GIF_CODES, 256 or 0, as above
    uint32_t direct_tag;
    size_t direct_size;  // bytes of the tables with tags (`direct`, and `fours` after it)
    int32_t near_rows;   // with direct_codes 256, as above: 16 or 64 (see codec/lzw_encode.cpp)
    // With two colours (every index 0 or 1), in the same allocation: fours[(code << 4) | b] is the
    // entry of code's string followed by the four pixels whose bits are b (the first in bit 0),
    // tagged as in `direct`. parent[code] is the code of its string without its last pixel, and
    // last_four[code] the bits of its last four pixels, the same way; both are written when the
    // code is made.
    uint16_t *fours;  // borrowed, as `direct`; null without two colours
    uint16_t *parent;
    uint8_t *last_four;
    // `slots`: GIF_ENCODER_BUCKETS buckets of two entries (slots 2b and 2b + 1), searched bucket after bucket
    // from the home bucket until the key or an empty entry is met; the second entry of a bucket
    // is empty whenever the first is. An entry holds (prefix code * 256 + index) << 12 | code;
    // empty is all ones. Not used when direct_codes is GIF_CODES. Only the first bucket_mask + 1
    // buckets are used (and emptied at a restart): fewer for an image of few pixels, whose codes
    // are all below them. The home bucket of (code, index) is code ^ spread[index] (spread values
    // below the buckets in use, see codec/lzw_encode.cpp).
    uint32_t bucket_mask;
    uint16_t spread[256];
    alignas(8) uint32_t slots[2 * GIF_ENCODER_BUCKETS];
    // The strings index^2, index^3, ... (one index repeated) made so far, listed per index: the
    // codes of the first run_listed[index] of them are at run_pool[run_first[index]], in room
    // for run_room[index]. A run of one index continuing such a string is matched in one step.
    uint16_t run_listed[256];
    uint16_t run_room[256];
    uint16_t run_first[256];
    uint16_t run_pool_used;  // of run_pool, handed out to the lists
    uint16_t run_pool[GIF_ENCODER_RUN_POOL];
    // The string matched so far is run_index repeated run_length times, or run_length is 0
    // (also when it is not known).
    int32_t run_length;
    int32_t run_index;
    int32_t last_pixel;  // the last pixel of the last row encoded
    // Pixels of the image that the short loop took without the tables, and of them those that
    // continued a string (see codec/lzw_encode.cpp, even_pays).
    int64_t short_pixels;
    int64_t short_went_on;
    // An image of two colours other than 0 and 1 (1-bit pages written with the indices 0 and
    // 255) goes through the two-colour tables as well: each row is first turned into its pixels'
    // ranks 0 and 1 in `ranked` (borrowed, in the same allocation, or null), and a string of
    // one pixel is written as the colour of its rank, root_code[rank].
    uint8_t *ranked;
    uint16_t root_code[2];
    // An image without the tables (fewer than 4,096 pixels and more than 32 colours) may have its
    // rows joined here (borrowed, in the same allocation, or null), in the order they are
    // encoded, to be encoded as one (see codec/lzw_encode.cpp, encode_rows).
    uint8_t *joined;
};

// Writes the minimum code size byte, the codes in sub-blocks and the terminating zero count.
void write_gif_image_data(ByteSource *out, const GifPicture *picture, int32_t screen_depth);
void encode_row(ByteSource *out, GifEncoder *encoder, const uint8_t *row, int32_t n);
void put_code(ByteSource *out, GifEncoder *encoder, int32_t code);
// `value` is a byte 0 to 255, or GIF_END_MARK to finish the sub-blocks.
constexpr int GIF_END_MARK = -1;
void put_byte(ByteSource *out, GifEncoder *encoder, int value);

#endif
