// The pixel budget of a tree: images that would pass it are read without rows, their data is
// consumed, and the blocks after them are read normally.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "tests/codec/codec_test_util.h"
#include "tests/support/support.h"

using codec_test::GifTree;
using support::hex_bytes;

namespace {

TEST(PixelBudget, TakeRows) {
    struct Case {
        int64_t left;
        int32_t width, height;
        bool fits;
        int64_t left_after;
    };
    const int64_t kAll = GIF_MAX_TREE_BYTES;
    const int64_t kRow = gif_row_cost(0);  // what a row costs beyond its pixels
    const Case cases[] = {
        {kAll, 65535, 65535, false, kAll},
        {kAll, 1000, 1000, true, kAll - 1000 * (1000 + kRow)},
        {kAll, 0, 65535, true, kAll - 65535 * kRow},  // empty rows still cost
        {kAll, 65535, 0, true, kAll},
        {kAll, -1, 5, false, kAll},
        {kAll, 5, -1, false, kAll},
        {100, 0, 0, true, 100},
        {(10 + kRow) * 3, 10, 3, true, 0},  // exactly what is left
        {(10 + kRow) * 3 - 1, 10, 3, false, (10 + kRow) * 3 - 1},
        {0, 1, 1, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " of " << c.left);
        int64_t left = c.left;
        EXPECT_EQ(gif_take_rows(&left, c.width, c.height), c.fits);
        EXPECT_EQ(left, c.left_after);
    }
    // What a row really takes on this machine: its pointer, and an allocation of at least the
    // allocator's smallest chunk. Rows were once charged 32 bytes where they cost 40.
    EXPECT_GE(kRow, int64_t(sizeof(void *)) + 2 * int64_t(sizeof(size_t)) + 16);
    int64_t left = 10;
    EXPECT_FALSE(gif_take(&left, -1, 1));
    EXPECT_FALSE(gif_take(&left, 1, -1));
    EXPECT_FALSE(gif_take(&left, INT64_MAX, INT64_MAX));
    EXPECT_TRUE(gif_take(&left, INT64_MAX, 0));
    EXPECT_EQ(left, 10);
}

long max_resident_kib() {
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Each image below declares 65535 x 65535 pixels (4 GiB of rows) in a few bytes.
const char kHugeImage[] = " 2C 00 00 00 00 FF FF FF FF 00 08 02 00 FF 00";

std::vector<uint8_t> hostile_file(int huge_images) {
    std::string text = "47 49 46 38 39 61 01 00 01 00 00 00 00";
    for (int i = 0; i < huge_images; i++) text += kHugeImage;
    // After them, a comment and a small image that must be read normally.
    text += " 21 FE 02 68 69 00";
    text += " 2C 00 00 00 00 02 00 02 00 00 02 02 8C 53 00 3B";
    return hex_bytes(text);
}

TEST(PixelBudget, HugeImagesAreReadWithoutRows) {
    std::vector<uint8_t> bytes = hostile_file(6);
    ASSERT_LT(bytes.size(), 150u);
    long before = max_resident_kib();
    GifTree gif = codec_test::read_memory(bytes);
    long after = max_resident_kib();

    ASSERT_EQ(gif->block_count, 8);
    for (int i = 0; i < 6; i++) {
        const GifPicture *p = gif->block_array[i]->picture;
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->width, 65535);
        EXPECT_EQ(p->height, 65535);
        EXPECT_EQ(p->rows, nullptr) << "image " << i;
    }
    EXPECT_EQ(gif->block_array[6]->extension->marker, 0xFE);
    const GifPicture *small = gif->block_array[7]->picture;
    ASSERT_NE(small->rows, nullptr);
    EXPECT_EQ(codec_test::pixels(small), (std::vector<uint8_t>{1, 1, 1, 1}));
    // Resident memory grew by far less than one such image (4 GiB): no rows were made. The peak
    // only ever grows, so earlier tests can only make the growth seen here smaller.
    EXPECT_LT(after - before, 64 * 1024) << "KiB";

    // Written back, the images without rows carry no pixels, and read again they are the same.
    GifTree again = codec_test::read_memory(codec_test::write_bytes(gif.get()));
    EXPECT_EQ(codec_test::tree_difference(gif.get(), again.get()), "");
}

// The budget is for the whole tree: read_gif charges every image against one budget, so images
// that each fit alone stop fitting together, while a small one after a refusal still fits.
// (A file showing this would make the test allocate a gigabyte, so the charges are made directly.)
TEST(PixelBudget, ChargesAddUp) {
    int64_t left = GIF_MAX_TREE_BYTES;
    EXPECT_TRUE(gif_take_rows(&left, 32767, 16000));
    EXPECT_TRUE(gif_take_rows(&left, 32767, 16000));
    EXPECT_FALSE(gif_take_rows(&left, 32767, 16000));
    EXPECT_TRUE(gif_take_rows(&left, 100, 100));
}

// Records count too: blocks, extensions and sub-blocks take from the same budget as rows, and
// a block that no longer fits ends reading, keeping every block read before it. A file of a few
// megabytes of empty extensions or one-byte sub-blocks once made the reader allocate gigabytes.
TEST(PixelBudget, RecordsAndSubBlocksEndReadingWhenTheyNoLongerFit) {
    std::string text = "47 49 46 38 39 61 01 00 01 00 00 00 00";
    for (int i = 0; i < 10; i++) text += " 21 FE 00";         // ten empty comments
    text += " 21 FE 01 61 01 62 01 63 00";                    // a comment of three sub-blocks
    text += " 2C 00 00 00 00 02 00 02 00 00 02 02 8C 53 00";  // a 2x2 image
    text += " 3B";
    const std::vector<uint8_t> bytes = hex_bytes(text);
    const int64_t extension = GIF_BLOCK_COST + GIF_EXTENSION_COST;
    const int64_t sub_block = gif_data_cost(1);
    const int64_t image = GIF_BLOCK_COST + GIF_PICTURE_COST + 2 * gif_row_cost(2);
    const int64_t whole = 11 * extension + 3 * sub_block + image;
    struct Case {
        int64_t budget;
        int32_t blocks;   // blocks kept
        bool image_rows;  // the image (when kept) has its rows
    } cases[] = {
        {whole, 12, true},
        {whole - 1, 12, false},  // the image is kept without rows
        {whole - image + GIF_BLOCK_COST + GIF_PICTURE_COST, 12, false},
        {whole - image, 11, false},                   // no room for the image block itself
        {11 * extension + 2 * sub_block, 10, false},  // the third sub-block ends reading
        {10 * extension, 10, false},
        {10 * extension - 1, 9, false},
        {0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "budget " << c.budget);
        GifTree gif(new_gif());
        ByteSource src = {bytes.data(), static_cast<int32_t>(bytes.size()), 0, nullptr};
        read_gif_within(&src, gif.get(), c.budget);
        ASSERT_EQ(gif->block_count, c.blocks);
        if (c.blocks == 12) {
            const GifPicture *p = gif->block_array[11]->picture;
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->rows != nullptr, c.image_rows);
            EXPECT_EQ(gif->block_array[10]->extension->data_count, 3);
        }
    }
}

}  // namespace
