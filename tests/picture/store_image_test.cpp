// Kind 10, libgd's true-colour image record written through its row table. The host makes
// real libgd images and reads them back with libgd. Its own test program: the plug-in's pixel
// path is process-wide, and the first rendering is what decides it.
#include <gd.h>

#include <cstddef>

#include "tests/picture/native_access.h"
#include "tests/picture/support.h"

namespace {

using namespace picturetest;

// The plug-in's view of the record against libgd's own header, on the ABI of this build, and
// the figures a host of each ABI hands the plug-in.
TEST(TrueColourImage, FieldsLieWhereLibgdPutsThem) {
    EXPECT_EQ(offsetof(TrueColourImage, pixels), offsetof(gdImage, pixels));
    EXPECT_EQ(offsetof(TrueColourImage, trueColor), offsetof(gdImage, trueColor));
    EXPECT_EQ(offsetof(TrueColourImage, tpixels), offsetof(gdImage, tpixels));
    EXPECT_LE(sizeof(TrueColourImage), sizeof(gdImage)) << "the view reads nothing past libgd's record";
    const bool i386 = sizeof(void *) == 4;
    EXPECT_EQ(offsetof(gdImage, pixels), 0u);
    EXPECT_EQ(offsetof(gdImage, trueColor), i386 ? 7224u : 7248u);
    EXPECT_EQ(offsetof(gdImage, tpixels), i386 ? 7228u : 7256u);
}

// The first rendering tries the direct store, finds kind 10, releases that picture and makes
// another on the image store; from then on each rendering makes one. Pixels are integers
// red * 65536 + green * 256 + blue with the top byte 0.
TEST(TrueColourImage, FirstRenderingDecidesThePath) {
    Host h(options_for(host::PictureStore::TrueColourImage));
    {
        Value gif =
            load(h, gifbytes::Gif(3, 1, {0xFF0000, 0x00FF00, 0x0000FF}).image(3, 1, {0, 1, 2}).bytes());
        const int live_before = h.live_objects();

        Value picture = h.call(gif, "MakeFirstPicture");
        ASSERT_FALSE(picture.is_nil());
        EXPECT_EQ(
            h.picture_calls(),
            std::vector<std::string>({"newPicture 3x1", "lockPictureDescription", "unlockPictureDescription",
                                      "newPicture 3x1", "lockPictureDescription", "unlockPictureDescription",
                                      "REALPictureClearCache"}));
        EXPECT_EQ(h.live_objects(), live_before + 1)
            << "the picture of the failed direct attempt is released";

        {
            NativeView native(h, picture);
            ASSERT_EQ(native.kind, 10);
            ASSERT_NE(native.tpixels, nullptr);
            EXPECT_EQ(native.tpixels[0][0], 16711680);
            EXPECT_EQ(native.tpixels[0][1], 65280);
            EXPECT_EQ(native.tpixels[0][2], 255);
        }

        const size_t calls_before = h.picture_calls().size();
        Value second = h.call(gif, "MakeFirstPicture");
        ASSERT_FALSE(second.is_nil());
        EXPECT_EQ(
            std::vector<std::string>(h.picture_calls().begin() + static_cast<std::ptrdiff_t>(calls_before),
                                     h.picture_calls().end()),
            std::vector<std::string>({"newPicture 3x1", "lockPictureDescription", "unlockPictureDescription",
                                      "REALPictureClearCache"}));
        EXPECT_EQ(h.picture_data(second).rgb, std::vector<uint32_t>({0xFF0000, 0x00FF00, 0x0000FF}));
    }
    EXPECT_EQ(h.live_total(), 0);
}

// Mask pixels carry v in each of the three low bytes; every row of the table is written.
TEST(TrueColourImage, MaskIntegersOnEveryRow) {
    Host h(options_for(host::PictureStore::TrueColourImage));
    {
        const std::vector<uint8_t> indices = {0, 1, 1, 0, 1, 1};  // 2 x 3
        Value gif = load(h, gifbytes::Gif(2, 3, {0, 0xFFFFFF}).control(0x01, 1).image(2, 3, indices).bytes());
        Value mask = h.call(gif, "MakeFirstMask");
        ASSERT_FALSE(mask.is_nil());
        NativeView native(h, mask);
        ASSERT_EQ(native.kind, 10);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 2; ++x)
                EXPECT_EQ(native.tpixels[y][x], indices[static_cast<size_t>(y * 2 + x)] == 1 ? 0xFFFFFF : 0)
                    << x << "," << y;
    }
    EXPECT_EQ(h.live_total(), 0);
}

}  // namespace
