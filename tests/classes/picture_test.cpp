// GifPictureKTZ: the pixel block of detached pictures (own Data wins everywhere, also short
// blocks), the rows of attached ones, and Clone.
#include "tests/classes/support.h"

namespace classtest {
namespace {

using Picture = ScriptTest;

std::string pixels(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

TEST_F(Picture, NewPictureIsEmpty) {
    Value picture = s.make("GifPictureKTZ");
    for (const char *p : {"Left", "Top", "Width", "Height", "PaletteDepth"})
        EXPECT_EQ(s.num(picture, p), 0) << p;
    for (const char *p : {"Interlace", "Sorted", "HasPalette"}) EXPECT_FALSE(s.flag(picture, p)) << p;
    EXPECT_TRUE(s.get(picture, "Palette").is_nil());
    EXPECT_TRUE(s.get(picture, "Data").is_nil());
    EXPECT_TRUE(s.call(picture, "PixelData", {I(0)}).is_nil());
    EXPECT_TRUE(s.call(picture, "CopyData").is_nil());
}

TEST_F(Picture, DetachedPropertiesStoreWhatTheyAreGiven) {
    Value picture = s.make("GifPictureKTZ");
    const struct {
        const char *name;
        int32_t value;
    } numbers[] = {{"Left", -3}, {"Top", 70000}, {"Width", 3}, {"Height", 2}, {"PaletteDepth", 9}};
    for (const auto &n : numbers) s.set(picture, n.name, n.value);
    for (const auto &n : numbers) EXPECT_EQ(s.num(picture, n.name), n.value) << n.name;
    for (const char *p : {"Interlace", "Sorted", "HasPalette"}) {
        s.set(picture, p, Value::boolean(true));
        EXPECT_TRUE(s.flag(picture, p)) << p;
        s.set(picture, p, Value::boolean(false));
        EXPECT_FALSE(s.flag(picture, p)) << p;
    }
    Value palette = s.make("GifPaletteKTZ");
    s.set(picture, "Palette", palette);
    EXPECT_TRUE(s.get(picture, "Palette").same(palette));
}

TEST_F(Picture, DetachedRowsComeFromData) {
    Value picture = s.make("GifPictureKTZ");
    s.set(picture, "Width", 3);
    s.set(picture, "Height", 2);
    Value data = h.new_memory_block(pixels({1, 2, 3, 4, 5, 6}));
    s.set(picture, "Data", data);
    EXPECT_TRUE(s.get(picture, "Data").same(data));
    EXPECT_EQ(s.bytes(s.call(picture, "PixelData", {I(0)})), pixels({1, 2, 3}));
    EXPECT_EQ(s.bytes(s.call(picture, "PixelData", {I(1)})), pixels({4, 5, 6}));
    for (int32_t row : {2, -1, INT32_MIN})
        EXPECT_TRUE(s.call(picture, "PixelData", {I(row)}).is_nil()) << row;
    Value copy = s.call(picture, "CopyData");
    EXPECT_FALSE(copy.same(data));
    EXPECT_EQ(s.bytes(copy), pixels({1, 2, 3, 4, 5, 6}));
    s.set(picture, "Width", 0);
    EXPECT_TRUE(s.call(picture, "PixelData", {I(0)}).is_nil());
    EXPECT_EQ(s.bytes(s.call(picture, "CopyData")), "");  // 0 x 2 bytes: an empty block
    s.set(picture, "Width", -3);
    EXPECT_TRUE(s.call(picture, "CopyData").is_nil());
}

// A block shorter than Width x Height (Height raised after Data was set): CopyData reads zeros
// past its end, which is also what saving writes for the missing pixels; PixelData gives only
// rows that lie wholly inside the block.
TEST_F(Picture, ShortDataReadsAsZerosPastItsEnd) {
    Value picture = s.make("GifPictureKTZ");
    s.set(picture, "Width", 3);
    s.set(picture, "Height", 3);
    s.set(picture, "Data", h.new_memory_block(pixels({1, 2, 3, 4})));
    EXPECT_EQ(s.bytes(s.call(picture, "PixelData", {I(0)})), pixels({1, 2, 3}));
    EXPECT_TRUE(s.call(picture, "PixelData", {I(1)}).is_nil());
    EXPECT_TRUE(s.call(picture, "PixelData", {I(2)}).is_nil());
    EXPECT_EQ(s.bytes(s.call(picture, "CopyData")), pixels({1, 2, 3, 4, 0, 0, 0, 0, 0}));
    // A longer block gives only the first Width x Height bytes.
    s.set(picture, "Height", 1);
    EXPECT_EQ(s.bytes(s.call(picture, "CopyData")), pixels({1, 2, 3}));
}

// A negative Height once let a negative row through an unsigned comparison, and the row's bytes
// came from before the block (a heap read under ASan; the host process died for large widths).
TEST_F(Picture, NoRowOutsideTheGeometryOrTheBlock) {
    const struct {
        int32_t width, height, block, row;
    } cases[] = {
        {2, -1, 6, -2},       {4096, -1, 16, -2},    {16777216, -1, 16, -64},
        {2, -1, 6, -1},       {2, INT32_MIN, 6, -1}, {3, 2, 6, INT32_MIN},
        {3, 2, 6, 2},         {4, 2, 6, 1},          {INT32_MAX, 2, 6, 1},
        {2, INT32_MAX, 6, 3},
    };
    for (const auto &c : cases) {
        Value picture = s.make("GifPictureKTZ");
        s.set(picture, "Width", c.width);
        s.set(picture, "Height", c.height);
        s.set(picture, "Data", h.new_memory_block(std::string(static_cast<size_t>(c.block), '\x07')));
        EXPECT_TRUE(s.call(picture, "PixelData", {I(c.row)}).is_nil())
            << c.width << "x" << c.height << " over " << c.block << " bytes, row " << c.row;
    }
    // The last row that fits is still given.
    Value picture = s.make("GifPictureKTZ");
    s.set(picture, "Width", 2);
    s.set(picture, "Height", INT32_MAX);
    s.set(picture, "Data", h.new_memory_block(pixels({1, 2, 3, 4, 5, 6})));
    EXPECT_EQ(s.bytes(s.call(picture, "PixelData", {I(2)})), pixels({5, 6}));
}

TEST_F(Picture, AttachedRowsComeFromTheRecord) {
    Value gif = s.load(sample_gif());
    Value picture = s.get(s.block(gif, 2), "Picture");
    Value one = s.get(picture, "Data"), two = s.get(picture, "Data");
    EXPECT_FALSE(one.same(two));
    EXPECT_EQ(s.bytes(one), pixels({0, 1, 2, 3, 3, 2, 1, 0}));
    EXPECT_EQ(s.bytes(s.call(picture, "PixelData", {I(1)})), pixels({3, 2, 1, 0}));
    EXPECT_TRUE(s.call(picture, "PixelData", {I(2)}).is_nil());
    EXPECT_TRUE(s.call(picture, "PixelData", {I(-1)}).is_nil());
    EXPECT_EQ(s.bytes(s.call(picture, "CopyData")), s.bytes(one));

    s.set(picture, "Width", 1);
    EXPECT_EQ(s.num(picture, "Width"), 4);
    Value own = h.new_memory_block(pixels({9, 9}));
    s.set(picture, "Data", own);
    EXPECT_TRUE(s.get(picture, "Data").same(own));
    EXPECT_EQ(s.bytes(s.call(picture, "PixelData", {I(0)})), pixels({0, 1, 2, 3}));
    // CopyData measures own data by the own Width and Height: 1 x 0 here, an empty block.
    EXPECT_EQ(s.bytes(s.call(picture, "CopyData")), "");
    s.set(picture, "Height", 2);
    EXPECT_EQ(s.bytes(s.call(picture, "CopyData")), pixels({9, 9}));
}

TEST_F(Picture, PaletteViewsOfAttachedImages) {
    Value gif = s.load(sample_gif());
    Value without = s.get(s.block(gif, 2), "Picture");
    EXPECT_FALSE(s.flag(without, "HasPalette"));
    Value empty = s.get(without, "Palette");
    ASSERT_FALSE(empty.is_nil());
    EXPECT_EQ(s.num(empty, "Count"), 0);
    Value with = s.get(s.block(gif, 4), "Picture");
    EXPECT_TRUE(s.flag(with, "HasPalette"));
    EXPECT_EQ(s.num(with, "PaletteDepth"), 1);
    Value local = s.get(with, "Palette");
    EXPECT_EQ(s.num(local, "Count"), 2);
    EXPECT_EQ(s.call(local, "Value", {I(1)}).as_color(), 0x123456u);
    s.set(with, "Palette", s.make("GifPaletteKTZ"));
    EXPECT_EQ(s.num(s.get(with, "Palette"), "Count"), 2);
}

TEST_F(Picture, CloneOfAViewCopiesTheRecord) {
    Value gif = s.load(sample_gif());
    Value picture = s.get(s.block(gif, 4), "Picture");
    Value clone = s.call(picture, "Clone");
    gif = Value();
    picture = Value();
    EXPECT_EQ(s.num(clone, "Width"), 2);
    EXPECT_EQ(s.num(clone, "Height"), 1);
    EXPECT_TRUE(s.flag(clone, "HasPalette"));
    EXPECT_EQ(s.num(clone, "PaletteDepth"), 1);
    EXPECT_EQ(s.bytes(s.get(clone, "Data")), pixels({1, 0}));
    Value palette = s.get(clone, "Palette");
    EXPECT_TRUE(palette.same(s.get(clone, "Palette")));
    EXPECT_EQ(s.num(palette, "Count"), 2);
    EXPECT_EQ(s.call(palette, "Value", {I(0)}).as_color(), 0xFFFFFFu);
}

TEST_F(Picture, CloneOfADetachedPictureSharesNothing) {
    Value picture = s.make("GifPictureKTZ");
    s.set(picture, "Width", 2);
    s.set(picture, "Height", 1);
    s.set(picture, "Left", 5);
    s.set(picture, "Interlace", Value::boolean(true));
    Value data = h.new_memory_block(pixels({7, 8}));
    s.set(picture, "Data", data);
    Value palette = s.make("GifPaletteKTZ");
    s.set(palette, "Count", 2);
    s.set(picture, "Palette", palette);
    Value clone = s.call(picture, "Clone");
    EXPECT_EQ(s.num(clone, "Left"), 5);
    EXPECT_TRUE(s.flag(clone, "Interlace"));
    Value cloned_data = s.get(clone, "Data");
    EXPECT_FALSE(cloned_data.same(data));
    EXPECT_EQ(s.bytes(cloned_data), pixels({7, 8}));
    EXPECT_FALSE(s.get(clone, "Palette").same(palette));
    EXPECT_EQ(s.num(s.get(clone, "Palette"), "Count"), 2);
}

// An image of width or height 0 has a pixel block of 0 bytes (a block, not nil), and so does its
// clone; no row of it can be cut out.
TEST_F(Picture, ImagesWithoutAreaHaveEmptyPixelBlocks) {
    Value gif = s.load(gifbytes::Gif(2, 3, {0x000000, 0xFFFFFF}).image(0, 3, {}).image(2, 0, {}).bytes());
    ASSERT_EQ(s.num(gif, "Count"), 2);
    for (int32_t i = 0; i < 2; ++i) {
        Value picture = s.get(s.block(gif, i), "Picture");
        ASSERT_FALSE(picture.is_nil());
        EXPECT_EQ(s.bytes(s.get(picture, "Data")), "") << i;
        EXPECT_EQ(s.bytes(s.call(picture, "CopyData")), "") << i;
        EXPECT_TRUE(s.call(picture, "PixelData", {I(0)}).is_nil()) << i;
        EXPECT_EQ(s.bytes(s.get(s.call(picture, "Clone"), "Data")), "") << i;
    }
}

// An image that claims 40000 x 30000 pixels in a file of a few bytes is read without rows (over
// the reader's pixel budget): it has no pixels to give, so nothing allocates the claimed size.
TEST_F(Picture, ImageReadWithoutRowsHasNoPixels) {
    std::string bytes = gifbytes::Gif(1, 1, {0x000000, 0xFFFFFF}).bytes();
    bytes.pop_back();                                            // the trailer
    bytes += std::string("\x2C\0\0\0\0\x40\x9C\x30\x75\0", 10);  // 40000 x 30000, no local table
    bytes += std::string("\x02\x01\x2C\0\x3B", 5);               // clear and end codes only
    Value gif = s.load(bytes);
    Value picture = s.get(s.block(gif, 0), "Picture");
    ASSERT_FALSE(picture.is_nil());
    EXPECT_EQ(s.num(picture, "Width"), 40000);
    EXPECT_EQ(s.num(picture, "Height"), 30000);
    EXPECT_TRUE(s.get(picture, "Data").is_nil());
    EXPECT_TRUE(s.call(picture, "CopyData").is_nil());
    EXPECT_TRUE(s.call(picture, "PixelData", {I(0)}).is_nil());
    Value clone = s.call(picture, "Clone");
    EXPECT_EQ(s.num(clone, "Width"), 40000);
    EXPECT_TRUE(s.get(clone, "Data").is_nil());
}

}  // namespace
}  // namespace classtest
