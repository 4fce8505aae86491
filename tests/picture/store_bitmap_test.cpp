// Kind 8, a bitmap context of 32 bits a pixel with the first byte skipped and rows padded
// beyond 4 x width. Its own test program: the plug-in's pixel path is process-wide.
#include "tests/picture/native_access.h"
#include "tests/picture/support.h"

namespace {

using namespace picturetest;
using gifbytes::Palette;

// A 2 x 1 image of indices 0 and 1 through a black-and-white table is the bytes 0,0,0,0 and
// 0,255,255,255; red is 0,255,0,0 whatever the machine's byte order. A writer that stores
// 0x00RRGGBB as a native integer reverses them.
TEST(BitmapContext, PixelBytes) {
    Host h(options_for(host::PictureStore::BitmapContext));
    {
        Value gif =
            load(h, gifbytes::Gif(3, 1, {0x000000, 0xFFFFFF, 0xFF0000}).image(3, 1, {0, 1, 2}).bytes());
        Value picture = h.call(gif, "MakeFirstPicture");
        ASSERT_FALSE(picture.is_nil());
        NativeView native(h, picture);
        ASSERT_EQ(native.kind, 8);
        ASSERT_NE(native.base, nullptr);
        const std::vector<uint8_t> first_row(native.base, native.base + 12);
        EXPECT_EQ(first_row, std::vector<uint8_t>({0, 0, 0, 0, 0, 255, 255, 255, 0, 255, 0, 0}));
    }
    EXPECT_EQ(h.live_total(), 0);
}

// Each row starts row_bytes after the one before, not 4 x width after it. Every pixel of the
// three rows differs, so a writer with the wrong stride leaves rows 1 and 2 wrong.
TEST(BitmapContext, RowsAtRowBytes) {
    const Palette colours = {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x101112, 0x131415, 0x161718};
    const std::vector<uint8_t> indices = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3};  // 4 x 3
    Host h(options_for(host::PictureStore::BitmapContext));
    {
        Value gif = load(h, gifbytes::Gif(4, 3, colours).image(4, 3, indices).bytes());
        Value picture = h.call(gif, "MakeFirstPicture");
        ASSERT_FALSE(picture.is_nil());
        NativeView native(h, picture);
        ASSERT_GT(native.row_bytes, 16) << "the host must pad rows for this test to mean anything";
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                const uint8_t *p = native.base + y * native.row_bytes + 4 * x;
                const uint32_t c = colours[indices[static_cast<size_t>(y * 4 + x)]];
                EXPECT_EQ(std::vector<uint8_t>(p, p + 4),
                          std::vector<uint8_t>({0, uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)}))
                    << "pixel " << x << "," << y;
            }
        EXPECT_EQ(h.picture_data(picture).rgb, expected_colours(indices, colours));
    }
    EXPECT_EQ(h.live_total(), 0);
}

// Once the host is known to be direct, each rendering makes exactly one picture: created,
// described, written, unlocked, cache cleared.
TEST(BitmapContext, OnePicturePerRendering) {
    Host h(options_for(host::PictureStore::BitmapContext));
    {
        Value gif = load(h, gifbytes::Gif(2, 1, {0, 0xFFFFFF}).image(2, 1, {0, 1}).bytes());
        const std::vector<std::string> one = {"newPicture 2x1", "lockPictureDescription",
                                              "unlockPictureDescription", "REALPictureClearCache"};
        Value first = h.call(gif, "MakeFirstPicture");
        EXPECT_EQ(h.picture_calls(), one);
        Value second = h.call(gif, "MakeFirstMask");
        std::vector<std::string> two = one;
        two.insert(two.end(), one.begin(), one.end());
        EXPECT_EQ(h.picture_calls(), two);
        EXPECT_EQ(h.picture_data(second).rgb, std::vector<uint32_t>({kBlack, kBlack}));
    }
    EXPECT_EQ(h.live_total(), 0);
}

}  // namespace
