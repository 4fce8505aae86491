// Failing creations in the host (PluginNewInstance, newMemoryBlock, REALBuildString): every
// member takes its fallback (the own field, nil, or a clone with the part left out) and
// nothing is left alive.
#include "tests/classes/support.h"

namespace classtest {
namespace {

using Fallbacks = ScriptTest;

TEST_F(Fallbacks, ViewGettersFallBackToOwnFields) {
    Value gif = s.load(sample_gif());
    Value own_block = s.make("GifBlockKTZ");
    s.call(gif, "Add", {own_block});
    h.fail("PluginNewInstance");
    EXPECT_TRUE(s.block(gif, 0).same(own_block));

    Value own_screen = s.make("GifScreenKTZ");
    s.set(gif, "Screen", own_screen);
    h.fail("PluginNewInstance");
    EXPECT_TRUE(s.get(gif, "Screen").same(own_screen));

    Value screen = s.get(gif, "Screen");
    Value own_palette = s.make("GifPaletteKTZ");
    s.set(screen, "Palette", own_palette);
    h.fail("PluginNewInstance");
    EXPECT_TRUE(s.get(screen, "Palette").same(own_palette));

    Value image = s.block(gif, 4);
    Value own_picture = s.make("GifPictureKTZ");
    s.set(image, "Picture", own_picture);
    h.fail("PluginNewInstance");
    EXPECT_TRUE(s.get(image, "Picture").same(own_picture));
    Value picture = s.get(image, "Picture");
    s.set(picture, "Palette", own_palette);
    h.fail("PluginNewInstance");
    EXPECT_TRUE(s.get(picture, "Palette").same(own_palette));

    Value comment_block = s.block(gif, 1);
    Value own_extension = s.make("GifExtensionKTZ");
    s.set(comment_block, "Extension", own_extension);
    h.fail("PluginNewInstance");
    EXPECT_TRUE(s.get(comment_block, "Extension").same(own_extension));
    Value comment = s.get(comment_block, "Extension");
    Value own_data = s.make("GifDataKTZ");
    s.call(comment, "Add", {own_data});
    h.fail("PluginNewInstance");
    EXPECT_TRUE(s.call(comment, "Data", {I(0)}).same(own_data));
    h.fail("PluginNewInstance");
    EXPECT_TRUE(s.call(comment, "Data", {I(1)}).is_nil());
}

TEST_F(Fallbacks, LoadingWithoutAnObjectGivesNil) {
    TempDir dir;
    std::ofstream(dir / "sample.gif", std::ios::binary) << sample_gif();
    h.fail("PluginNewInstance");
    EXPECT_TRUE(s.load(sample_gif()).is_nil());
    h.fail("PluginNewInstance");
    EXPECT_TRUE(s.open(dir / "sample.gif").is_nil());
    EXPECT_FALSE(s.load(sample_gif()).is_nil());
}

TEST_F(Fallbacks, WithoutMemoryBlocksPixelsAreNil) {
    Value gif = s.load(sample_gif());
    Value picture = s.get(s.block(gif, 2), "Picture");
    Value data = s.call(s.get(s.block(gif, 1), "Extension"), "Data", {I(0)});
    const struct {
        const char *what;
        std::function<Value()> get;
    } cases[] = {
        {"Data", [&] { return s.get(picture, "Data"); }},
        {"CopyData", [&] { return s.call(picture, "CopyData"); }},
        {"PixelData", [&] { return s.call(picture, "PixelData", {I(0)}); }},
        {"DataMemory", [&] { return s.get(data, "DataMemory"); }},
    };
    for (const auto &c : cases) {
        h.fail("newMemoryBlock");
        EXPECT_TRUE(c.get().is_nil()) << c.what;
        EXPECT_FALSE(c.get().is_nil()) << c.what;
    }
    h.fail("newMemoryBlock");
    Value clone = s.call(picture, "Clone");
    ASSERT_FALSE(clone.is_nil());
    EXPECT_TRUE(s.get(clone, "Data").is_nil());
    EXPECT_EQ(s.num(clone, "Width"), 4);
}

TEST_F(Fallbacks, WithoutStringsTextsAreNil) {
    Value gif = s.load(sample_gif());
    Value data = s.call(s.get(s.block(gif, 1), "Extension"), "Data", {I(0)});
    h.fail("REALBuildString");
    EXPECT_TRUE(s.get(gif, "Header").is_nil());
    h.fail("REALBuildString");
    EXPECT_TRUE(s.get(data, "DataString").is_nil());
    h.fail("REALBuildString");
    Value data_clone = s.call(data, "Clone");
    EXPECT_EQ(s.num(data_clone, "Length"), 0);
    h.fail("REALBuildString");
    Value clone = s.call(gif, "Clone");
    EXPECT_TRUE(s.get(clone, "Header").is_nil());
    EXPECT_EQ(s.num(clone, "Count"), 5);
    Value detached = s.make("GifDataKTZ");
    h.fail("REALBuildString");
    s.set(detached, "DataMemory", h.new_memory_block("abc"));
    EXPECT_EQ(s.num(detached, "Length"), 0);
}

// Clone of a loaded GIF with the k-th call of one creation entry failing, for every k: a clone
// missing the part that call was for (or nil, when the GIFKTZ itself could not be made), until
// k passes the number of calls and the clone is whole. Each run gets a fresh host, so nothing of one
// run carries over into the next.
class FallbackRuns : public ::testing::TestWithParam<const char *> {};

TEST_P(FallbackRuns, CloneWithEachCallFailingLeaksNothing) {
    const std::string entry = GetParam();
    std::vector<std::string> whole;
    {
        Host h;
        Script s{h};
        Value clone = s.call(s.load(sample_gif()), "Clone");
        whole = walk(s, clone).lines;
    }
    int partial = 0;
    bool complete = false;
    for (int k = 0; k < 120 && !complete; ++k) {
        Host h;
        Script s{h};
        {
            Value gif = s.load(sample_gif());
            h.fail(entry, 1, k);
            Value clone = s.call(gif, "Clone");
            h.fail(entry, 0);  // a failure the clone did not reach must not hit the walk
            gif = Value();
            if (k == 0 && entry == "PluginNewInstance") {
                EXPECT_TRUE(clone.is_nil());
            } else {
                ASSERT_FALSE(clone.is_nil()) << k;
                complete = walk(s, clone).lines == whole;
                if (!complete) ++partial;
            }
        }
        EXPECT_EQ(h.live_total(), 0) << entry << " call " << k << " failing";
    }
    EXPECT_TRUE(complete);
    // Views and clones of every part; a pixel block per image; the header and every sub-block.
    EXPECT_GE(partial, entry == "PluginNewInstance" ? 20 : 2);
}

INSTANTIATE_TEST_SUITE_P(Entries, FallbackRuns,
                         ::testing::Values("PluginNewInstance", "newMemoryBlock", "REALBuildString"));

}  // namespace
}  // namespace classtest
