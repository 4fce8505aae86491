// The LZW encoder: exact image data for small pictures, sub-block cutting, the clear code after
// entry 4094, and decoding back with this decoder and with giflib.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tests/codec/codec_test_util.h"
#include "tests/support/support.h"

using support::hex_bytes;
using support::to_hex;

namespace {

TEST(Encode, ImageDataVectors) {
    struct Case {
        const char *name;
        int width, height;
        std::vector<uint8_t> pixels;
        int has_cmap, cmap_depth, screen_depth;
        const char *data;
    };
    const Case cases[] = {
        // clear, 1, 6, 1 at 3 bits, then the end code at 4: next_code reached 8 first.
        {"two_by_two_of_1", 2, 2, {1, 1, 1, 1}, 1, 2, 8, "02 02 8C 53 00"},
        {"zero_width", 0, 3, {}, 1, 2, 8, "02 01 2C 00"},
        {"zero_height", 3, 0, {}, 1, 2, 8, "02 01 2C 00"},
        // The code size follows the screen without a local table, and is at least 2.
        {"screen_depth_8", 0, 0, {}, 0, 0, 8, "08 03 00 03 02 00"},
        {"screen_depth_1", 0, 0, {}, 0, 0, 1, "02 01 2C 00"},
        {"local_two_colours", 0, 0, {}, 1, 1, 8, "02 01 2C 00"},
        // 0 1 2 3 / 0 1 2 3 written as the decoder's 4x2 vector expects it back.
        {"four_by_two", 4, 2, {0, 1, 2, 3, 0, 1, 2, 3}, 1, 2, 8, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GifPicture *p = codec_test::make_picture(c.width, c.height, c.pixels);
        p->has_cmap = c.has_cmap;
        p->cmap_depth = c.cmap_depth;
        std::vector<uint8_t> data = codec_test::encode_image_data(p, c.screen_depth);
        if (c.data) {
            EXPECT_EQ(to_hex(data), to_hex(hex_bytes(c.data)));
        }
        auto rows = codec_test::decode_image_data(data, c.width, c.height);
        std::vector<uint8_t> back;
        for (auto &row : rows) back.insert(back.end(), row.begin(), row.end());
        EXPECT_EQ(back, c.pixels);
        del_gif_picture(p);
    }
}

TEST(Encode, InterlacedRowsFedInPassOrder) {
    std::vector<uint8_t> values(10);
    for (size_t y = 0; y < 10; y++) values[y] = uint8_t(y);
    GifPicture *p = codec_test::make_picture(1, 10, values);
    p->interlace = 1;
    std::vector<uint8_t> data = codec_test::encode_image_data(p, 8);
    // Decoded without undoing the interlace: the rows in the order they were fed.
    auto rows = codec_test::decode_image_data(data, 1, 10, false);
    const int order[10] = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};
    for (size_t k = 0; k < 10; k++) EXPECT_EQ(rows[k][0], order[k]) << "stream row " << k;
    del_gif_picture(p);
}

// put_byte cuts sub-blocks: a full one goes out only when the next byte comes.
TEST(Encode, SubBlockCutting) {
    struct Case {
        int bytes;
        std::vector<int> counts;  // the count bytes in order, ending with 0
    };
    const Case cases[] = {
        {510, {255, 255, 0}}, {511, {255, 255, 1, 0}}, {1, {1, 0}}, {0, {0}}, {255, {255, 0}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        char *text = nullptr;
        size_t size = 0;
        FILE *file = open_memstream(&text, &size);
        ByteSource out = {nullptr, 0, 0, file};
        GifEncoder *e = static_cast<GifEncoder *>(calloc(1, sizeof(GifEncoder)));
        for (int i = 0; i < c.bytes; i++) put_byte(&out, e, i & 0xFF);
        put_byte(&out, e, GIF_END_MARK);
        put_byte(&out, e, 0x55);  // after the end mark nothing is written
        put_byte(&out, e, GIF_END_MARK);
        free(e);
        fclose(file);
        std::vector<uint8_t> data(text, text + size);
        free(text);
        std::vector<int> counts;
        size_t at = 0;
        int payload = 0;
        while (at < data.size()) {
            counts.push_back(data[at]);
            for (int k = 0; k < data[at]; k++)
                ASSERT_EQ(data[at + 1 + static_cast<size_t>(k)], (payload + k) & 0xFF);
            payload += data[at];
            at += 1 + static_cast<size_t>(data[at]);
        }
        EXPECT_EQ(counts, c.counts);
        EXPECT_EQ(at, data.size());
    }
}

// Reads the codes of image data with the decoders' width rules (width grows once the code
// counter passes the limit; a clear code resets it), as an independent check of the encoder.
std::vector<int> codes_of(const std::vector<uint8_t> &data) {
    int code_size = data[0];
    std::vector<uint8_t> packed;
    for (size_t at = 1; at < data.size() && data[at];) {
        packed.insert(packed.end(), data.data() + at + 1, data.data() + at + 1 + data[at]);
        at += 1 + static_cast<size_t>(data[at]);
    }
    std::vector<int> codes;
    int clear = 1 << code_size, width = code_size + 1, limit = 1 << width, next = clear + 2;
    size_t bit = 0;
    while (bit + static_cast<size_t>(width) <= packed.size() * 8) {
        int code = 0;
        for (int k = 0; k < width; k++, bit++) code |= ((packed[bit / 8] >> (bit % 8)) & 1) << k;
        codes.push_back(code);
        if (code == clear + 1) break;
        if (code == clear) {
            width = code_size + 1, limit = 1 << width, next = clear + 2;
            continue;
        }
        if (++next > limit && width < 12) {
            limit *= 2;
            width++;
        }
    }
    return codes;
}

TEST(Encode, RandomImageRestartsTheTableAndDecodesBack) {
    const int kSide = 512;
    std::mt19937 random(12345);
    std::vector<uint8_t> values(kSide * kSide);
    for (uint8_t &v : values) v = uint8_t(random() & 0xFF);
    GifPicture *p = codec_test::make_picture(kSide, kSide, values);
    std::vector<uint8_t> data = codec_test::encode_image_data(p, 8);
    del_gif_picture(p);

    ASSERT_EQ(data[0], 8);
    std::vector<int> codes = codes_of(data);
    int top = 0;
    std::vector<int> segment_lengths;  // codes between two clear codes
    int since_clear = 0;
    for (size_t i = 1; i < codes.size(); i++) {
        if (codes[i] == 256) {
            segment_lengths.push_back(since_clear);
            since_clear = 0;
        } else if (codes[i] != 257) {
            top = std::max(top, codes[i]);
            since_clear++;
        }
    }
    EXPECT_EQ(codes.front(), 256);
    EXPECT_EQ(codes.back(), 257);
    EXPECT_GE(segment_lengths.size(), 24u);  // several dozen restarts
    EXPECT_LE(top, 4094);                    // 4095 is never given out
    // Each code but the last of a run makes one entry, 258 to 4094, and the code after entry
    // 4094 is followed by the clear code: 3838 codes from one clear to the next.
    for (size_t k = 0; k < segment_lengths.size(); k++) EXPECT_EQ(segment_lengths[k], 3838) << "run " << k;
    // The last sub-block is followed directly by the zero count, every other one is full.
    size_t at = 1;
    while (data[at] == 255) at += 256;
    ASSERT_GT(data[at], 0);
    EXPECT_EQ(at + 1 + data[at] + 1, data.size());

    auto rows = codec_test::decode_image_data(data, kSide, kSide);
    std::vector<uint8_t> back;
    for (auto &row : rows) back.insert(back.end(), row.begin(), row.end());
    EXPECT_TRUE(back == values);

    std::vector<uint8_t> gif =
        hex_bytes("47 49 46 38 39 61 00 02 00 02 00 00 00 2C 00 00 00 00 00 02 00 02 00");
    gif.insert(gif.end(), data.begin(), data.end());
    gif.push_back(0x3B);
    codec_test::GiflibResult peer = codec_test::giflib_read(gif);
    ASSERT_TRUE(peer.ok);
    ASSERT_EQ(peer.images.size(), 1u);
    EXPECT_TRUE(peer.images[0].pixels == values);
}

}  // namespace
