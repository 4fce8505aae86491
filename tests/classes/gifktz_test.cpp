// GIFKTZ and loading, through the script members: attached and detached getters, Add on a
// loaded GIF, views that keep their GIF alive, and Clone.
#include "tests/classes/support.h"

namespace classtest {
namespace {

using GifKtz = ScriptTest;

// With nothing loaded behind it, the object has only its own unset fields to answer from, so the
// getters give nil and index 0 already lies past a Count of 0.
TEST_F(GifKtz, NewObjectIsEmptyAndDetached) {
    Value gif = s.make("GIFKTZ");
    EXPECT_EQ(s.num(gif, "Count"), 0);
    EXPECT_TRUE(s.get(gif, "Screen").is_nil());
    EXPECT_TRUE(s.get(gif, "Header").is_nil());
    EXPECT_TRUE(s.get(gif, "FirstBlock").is_nil());
    EXPECT_TRUE(s.block(gif, 0).is_nil());
}

TEST_F(GifKtz, BlocksOfALoadedGifAreFreshViews) {
    Value gif = s.load(sample_gif());
    ASSERT_FALSE(gif.is_nil());
    EXPECT_EQ(s.num(gif, "Count"), 5);
    // FirstBlock and index 0 lead to the same record, but each getter call makes a new object.
    // Identity therefore says nothing about loaded blocks, so the test compares them through
    // Intro.
    Value first = s.block(gif, 0), again = s.get(gif, "FirstBlock");
    ASSERT_FALSE(first.is_nil());
    EXPECT_FALSE(first.same(again));
    EXPECT_EQ(s.num(first, "Intro"), 0x21);
    EXPECT_EQ(s.num(again, "Intro"), 0x21);
    EXPECT_EQ(s.num(s.block(gif, 2), "Intro"), 0x2C);
    // The five blocks sit at 0 to 4, so 5 is the first index past the end. The two extremes check
    // that the range test holds at the limits of int32.
    for (int32_t index : {5, -1, INT32_MIN, INT32_MAX}) EXPECT_TRUE(s.block(gif, index).is_nil()) << index;
}

// The tree's blocks hide the added ones at the same positions; Count never counts them.
TEST_F(GifKtz, AddOnALoadedGifIsReachedOnlyPastTheTree) {
    Value gif = s.load(sample_gif());
    std::vector<Value> added;
    for (int i = 0; i < 6; ++i) {
        added.push_back(s.make("GifBlockKTZ"));
        // Intro runs from 100 to 105, so an added block cannot be mistaken for the tree's first
        // one, whose Intro is 0x21.
        s.set(added.back(), "Intro", 100 + i);
        s.call(gif, "Add", {added.back()});
        EXPECT_EQ(s.num(gif, "Count"), 5);
        // The added list is looked up with the script's index as it stands, not with index minus
        // 5. After five additions the list covers 0 to 4, so index 5 still finds nothing; the
        // sixth addition fills it.
        if (i < 5) {
            EXPECT_TRUE(s.block(gif, 5).is_nil()) << "after " << i + 1 << " added";
        }
    }
    // An added block comes back as the very object that was passed in, unlike the tree's blocks,
    // which get a new view per call.
    EXPECT_TRUE(s.block(gif, 5).same(added[5]));
    EXPECT_EQ(s.num(s.block(gif, 0), "Intro"), 0x21);  // still the tree's
}

TEST_F(GifKtz, AddOnADetachedGif) {
    Value gif = s.make("GIFKTZ");
    Value a = s.make("GifBlockKTZ"), b = s.make("GifBlockKTZ");
    s.call(gif, "Add", {a});
    s.call(gif, "Add", {b});
    // Adding nil leaves no entry, so Count stays at 2 and index 2 stays nil.
    s.call(gif, "Add", {Value()});
    EXPECT_EQ(s.num(gif, "Count"), 2);
    EXPECT_TRUE(s.block(gif, 1).same(b));
    EXPECT_TRUE(s.get(gif, "FirstBlock").same(a));
    EXPECT_EQ(h.references(b), 2);  // ours and the list's
    EXPECT_TRUE(s.block(gif, 2).is_nil());
    EXPECT_TRUE(s.block(gif, -1).is_nil());
    // The same block twice is two entries.
    s.call(gif, "Add", {a});
    EXPECT_EQ(s.num(gif, "Count"), 3);
    // One reference is the variable's and two are the list's, one per entry. The object returned
    // by FirstBlock above was released at the end of its statement.
    EXPECT_EQ(h.references(a), 3);
}

TEST_F(GifKtz, HeaderOfLoadedAndDetached) {
    Value gif = s.load(sample_gif());
    Value header = s.get(gif, "Header");
    EXPECT_EQ(s.bytes(header), "GIF89a");
    EXPECT_EQ(h.string_encoding(header), kREALTextEncodingASCII);
    // Setting Header on a loaded GIF raises no error, but the getter goes on answering from the
    // tree.
    s.set(gif, "Header", h.new_string("XYZ"));
    EXPECT_EQ(s.bytes(s.get(gif, "Header")), "GIF89a");

    Value detached = s.make("GIFKTZ");
    Value text = h.new_string("GIF87a", kREALTextEncodingASCII);
    s.set(detached, "Header", text);
    EXPECT_TRUE(s.get(detached, "Header").same(text));
    s.set(detached, "Header", Value());
    EXPECT_TRUE(s.get(detached, "Header").is_nil());
    // Replacing the header with nil must release the old string, which leaves the variable as its
    // only holder.
    EXPECT_EQ(h.references(text), 1);
}

TEST_F(GifKtz, ScreenOfLoadedAndDetached) {
    Value gif = s.load(sample_gif());
    Value one = s.get(gif, "Screen"), two = s.get(gif, "Screen");
    EXPECT_FALSE(one.same(two));
    EXPECT_EQ(s.num(one, "Width"), 4);
    Value own = s.make("GifScreenKTZ");
    s.set(gif, "Screen", own);
    EXPECT_FALSE(s.get(gif, "Screen").same(own));  // the tree has a screen

    Value detached = s.make("GIFKTZ");
    // The screen that stayed hidden behind the tree above is returned as the same object here,
    // because a detached GIF has no tree to answer first.
    s.set(detached, "Screen", own);
    EXPECT_TRUE(s.get(detached, "Screen").same(own));
    s.set(detached, "Screen", Value());
    EXPECT_TRUE(s.get(detached, "Screen").is_nil());
}

TEST_F(GifKtz, ViewsKeepTheirGifAlive) {
    Value gif = s.load(sample_gif());
    Value block = s.block(gif, 2);
    Value screen = s.get(gif, "Screen");
    gif = Value();  // the script's last direct reference
    // The picture is fetched only after the direct reference is gone, so the block view must reach
    // the tree by itself. The block is then dropped too, leaving the picture and screen views to
    // keep the pixels and the palette readable.
    Value picture = s.get(block, "Picture");
    block = Value();
    EXPECT_EQ(s.bytes(s.get(picture, "Data")), std::string(kPixels.begin(), kPixels.end()));
    EXPECT_EQ(s.call(s.get(screen, "Palette"), "Value", {I(1)}).as_color(), 0xFF0000u);
}

TEST_F(GifKtz, CloneOfALoadedGifIsADetachedDeepCopy) {
    Value gif = s.load(sample_gif());
    // The walk is recorded before Add and before the clone is edited, so it can serve as the
    // reference for both comparisons below. An empty first_difference means the lines agree.
    const Walk loaded = walk(s, gif);
    s.call(gif, "Add", {s.make("GifBlockKTZ")});  // not counted, so not copied
    Value clone = s.call(gif, "Clone");
    ASSERT_FALSE(clone.is_nil());
    EXPECT_EQ(first_difference(loaded.lines, walk(s, clone).lines), "");
    // Editing the clone leaves the loaded GIF alone.
    s.set(s.get(clone, "Screen"), "Width", 99);
    s.set(s.block(clone, 0), "Intro", 7);
    s.set(clone, "Header", h.new_string("GIF87a"));
    EXPECT_EQ(first_difference(loaded.lines, walk(s, gif).lines), "");
    // The new width persists although it was set through a temporary, because a detached GIF hands
    // out its stored screen and not a fresh view.
    EXPECT_EQ(s.num(s.get(clone, "Screen"), "Width"), 99);
    // The clone outlives the GIF it was made from.
    gif = Value();
    EXPECT_EQ(s.num(s.block(clone, 0), "Intro"), 7);
    EXPECT_EQ(s.num(clone, "Count"), 5);
}

TEST_F(GifKtz, CloneOfADetachedGifSharesOnlyItsHeader) {
    Value gif = s.make("GIFKTZ");
    Value header = h.new_string("GIF89a");
    s.set(gif, "Header", header);
    Value screen = s.make("GifScreenKTZ");
    s.set(screen, "Width", 12);
    s.set(gif, "Screen", screen);
    Value block = s.make("GifBlockKTZ");
    s.set(block, "Intro", 0x2C);
    s.call(gif, "Add", {block});
    Value clone = s.call(gif, "Clone");
    // The header string is handed on as the same object, while the screen and the block are new
    // objects with equal values.
    EXPECT_TRUE(s.get(clone, "Header").same(header));
    Value cloned_screen = s.get(clone, "Screen");
    EXPECT_FALSE(cloned_screen.same(screen));
    EXPECT_EQ(s.num(cloned_screen, "Width"), 12);
    Value cloned_block = s.block(clone, 0);
    EXPECT_FALSE(cloned_block.same(block));
    EXPECT_EQ(s.num(cloned_block, "Intro"), 0x2C);
    EXPECT_EQ(s.num(clone, "Count"), 1);
}

// Loading: what gives nil, what gives an object, and the minimal GIF read from zeros.
TEST_F(GifKtz, LoadingAcceptsOnlyTheGifSignature) {
    EXPECT_TRUE(h.call_global("GifStringToGifKTZ", {Value()}).is_nil());
    // Only the first three bytes decide, and their case matters: "GIFxyz" with two stray bytes
    // loads, while "gif89a" and the too short "GI" give nil.
    struct Case {
        std::string bytes;
        bool loads;
    } cases[] = {
        {"", false},         {"GI", false}, {"gif89a", false}, {"GIF", true}, {"GIFxyz\x01\x02", true},
        {sample_gif(), true}};
    for (const Case &c : cases) EXPECT_EQ(!s.load(c.bytes).is_nil(), c.loads) << hex(c.bytes);
}

TEST_F(GifKtz, SignatureAloneReadsAScreenOfZeros) {
    Value gif = s.load("GIF89a");
    ASSERT_FALSE(gif.is_nil());
    EXPECT_EQ(s.num(gif, "Count"), 0);
    EXPECT_EQ(s.bytes(s.get(gif, "Header")), "GIF89a");
    Value screen = s.get(gif, "Screen");
    for (const char *p : {"Width", "Height", "BackgroundColor", "Aspect"})
        EXPECT_EQ(s.num(screen, p), 0) << p;
    EXPECT_FALSE(s.flag(screen, "HasPalette"));
    // GIF stores the colour resolution and the table depth as the value minus one, so zero bits
    // read as 1. PaletteDepth is therefore 1 even though HasPalette is false.
    EXPECT_EQ(s.num(screen, "ColorResolution"), 1);
    EXPECT_EQ(s.num(screen, "PaletteDepth"), 1);
}

TEST_F(GifKtz, OpenAsGifEqualsTheStringLoadAndMissingFilesGiveNil) {
    TempDir dir;
    const std::string bytes = sample_gif();
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before it is opened below. Binary mode keeps them unaltered.
    std::ofstream(dir / "sample.gif", std::ios::binary) << bytes;
    Value from_file = s.open(dir / "sample.gif");
    ASSERT_FALSE(from_file.is_nil());
    Value text = h.new_string(bytes);
    Value from_string = h.call_global("GifStringToGifKTZ", {text});
    text = Value();  // the object keeps copies of everything
    EXPECT_EQ(first_difference(walk(s, from_string).lines, walk(s, from_file).lines), "");
    EXPECT_TRUE(s.open(dir / "missing.gif").is_nil());
    std::ofstream(dir / "text.gif", std::ios::binary) << "not a gif";
    // This file exists and can be read, so it is the signature check that gives nil here, not a
    // failed open.
    EXPECT_TRUE(s.open(dir / "text.gif").is_nil());
}

}  // namespace
}  // namespace classtest
