// The reader: byte source, header, screen and image descriptors, colour tables, extensions and
// the block loop. Streams are written as hex; "S" below is a 1x1 screen without table.
#include <gtest/gtest.h>

#include "tests/codec/codec_test_util.h"
#include "tests/support/support.h"

using codec_test::GifTree;
using support::hex_bytes;

namespace {

const char kHeader[] = "47 49 46 38 39 61";                            // GIF89a
const char kScreen[] = "01 00 01 00 00 00 00";                         // 1x1, packed 0x00
// After the descriptor come code size 2, one sub-block of two bytes and the zero count. Read from
// the low bit in 3-bit codes, 44 01 gives 4 (clear), 0 (the pixel) and 5 (end).
const char kImage[] = "2C 00 00 00 00 01 00 01 00 00 02 02 44 01 00";  // 1x1, pixel 0

// The screen's packed byte declares no colour table, so the first byte of rest is read as a block
// introducer.
std::vector<uint8_t> stream(const std::string &rest) {
    return hex_bytes(std::string(kHeader) + " " + kScreen + " " + rest);
}

TEST(ByteSource, MemoryPastTheEndReadsZeroAndStays) {
    const uint8_t bytes[] = {0x7F, 0x80};
    ByteSource src = {bytes, 2, 0, nullptr};
    EXPECT_EQ(read_byte(&src), 0x7F);
    EXPECT_EQ(read_byte(&src), 0x80);
    for (int i = 0; i < 3; i++) EXPECT_EQ(read_byte(&src), 0);
    // The position stops at the size instead of counting failed reads, so it can never move beyond
    // the buffer.
    EXPECT_EQ(src.position, 2);
}

TEST(ByteSource, StreamTakesPrecedenceAndReadsZeroAtEnd) {
    // This byte must never come back: 0x11 in a result would mean that memory was read before the
    // stream, or as a fallback once the stream ran out.
    const uint8_t memory[] = {0x11};
    FILE *file = tmpfile();
    fputc(0xFF, file);
    rewind(file);
    ByteSource src = {memory, 1, 0, file};
    // 0xFF is the byte that turns into EOF when held in a signed char, so it has to arrive as data
    // and not as the end of input.
    EXPECT_EQ(read_byte(&src), 0xFF);
    EXPECT_EQ(read_byte(&src), 0);
    EXPECT_EQ(read_byte(&src), 0);
    // The position belongs to the memory buffer alone; reading from a stream leaves it untouched.
    EXPECT_EQ(src.position, 0);
    fclose(file);
}

TEST(Reader, HeaderCases) {
    struct Case {
        const char *bytes;
        const char *header;
        int blocks;
    };
    // clang-format off
    const Case cases[] = {
        {"", "", 0},                                  // empty source: six zero bytes
        {"47 49 46 7A 7A 7A 01 00 01 00 00 00 00 3B", "GIFzzz", 0},  // any version is accepted
        {"67 69 66 38 39 61 01 00", "gif89a", 0},    // case-sensitive: not read further
        {"47 49 46 00 39 61", "GIF", 0},             // a zero byte shortens the text
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        std::vector<uint8_t> bytes = hex_bytes(c.bytes);
        GifTree gif = codec_test::read_memory(bytes);
        // The comparison stops at the first zero byte, which is why six zero bytes equal an empty
        // text and 47 49 46 00 39 61 equals "GIF".
        EXPECT_STREQ(gif->header, c.header);
        EXPECT_EQ(gif->block_count, c.blocks);
        EXPECT_EQ(gif->header[6], 0);
    }
    // Not "GIF": only the six header bytes are read and the screen keeps its zeros.
    std::vector<uint8_t> lower = hex_bytes("67 69 66 38 39 61 05 00 05 00 F7 00 00");
    // The source is built by hand because the position after reading is checked, and read_memory
    // hands back only the tree.
    ByteSource src = {lower.data(), int32_t(lower.size()), 0, nullptr};
    GifTree gif(new_gif());
    read_gif(&src, gif.get());
    EXPECT_EQ(src.position, 6);
    // Had reading gone on, the width would be 5 and the packed byte 0xF7 would have announced 256
    // colours.
    EXPECT_EQ(gif->screen->width, 0);
    EXPECT_EQ(gif->screen->cmap->length, 0);
}

// Bit 7 is the table flag, bits 4 to 6 the colour resolution less one, bit 3 the sort flag and
// bits 0 to 2 the table depth less one. 0x2A is 0 010 1 010: no table, resolution 3, sorted, depth
// 3.
TEST(Reader, ScreenPackedByte) {
    struct Case {
        int packed, has_cmap, color_res, sorted, cmap_depth, table;
    };
    const Case cases[] = {
        {0xF7, 1, 8, 0, 8, 256},
        {0x00, 0, 1, 0, 1, 0},
        {0x2A, 0, 3, 1, 3, 0},  // size bits stored without a table
        {0x80, 1, 1, 0, 1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.packed);
        std::vector<uint8_t> bytes = hex_bytes(std::string(kHeader) + "34 12 78 56");
        bytes.push_back(uint8_t(c.packed));
        bytes.push_back(0x09);  // background
        bytes.push_back(0x31);  // aspect
        // The three channels of an entry differ, so swapped channels or a table read out of step
        // show up. Values wrap at 256: entry 255 has blue 1, and the expectations below wrap the
        // same way.
        for (int i = 0; i < c.table; i++) {
            bytes.push_back(uint8_t(i));
            bytes.push_back(uint8_t(i + 1));
            bytes.push_back(uint8_t(i + 2));
        }
        bytes.push_back(0x3B);
        ByteSource src = {bytes.data(), int32_t(bytes.size()), 0, nullptr};
        GifTree gif(new_gif());
        read_gif(&src, gif.get());
        // With 0xF7 that is 6 header bytes, 7 screen bytes, 768 table bytes and the trailer, 782
        // in all.
        EXPECT_EQ(src.position, int32_t(bytes.size()));  // table read whole, trailer consumed
        // A stream's table is read a byte at a time, a buffer's at once: the same entries.
        GifTree streamed = codec_test::read_stream(bytes);
        for (const Gif *read : {gif.get(), streamed.get()}) {
            SCOPED_TRACE(read == gif.get() ? "memory" : "stream");
            const GifScreen *s = read->screen;
            EXPECT_EQ(s->width, 0x1234);
            EXPECT_EQ(s->height, 0x5678);
            EXPECT_EQ(s->has_cmap, c.has_cmap);
            EXPECT_EQ(s->color_res, c.color_res);
            EXPECT_EQ(s->sorted, c.sorted);
            EXPECT_EQ(s->cmap_depth, c.cmap_depth);
            EXPECT_EQ(s->bgcolour, 9);
            EXPECT_EQ(s->aspect, 0x31);
            ASSERT_EQ(s->cmap->length, c.table);
            for (int i = 0; i < c.table; i++) {
                EXPECT_EQ(s->cmap->colours[i].unused, 0);
                EXPECT_EQ(s->cmap->colours[i].red, uint8_t(i));
                EXPECT_EQ(s->cmap->colours[i].green, uint8_t(i + 1));
                EXPECT_EQ(s->cmap->colours[i].blue, uint8_t(i + 2));
            }
        }
    }
}

// The bits differ from the screen's: bit 6 is interlace, bit 5 sorted, bits 3 and 4 reserved. 0x5A
// is 0 1 0 11 010, so interlace is 1 and reserved 3. Its size bits would mean depth 3, but without
// a local table the depth stays 0, whereas the screen keeps its depth.
TEST(Reader, ImagePackedByte) {
    struct Case {
        int packed, has_cmap, interlace, sorted, reserved, cmap_depth, table;
    };
    const Case cases[] = {
        {0x5A, 0, 1, 0, 3, 0, 0},  // size bits ignored without a local table
        {0x87, 1, 0, 0, 0, 8, 256},
        {0xA1, 1, 0, 1, 0, 2, 4},
        {0x00, 0, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.packed);
        // Four different bytes for left and top reveal a wrong byte order as well as swapped
        // fields.
        std::vector<uint8_t> bytes = stream("2C 01 02 03 04 01 00 01 00");
        bytes.push_back(uint8_t(c.packed));
        for (int i = 0; i < 3 * c.table; i++) bytes.push_back(uint8_t(i * 7));
        std::vector<uint8_t> tail = hex_bytes("02 02 44 01 00 3B");
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        GifTree gif = codec_test::read_memory(bytes);
        ASSERT_EQ(gif->block_count, 1);
        const GifPicture *p = gif->block_array[0]->picture;
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->left, 0x0201);
        EXPECT_EQ(p->top, 0x0403);
        EXPECT_EQ(p->has_cmap, c.has_cmap);
        EXPECT_EQ(p->interlace, c.interlace);
        EXPECT_EQ(p->sorted, c.sorted);
        EXPECT_EQ(p->reserved, c.reserved);
        EXPECT_EQ(p->cmap_depth, c.cmap_depth);
        EXPECT_EQ(p->cmap->length, c.table);
        if (c.table) {
            // The last blue is the table's final byte, so it is right only if the whole table was
            // read in step. For 4 colours it is byte 11, 77; for 256 it is byte 767, 5369 modulo
            // 256, or 249.
            EXPECT_EQ(p->cmap->colours[c.table - 1].blue, uint8_t((3 * c.table - 1) * 7));
        }
    }
}

TEST(Reader, Extensions) {
    struct Case {
        const char *name;
        const char *blocks;
        int marker;
        std::vector<int> lengths;
    };
    std::string filler(255 * 2, 'A');  // 255 bytes as hex "AA"
    const Case cases[] = {
        {"no_sub_blocks", "21 F9 00 3B", 0xF9, {}},
        {"three_and_255", nullptr, 0xFE, {3, 255}},
        {"cut_short", "21 01 02 41", 0x01, {2}},  // the end of input ends the extension
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The null entry stands for the stream that needs the filler: a sub-block of 3 bytes, then
        // one of 255, the largest a count byte can announce.
        std::string blocks = c.blocks ? c.blocks : "21 FE 03 61 62 63 FF " + filler + " 00 3B";
        GifTree gif = codec_test::read_memory(stream(blocks));
        ASSERT_EQ(gif->block_count, 1);
        const GifBlock *block = gif->block_array[0];
        EXPECT_EQ(block->intro, 0x21);
        EXPECT_EQ(block->picture, nullptr);
        ASSERT_NE(block->extension, nullptr);
        EXPECT_EQ(block->extension->marker, c.marker);
        ASSERT_EQ(block->extension->data_count, int(c.lengths.size()));
        // An extension without sub-blocks has no array at all, so data_count must be checked
        // before indexing.
        if (c.lengths.empty()) {
            EXPECT_EQ(block->extension->data_array, nullptr);
        }
        // The length is the one the count byte declared: cut_short still reports 2 although only
        // one byte was left.
        for (size_t i = 0; i < c.lengths.size(); i++)
            EXPECT_EQ(block->extension->data_array[i]->length, c.lengths[i]);
    }
    GifTree gif = codec_test::read_memory(stream("21 FE 03 61 62 63 00 3B"));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(gif->block_array[0]->extension->data_array[0]->bytes), 3),
              "abc");
}

// In the first three cases a valid extension follows the byte that ends the loop, so reading on
// would give a count of 2. At the end of input the introducer reads as zero, which ends the loop
// like a written zero.
TEST(Reader, BlockLoopEnds) {
    struct Case {
        const char *name;
        std::string blocks;
        int count;
    };
    const Case cases[] = {
        {"trailer_stops_reading", "21 FE 00 3B 21 FE 00", 1},
        {"zero_introducer", "21 FE 00 00 21 FE 00 3B", 1},
        {"unknown_introducer", "21 FE 00 42 21 FE 00 3B", 1},
        {"end_after_screen", "", 0},
        {"image_then_extension", std::string(kImage) + " 21 F9 00 3B", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GifTree gif = codec_test::read_memory(stream(c.blocks));
        EXPECT_EQ(gif->block_count, c.count);
    }
}

TEST(Reader, ImageOfZeroSizeConsumesItsDataAndReadingGoesOn) {
    for (const char *size : {"00 00 05 00", "05 00 00 00"}) {
        SCOPED_TRACE(size);
        // The data holds codes for four pixels although the picture has room for none. If it were
        // left unread, its bytes would be taken for the next introducer and the comment after it
        // would be lost.
        std::string image = std::string("2C 00 00 00 00 ") + size + " 00 02 02 8C 53 00";
        GifTree gif = codec_test::read_memory(stream(image + " 21 FE 01 41 00 3B"));
        ASSERT_EQ(gif->block_count, 2);
        // An empty picture still gets a row array; null rows mark an image that was refused by the
        // pixel budget.
        EXPECT_NE(gif->block_array[0]->picture->rows, nullptr);
        EXPECT_EQ(gif->block_array[1]->extension->marker, 0xFE);
    }
}

TEST(Reader, TruncatedDescriptorIsPaddedWithZeros) {
    // The input ends inside the top field. The missing bytes read as zero, and the image is still
    // kept as a block, with no width or height.
    GifTree gif = codec_test::read_memory(stream("2C 07 00 00"));
    ASSERT_EQ(gif->block_count, 1);
    const GifPicture *p = gif->block_array[0]->picture;
    EXPECT_EQ(p->left, 7);
    EXPECT_EQ(p->width, 0);
    EXPECT_EQ(p->height, 0);
}

// Memory and stream sources of the same bytes give the same tree, also for damaged input.
TEST(Reader, MemoryAndStreamAgree) {
    const char *streams[] = {
        "21 FE 03 61 62 63 00 2C 00 00 00 00 02 00 02 00 40 02 02 8C 53 00 3B",
        "2C 00 00 00 00 04 00 04 00 81 00 00 00 FF FF FF 02 03 8C 16",  // cut in the data
        "21 F9",
    };
    for (const char *blocks : streams) {
        SCOPED_TRACE(blocks);
        std::vector<uint8_t> bytes = stream(blocks);
        GifTree memory = codec_test::read_memory(bytes);
        GifTree file = codec_test::read_stream(bytes);
        // An empty text means that no difference was found. Otherwise the text is printed with the
        // failure.
        EXPECT_EQ(codec_test::tree_difference(memory.get(), file.get()), "");
    }
}

}  // namespace
