// The writer: exact bytes for trees the reader makes, and well-formed streams for trees that
// only a script can build (records outside the limits of a read tree).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/codec/codec_test_util.h"
#include "tests/support/support.h"

using codec_test::GifTree;
using support::hex_bytes;
using support::to_hex;

namespace {

// Copies the bytes into a new record sized to match. The copy is skipped for an empty vector,
// whose data() may be null, a pointer memcpy must not be given.
GifData *data_of(const std::vector<uint8_t> &bytes) {
    GifData *data = new_gif_data(int32_t(bytes.size()));
    if (!bytes.empty()) memcpy(data->bytes, bytes.data(), bytes.size());
    return data;
}

// Stores the entries as they come, null pointers included, so a caller can place a bad record at a
// chosen index. data_count follows the list length; a test that needs a count that disagrees with
// the array overwrites it afterwards.
GifBlock *extension_block(int marker, std::vector<GifData *> entries) {
    GifBlock *block = new_gif_block();
    block->intro = 0x21;
    block->extension = new_gif_extension();
    block->extension->marker = marker;
    block->extension->data_count = int32_t(entries.size());
    // With no entries, data_array stays as new_gif_extension left it, and
    // null_data_array_with_count builds on that.
    if (!entries.empty()) {
        block->extension->data_array =
            static_cast<GifData **>(gif_alloc(int32_t(entries.size() * sizeof(GifData *))));
        for (size_t i = 0; i < entries.size(); i++) block->extension->data_array[i] = entries[i];
    }
    return block;
}

// Replaces the colours and the length together, so the two agree when it returns. Each channel
// starts from its own base: entry 2 is 12 22 32, so a swapped channel or a shifted entry shows up
// in the comparisons. From entry 240 on the red value wraps, and entry 255 has red 0x0F.
void set_palette(GifPalette *palette, int length) {
    free(palette->colours);
    palette->length = length;
    palette->colours = static_cast<GifColour *>(gif_alloc(length * 4));
    for (int i = 0; i < length; i++) {
        palette->colours[i].red = uint8_t(0x10 + i);
        palette->colours[i].green = uint8_t(0x20 + i);
        palette->colours[i].blue = uint8_t(0x30 + i);
    }
}

// GIF89a, a 4x2 screen with a 4-colour global table, a comment, and a 4x2 image 0 1 2 3 / 3 2 1 0.
GifTree base_tree() {
    GifTree gif(new_gif());
    memcpy(gif->header, "GIF89a", 6);
    GifScreen *s = gif->screen;
    s->width = 4;
    s->height = 2;
    s->has_cmap = 1;
    s->color_res = 2;
    // A depth of 2 announces 1 << 2 = 4 colours, which has to match the table length set on the
    // next line. The short, long and absent table cases work by breaking this match.
    s->cmap_depth = 2;
    set_palette(s->cmap, 4);
    // The comment becomes block 0 and the picture block 1. The cases below count on this order:
    // they replace block_array[0] or [1] directly, and a block they append is found at index 2.
    codec_test::append_block(gif.get(), extension_block(0xFE, {data_of({'a', 'b', 'c'})}));
    codec_test::append_block(
        gif.get(), codec_test::picture_block(codec_test::make_picture(4, 2, {0, 1, 2, 3, 3, 2, 1, 0})));
    return gif;
}

// Six header bytes, seven screen bytes and the trailer make the fourteen. The packed byte 70 has
// its three resolution bits set and no table flag, so no colours follow.
TEST(Writer, NewGifIsFourteenBytes) {
    GifTree gif(new_gif());
    EXPECT_EQ(to_hex(codec_test::write_bytes(gif.get())), "47 49 46 38 37 61 00 00 00 00 70 00 00 3B");
}

// The packed byte holds the table flag in bit 7, color_res less one in bits 4 to 6, the sort flag
// in bit 3 and the depth less one in bits 0 to 2. The row {5, 3, 7, 2} gives 0x80 + 0x20 + 0x08 +
// 0x01 = 0xA9, so a nonzero flag counts as 1. The size bits are written without a table too: depth
// 3 gives 0x02. Depth 0 gives size bits 0, whereas color_res 0 wraps to 7.
TEST(Writer, ScreenPackedByte) {
    struct Case {
        int has_cmap, color_res, sorted, cmap_depth, table;
        int packed;
    };
    // clang-format off
    const Case cases[] = {
        {0, 1, 0, 0, 0, 0x00},   {1, 8, 0, 8, 256, 0xF7}, {0, 1, 0, 3, 0, 0x02},
        {0, 0, 0, 0, 0, 0x70},   {1, 1, 1, 1, 2, 0x88},   {5, 3, 7, 2, 4, 0xA9},
        // Any value a script stores: INT32_MIN less one once overflowed (UBSan), 9 wraps to 0.
        {0, INT32_MIN, 0, 0, 0, 0x70}, {0, INT32_MAX, 0, 0, 0, 0x60}, {0, 9, 0, 0, 0, 0x00},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.packed);
        GifTree gif(new_gif());
        GifScreen *s = gif->screen;
        // The two bytes of each dimension differ, so the check for 02 01 04 03 proves low byte
        // first and width before height.
        s->width = 0x0102;
        s->height = 0x0304;
        s->has_cmap = c.has_cmap;
        s->color_res = c.color_res;
        s->sorted = c.sorted;
        s->cmap_depth = c.cmap_depth;
        s->bgcolour = 0x105;  // one-byte fields are written as their low 8 bits
        s->aspect = 7;
        if (c.table) set_palette(s->cmap, c.table);
        std::vector<uint8_t> out = codec_test::write_bytes(gif.get());
        // Header, screen, three bytes per colour and the trailer: 6 + 7 + 768 + 1 = 782 for 256
        // colours. It is an ASSERT because the lines below index into the table by this size.
        ASSERT_EQ(out.size(), 6 + 7 + 3 * size_t(c.table) + 1);
        EXPECT_EQ(to_hex(std::vector<uint8_t>(out.begin() + 6, out.begin() + 10)), "02 01 04 03");
        EXPECT_EQ(out[10], c.packed);
        EXPECT_EQ(out[11], 0x05);
        EXPECT_EQ(out[12], 7);
        if (c.table) {  // red, green, blue of entry 0 and of the last entry
            EXPECT_EQ(to_hex(&out[13], 3), "10 20 30");
            const size_t last = size_t(c.table) - 1;
            EXPECT_EQ(out[13 + 3 * last], uint8_t(0x10 + last));
            EXPECT_EQ(out[15 + 3 * last], uint8_t(0x30 + last));
        }
    }
}

// Here bit 7 is the local table flag, bit 6 interlace, bit 5 sorted, bits 3 and 4 the reserved
// value, and bits 0 to 2 the depth less one. The last row adds up to 0x80 + 0x40 + 0x20 + 0x08 +
// 0x01 = 0xE9. Unlike the screen, the descriptor drops the size bits when no table is announced.
TEST(Writer, ImageDescriptorPackedByte) {
    struct Case {
        int has_cmap, interlace, sorted, reserved, cmap_depth;
        int packed;
    };
    const Case cases[] = {
        {0, 1, 0, 3, 5, 0x58},  // no size bits without a local table
        {1, 0, 0, 0, 8, 0x87},
        {1, 1, 1, 1, 2, 0xE9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.packed);
        GifPicture *p = codec_test::make_picture(1, 1);
        p->left = 0x0201;
        p->top = 0x0403;
        p->has_cmap = c.has_cmap;
        p->interlace = c.interlace;
        p->sorted = c.sorted;
        p->reserved = c.reserved;
        p->cmap_depth = c.cmap_depth;
        // The table gets exactly the announced number of entries, 4 for depth 2 and 256 for depth
        // 8, so that no padding or cutting takes part in this test.
        if (c.has_cmap) set_palette(p->cmap, 1 << c.cmap_depth);
        GifTree gif(new_gif());
        codec_test::append_block(gif.get(), codec_test::picture_block(p));
        std::vector<uint8_t> out = codec_test::write_bytes(gif.get());
        // The descriptor starts at byte 13 because the new GIF has no global table: 6 header bytes
        // and 7 screen bytes come first. The ten bytes are the separator, four words with the low
        // byte first, and the packed byte.
        EXPECT_EQ(to_hex(&out[13], 10),
                  "2C 01 02 03 04 01 00 01 00 " + to_hex(std::vector<uint8_t>{uint8_t(c.packed)}));
    }
}

TEST(Writer, ExtensionsAndBlockShapes) {
    struct Case {
        const char *name;
        // Adds blocks to a fresh new_gif(), not to base_tree(), so the expected bytes hold nothing
        // but what the case itself put in.
        std::function<void(Gif *)> build;
        const char *blocks;  // everything between the screen and the trailer
    };
    // clang-format off
    const Case cases[] = {
        {"extension", [](Gif *g) { codec_test::append_block(g, extension_block(0xF9, {data_of({1, 2, 3, 4})})); },
         "21 F9 04 01 02 03 04 00"},
        {"extension_without_sub_blocks", [](Gif *g) { codec_test::append_block(g, extension_block(0xF9, {})); },
         "21 F9 00"},
        {"no_blocks", [](Gif *) {}, ""},
        {"picture_and_extension",
         [](Gif *g) {
             // One block carries both a picture and an extension. The introducer 2C is written
             // once, then the descriptor and image data, then the extension from its marker on: 01
             // 01 09 00, with no 21 before it. The zero-sized picture gives 02 01 2C 00, a stream
             // of clear and end codes.
             GifBlock *b = extension_block(0x01, {data_of({9})});
             b->intro = 0x2C;
             b->picture = codec_test::make_picture(0, 0);
             codec_test::append_block(g, b);
         },
         "2C 00 00 00 00 00 00 00 00 00 02 01 2C 00 01 01 09 00"},
        {"neither", [](Gif *g) {
             // With neither record present, the introducer byte is all the block gives. The case
             // therefore compares bytes and does not read the stream back.
             GifBlock *b = new_gif_block();
             b->intro = 0x21;
             codec_test::append_block(g, b);
         },
         "21"},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GifTree gif(new_gif());
        c.build(gif.get());
        std::vector<uint8_t> out = codec_test::write_bytes(gif.get());
        // Strips the 13 bytes of header and screen and the one trailer byte. For no_blocks this
        // leaves an empty vector.
        std::vector<uint8_t> blocks(out.begin() + 13, out.end() - 1);
        EXPECT_EQ(to_hex(blocks), to_hex(hex_bytes(c.blocks)));
        EXPECT_EQ(out.back(), 0x3B);
    }
}

// Trees only a script can build. Each is written, then read back by this reader and by giflib;
// both must read it to the trailer, and `check` says what the tree read back holds.
struct OutOfLimits {
    // Becomes the last part of the test's name, so it must be unique in the table and use only
    // letters, digits and underscores.
    const char *name;
    // Edits a fresh base_tree() in place. A failed ASSERT in here leaves just this function; the
    // test body still goes on to write the tree.
    std::function<void(Gif *)> build;
    std::function<void(Gif *read_back)> check;
};

GifExtension *first_extension(Gif *gif) {
    for (int32_t i = 0; i < gif->block_count; i++)
        if (gif->block_array[i]->extension) return gif->block_array[i]->extension;
    return nullptr;
}

std::vector<uint8_t> joined(const GifExtension *e) {
    std::vector<uint8_t> all;
    for (int32_t i = 0; i < e->data_count; i++)
        all.insert(all.end(), e->data_array[i]->bytes, e->data_array[i]->bytes + e->data_array[i]->length);
    return all;
}

// Uses at(), so a tree that came back without a picture throws and fails the test instead of
// reading past the end of the vector.
GifPicture *first_picture(Gif *gif) { return codec_test::pictures(gif).at(0); }

// Steps by 7 modulo 256, so that pieces cut at 255 bytes do not begin alike: byte 0 is 0 and byte
// 255 is 249. A repeated, lost or reordered piece thus changes the joined result.
std::vector<uint8_t> sequence(int count) {
    std::vector<uint8_t> v(static_cast<size_t>(count));
    for (size_t i = 0; i < v.size(); i++) v[i] = uint8_t(i * 7);
    return v;
}

// clang-format off
const OutOfLimits kOutOfLimits[] = {
    {"long_sub_block_is_split",
     [](Gif *g) {
         GifExtension *e = first_extension(g);
         ASSERT_NE(e, nullptr);
         del_gif_data(e->data_array[0]);
         // A sub-block's length is a single byte, so 600 bytes must come out as 255 + 255 + 90,
         // which is what the check expects.
         e->data_array[0] = data_of(sequence(600));
     },
     [](Gif *g) {
         GifExtension *e = first_extension(g);
         ASSERT_NE(e, nullptr);
         ASSERT_EQ(e->data_count, 3);
         EXPECT_EQ(e->data_array[0]->length, 255);
         EXPECT_EQ(e->data_array[2]->length, 90);
         EXPECT_EQ(joined(e), sequence(600));
     }},
    {"empty_absent_and_null_sub_blocks_are_dropped",
     [](Gif *g) {
         // The second entry is a placeholder that is replaced below by a record with length 4 and
         // null bytes. On output a zero length byte ends the extension, so writing the empty first
         // entry would make the reader take the bytes of {5, 6} for new blocks. That entry alone
         // must survive.
         GifBlock *b = extension_block(0x01, {data_of({}), nullptr, data_of({5, 6}), data_of({7})});
         b->extension->data_array[3]->length = 0;  // bytes present, length 0
         GifData *absent = new_gif_data(0);
         free(absent->bytes);
         absent->bytes = nullptr;
         absent->length = 4;
         b->extension->data_array[1] = absent;
         codec_test::append_block(g, b);
     },
     [](Gif *g) {
         GifExtension *e = g->block_array[2]->extension;
         ASSERT_NE(e, nullptr);
         ASSERT_EQ(e->data_count, 1);
         EXPECT_EQ(joined(e), (std::vector<uint8_t>{5, 6}));
         EXPECT_NE(g->block_array[1]->picture, nullptr);  // the blocks around it are intact
     }},
    {"null_data_array_with_count",
     [](Gif *g) {
         GifBlock *b = extension_block(0x02, {});
         b->extension->data_count = 3;
         codec_test::append_block(g, b);
     },
     [](Gif *g) { EXPECT_EQ(g->block_array[2]->extension->data_count, 0); }},
    {"announced_table_absent_is_black",
     [](Gif *g) {
         // has_cmap and cmap_depth still announce four colours. The writer has to supply all 12
         // bytes, or the reader would take the following blocks for colours.
         del_gif_palette(g->screen->cmap);
         g->screen->cmap = nullptr;
     },
     [](Gif *g) {
         ASSERT_EQ(g->screen->cmap->length, 4);
         for (int i = 0; i < 4; i++) EXPECT_EQ(g->screen->cmap->colours[i].red | g->screen->cmap->colours[i].blue, 0);
     }},
    {"announced_colours_absent_are_black",
     [](Gif *g) {
         // The palette record stays and still says length 4; just its array is gone. Clearing the
         // pointer keeps anything later from touching the freed memory.
         free(g->screen->cmap->colours);
         g->screen->cmap->colours = nullptr;
     },
     [](Gif *g) {
         ASSERT_EQ(g->screen->cmap->length, 4);
         EXPECT_EQ(g->screen->cmap->colours[3].green, 0);
     }},
    {"short_table_padded_with_black",
     [](Gif *g) { set_palette(g->screen->cmap, 3); },
     [](Gif *g) {
         ASSERT_EQ(g->screen->cmap->length, 4);
         // The three real entries keep their places, entry 2 with red 0x10 + 2, and the padding
         // goes after them.
         EXPECT_EQ(g->screen->cmap->colours[2].red, 0x12);
         EXPECT_EQ(g->screen->cmap->colours[3].red, 0);
     }},
    {"long_table_cut_to_depth",
     [](Gif *g) { set_palette(g->screen->cmap, 10); },
     [](Gif *g) {
         ASSERT_EQ(g->screen->cmap->length, 4);
         EXPECT_EQ(g->screen->cmap->colours[3].blue, 0x33);
     }},
    {"local_table_depth_above_8",
     [](Gif *g) {
         GifPicture *p = first_picture(g);
         p->has_cmap = 1;
         // The size field has three bits, so 8 is the largest depth it can state. Depth 12 with
         // 300 colours must come back as depth 8 with the first 256, and the image data after the
         // table must still line up.
         p->cmap_depth = 12;
         set_palette(p->cmap, 300);
     },
     [](Gif *g) {
         GifPicture *p = first_picture(g);
         EXPECT_EQ(p->cmap_depth, 8);
         ASSERT_EQ(p->cmap->length, 256);
         EXPECT_EQ(p->cmap->colours[255].red, uint8_t(0x10 + 255));
         EXPECT_EQ(codec_test::pixels(p), (std::vector<uint8_t>{0, 1, 2, 3, 3, 2, 1, 0}));
     }},
    {"table_depth_0_announced",
     [](Gif *g) { g->screen->cmap_depth = 0; },
     [](Gif *g) {
         // Size bits 0 already mean two colours, so an announced table cannot be smaller, and
         // depth 0 reads back as 1.
         EXPECT_EQ(g->screen->cmap_depth, 1);
         EXPECT_EQ(g->screen->cmap->length, 2);
     }},
    {"screen_depth_above_8_without_table",
     [](Gif *g) {
         g->screen->has_cmap = 0;
         // The screen's size bits are written even without a table, so the depth still needs its
         // limit: 40 becomes 8.
         g->screen->cmap_depth = 40;
     },
     [](Gif *g) {
         EXPECT_EQ(g->screen->cmap_depth, 8);
         EXPECT_EQ(codec_test::pixels(first_picture(g)), (std::vector<uint8_t>{0, 1, 2, 3, 3, 2, 1, 0}));
     }},
    {"indices_beyond_the_code_size",
     [](Gif *g) {
         // The code size has to follow the largest index and not the table: 200 needs 8 bits
         // although the table has two entries. With 8 bits the clear and end codes are 256 and
         // 257, so pixels 4 and 5 are plain values.
         g->screen->cmap_depth = 1;
         set_palette(g->screen->cmap, 2);
         GifPicture *p = first_picture(g);
         p->rows[0][0] = 200;  // needs 8 bits
         p->rows[1][3] = 4;    // the clear code of a 2-bit code size
         p->rows[1][2] = 5;    // its end code
     },
     [](Gif *g) { EXPECT_EQ(codec_test::pixels(first_picture(g)), (std::vector<uint8_t>{200, 1, 2, 3, 3, 2, 5, 4})); }},
    {"geometry_clamped",
     [](Gif *g) {
         // The fields are 16 bits wide and out-of-range values go to the nearest limit instead of
         // wrapping. For example, a top of 0x12345 reads back as 65535, not as its low half
         // 0x2345.
         g->screen->width = 70000;
         g->screen->height = -3;
         GifPicture *p = first_picture(g);
         p->left = -1;
         p->top = 0x12345;
     },
     [](Gif *g) {
         EXPECT_EQ(g->screen->width, 65535);
         EXPECT_EQ(g->screen->height, 0);
         EXPECT_EQ(first_picture(g)->left, 0);
         EXPECT_EQ(first_picture(g)->top, 65535);
     }},
    {"image_wider_than_65535_keeps_its_first_pixels",
     [](Gif *g) {
         GifBlock *b = g->block_array[1];
         del_gif_picture(b->picture);
         std::vector<uint8_t> values(70000);
         // The pattern 0 1 2 3 shows which pixels were kept. The width must be cut to 65535;
         // wrapping 70000 to 16 bits would give 4464.
         for (size_t i = 0; i < values.size(); i++) values[i] = uint8_t(i % 4);
         b->picture = codec_test::make_picture(70000, 1, values);
     },
     [](Gif *g) {
         GifPicture *p = first_picture(g);
         ASSERT_EQ(p->width, 65535);
         std::vector<uint8_t> rows = codec_test::pixels(p);
         for (size_t i = 0; i < rows.size(); i++) ASSERT_EQ(rows[i], i % 4) << i;
     }},
    {"null_block_entry_skipped",
     [](Gif *g) {
         // Block 0 is the comment. With its slot null the writer goes on to the picture, which
         // reads back as the one block, at index 0.
         del_gif_block(g->block_array[0]);
         g->block_array[0] = nullptr;
     },
     [](Gif *g) {
         ASSERT_EQ(g->block_count, 1);
         EXPECT_NE(g->block_array[0]->picture, nullptr);
     }},
    {"null_block_array_with_count",
     [](Gif *g) {
         for (int32_t i = 0; i < g->block_count; i++) del_gif_block(g->block_array[i]);
         free(g->block_array);
         g->block_array = nullptr;  // block_count stays 2
     },
     [](Gif *g) { EXPECT_EQ(g->block_count, 0); }},
    {"picture_without_palette_record",
     [](Gif *g) {
         GifPicture *p = first_picture(g);
         del_gif_palette(p->cmap);
         p->cmap = nullptr;
         p->has_cmap = 1;  // announced, absent
         p->cmap_depth = 1;
         p->rows[0][0] = 3;  // beyond a 1-bit table: the code size still carries it
     },
     [](Gif *g) {
         GifPicture *p = first_picture(g);
         EXPECT_EQ(p->cmap->length, 2);
         EXPECT_EQ(codec_test::pixels(p), (std::vector<uint8_t>{3, 1, 2, 3, 3, 2, 1, 0}));
     }},
    {"gif_without_screen",
     [](Gif *g) {
         // The palette is deleted first because the screen holds the pointer to it. The stream
         // still has its seven screen bytes, which read back as a zero size and no table.
         del_gif_palette(g->screen->cmap);
         free(g->screen);
         g->screen = nullptr;
     },
     [](Gif *g) {
         EXPECT_EQ(g->screen->width, 0);
         EXPECT_EQ(g->screen->has_cmap, 0);
         EXPECT_EQ(codec_test::pixels(first_picture(g)), (std::vector<uint8_t>{0, 1, 2, 3, 3, 2, 1, 0}));
     }},
};
// clang-format on

class WriterOutOfLimits : public testing::TestWithParam<OutOfLimits> {};

// Takes an edited base tree through the writer, then reads the bytes with giflib and with this
// reader. Writing the read tree again must give the same bytes, so a stream the reader leaves
// early does not pass unnoticed. Pixels are compared between the two readers, and the case's own
// check runs last.
TEST_P(WriterOutOfLimits, WritesWellFormedStream) {
    GifTree gif = base_tree();
    GetParam().build(gif.get());
    std::vector<uint8_t> out = codec_test::write_bytes(gif.get());
    codec_test::GiflibResult peer = codec_test::giflib_read(out);
    EXPECT_TRUE(peer.ok) << "giflib error " << peer.error;
    GifTree back = codec_test::read_memory(out);
    // Our reader reaches the trailer: everything after the screen is blocks, and writing the
    // tree read back gives the same stream.
    EXPECT_EQ(codec_test::write_bytes(back.get()), out);
    std::vector<GifPicture *> ours = codec_test::pictures(back.get());
    // An ASSERT, since the loop below indexes giflib's images by the count from our reader.
    ASSERT_EQ(peer.images.size(), ours.size());
    for (size_t i = 0; i < ours.size(); i++) EXPECT_EQ(peer.images[i].pixels, codec_test::pixels(ours[i]));
    GetParam().check(back.get());
}

INSTANTIATE_TEST_SUITE_P(Cases, WriterOutOfLimits, testing::ValuesIn(kOutOfLimits),
                         [](const testing::TestParamInfo<OutOfLimits> &instance) {
                             return instance.param.name;
                         });

// A loaded GIF written back: everything but the image data comes out byte for byte, except the
// size bits of a descriptor without a local table (0 on output) and what followed the first
// unknown introducer. Recipe: GIF87a, a 2-colour global table, a comment, an image whose packed
// byte 0x5A carries size bits without a table, then 0x42 and junk.
TEST(Writer, LoadedGifWrittenBack) {
    // The screen's packed byte 90 has the table flag, resolution bits 1 and size bits 0, so two
    // colours follow: 11 22 33 and 44 55 66. Then comes the comment 21 FE with the two bytes 68
    // 69.
    const char *head = "47 49 46 38 37 61 02 00 01 00 90 03 05 11 22 33 44 55 66 21 FE 02 68 69 00";
    std::vector<uint8_t> in =
        hex_bytes(std::string(head) + " 2C 00 00 00 00 02 00 01 00 5A 02 02 4C 0A 00 42 99 99");
    GifTree gif = codec_test::read_memory(in);
    std::vector<uint8_t> out = codec_test::write_bytes(gif.get());
    // Of the input's 0x5A, the interlace bit 0x40 and the reserved bits 0x18 stay, and the size
    // bits 2 go, which leaves 0x58. The expected bytes stop here because the compressed data need
    // not match the input; tree_difference covers the pixels.
    std::vector<uint8_t> expected = hex_bytes(std::string(head) + " 2C 00 00 00 00 02 00 01 00 58");
    ASSERT_GT(out.size(), expected.size());
    EXPECT_EQ(to_hex(out.data(), expected.size()), to_hex(expected));
    EXPECT_EQ(out.back(), 0x3B);
    GifTree back = codec_test::read_memory(out);
    EXPECT_EQ(codec_test::tree_difference(gif.get(), back.get()), "");
}

// A picture without rows (as the reader leaves one over the pixel budget) is written as an image
// of no pixels: the clear and end codes only.
TEST(Writer, PictureWithoutRowsWritesOnlyClearAndEnd) {
    GifPicture *p = new_gif_picture();
    p->width = 3;
    p->height = 3;
    // Code size 2 makes the clear code 4 and the end code 5, three bits each with the lowest bits
    // first: 4 + (5 << 3) = 0x2C. The output is the code size, a sub-block of one byte, and the
    // terminator.
    EXPECT_EQ(to_hex(codec_test::encode_image_data(p, 2)), "02 01 2C 00");
    del_gif_picture(p);
}

}  // namespace
