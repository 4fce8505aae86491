// The pixel budget of a tree: images that would pass it are read without rows, their data is
// consumed, and the blocks after them are read normally.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include "tests/codec/codec_test_util.h"
#include "tests/support/support.h"

using codec_test::GifTree;
using support::hex_bytes;

namespace {

TEST(PixelBudget, TakePixels) {
    struct Case {
        int64_t left;
        int32_t width, height;
        bool fits;
        int64_t left_after;
    };
    const int64_t kAll = GIF_MAX_TREE_PIXELS;
    const Case cases[] = {
        {kAll, 65535, 65535, false, kAll},
        {kAll, 1000, 1000, true, kAll - 1000 * (1000 + GIF_ROW_COST)},
        {kAll, 0, 65535, true, kAll - 65535 * GIF_ROW_COST},  // empty rows still cost
        {kAll, 65535, 0, true, kAll},
        {kAll, -1, 5, false, kAll},
        {100, 0, 0, true, 100},
        {(10 + GIF_ROW_COST) * 3, 10, 3, true, 0},  // exactly what is left
        {(10 + GIF_ROW_COST) * 3 - 1, 10, 3, false, (10 + GIF_ROW_COST) * 3 - 1},
        {0, 1, 1, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " of " << c.left);
        int64_t left = c.left;
        EXPECT_EQ(gif_take_pixels(&left, c.width, c.height), c.fits);
        EXPECT_EQ(left, c.left_after);
    }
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
    int64_t left = GIF_MAX_TREE_PIXELS;
    EXPECT_TRUE(gif_take_pixels(&left, 32767, 16000));
    EXPECT_TRUE(gif_take_pixels(&left, 32767, 16000));
    EXPECT_FALSE(gif_take_pixels(&left, 32767, 16000));
    EXPECT_TRUE(gif_take_pixels(&left, 100, 100));
}

}  // namespace
