// Kind 4, a GWorld whose pixel map is locked while its pixels are written. Its own test
// program: the plug-in's pixel path is process-wide.
#include "tests/picture/native_access.h"
#include "tests/picture/support.h"

namespace {

using namespace picturetest;

// The pixels are locked after the description and unlocked after it: the description is let go
// first, then the pixels, and the cache is cleared last, on every rendering.
TEST(GWorld, LockAndUnlockOrder) {
    Host h(options_for(host::PictureStore::GWorld));
    {
        Value gif = load(h, gifbytes::Gif(2, 2, {0xFF0000, 0x00FF00}).image(2, 2, {0, 1, 1, 0}).bytes());
        const std::vector<std::string> one = {"newPicture 2x2", "lockPictureDescription",
                                              "LockPixels",     "unlockPictureDescription",
                                              "UnlockPixels",   "REALPictureClearCache"};
        Value picture = h.call(gif, "MakeFirstPicture");
        ASSERT_FALSE(picture.is_nil());
        EXPECT_EQ(h.picture_calls(), one);
        Value mask = h.call(gif, "MakeFirstMask");
        std::vector<std::string> two = one;
        two.insert(two.end(), one.begin(), one.end());
        EXPECT_EQ(h.picture_calls(), two);

        EXPECT_EQ(h.picture_data(picture).rgb,
                  std::vector<uint32_t>({0xFF0000, 0x00FF00, 0x00FF00, 0xFF0000}));
        EXPECT_EQ(h.picture_data(mask).rgb, std::vector<uint32_t>({kBlack, kBlack, kBlack, kBlack}));
    }
    EXPECT_EQ(h.live_total(), 0);
}

// Pixels go to the base address the pixel map reports, row_bytes apart, as 0, red, green, blue.
TEST(GWorld, PixelBytes) {
    Host h(options_for(host::PictureStore::GWorld));
    {
        Value gif = load(h, gifbytes::Gif(1, 2, {0xFF0000, 0x0000FF}).image(1, 2, {0, 1}).bytes());
        Value picture = h.call(gif, "MakeFirstPicture");
        ASSERT_FALSE(picture.is_nil());
        NativeView native(h, picture);
        ASSERT_EQ(native.kind, 4);
        ASSERT_NE(native.base, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(native.base, native.base + 4), std::vector<uint8_t>({0, 255, 0, 0}));
        const uint8_t *second = native.base + native.row_bytes;
        EXPECT_EQ(std::vector<uint8_t>(second, second + 4), std::vector<uint8_t>({0, 0, 0, 255}));
    }
    EXPECT_EQ(h.live_total(), 0);
}

}  // namespace
