// Stores the plug-in cannot write: a kind-8 context of another format, and a libgd image of kind
// 10 that keeps palette indices. The first rendering sets the pixel path (direct for the
// context, image for libgd's record), which keeps every later one failing; each Host loads a
// fresh plug-in, so each case starts undecided.
#include "tests/picture/support.h"

namespace {

using namespace picturetest;

struct Refused {
    host::PictureStore store;
    int first_pictures;  // pictures the first attempt creates and releases
};

class Unsupported : public ::testing::TestWithParam<Refused> {};

// Each attempt creates a picture, finds its store unsupported, unlocks and releases it. On the
// context the image store is then not tried at all. On the palette image the first attempt
// releases the picture made for the direct store, then one made for the image store, whose
// record has palette rows and no true colour; later attempts skip the direct store.
TEST_P(Unsupported, FailsNowAndLater) {
    const Refused &c = GetParam();
    Host h(options_for(c.store));
    {
        const std::string bytes =
            gifbytes::Gif(2, 1, {0, 0xFFFFFF}).control(0x01, 0).image(2, 1, {0, 1}).bytes();
        Value gif = load(h, bytes);
        const std::vector<std::string> attempt = {"newPicture 2x1", "lockPictureDescription",
                                                  "unlockPictureDescription"};
        std::vector<std::string> first;
        for (int i = 0; i < c.first_pictures; ++i) first.insert(first.end(), attempt.begin(), attempt.end());
        const int live_before = h.live_total();
        EXPECT_TRUE(h.call(gif, "MakeFirstPicture").is_nil());
        EXPECT_EQ(h.picture_calls(), first);
        EXPECT_EQ(h.live_total(), live_before) << "every rejected picture is released";

        EXPECT_TRUE(h.call(gif, "MakeFirstMask").is_nil());
        EXPECT_TRUE(h.call(gif, "MakeFirstPictureWithMask").is_nil());
        EXPECT_TRUE(h.call_global("GifStringToPictureKTZ", {h.new_string(bytes)}).is_nil());
        EXPECT_EQ(count_calls(h, "newPicture"), c.first_pictures + 3);
        EXPECT_EQ(count_calls(h, "REALPictureClearCache"), 0);
    }
    EXPECT_EQ(h.live_total(), 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, Unsupported,
                         ::testing::Values(Refused{host::PictureStore::UnsupportedBitmapContext, 1},
                                           Refused{host::PictureStore::UnsupportedPaletteImage, 2}),
                         [](const ::testing::TestParamInfo<Refused> &instance) {
                             return store_name(instance.param.store);
                         });

}  // namespace
