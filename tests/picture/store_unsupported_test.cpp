// A kind-8 store of a format the plug-in cannot write. Its own test program: the first
// rendering sets the process-wide pixel path to direct, which keeps every later one failing.
#include "tests/picture/support.h"

namespace {

using namespace picturetest;

// Each attempt creates one picture, finds the format unsupported, unlocks and releases it; the
// image store is then not tried at all, so the second attempt fails the same way.
TEST(UnsupportedBitmapContext, FailsNowAndLater) {
    Host h(options_for(host::PictureStore::UnsupportedBitmapContext));
    {
        const std::string bytes = gifbytes::Gif(2, 1, {0, 0xFFFFFF}).control(0x01, 0).image(2, 1, {0, 1}).bytes();
        Value gif = load(h, bytes);
        const std::vector<std::string> attempt = {"newPicture 2x1", "lockPictureDescription",
                                                  "unlockPictureDescription"};
        const int live_before = h.live_total();
        EXPECT_TRUE(h.call(gif, "MakeFirstPicture").is_nil());
        EXPECT_EQ(h.picture_calls(), attempt);
        EXPECT_EQ(h.live_total(), live_before) << "the rejected picture is released";

        EXPECT_TRUE(h.call(gif, "MakeFirstMask").is_nil());
        EXPECT_TRUE(h.call(gif, "MakeFirstPictureWithMask").is_nil());
        EXPECT_TRUE(h.call_global("GifStringToPictureKTZ", {h.new_string(bytes)}).is_nil());
        EXPECT_EQ(count_calls(h, "newPicture"), 4);
        EXPECT_EQ(count_calls(h, "REALPictureClearCache"), 0);
    }
    EXPECT_EQ(h.live_total(), 0);
}

}  // namespace
