// Host pictures, acting as the plug-in through the host's own entry points: the three native
// stores and the unsupported one, descriptions, masks, Graphics with DrawPicture, the call
// records, and PNG export read back with libpng.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "host/host.h"
#include "interface/native.h"

namespace {

using host::Host;
using host::Options;
using host::PictureStore;
using host::Value;

// Calls a Host through the function pointers it gives out by name, and checks the outcome through
// the host's own inspection methods. Entries gathers those pointers, write_as_plugin uses them to
// lock a picture and write straight into its store, and picture_data or picture_rgba then reads
// the pixels back. The fixture makes the host and its Entries together for one kind of store; a
// test that needs another calls start again before it makes a picture. References returned by the
// entries go into Values, because the fixture's teardown expects nothing left alive and no error
// left unexplained.
struct Entries {
    newPictureFn new_picture;
    lockPictureDescriptionFn lock;
    unlockPictureDescriptionFn unlock;
    REALPictureClearCacheFn clear_cache;
    REALGetPictureMaskFn get_mask;
    pluginPictureGraphicsGetterFn graphics;
    REALLoadObjectMethodFn load_method;
    REALUnlockObjectFn release;

    // The casts are unchecked: a name paired with the wrong function type still compiles and goes
    // wrong only when it is called. The pointers come from one host, so start builds a new Entries
    // with each new host.
    explicit Entries(const Host &h)
        : new_picture(reinterpret_cast<newPictureFn>(h.entry("newPicture"))),
          lock(reinterpret_cast<lockPictureDescriptionFn>(h.entry("lockPictureDescription"))),
          unlock(reinterpret_cast<unlockPictureDescriptionFn>(h.entry("unlockPictureDescription"))),
          clear_cache(reinterpret_cast<REALPictureClearCacheFn>(h.entry("REALPictureClearCache"))),
          get_mask(reinterpret_cast<REALGetPictureMaskFn>(h.entry("REALGetPictureMask"))),
          graphics(reinterpret_cast<pluginPictureGraphicsGetterFn>(h.entry("pluginPictureGraphicsGetter"))),
          load_method(reinterpret_cast<REALLoadObjectMethodFn>(h.entry("REALLoadObjectMethod"))),
          release(reinterpret_cast<REALUnlockObjectFn>(h.entry("REALUnlockObject"))) {}
};

// The Graphics comes first, then the parameters of kDrawPicture in their declared order: the
// picture and eight integers.
typedef void (*DrawPictureFn)(REALgraphics, REALpicture, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                              int32_t, int32_t);
// The method is looked up by this exact text, blanks inside the parentheses included; reformatting
// it makes the lookup return null.
const char kDrawPicture[] =
    "DrawPicture( p as Picture, x as Integer, y as Integer, dw as Integer, dh as Integer, sx as Integer, "
    "sy as Integer, sw as Integer, sh as Integer )";

// Writes pixel (x, y) of a picture the way the plug-in must for the picture's store; false when
// the store is not one the plug-in writes.
bool write_as_plugin(const Entries &e, REALpicture picture, int32_t x, int32_t y, uint32_t rgb) {
    // Filled in by the lock: kind decides which type handle points to, so it has to be tested
    // before the handle is cast.
    REALpictureDescription d;
    e.lock(picture, &d);
    bool ok = true;
    if (d.kind == kPictureKindBitmapContext) {
        auto *c = static_cast<BitmapContext *>(d.handle);
        // The kind alone does not promise a layout. The byte writes below fit only four bytes per
        // pixel with the unused one first, so any other format is refused untouched.
        ok = bitmap_context_bits_per_pixel(c) == 32 && bitmap_context_bits_per_component(c) == 8 &&
             bitmap_context_alpha_info(c) == kBitmapAlphaNoneSkipFirst;
        if (ok) {
            // The row step comes from the context, since rows may be longer than 4 x width. Pixel
            // (2, 1) starts at one row step plus 8 bytes.
            unsigned char *px = static_cast<unsigned char *>(bitmap_context_data(c)) +
                                y * bitmap_context_bytes_per_row(c) + 4 * x;
            // Byte 0 is the skipped one, then red, green and blue: 0x0080ff is stored as 00 00 80
            // ff.
            px[0] = 0;
            px[1] = static_cast<unsigned char>(rgb >> 16);
            px[2] = static_cast<unsigned char>(rgb >> 8);
            px[3] = static_cast<unsigned char>(rgb);
        }
    } else if (d.kind == kPictureKindGWorld) {
        PixelMap *m = gworld_pixmap(static_cast<GWorld *>(d.handle));
        // The order of the tests matters: the base address is null until the pixels are locked, so
        // it is asked for last.
        ok = m && lock_pixels(m) && pix_base_address(m);
        if (ok) {
            unsigned char *px =
                static_cast<unsigned char *>(pix_base_address(m)) + y * pix_row_bytes(m) + 4 * x;
            px[0] = 0;
            px[1] = static_cast<unsigned char>(rgb >> 16);
            px[2] = static_cast<unsigned char>(rgb >> 8);
            px[3] = static_cast<unsigned char>(rgb);
        }
        e.unlock(picture);  // the description first, then the pixels, as the plug-in closes
        if (m) unlock_pixels(m);
        e.clear_cache(picture);
        // Returns here because the description is already unlocked; falling through to the common
        // ending would unlock it a second time, which the host reports as an error.
        return ok;
    } else if (d.kind == kPictureKindTrueColourImage) {
        auto *image = static_cast<TrueColourImage *>(d.handle);
        // A palette image has the same kind but fills pixels instead of tpixels, so both are
        // checked before tpixels is indexed.
        ok = !image->pixels && image->trueColor && image->tpixels && d.width > x && d.height > y;
        // Here a pixel is one integer, 0xRRGGBB as given, reached by row and then column, so there
        // is no row step or byte order to handle.
        if (ok) image->tpixels[y][x] = static_cast<int32_t>(rgb);
    } else {
        ok = false;
    }
    // Reached after a refusal too, so that each lock in this function is matched by an unlock.
    e.unlock(picture);
    e.clear_cache(picture);
    return ok;
}

class PictureTest : public ::testing::Test {
protected:
    // Declared before the host and so destroyed after it: the error callback writes here for as
    // long as the host exists.
    std::vector<std::string> errors;
    std::unique_ptr<Host> host;
    std::unique_ptr<Entries> e;

    void start(PictureStore store) {
        Options options;
        options.pictures = store;
        options.on_error = [this](const std::string &m) { errors.push_back(m); };
        // The old host goes before the new one is built; assigning over it directly would have
        // both alive for a moment. Values of the old host must be gone by then.
        host.reset();
        host = std::make_unique<Host>(options, "");
        e = std::make_unique<Entries>(*host);
    }
    void SetUp() override { start(PictureStore::BitmapContext); }
    void TearDown() override {
        if (host) {
            // Values local to a test are destroyed when its body ends, before this runs, so
            // anything still counted is a reference that was never given back.
            EXPECT_EQ(host->live_total(), 0) << "values left alive";
        }
        // The message is evaluated only on failure, so front() is not called on an empty list. A
        // test that provokes errors on purpose has to clear them first.
        EXPECT_TRUE(errors.empty()) << errors.front();
    }
    // adopt takes over the reference the entry returned without adding one, and a null result
    // becomes a nil Value.
    Value picture(int32_t w, int32_t h) { return host->adopt(e->new_picture(w, h, 32)); }
};

// Runs its test once for each of the three stores that write_as_plugin can write.
class StoreTest : public PictureTest, public ::testing::WithParamInterface<PictureStore> {};

TEST_P(StoreTest, PixelsWrittenThroughTheStoreReadBack) {
    // SetUp has already started a host with the default store; this replaces it with one for the
    // store under test.
    start(GetParam());
    Value p = picture(3, 2);
    ASSERT_FALSE(p.is_nil());
    REALpictureDescription d;
    e->lock(p.object_handle(), &d);
    EXPECT_EQ(d.width, 3);
    EXPECT_EQ(d.height, 2);
    EXPECT_NE(d.handle, nullptr);
    const int32_t kinds[] = {kPictureKindBitmapContext, kPictureKindGWorld, kPictureKindTrueColourImage};
    // The table is indexed by the enumerator's number, so its order must follow the first three
    // values of PictureStore.
    EXPECT_EQ(d.kind, kinds[static_cast<int>(GetParam())]);
    e->unlock(p.object_handle());
    ASSERT_TRUE(write_as_plugin(*e, p.object_handle(), 0, 0, 0xff0000));
    ASSERT_TRUE(write_as_plugin(*e, p.object_handle(), 2, 1, 0x0080ff));
    host::PictureData data = host->picture_data(p);
    EXPECT_EQ(data.width, 3);
    EXPECT_EQ(data.height, 2);
    // Pixels are listed row by row: (2, 1) in a picture 3 wide is entry 1 * 3 + 2 = 5, the last.
    const std::vector<uint32_t> expected = {0xff0000, 0xffffff, 0xffffff, 0xffffff, 0xffffff, 0x0080ff};
    EXPECT_EQ(data.rgb, expected) << "a new picture is white; the two written pixels in place";
    EXPECT_FALSE(data.has_mask);
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreTest,
                         ::testing::Values(PictureStore::BitmapContext, PictureStore::GWorld,
                                           PictureStore::TrueColourImage));

// A writer that steps 4 x width from row to row misses the second row on a padded context.
TEST_F(PictureTest, BitmapContextRowsArePadded) {
    Value p = picture(2, 2);
    REALpictureDescription d;
    e->lock(p.object_handle(), &d);
    auto *c = static_cast<BitmapContext *>(d.handle);
    EXPECT_GT(c->bytes_per_row, 4 * 2);
    EXPECT_EQ(c->alpha_info, kBitmapAlphaNoneSkipFirst);
    unsigned char *naive = static_cast<unsigned char *>(c->data) + 4 * 2;  // "row 1" at 4 x width
    // With unpadded rows these bytes would be the colour of pixel (0, 1) and turn it black; here
    // they fall into the padding of row 0.
    naive[1] = 0, naive[2] = 0, naive[3] = 0;
    e->unlock(p.object_handle());
    host::PictureData data = host->picture_data(p);
    // Entry 2 is pixel (0, 1) of a picture 2 wide, and it must still be white.
    EXPECT_EQ(data.rgb[2], 0xffffffu) << "row 1 is not where 4 x width puts it";
}

// The kind is the same as for the writable context, so only the format check can tell the two
// apart. The writer must answer false and still leave the description unlocked.
TEST_F(PictureTest, UnsupportedContextIsKind8OfAnotherFormat) {
    start(PictureStore::UnsupportedBitmapContext);
    Value p = picture(2, 2);
    REALpictureDescription d;
    e->lock(p.object_handle(), &d);
    EXPECT_EQ(d.kind, kPictureKindBitmapContext);
    EXPECT_NE(static_cast<BitmapContext *>(d.handle)->alpha_info, kBitmapAlphaNoneSkipFirst);
    e->unlock(p.object_handle());
    EXPECT_FALSE(write_as_plugin(*e, p.object_handle(), 0, 0, 0));
}

// Same kind as the true-colour image, but with pixels set and trueColor zero; the writer must
// refuse it without touching tpixels.
TEST_F(PictureTest, UnsupportedPaletteImageIsKind10WithoutTrueColour) {
    start(PictureStore::UnsupportedPaletteImage);
    Value p = picture(2, 2);
    REALpictureDescription d;
    e->lock(p.object_handle(), &d);
    EXPECT_EQ(d.kind, kPictureKindTrueColourImage);
    auto *image = static_cast<TrueColourImage *>(d.handle);
    EXPECT_NE(image->pixels, nullptr);
    EXPECT_EQ(image->trueColor, 0);
    e->unlock(p.object_handle());
    EXPECT_FALSE(write_as_plugin(*e, p.object_handle(), 0, 0, 0));
    EXPECT_EQ(host->picture_data(p).rgb, std::vector<uint32_t>(4, 0xffffff)) << "a new picture is white";
}

// The first lock and unlock are made directly and give entries two and three of the log;
// write_as_plugin gives the last five. Asking for the pixel map, base address or row bytes leaves
// no entry.
TEST_F(PictureTest, GWorldLocksAreRecordedInOrder) {
    start(PictureStore::GWorld);
    Value p = picture(3, 2);
    REALpictureDescription d;
    e->lock(p.object_handle(), &d);
    PixelMap *m = gworld_pixmap(static_cast<GWorld *>(d.handle));
    EXPECT_EQ(pix_base_address(m), nullptr) << "no base address before the pixels are locked";
    EXPECT_GE(pix_row_bytes(m), 4 * 3);
    e->unlock(p.object_handle());
    ASSERT_TRUE(write_as_plugin(*e, p.object_handle(), 1, 1, 0x010203));
    EXPECT_EQ(pix_base_address(m), nullptr) << "and none after they are unlocked";
    const std::vector<std::string> expected = {"newPicture 3x2",
                                               "lockPictureDescription",
                                               "unlockPictureDescription",
                                               "lockPictureDescription",
                                               "LockPixels",
                                               "unlockPictureDescription",
                                               "UnlockPixels",
                                               "REALPictureClearCache"};
    EXPECT_EQ(host->picture_calls(), expected);
    // Pixel (1, 1) in a picture 3 wide is entry 1 * 3 + 1 = 4.
    EXPECT_EQ(host->picture_data(p).rgb[4], 0x010203u);
}

TEST_F(PictureTest, NewPictureFailsOnRequestAndRefusesEmptySizes) {
    // Lets one call through and fails the next one; the third works again, as the three checks
    // below show.
    host->fail("newPicture", 1, 1);
    EXPECT_FALSE(picture(1, 1).is_nil());
    EXPECT_TRUE(picture(1, 1).is_nil());
    EXPECT_FALSE(picture(1, 1).is_nil());
    EXPECT_TRUE(picture(0, 5).is_nil());
    // Failed and refused calls are logged as well, so the four attempts give four entries and the
    // last is the empty size.
    EXPECT_EQ(host->picture_calls().size(), 4u);
    EXPECT_EQ(host->picture_calls()[3], "newPicture 0x5");
}

TEST_F(PictureTest, MaskIsCreatedOnceAndStartsBlack) {
    Value p = picture(2, 1);
    EXPECT_EQ(e->get_mask(p.object_handle(), 0), nullptr) << "no mask made without create";
    Value mask = host->adopt(e->get_mask(p.object_handle(), 1));
    ASSERT_FALSE(mask.is_nil());
    EXPECT_EQ(host->class_name(mask), "Picture");
    // A second request returns the same object with one more reference, which is why this result
    // is adopted too.
    Value again = host->adopt(e->get_mask(p.object_handle(), 1));
    EXPECT_TRUE(again.same(mask));
    EXPECT_EQ(host->references(mask), 3) << "the picture's own and the two callers'";
    host::PictureData data = host->picture_data(p);
    ASSERT_TRUE(data.has_mask);
    // A new picture is white but a new mask is black, which stands for fully opaque.
    EXPECT_EQ(data.mask_rgb, (std::vector<uint32_t>{0, 0}));
    // This was the only reference to the picture, so it is freed and gives up its hold on the
    // mask: the count falls from 3 to 2 and the mask lives on.
    p = Value();
    EXPECT_EQ(host->references(mask), 2) << "the freed picture dropped its mask";
}

TEST_F(PictureTest, DrawPictureScalesTheSourceIntoTheDestination) {
    Value source = picture(2, 1);
    ASSERT_TRUE(write_as_plugin(*e, source.object_handle(), 0, 0, 0xff0000));
    ASSERT_TRUE(write_as_plugin(*e, source.object_handle(), 1, 0, 0x0000ff));
    Value target = picture(5, 2);
    Value g = host->adopt(e->graphics(target.object_handle()));
    ASSERT_EQ(host->class_name(g), "Graphics");
    EXPECT_EQ(host->references(target), 2) << "the Graphics holds its picture";
    EXPECT_EQ(e->load_method(g.object_handle(),
                             "DrawPicture(p as Picture, x as Integer, y as Integer, dw as Integer, "
                             "dh as Integer, sx as Integer, sy as Integer, sw as Integer, sh as Integer)"),
              nullptr)
        << "only the exact text is found";
    EXPECT_EQ(e->load_method(target.object_handle(), kDrawPicture), nullptr)
        << "a Picture has no DrawPicture";
    auto draw = reinterpret_cast<DrawPictureFn>(e->load_method(g.object_handle(), kDrawPicture));
    ASSERT_NE(draw, nullptr);
    // The 2x1 source is stretched over 4x2: columns 0 and 1 take the red pixel, 2 and 3 the blue
    // one, and both rows repeat the single source row. Column 4 lies outside and stays white.
    draw(g.object_handle(), source.object_handle(), 0, 0, 4, 2, 0, 0, 2, 1);
    const uint32_t R = 0xff0000, B = 0x0000ff, W = 0xffffff;
    EXPECT_EQ(host->picture_data(target).rgb, (std::vector<uint32_t>{R, R, B, B, W, R, R, B, B, W}));
    // Asks for columns 3 to 6 of a target 5 wide, with only the blue pixel as source. Columns 3
    // and 4 are drawn, and since column 3 was blue already, just the last entry changes.
    draw(g.object_handle(), source.object_handle(), 3, 1, 4, 1, 1, 0, 1, 1);  // clipped at the right
    EXPECT_EQ(host->picture_data(target).rgb, (std::vector<uint32_t>{R, R, B, B, W, R, R, B, B, B}));
    ASSERT_EQ(host->draw_calls().size(), 2u);
    const host::DrawCall &c = host->draw_calls()[0];
    EXPECT_EQ(c.graphics, g.object_handle());
    EXPECT_EQ(c.picture, source.object_handle());
    EXPECT_EQ((std::vector<int32_t>{c.x, c.y, c.dw, c.dh, c.sx, c.sy, c.sw, c.sh}),
              (std::vector<int32_t>{0, 0, 4, 2, 0, 0, 2, 1}));
    // Releasing the Graphics gives back its reference to the target, leaving only the test's own.
    g = Value();
    EXPECT_EQ(host->references(target), 1);
}

// Misuse reaches the error callback while the calls themselves return normally, so each step
// checks how many messages have arrived so far.
TEST_F(PictureTest, DescriptionMisuseIsReported) {
    Value p = picture(1, 1);
    e->unlock(p.object_handle());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("not locked"), std::string::npos);
    REALpictureDescription d;
    e->lock(p.object_handle(), &d);
    // Drops the last reference while the lock from the line above is still held.
    p = Value();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[1].find("while its description was locked"), std::string::npos);
    // A depth of 16 is reported. The result is not adopted, so a picture made here would show up
    // in the live count at teardown.
    e->new_picture(1, 1, 16);
    ASSERT_EQ(errors.size(), 3u);
    // These errors were expected; left in place they would fail the teardown check.
    errors.clear();
}

// Reads a PNG as tightly packed RGBA, whatever its stored colour type. On failure it returns an
// empty vector and leaves width and height untouched, so callers check the size first.
std::vector<unsigned char> read_png(const std::string &path, int *width, int *height) {
    png_image image;
    // libpng's simplified API requires a zeroed structure with the version set before the first
    // call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    // Has to be set before the buffer is sized, because PNG_IMAGE_SIZE depends on the format: a
    // 2x1 image takes 8 bytes.
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> out(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    return out;
}

TEST_F(PictureTest, PngCarriesTheMaskAsAlpha) {
    // The process id keeps test processes running at the same time from sharing a file.
    const std::string path = "/tmp/gifktz-host-test-" + std::to_string(getpid()) + ".png";
    Value p = picture(2, 1);
    ASSERT_TRUE(write_as_plugin(*e, p.object_handle(), 0, 0, 0x102030));
    std::string why;
    ASSERT_TRUE(host->write_png(p, path, &why)) << why;
    int w = 0, h = 0;
    std::vector<unsigned char> rgba = read_png(path, &w, &h);
    ASSERT_EQ(rgba.size(), 8u);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(rgba, (std::vector<unsigned char>{0x10, 0x20, 0x30, 255, 255, 255, 255, 255}))
        << "no mask: opaque";
    // Written by the one PNG writer: two colours make a palette PNG.
    std::FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Just enough to reach the colour type: 8 bytes of signature, 8 of chunk length and type, 8 of
    // width and height and 1 of bit depth put it at offset 25, where 3 means palette.
    unsigned char head[26] = {};
    EXPECT_EQ(std::fread(head, 1, sizeof head, f), sizeof head);
    std::fclose(f);
    EXPECT_EQ(head[25], 3) << "IHDR colour type";
    std::remove(path.c_str());

    EXPECT_FALSE(host->write_png(p, "/nonexistent-folder/x.png", &why));
    EXPECT_FALSE(why.empty());
}

// The one rule from mask to alpha, as picture_rgba gives it and as a PNG reads back: 255 minus
// the grey level, the mean of the mask pixel's components. The plug-in's masks are black and
// white; a script may draw any colour into one.
TEST_F(PictureTest, MaskGreyLevelsBecomeAlpha) {
    // A mask colour and the alpha it must give: 0x808080 has grey level 128, so 255 - 128 = 127;
    // 0xFFFF00 has (255 + 255 + 0) / 3 = 170, so 85.
    struct Case {
        uint32_t mask;
        unsigned alpha;
    };
    // clang-format off
    const Case cases[] = {
        {0x000000, 255},  // the plug-in's black
        {0xFFFFFF, 0},    // and white
        {0x808080, 127},
        {0x010101, 254},
        {0xFEFEFE, 1},
        {0x3060C0, 143},  // (48 + 96 + 192) / 3 = 112
        {0x0000FF, 170},  // blue alone is a third of white
        {0xFFFF00, 85},
    };
    // clang-format on
    const int32_t n = static_cast<int32_t>(sizeof cases / sizeof cases[0]);
    Value p = picture(n, 1);
    Value mask = host->adopt(e->get_mask(p.object_handle(), 1));
    for (int32_t i = 0; i < n; i++) {
        // Gives each column its own colour, so a shifted pixel would be noticed. The largest
        // factor is 8, which makes 0x081018, so no component carries into the next.
        ASSERT_TRUE(write_as_plugin(*e, p.object_handle(), i, 0, 0x010203u * static_cast<uint32_t>(i + 1)));
        ASSERT_TRUE(write_as_plugin(*e, mask.object_handle(), i, 0, cases[i].mask));
    }
    const std::string path = "/tmp/gifktz-host-test-" + std::to_string(getpid()) + ".png";
    std::string why;
    ASSERT_TRUE(host->write_png(p, path, &why)) << why;
    int w = 0, h = 0;
    std::vector<unsigned char> png = read_png(path, &w, &h);
    // Removed before the checks, so a failed assertion does not leave the file behind.
    std::remove(path.c_str());
    host::Rgba rgba = host->picture_rgba(p);
    // The sizes are asserted because the loop below indexes both buffers by them.
    ASSERT_EQ(rgba.width, n);
    ASSERT_EQ(rgba.height, 1);
    ASSERT_EQ(rgba.pixels.size(), 4u * n);
    ASSERT_EQ(png.size(), 4u * n);
    for (int32_t i = 0; i < n; i++) {
        // The trace prints the mask in decimal: 0x808080 appears as 8421504.
        SCOPED_TRACE("mask " + std::to_string(cases[i].mask));
        const uint32_t c = 0x010203u * static_cast<uint32_t>(i + 1);
        const std::vector<unsigned char> want = {
            static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 8),
            static_cast<unsigned char>(c), static_cast<unsigned char>(cases[i].alpha)};
        const size_t at = 4 * static_cast<size_t>(i);
        EXPECT_EQ(std::vector<unsigned char>(&rgba.pixels[at], &rgba.pixels[at + 4]), want);
        // The alpha must match in the file even where the colour is not compared.
        EXPECT_EQ(png[at + 3], cases[i].alpha);
        // A fully transparent pixel is one palette entry whatever its colour.
        if (cases[i].alpha > 0) {
            EXPECT_EQ(std::vector<unsigned char>(&png[at], &png[at + 3]),
                      std::vector<unsigned char>(want.begin(), want.begin() + 3));
        }
    }

    // A mask passed in takes the place of the picture's own; nil leaves the own one; one of
    // another size is no mask.
    Value white = picture(n, 1);
    // One column short, which is enough for it not to count as a mask.
    Value narrow = picture(n - 1, 1);
    const host::Rgba hidden = host->picture_rgba(p, &white), shown = host->picture_rgba(p, &narrow);
    ASSERT_EQ(hidden.pixels.size(), rgba.pixels.size());
    ASSERT_EQ(shown.pixels.size(), rgba.pixels.size());
    // The mask passed in is a new picture and therefore white, so each pixel becomes transparent.
    // Alpha is every fourth byte, starting at 3.
    for (size_t at = 3; at < hidden.pixels.size(); at += 4) EXPECT_EQ(hidden.pixels[at], 0) << at / 4;
    // The picture's own mask is white at column 1 and would give 0 there; 255 throughout shows
    // that a mask of the wrong size does not fall back to the own one.
    for (size_t at = 3; at < shown.pixels.size(); at += 4) EXPECT_EQ(shown.pixels[at], 255) << at / 4;
    Value nil;
    // A pointer to a nil Value must give the same pixels as passing no mask at all.
    EXPECT_EQ(host->picture_rgba(p, &nil).pixels, rgba.pixels);
}

}  // namespace
