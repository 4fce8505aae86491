// The LZW decoder on raw image data (minimum code size byte through the zero count).
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/codec/codec_test_util.h"
#include "tests/oracle/oracle.h"
#include "tests/support/support.h"

using codec_test::decode_image_data;
using support::hex_bytes;

namespace {

struct DecodeCase {
    const char *name;
    const char *data;  // hex, minimum code size through the zero count
    int width, height;
    const char *rows;  // every row's pixels as hex, rows separated by '|'
};

std::vector<std::vector<uint8_t>> split_rows(const std::string &text) {
    std::vector<std::vector<uint8_t>> rows;
    size_t start = 0;
    for (;;) {
        size_t bar = text.find('|', start);
        rows.push_back(hex_bytes(text.substr(start, bar - start)));
        if (bar == std::string::npos) return rows;
        start = bar + 1;
    }
}

class DecodeVectors : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeVectors, RowsAndConsumedBytes) {
    const DecodeCase &c = GetParam();
    std::vector<uint8_t> data = hex_bytes(c.data);
    int32_t consumed = -1;
    auto rows = decode_image_data(data, c.width, c.height, false, &consumed);
    EXPECT_EQ(rows, split_rows(c.rows));
    // Everything through the terminating zero count is consumed, nothing after it.
    EXPECT_EQ(consumed, static_cast<int32_t>(data.size()));
}

// The codes of each case are written beside it (at 3 bits after a clear unless said).
const DecodeCase kDecodeCases[] = {
    // clear, 1, 6, 1, end: code 6 is the entry being defined when it arrives.
    {"entry_being_defined", "02 02 8C 53 00", 2, 2, "01 01|01 01"},
    // After the clear the first three codes are 3 bits wide, the rest 4.
    {"width_grows", "02 04 44 34 86 05 00", 4, 2, "00 01 02 03|00 01 02 03"},
    // clear, 1, 1, end: the end code with one pixel left completes the row.
    {"end_completes_row", "02 02 4C 0A 00", 3, 1, "01 01 00"},
    // clear, 1, end: the end code with two pixels left abandons the row.
    {"end_abandons_row", "02 02 4C 01 00", 3, 1, "01 00 00"},
    {"short_data_zero_rows", "02 03 8C 16 05 00", 4, 4, "01 02 03 01|00 00 00 00|00 00 00 00|00 00 00 00"},
    {"no_sub_blocks", "02 00", 3, 2, "00 00 00|00 00 00"},
    // clear, 6, 1, end: a string code on an empty table abandons row 0; row 1 is 1 then end.
    {"undefined_code_abandons", "02 02 74 0A 00", 2, 2, "00 00|01 00"},
    // clear, 1, 2, clear, 3, 3, end: the second clear resets table and width.
    {"clear_in_the_middle", "02 03 8C B8 15 00", 5, 1, "01 02 03 03 00"},
    // The 2x2 case without its leading clear code: 1, 6, 1, end decode as if it were there.
    {"no_initial_clear", "02 02 71 0A 00", 2, 2, "01 01|01 01"},
    // Sub-blocks after the last row are skipped through the zero count.
    {"extra_sub_blocks", "02 02 8C 53 03 09 09 09 00", 2, 2, "01 01|01 01"},
    // A string longer than the space left goes on at the start of the next row: clear, 1, 2,
    // 6 (= 1 2), then 3 and end at 4 bits give 1 2 1 | 2 3, the end code completing row 1.
    {"string_crosses_rows", "02 03 8C 3C 05 00", 3, 2, "01 02 01|02 03 00"},
    // An abandoned row stores neither the previous code nor the stack depth; the rest carries
    // on. clear, 1, 2, 6 (= 1 2, its 2 left pending) fill row 0 as 1 2 1; the width is 4 from
    // here on. Row 1 takes the pending 2, then 3 (entry 8 = 6 3), then 15 (undefined): abandoned
    // as 2 3 0. Row 2 takes the same pending 2 again, then 10, the entry being defined, spelt
    // from the previous code of row 0 (6, giving 1 2 1), not from row 1's 3; the row fills
    // with 1 2, then end.
    {"abandoned_row_keeps_prev_and_depth", "02 04 8C 3C AF 05 00", 3, 3, "01 02 01|02 03 00|02 01 02"},
    // A clear code read in a row that is then abandoned still leaves no previous code. Row 0:
    // clear, 1, 2. Row 1: clear, 7 (undefined): abandoned. Row 2: 6, the entry being defined,
    // arrives with no previous code to spell it from: abandoned. Row 3: 3, then end (4 bits)
    // with one pixel left.
    {"clear_in_abandoned_row_forgets_prev", "02 04 8C 78 AF 00 00", 2, 4, "01 02|00 00|00 00|03 00"},
    // Zero width: nothing decoded, data still consumed.
    {"zero_width", "02 02 8C 53 00", 0, 2, "|"},
    // Minimum code size 12, 13 and 255: the data decodes to nothing but is consumed whole.
    {"code_size_12", "0C 03 FF FF FF 02 12 34 00", 2, 1, "00 00"},
    {"code_size_31", "1F 01 FF 00", 3, 1, "00 00 00"},
    {"code_size_255", "FF 02 AB CD 00", 1, 2, "00|00"},
    // Minimum code size 0: clear 1, end 2, codes start 1 bit wide. clear, 0, 0, 0 (widths 1, 1,
    // 2, 2), then zero bits past the end.
    {"code_size_0", "00 01 01 00", 4, 1, "00 00 00 00"},
};

INSTANTIATE_TEST_SUITE_P(Vectors, DecodeVectors, testing::ValuesIn(kDecodeCases),
                         [](const testing::TestParamInfo<DecodeCase> &instance) {
                             return instance.param.name;
                         });

// The zero-width case above has no rows to compare; its consumption is what matters, and the
// block after the image data must be where reading goes on.
TEST(Decode, ZeroSizeImageLeavesStreamAtNextBlock) {
    std::vector<uint8_t> data = hex_bytes("02 02 8C 53 00 21");
    GifPicture *picture = codec_test::make_picture(0, 0);
    ByteSource src = {data.data(), int32_t(data.size()), 0, nullptr};
    read_gif_image_data(&src, picture);
    EXPECT_EQ(read_byte(&src), 0x21);
    del_gif_picture(picture);
}

// Each row is stamped with its own number by encoding it, then decoded interlaced: the rows
// must come back in display order, which shows they were visited in the four passes.
TEST(Decode, InterlacedRowsInPassOrder) {
    struct Case {
        int height;
        std::vector<int> stream_order;
    };
    const Case cases[] = {{10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}}, {3, {0, 2, 1}}, {1, {0}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.height);
        // Rows in stream order: stream row k carries the display row number it belongs to.
        std::vector<uint8_t> stream_pixels;
        for (int row : c.stream_order) stream_pixels.push_back(uint8_t(row));
        GifPicture *plain = codec_test::make_picture(1, c.height, stream_pixels);
        std::vector<uint8_t> data = codec_test::encode_image_data(plain, 8);
        del_gif_picture(plain);
        auto rows = decode_image_data(data, 1, c.height, true);
        for (int y = 0; y < c.height; y++)
            EXPECT_EQ(rows[static_cast<size_t>(y)][0], y) << "display row " << y;
    }
}

// A string that does not fit its row continues in the next row decoded, which for an
// interlaced image is the next row of its pass. The data of string_crosses_rows at width 1,
// height 5: stream rows 0, 4, 2, 1, 3 get 1, 2, 1, 2, 3, code 6 (1 2) spanning rows 2 and 1.
TEST(Decode, PendingStringFollowsInterlaceOrder) {
    auto rows = decode_image_data(hex_bytes("02 03 8C 3C 05 00"), 1, 5, true);
    const uint8_t display[5] = {1, 2, 1, 3, 2};
    for (size_t y = 0; y < 5; y++) EXPECT_EQ(rows[y][0], display[y]) << "display row " << y;
}

// A hand-made stream that fills the code table and then keeps sending 12-bit codes without a
// clear code (a deferred clear, which GIF89a appendix F allows). Recipe: minimum code size 8,
// one clear, then the pixel codes 0, 1, ..., 255, 0, 1, ... Every code after the first defines
// an entry, so the 3839th defines entry 4095; the 40 after it arrive at a full table. Then the
// end code. Codes are packed with the decoders' width timing.
std::vector<uint8_t> deferred_clear_stream(int *pixel_count) {
    const int kCodes = 3839 + 40;
    std::vector<int> codes = {256};
    for (int k = 0; k < kCodes; k++) codes.push_back(k % 256);
    codes.push_back(257);
    *pixel_count = kCodes;
    std::vector<uint8_t> packed;
    uint32_t buffer = 0;
    int bits = 0, width = 9, limit = 512, next = 258;
    for (int code : codes) {
        buffer |= uint32_t(code) << bits;
        bits += width;
        while (bits >= 8) {
            packed.push_back(buffer & 0xFF);
            buffer >>= 8;
            bits -= 8;
        }
        if (code == 256) {
            width = 9, limit = 512, next = 258;
            continue;
        }
        if (++next > limit && width < 12) {
            limit *= 2;
            width++;
        }
    }
    if (bits > 0) packed.push_back(buffer & 0xFF);
    std::vector<uint8_t> data = {8};
    for (size_t i = 0; i < packed.size(); i += 255) {
        size_t n = std::min<size_t>(255, packed.size() - i);
        data.push_back(uint8_t(n));
        data.insert(data.end(), packed.data() + i, packed.data() + i + n);
    }
    data.push_back(0);
    return data;
}

TEST(Decode, CodesAfterFullTableAreOutputWithoutEntries) {
    int count = 0;
    std::vector<uint8_t> data = deferred_clear_stream(&count);
    ASSERT_GT(count, 3839);
    auto rows = decode_image_data(data, count, 1);
    // Every pixel code stands for itself, before and after the table filled up.
    for (int x = 0; x < count; x++) ASSERT_EQ(rows[0][static_cast<size_t>(x)], x % 256) << "pixel " << x;
    // The same stream cut into rows of 16: after the table is full, no row is abandoned.
    int width = 16, height = count / 16;
    auto many = decode_image_data(data, width, height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            ASSERT_EQ(many[static_cast<size_t>(y)][static_cast<size_t>(x)], (y * width + x) % 256)
                << y << "," << x;
    // giflib reads the same stream the same way.
    std::vector<uint8_t> gif = hex_bytes("47 49 46 38 39 61 10 00 01 00 00 00 00 2C 00 00 00 00");
    gif.push_back(uint8_t(width));
    gif.push_back(0);
    gif.push_back(uint8_t(height & 0xFF));
    gif.push_back(uint8_t(height >> 8));
    gif.push_back(0);
    gif.insert(gif.end(), data.begin(), data.end());
    gif.push_back(0x3B);
    auto peer = codec_test::giflib_read(gif);
    ASSERT_TRUE(peer.ok);
    ASSERT_EQ(peer.images.size(), 1u);
    std::vector<uint8_t> ours;
    for (auto &row : many) ours.insert(ours.end(), row.begin(), row.end());
    EXPECT_EQ(peer.images[0].pixels, ours);
}

TEST(Decode, ShortDataPadsWithZeros) {
    // clear, 1, 2, then the data ends: every code made of zero bits is the pixel 0.
    auto rows = decode_image_data(hex_bytes("02 01 8C 00"), 4, 2);
    EXPECT_EQ(rows[0], hex_bytes("01 02 00 00"));
    EXPECT_EQ(rows[1], hex_bytes("00 00 00 00"));
    // The input ends without a zero count at all: the end of the input reads as zeros too.
    int32_t consumed = 0;
    auto cut = decode_image_data(hex_bytes("02 02 8C 53"), 2, 2, false, &consumed);
    EXPECT_EQ(cut[0], hex_bytes("01 01"));
    EXPECT_EQ(cut[1], hex_bytes("01 01"));
    EXPECT_EQ(consumed, 4);
}

// Damaged data on which the decoder's shortcuts could go wrong, against the literal decoder of
// tests/oracle/ (tests/perf/ does the same on generated and corpus data; these are cases its
// random streams did not reach). `row` and `row_begins` pin a row of the literal decoder's
// output, so that a fixture that no longer leads where its comment says shows.
struct OracleCase {
    const char *name;
    const char *data;  // hex, minimum code size through the zero count
    int width, height;
    int row;
    const char *row_begins;  // hex: the first pixels of that row as the literal decoder makes it
};

class DecodeLikeOracle : public testing::TestWithParam<OracleCase> {};

TEST_P(DecodeLikeOracle, SameRowsAndConsumedBytes) {
    const OracleCase &c = GetParam();
    std::vector<uint8_t> data = hex_bytes(c.data);
    std::vector<uint8_t> begins = hex_bytes(c.row_begins);
    const size_t width = static_cast<size_t>(c.width);
    for (codec_test::Source source : codec_test::kEverySource) {
        SCOPED_TRACE(codec_test::source_name(source));
        codec_test::Decoded literal =
            codec_test::decode_with(oracle_read_gif_image_data, data, c.width, c.height, false, source);
        const size_t pinned = static_cast<size_t>(c.row) * width;
        ASSERT_GE(literal.pixels.size(), pinned + begins.size());
        EXPECT_EQ(std::vector<uint8_t>(
                      literal.pixels.begin() + static_cast<std::ptrdiff_t>(pinned),
                      literal.pixels.begin() + static_cast<std::ptrdiff_t>(pinned + begins.size())),
                  begins);
        codec_test::Decoded fast =
            codec_test::decode_with(read_gif_image_data, data, c.width, c.height, false, source);
        EXPECT_EQ(fast.consumed, literal.consumed);
        ASSERT_EQ(fast.pixels.size(), literal.pixels.size());
        for (size_t k = 0; k < fast.pixels.size(); k++)
            ASSERT_EQ(fast.pixels[k], literal.pixels[k]) << "pixel " << k % width << " of row " << k / width;
    }
}

const OracleCase kOracleCases[] = {
    // An end code with one pixel of a row left completes that row, and the next row goes on
    // with the codes after it: clear, 1, 1, end at 3 bits make row 0 "1 1 0"; 2, 2, 2 at 4 bits
    // make row 1.
    {"end_code_completes_a_row_and_the_next_goes_on", "02 03 4C 2A 22 00", 3, 2, 1, "02 02 02"},
    // A long string whose earlier copy lies before a gap. Code size 2: clear, 2, 1, then 7 to
    // 21, each the entry being defined, a run of 1s growing to 16 pixels (entry 21). Row 0 is
    // 138 pixels: 2 and 136 1s, and the end code, with one pixel left, completes it (and uses
    // up entry 22); that last pixel is not the decoder's. Row 1: 1 makes entry 23, 21's 16 1s
    // and a 1, and 23 is sent next. The 16 1s of 21 are not in the output just before row 1,
    // so 23 must be spelt from the table, not copied: 1 and 17 1s. Then the end code abandons
    // row 1.
    {"long_string_before_end_code_gap", "02 0C 54 8E A9 CB ED 0F A3 9C B4 96 70 0B 00", 138, 2, 1,
     "01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 00"},
    // A string crossing a row's end, then the next row abandoned: the row after pops the
    // pixels that crossed, as the abandoned row's strings left them on the literal decoder's
    // stack. Code size 2: clear, 1, then entries of 2 to 17 1s, each the entry being defined.
    // Row 0 is 140 pixels: the 17 1s begin at 136, and 13 of them cross into row 1. Row 1: 2,
    // then the entry being defined (2 2), then the end code abandons it. "2 2" covers the last
    // two of the 13 pending pixels, so row 2 begins with 11 1s and 2 2.
    {"long_string_crossing_into_abandoned_row", "02 0D 8C 8F A9 CB ED 0F A3 9C B4 8A 5B C6 00 00", 140, 3, 2,
     "01 01 01 01 01 01 01 01 01 01 01 02 02"},
    // The same with a clear code in row 1 after "2 2", then 3 and the end code: the strings
    // before the clear code are put over the pending pixels while the table still holds them.
    {"crossing_string_then_clear_code_in_abandoned_row", "02 0D 8C 8F A9 CB ED 0F A3 9C B4 8A 4B D6 0D 00",
     140, 3, 2, "01 01 01 01 01 01 01 01 01 01 01 02 02"},
    // A string of 16 (one written from its pieces, not copied) crossing the end of a row of 130
    // at 120: 6 pixels cross into row 1, which "2 2" and the end code abandon.
    {"short_string_crossing_into_abandoned_row", "02 0C 8C 8F A9 CB ED 0F A3 9C 54 D8 32 06 00", 130, 3, 2,
     "01 01 01 01 02 02"},
};

INSTANTIATE_TEST_SUITE_P(Damaged, DecodeLikeOracle, testing::ValuesIn(kOracleCases),
                         [](const testing::TestParamInfo<OracleCase> &instance) {
                             return instance.param.name;
                         });

}  // namespace
