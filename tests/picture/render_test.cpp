// Rendering members on hand-made GIFs, on each of the three writable native stores: which
// colour table colours an image, where the transparent index comes from, masks of explicit
// indices, the picture that carries its mask, and what gives nil.
#include <functional>
#include <memory>
#include <tuple>

#include "tests/picture/support.h"

namespace {

using namespace picturetest;
using gifbytes::Palette;
using host::PictureStore;

// Eight distinct colours, so that every index of the 4 x 2 image below has its own colour.
const Palette kEight = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF, 0x808080, 0xFFFFFF};
const std::vector<uint8_t> kEightIndices = {0, 1, 2, 3, 4, 5, 6, 7};

class Render : public ::testing::TestWithParam<PictureStore> {
protected:
    void SetUp() override { h = std::make_unique<Host>(options_for(GetParam())); }
    void TearDown() override { EXPECT_EQ(h->live_total(), 0) << "values left alive in the host"; }

    // Checks size and pixels of a picture (a colour picture or a mask).
    void expect_pixels(const Value &picture, int w, int ht, const std::vector<uint32_t> &rgb) {
        ASSERT_FALSE(picture.is_nil());
        host::PictureData d = h->picture_data(picture);
        EXPECT_EQ(d.width, w);
        EXPECT_EQ(d.height, ht);
        EXPECT_EQ(d.rgb, rgb);
    }

    std::unique_ptr<Host> h;
};

// Two images under a 4-colour global table: the first has no local table and takes the global
// colours, the second has a 2-colour local table that wins over the global one. A renderer that
// consults only the global table, or only has_cmap, gets the second wrong.
TEST_P(Render, LocalTableBeforeGlobal) {
    const Palette global = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    const Palette local = {0x123456, 0xABCDEF};
    const std::vector<uint8_t> first = {0, 1, 2, 3};
    const std::vector<uint8_t> second = {1, 0, 0, 1};
    Value gif = load(*h, gifbytes::Gif(2, 2, global).image(2, 2, first).image(2, 2, second, local).bytes());

    expect_pixels(h->call(image_view(*h, gif, 0), "MakePicture"), 2, 2, expected_colours(first, global));
    expect_pixels(h->call(image_view(*h, gif, 1), "MakePicture"), 2, 2, expected_colours(second, local));
    expect_pixels(h->call(gif, "MakeFirstPicture"), 2, 2, expected_colours(first, global));
}

// Neither a global nor a local table: no colour picture of any kind, yet both masks exist
// (they use no colours). The control extension gives index 1.
TEST_P(Render, NoColourTableGivesMasksButNoPicture) {
    const std::vector<uint8_t> indices = {0, 1, 1, 0, 2, 1};
    const std::string bytes = gifbytes::Gif(3, 2).control(0x01, 1).image(3, 2, indices).bytes();
    Value gif = load(*h, bytes);
    Value view = image_view(*h, gif);

    EXPECT_TRUE(h->call(view, "MakePicture").is_nil());
    EXPECT_TRUE(h->call(gif, "MakeFirstPicture").is_nil());
    EXPECT_TRUE(h->call(gif, "MakeFirstPictureWithMask").is_nil());
    EXPECT_TRUE(h->call_global("GifStringToPictureKTZ", {h->new_string(bytes)}).is_nil());
    expect_pixels(h->call(view, "MakeMask"), 3, 2, expected_mask(indices, 1));
    expect_pixels(h->call(gif, "MakeFirstMask"), 3, 2, expected_mask(indices, 1));
}

// An index at or beyond the table's length has no colour in it: it renders black, even where
// the covered colours are all white.
TEST_P(Render, IndexBeyondTableIsBlack) {
    const Palette two = {0xFFFFFF, 0xFFFFFF};
    const std::vector<uint8_t> indices = {0, 1, 2, 3};
    Value gif = load(*h, gifbytes::Gif(4, 1, two).image(4, 1, indices).bytes());
    expect_pixels(h->call(gif, "MakeFirstPicture"), 4, 1, {kWhite, kWhite, kBlack, kBlack});
}

// Extensions before the first image are skipped by the First members.
TEST_P(Render, FirstImageComesAfterExtensions) {
    Value gif = load(*h, gifbytes::Gif(4, 2, kEight)
                             .comment("made by hand")
                             .extension(0xFF, {"NETSCAPE2.0", std::string("\x01\x00\x00", 3)})
                             .image(4, 2, kEightIndices)
                             .bytes());
    expect_pixels(h->call(gif, "MakeFirstPicture"), 4, 2, expected_colours(kEightIndices, kEight));
}

// An image of width or height 0 gives no picture and never asks the host for one.
TEST_P(Render, EmptyImageMakesNoPicture) {
    Value gif = load(*h, gifbytes::Gif(4, 2, kEight).image(0, 2, {}).bytes());
    Value view = image_view(*h, gif);
    ASSERT_FALSE(view.is_nil());
    EXPECT_TRUE(h->call(view, "MakePicture").is_nil());
    EXPECT_TRUE(h->call(view, "MakeMask").is_nil());
    EXPECT_TRUE(h->call(gif, "MakeFirstPictureWithMask").is_nil());
    EXPECT_EQ(count_calls(*h, "newPicture"), 0);
}

// Objects made by New hold no records: every rendering member gives nil without a picture.
TEST_P(Render, DetachedObjectsRenderNothing) {
    {
        Value picture = h->new_object("GifPictureKTZ");
        h->set(picture, "Width", Value::integer(2));
        h->set(picture, "Height", Value::integer(1));
        h->set(picture, "Data", h->new_memory_block(std::string("\x00\x01", 2)));
        EXPECT_TRUE(h->call(picture, "MakePicture").is_nil());
        EXPECT_TRUE(h->call(picture, "MakeMask").is_nil());
        EXPECT_TRUE(h->call(picture, "MakeMask", {Value::integer(0)}).is_nil());
    }
    Value gif = h->new_object("GIFKTZ");
    EXPECT_TRUE(h->call(gif, "MakeFirstPicture").is_nil());
    EXPECT_TRUE(h->call(gif, "MakeFirstMask").is_nil());
    EXPECT_TRUE(h->call(gif, "MakeFirstPictureWithMask").is_nil());
    EXPECT_EQ(count_calls(*h, "newPicture"), 0);
}

// MakeMask(index) uses the given index unchanged: out of 0 to 255 it matches nothing.
TEST_P(Render, MaskOfExplicitIndex) {
    Value gif = load(*h, gifbytes::Gif(4, 2, kEight).control(0x01, 3).image(4, 2, kEightIndices).bytes());
    Value view = image_view(*h, gif);
    for (int index : {300, -1, 256, 0, 7, 3}) {
        SCOPED_TRACE(index);
        expect_pixels(h->call(view, "MakeMask", {Value::integer(index)}), 4, 2,
                      expected_mask(kEightIndices, index));
    }
}

// The mask is drawn into the picture's own mask picture with the whole rendered mask, unscaled:
// DrawPicture gets the mask and 0, 0, w, h, 0, 0, w, h. Without any extension the mask picture
// is still attached, all black.
TEST_P(Render, PictureCarriesItsMask) {
    const std::string with_index =
        gifbytes::Gif(4, 2, kEight).control(0x01, 0).image(4, 2, kEightIndices).bytes();
    const std::string without = gifbytes::Gif(4, 2, kEight).image(4, 2, kEightIndices).bytes();
    struct Case {
        const char *what;
        std::function<Value()> make;
        int transparent;
    };
    // clang-format off
    const Case cases[] = {
        {"MakeFirstPictureWithMask", [&] { return h->call(load(*h, with_index), "MakeFirstPictureWithMask"); }, 0},
        {"GifStringToPictureKTZ", [&] { return h->call_global("GifStringToPictureKTZ", {h->new_string(with_index)}); }, 0},
        {"no extension", [&] { return h->call_global("GifStringToPictureKTZ", {h->new_string(without)}); }, -1},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const size_t draws_before = h->draw_calls().size();
        Value picture = c.make();
        ASSERT_FALSE(picture.is_nil());
        host::PictureData d = h->picture_data(picture);
        EXPECT_EQ(d.rgb, expected_colours(kEightIndices, kEight));
        ASSERT_TRUE(d.has_mask);
        EXPECT_EQ(d.mask_rgb, expected_mask(kEightIndices, c.transparent));

        ASSERT_EQ(h->draw_calls().size(), draws_before + 1);
        const host::DrawCall &draw = h->draw_calls().back();
        EXPECT_NE(draw.picture, picture.object_handle()) << "the rendered mask is drawn, not the picture";
        EXPECT_EQ(
            std::vector<int32_t>({draw.x, draw.y, draw.dw, draw.dh, draw.sx, draw.sy, draw.sw, draw.sh}),
            std::vector<int32_t>({0, 0, 4, 2, 0, 0, 4, 2}));
    }
}

// Strings that hold no renderable GIF give nil and leave nothing behind (checked on tear-down).
TEST_P(Render, StringWithoutPicture) {
    const std::string bytes[] = {
        "",
        gifbytes::Gif(4, 2, kEight).image(4, 2, kEightIndices).bytes().replace(0, 3, "GIG"),
        gifbytes::Gif(4, 2, kEight).comment("no image").bytes(),
    };
    for (const std::string &b : bytes)
        EXPECT_TRUE(h->call_global("GifStringToPictureKTZ", {h->new_string(b)}).is_nil());
    EXPECT_EQ(count_calls(*h, "newPicture"), 0);
}

// When the host cannot give the picture a mask, the colour picture still comes back as
// rendered, and every reference taken on the way is released.
TEST_P(Render, MaskThatCannotBeAttached) {
    const std::string bytes = gifbytes::Gif(4, 2, kEight).control(0x01, 2).image(4, 2, kEightIndices).bytes();
    for (const char *entry : {"REALGetPictureMask", "pluginPictureGraphicsGetter", "REALLoadObjectMethod"}) {
        SCOPED_TRACE(entry);
        host::Options options = options_for(GetParam());
        options.withheld.insert(entry);
        h.reset();
        h = std::make_unique<Host>(options);
        {
            Value picture = h->call_global("GifStringToPictureKTZ", {h->new_string(bytes)});
            ASSERT_FALSE(picture.is_nil());
            EXPECT_EQ(h->picture_data(picture).rgb, expected_colours(kEightIndices, kEight));
            EXPECT_TRUE(h->draw_calls().empty());
        }
        EXPECT_EQ(h->live_total(), 0);
    }
}

// When the host cannot make the mask (its newPicture fails), the colour picture comes back
// without one; when it cannot make the picture itself, nothing comes back and no mask is made.
TEST_P(Render, PictureOrMaskThatCannotBeMade) {
    Value gif = load(*h, gifbytes::Gif(4, 2, kEight).control(0x01, 2).image(4, 2, kEightIndices).bytes());
    ASSERT_FALSE(h->call(gif, "MakeFirstMask").is_nil());  // settles the store, so one picture per rendering

    h->fail("newPicture", 1, 1);
    Value picture = h->call(gif, "MakeFirstPictureWithMask");
    ASSERT_FALSE(picture.is_nil());
    host::PictureData d = h->picture_data(picture);
    EXPECT_EQ(d.rgb, expected_colours(kEightIndices, kEight));
    EXPECT_FALSE(d.has_mask);
    EXPECT_TRUE(h->draw_calls().empty());

    h->fail("newPicture", 1, 0);
    const int before = count_calls(*h, "newPicture");
    EXPECT_TRUE(h->call(gif, "MakeFirstPictureWithMask").is_nil());
    EXPECT_EQ(count_calls(*h, "newPicture"), before + 1);
}

INSTANTIATE_TEST_SUITE_P(Stores, Render,
                         ::testing::Values(PictureStore::BitmapContext, PictureStore::GWorld,
                                           PictureStore::TrueColourImage),
                         [](const ::testing::TestParamInfo<PictureStore> &instance) {
                             return store_name(instance.param);
                         });

// An image above the largest picture the plug-in asks for (2^27 pixels; this one is 16384 x
// 8193, read with rows of zeros from a file without image data) renders nil without the host
// ever being asked for a picture: a real host might try to give one of any size.
TEST(RenderLimit, NoPictureAboveTheLimitIsAskedFor) {
    Host h(options_for(PictureStore::BitmapContext));
    {
        std::string bytes = gifbytes::Gif(16384, 8193, {0x000000, 0xFFFFFF}).control(0x01, 0).bytes();
        bytes.pop_back();                                              // the trailer
        bytes += std::string("\x2C\0\0\0\0\x00\x40\x01\x20\x00", 10);  // 16384 x 8193, no local table
        bytes += std::string("\x02\x00\x3B", 3);  // code size 2, no data sub-blocks, trailer
        Value gif = load(h, bytes);
        Value view = image_view(h, gif);
        EXPECT_EQ(h.get(view, "Width").as_integer(), 16384);
        ASSERT_EQ(h.get(view, "Height").as_integer(), 8193);
        ASSERT_FALSE(h.call(view, "PixelData", {Value::integer(8192)}).is_nil());  // the rows are there
        for (const char *method : {"MakePicture", "MakeMask"})
            EXPECT_TRUE(h.call(view, method).is_nil()) << method;
        EXPECT_TRUE(h.call(view, "MakeMask", {Value::integer(0)}).is_nil());
        for (const char *method : {"MakeFirstPicture", "MakeFirstMask", "MakeFirstPictureWithMask"})
            EXPECT_TRUE(h.call(gif, method).is_nil()) << method;
        EXPECT_TRUE(h.call_global("GifStringToPictureKTZ", {h.new_string(bytes)}).is_nil());
        EXPECT_EQ(count_calls(h, "newPicture"), 0);
    }
    EXPECT_EQ(h.live_total(), 0);
}

// Where the transparent index comes from: only the extension block directly before the image,
// and in it the first sub-block of at least four bytes whose byte 0 is odd (its byte 3).
struct TransparencyCase {
    const char *name;
    std::string bytes;  // a GIF whose first image is the 4 x 2 image of indices 0 to 7
    int transparent;    // what the first image's mask is white at; -1 for none
};

void PrintTo(const TransparencyCase &c, std::ostream *os) { *os << c.name; }

std::vector<TransparencyCase> transparency_cases() {
    using gifbytes::Gif;
    const auto base = [] { return Gif(4, 2, kEight); };
    const std::string short_odd("\x01\x00\x03", 3);
    const std::string even_four("\x00\x00\x00\x04", 4);
    const std::string odd_six("\x01\x00\x00\x06", 4);
    return {
        // The ordinary case: a control extension with the flag set, index 7.
        {"ControlWithFlag", base().control(0x01, 7).image(4, 2, kEightIndices).bytes(), 7},
        // The flag clear: the index byte is not a transparent colour.
        {"ControlWithoutFlag", base().control(0x00, 7).image(4, 2, kEightIndices).bytes(), -1},
        // Other packed bits (disposal 2, user input) with the flag set still give the index.
        {"ControlWithOtherBits", base().control(0x0B, 5).image(4, 2, kEightIndices).bytes(), 5},
        // No extension before the only image.
        {"NoExtension", base().image(4, 2, kEightIndices).bytes(), -1},
        // A comment between the control extension and the image hides it: the comment's text
        // ("hello", even first byte) carries no flag.
        {"HiddenByComment", base().control(0x01, 7).comment("hello").image(4, 2, kEightIndices).bytes(), -1},
        // ... and a comment whose sub-block looks like control fields is read as them.
        {"CommentReadAsControl",
         base()
             .control(0x01, 7)
             .comment(std::string("\x01\x00\x00\x05xyz", 7))
             .image(4, 2, kEightIndices)
             .bytes(),
         5},
        // A sub-block shorter than four bytes with an odd byte 0 carries no index; the search
        // goes on to the next sub-block.
        {"ShortSubBlockPassedOver",
         base().extension(0xF9, {short_odd, odd_six}).image(4, 2, kEightIndices).bytes(), 6},
        {"ShortSubBlockAlone", base().extension(0xF9, {short_odd}).image(4, 2, kEightIndices).bytes(), -1},
        // The first sub-block with the flag is used, not the first sub-block.
        {"FirstFlaggedSubBlock",
         base().extension(0x01, {even_four, odd_six}).image(4, 2, kEightIndices).bytes(), 6},
        // An application extension in that place is read the same way: label is not compared.
        {"AnyLabel",
         base().extension(0xFF, {std::string("\x03\x00\x00\x02", 4)}).image(4, 2, kEightIndices).bytes(), 2},
    };
}

class Transparency : public ::testing::TestWithParam<std::tuple<PictureStore, TransparencyCase>> {};

TEST_P(Transparency, MasksOfFirstImage) {
    const PictureStore store = std::get<0>(GetParam());
    const TransparencyCase &c = std::get<1>(GetParam());
    Host h(options_for(store));
    {
        const std::vector<uint32_t> want = expected_mask(kEightIndices, c.transparent);
        Value gif = load(h, c.bytes);
        ASSERT_FALSE(gif.is_nil());
        Value view = image_view(h, gif);
        EXPECT_EQ(h.picture_data(h.call(view, "MakeMask")).rgb, want) << "MakeMask";
        EXPECT_EQ(h.picture_data(h.call(gif, "MakeFirstMask")).rgb, want) << "MakeFirstMask";
        host::PictureData with_mask = h.picture_data(h.call(gif, "MakeFirstPictureWithMask"));
        EXPECT_EQ(with_mask.rgb, expected_colours(kEightIndices, kEight));
        EXPECT_EQ(with_mask.mask_rgb, want) << "MakeFirstPictureWithMask";
        host::PictureData from_string =
            h.picture_data(h.call_global("GifStringToPictureKTZ", {h.new_string(c.bytes)}));
        EXPECT_EQ(from_string.mask_rgb, want) << "GifStringToPictureKTZ";
    }
    EXPECT_EQ(h.live_total(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, Transparency,
    ::testing::Combine(::testing::Values(PictureStore::BitmapContext, PictureStore::GWorld,
                                         PictureStore::TrueColourImage),
                       ::testing::ValuesIn(transparency_cases())),
    [](const ::testing::TestParamInfo<std::tuple<PictureStore, TransparencyCase>> &instance) {
        return std::string(store_name(std::get<0>(instance.param))) + "_" + std::get<1>(instance.param).name;
    });

// The control extension belongs to the image right after it only: the first image, without
// one, has no transparent colour, and the second takes index 2.
TEST(TransparencyPerImage, EachImageReadsItsOwnPredecessor) {
    Host h;
    {
        Value gif = load(h, gifbytes::Gif(4, 2, kEight)
                                .image(4, 2, kEightIndices)
                                .control(0x01, 2)
                                .image(4, 2, kEightIndices)
                                .bytes());
        EXPECT_EQ(h.picture_data(h.call(image_view(h, gif, 0), "MakeMask")).rgb,
                  expected_mask(kEightIndices, -1));
        EXPECT_EQ(h.picture_data(h.call(image_view(h, gif, 1), "MakeMask")).rgb,
                  expected_mask(kEightIndices, 2));
        EXPECT_EQ(h.picture_data(h.call(gif, "MakeFirstMask")).rgb, expected_mask(kEightIndices, -1));
    }
    EXPECT_EQ(h.live_total(), 0);
}

}  // namespace
