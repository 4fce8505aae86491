// GifScreenKTZ and GifPaletteKTZ: colours read per index (record first, then the own entries,
// indices wrapping modulo 256), Count limits, and clones.
#include "tests/classes/support.h"

namespace classtest {
namespace {

using ScreenPalette = ScriptTest;

TEST_F(ScreenPalette, NewObjectsReadZero) {
    Value screen = s.make("GifScreenKTZ");
    for (const char *p :
         {"Width", "Height", "ColorResolution", "PaletteDepth", "BackgroundColor", "Aspect"}) {
        EXPECT_EQ(s.num(screen, p), 0) << p;
    }
    EXPECT_FALSE(s.flag(screen, "Sorted"));
    EXPECT_FALSE(s.flag(screen, "HasPalette"));
    EXPECT_TRUE(s.get(screen, "Palette").is_nil());
    Value palette = s.make("GifPaletteKTZ");
    EXPECT_EQ(s.num(palette, "Count"), 0);
    // Count is still 0 here, yet the first, a middle and the last index can all be read. Count
    // therefore does not bound Value on a new palette.
    for (int32_t i : {0, 128, 255}) EXPECT_EQ(s.call(palette, "Value", {I(i)}).as_color(), 0u) << i;
}

TEST_F(ScreenPalette, ColoursAsColorAndComponents) {
    Value palette = s.make("GifPaletteKTZ");
    h.assign(palette, "Value", {I(1)}, Value::color(0xFF8040));
    EXPECT_EQ(s.call(palette, "Red", {I(1)}).as_integer(), 255);
    EXPECT_EQ(s.call(palette, "Green", {I(1)}).as_integer(), 128);
    EXPECT_EQ(s.call(palette, "Blue", {I(1)}).as_integer(), 64);
    // Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, so the three components just
    // read add up to 0xFF8040 again.
    EXPECT_EQ(s.call(palette, "Value", {I(1)}).as_color(), 255u * 65536 + 128 * 256 + 64);
    // Components keep the low 8 bits; each setter leaves the other components alone.
    h.assign(palette, "Green", {I(1)}, I(0x1FF));
    // 0x1FF is cut to 0xFF, which turns 0xFF8040 into 0xFFFF40 with red and blue untouched.
    EXPECT_EQ(s.call(palette, "Value", {I(1)}).as_color(), 0xFFFF40u);
    // Entry 2 has not been written before, so its green stays 0 and the two single-component
    // writes give 0x090007 whatever their order.
    h.assign(palette, "Blue", {I(2)}, I(7));
    h.assign(palette, "Red", {I(2)}, I(9));
    EXPECT_EQ(s.call(palette, "Value", {I(2)}).as_color(), 0x090007u);
}

TEST_F(ScreenPalette, IndicesWrapModulo256) {
    Value palette = s.make("GifPaletteKTZ");
    h.assign(palette, "Value", {I(257)}, Value::color(0x010203));
    EXPECT_EQ(s.call(palette, "Value", {I(1)}).as_color(), 0x010203u);
    // Negative indices wrap as well: -1 lands on 255, and -257 + 512 is also 255. The last check
    // therefore sees red 200 (0xC8) over green and blue that are still zero.
    h.assign(palette, "Red", {I(-1)}, I(200));
    EXPECT_EQ(s.call(palette, "Red", {I(255)}).as_integer(), 200);
    EXPECT_EQ(s.call(palette, "Value", {I(-257)}).as_color(), 0xC80000u);
}

TEST_F(ScreenPalette, CountAcceptsZeroTo256) {
    Value palette = s.make("GifPaletteKTZ");
    const struct {
        int32_t set, reads;
    } steps[] = {{256, 256}, {257, 256}, {-1, 256}, {0, 0}, {INT32_MIN, 0}, {2, 2}};
    for (const auto &step : steps) {
        s.set(palette, "Count", step.set);
        EXPECT_EQ(s.num(palette, "Count"), step.reads) << "after setting " << step.set;
    }
}

TEST_F(ScreenPalette, ViewsReadTheRecordWhereItReachesAndOwnEntriesBeyond) {
    Value gif = s.load(sample_gif());
    Value palette = s.get(s.get(gif, "Screen"), "Palette");
    EXPECT_EQ(s.num(palette, "Count"), 4);
    EXPECT_EQ(s.call(palette, "Value", {I(2)}).as_color(), 0x00FF00u);
    // The record has entries 0 to 3, so index 5 falls through to an own entry that nobody has set
    // yet.
    EXPECT_EQ(s.call(palette, "Value", {I(5)}).as_color(), 0u);
    // Both writes are accepted without an error, but only the one at index 5 shows up: a read of
    // index 2 still finds the record's green first.
    h.assign(palette, "Value", {I(2)}, Value::color(0xABCDEF));
    h.assign(palette, "Value", {I(5)}, Value::color(0x345678));
    EXPECT_EQ(s.call(palette, "Value", {I(2)}).as_color(), 0x00FF00u);
    EXPECT_EQ(s.call(palette, "Value", {I(5)}).as_color(), 0x345678u);
    EXPECT_EQ(s.call(palette, "Blue", {I(3)}).as_integer(), 255);
    // 1 would be a valid Count on a palette from make, but here the count keeps coming from the
    // record.
    s.set(palette, "Count", 1);
    EXPECT_EQ(s.num(palette, "Count"), 4);
    // -1 is not below the record's length when compared unsigned: own entry 255.
    EXPECT_EQ(s.call(palette, "Value", {I(-1)}).as_color(), 0u);
    // Clone copies the record's entries only.
    Value clone = s.call(palette, "Clone");
    EXPECT_EQ(s.num(clone, "Count"), 4);
    EXPECT_EQ(s.call(clone, "Value", {I(3)}).as_color(), 0x0000FFu);
    EXPECT_EQ(s.call(clone, "Value", {I(5)}).as_color(), 0u);
}

TEST_F(ScreenPalette, CloneOfAFullTable) {
    gifbytes::Palette colours;
    // The multiplication binds tighter than the xor, so entry 1 is 0x010101 ^ 0xA5005A = 0xA4015B.
    // Within an entry the three components differ, and no two entries are equal, so swapped
    // components or a shifted index would fail the comparison.
    for (uint32_t i = 0; i < 256; ++i) colours.push_back(i * 0x010101u ^ 0x00A5005Au);
    Value gif = s.load(gifbytes::Gif(1, 1, colours).image(1, 1, {0}).bytes());
    Value clone = s.call(s.get(s.get(gif, "Screen"), "Palette"), "Clone");
    // The screen and palette above were temporaries, so after this the clone is the only script
    // object the test still holds. It has to carry all 256 colours itself.
    gif = Value();
    ASSERT_EQ(s.num(clone, "Count"), 256);
    for (int32_t i = 0; i < 256; ++i)
        ASSERT_EQ(s.call(clone, "Value", {I(i)}).as_color(), colours[static_cast<size_t>(i)]) << i;
}

TEST_F(ScreenPalette, AttachedScreenAndItsClone) {
    Value gif = s.load(sample_gif());
    Value screen = s.get(gif, "Screen");
    EXPECT_EQ(s.num(screen, "Width"), 4);
    EXPECT_EQ(s.num(screen, "Height"), 2);
    EXPECT_TRUE(s.flag(screen, "HasPalette"));
    // Depth 2 matches the four colours of the global table, 2 to the power of 2.
    EXPECT_EQ(s.num(screen, "PaletteDepth"), 2);
    // On a screen that belongs to a loaded GIF the set has no visible effect; the width still
    // reads 4 from the file.
    s.set(screen, "Width", 100);
    EXPECT_EQ(s.num(screen, "Width"), 4);
    Value own = s.make("GifPaletteKTZ");
    // The assigned palette is not handed back either. The one read afterwards is another object
    // with the file's 4 entries, whereas the new one would report a Count of 0.
    s.set(screen, "Palette", own);
    Value seen = s.get(screen, "Palette");
    EXPECT_FALSE(seen.same(own));
    EXPECT_EQ(s.num(seen, "Count"), 4);

    Value clone = s.call(screen, "Clone");
    // The source objects are released before the clone is read, so the values below cannot come
    // through the loaded GIF.
    gif = Value();
    screen = Value();
    seen = Value();
    const char *numbers[] = {"Width",        "Height",          "ColorResolution",
                             "PaletteDepth", "BackgroundColor", "Aspect"};
    // Paired by index with the names above, so both arrays must be kept in the same order.
    const int32_t expected[] = {4, 2, 8, 2, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(s.num(clone, numbers[i]), expected[i]) << numbers[i];
    EXPECT_TRUE(s.flag(clone, "HasPalette"));
    EXPECT_FALSE(s.flag(clone, "Sorted"));
    Value palette = s.get(clone, "Palette");
    // Reading the property twice must give the same object, not a new palette per read.
    EXPECT_TRUE(palette.same(s.get(clone, "Palette")));
    EXPECT_EQ(s.call(palette, "Value", {I(1)}).as_color(), 0xFF0000u);
}

TEST_F(ScreenPalette, DetachedScreenStoresAnyValue) {
    Value screen = s.make("GifScreenKTZ");
    const struct {
        const char *name;
        // Several values lie outside what a GIF screen descriptor can hold, such as 70000 for a
        // 16-bit height and 300 for an 8-bit background index. They must come back unclamped and
        // uncut.
        int32_t value;
    } numbers[] = {{"Width", -1},        {"Height", 70000},        {"ColorResolution", 0},
                   {"PaletteDepth", 12}, {"BackgroundColor", 300}, {"Aspect", 49}};
    for (const auto &n : numbers) s.set(screen, n.name, n.value);
    // Reading starts only after all the writes, so a property that overwrote another would be
    // noticed.
    for (const auto &n : numbers) EXPECT_EQ(s.num(screen, n.name), n.value) << n.name;
    s.set(screen, "Sorted", Value::boolean(true));
    // Palette is still nil at this point, so the flag is stored by itself and not derived from
    // having a palette.
    s.set(screen, "HasPalette", Value::boolean(true));
    EXPECT_TRUE(s.flag(screen, "Sorted"));
    EXPECT_TRUE(s.flag(screen, "HasPalette"));
    Value palette = s.make("GifPaletteKTZ");
    s.set(screen, "Palette", palette);
    // Unlike the attached screen, a detached one returns the very object it was given.
    EXPECT_TRUE(s.get(screen, "Palette").same(palette));
    Value clone = s.call(screen, "Clone");
    for (const auto &n : numbers) EXPECT_EQ(s.num(clone, n.name), n.value) << n.name;
    EXPECT_TRUE(s.flag(clone, "Sorted"));
    // The clone does not share its source's palette object, though its numbers and the Sorted flag
    // are carried over unchanged.
    EXPECT_FALSE(s.get(clone, "Palette").same(palette));
}

}  // namespace
}  // namespace classtest
