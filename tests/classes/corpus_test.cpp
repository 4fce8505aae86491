// Every corpus file (the peer-made set and, when found, the shared corpus) end to end through the
// script classes: loaded from a string and from a FolderItem (equal), edited, cloned, saved
// attached and saved again from its detached clone, each file read back equal to the loaded tree,
// with nothing left alive.
#include "tests/classes/support.h"
#include "tests/support/support.h"

namespace classtest {
namespace {

class Corpus : public ::testing::TestWithParam<std::string> {};

TEST_P(Corpus, LoadEditCloneSaveAndLoadBack) {
    const std::string path = GetParam();
    const std::string bytes = read_file(path);
    TempDir dir;
    Host h;
    Script s{h};
    {
        Value gif = s.load(bytes);
        Value opened = s.open(path);
        ASSERT_EQ(gif.is_nil(), opened.is_nil());
        if (gif.is_nil()) {
            EXPECT_NE(bytes.compare(0, 3, "GIF"), 0) << "a GIF signature that did not load";
            return;
        }
        const Walk loaded = walk(s, gif);
        ASSERT_EQ(first_difference(loaded.lines, walk(s, opened).lines), "")
            << "string and file loads differ";
        opened = Value();

        // Edits of a loaded GIF touch only its own fields, which the tree hides.
        s.set(gif, "Header", h.new_string("XYZ89a"));
        s.set(gif, "Screen", s.make("GifScreenKTZ"));
        s.call(gif, "Add", {s.make("GifBlockKTZ")});
        ASSERT_TRUE(s.save(gif, dir / "attached.gif"));
        Value clone = s.call(gif, "Clone");
        gif = Value();
        ASSERT_FALSE(clone.is_nil());
        ASSERT_EQ(first_difference(loaded.lines, walk(s, clone).lines), "") << "clone differs";
        ASSERT_TRUE(s.save(clone, dir / "detached.gif"));
        ASSERT_TRUE(s.print(clone, dir / "detached.txt"));
        clone = Value();

        // A header cut short by a zero byte is written as its text alone, after which the stream
        // reads back shifted (attached), or is padded with "87a" (detached): the one thing the
        // writer cannot give back.
        if (!loaded.short_header) {
            Value back = s.open(dir / "attached.gif");
            ASSERT_FALSE(back.is_nil());
            EXPECT_EQ(first_difference(loaded.lines, walk(s, back).lines), "") << "saved attached";
        }
        Value back = s.open(dir / "detached.gif");
        ASSERT_FALSE(back.is_nil());
        std::vector<std::string> detached = walk(s, back).lines, wanted = loaded.lines;
        if (loaded.short_header) detached.erase(detached.begin()), wanted.erase(wanted.begin());
        EXPECT_EQ(first_difference(wanted, detached), "") << "saved from the detached clone";
    }
    EXPECT_EQ(h.live_total(), 0);
}

// Every file plays with GifAnimationKTZ alone: a frame for every image, each a picture of the
// screen's size carrying its mask, delays and disposals in range, the duration their sum. All
// frames up to 2^22 pixels in all, else the first and the last on screens up to 2^20 pixels;
// none above the screen limit.
TEST_P(Corpus, PlaysThroughTheAnimationMembers) {
    Host h;
    Script s{h};
    {
        Value gif = s.load(read_file(GetParam()));
        if (gif.is_nil()) return;
        int32_t images = 0;
        for (int32_t i = 0; i < s.num(gif, "Count"); i++)
            images += !s.get(s.block(gif, i), "Picture").is_nil();
        Value a = h.call_global("GifToAnimationKTZ", {gif});
        ASSERT_FALSE(a.is_nil());
        const int32_t count = s.num(a, "Count");
        const int64_t width = s.num(a, "Width"), height = s.num(a, "Height");
        ASSERT_EQ(count, images);
        EXPECT_GE(s.num(a, "LoopCount"), -1);
        EXPECT_LE(s.num(a, "LoopCount"), 65535);
        int64_t duration = 0;
        for (int32_t i = 0; i < count; i++) {
            const int32_t delay = s.call(a, "Delay", {I(i)}).as_integer();
            const int32_t disposal = s.call(a, "Disposal", {I(i)}).as_integer();
            EXPECT_TRUE(delay >= 0 && delay <= 65535 && disposal >= 0 && disposal <= 7)
                << delay << " " << disposal;
            duration += delay;
        }
        EXPECT_EQ(s.num(a, "Duration"), std::min<int64_t>(duration, INT32_MAX));
        if (count == 0) return;
        if (width < 1 || height < 1 || width * height > (int64_t(1) << 25)) {
            EXPECT_TRUE(s.call(a, "Frame", {I(0)}).is_nil());
            return;
        }
        // Pictures of millions of pixels take seconds under the sanitizers.
        std::vector<int32_t> taken;
        if (width * height * count <= (int64_t(1) << 22))
            for (int32_t i = 0; i < count; i++) taken.push_back(i);
        else if (width * height <= (int64_t(1) << 20))
            taken = {0, count - 1};
        for (int32_t i : taken) {
            Value frame = s.call(a, "Frame", {I(i)});
            ASSERT_FALSE(frame.is_nil()) << "frame " << i;
            host::PictureData d = h.picture_data(frame);
            EXPECT_EQ(d.width, width);
            EXPECT_EQ(d.height, height);
            EXPECT_TRUE(d.has_mask) << "frame " << i;
        }
    }
    EXPECT_EQ(h.live_total(), 0);
}

std::string test_name(const ::testing::TestParamInfo<std::string> &info) {
    std::string name = support::corpus_name(info.param);
    for (char &c : name) {
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return std::to_string(info.index) + "_" + name;
}

INSTANTIATE_TEST_SUITE_P(Files, Corpus, ::testing::ValuesIn(support::corpus_gifs()), test_name);

// The shared corpus is an extended set that a clone may lack; its absence shows as a skip here
// rather than as fewer cases above.
TEST(CorpusPresent, SharedCorpusFound) {
    if (support::shared_corpus_dir().empty()) GTEST_SKIP() << support::shared_corpus_missing();
    size_t shared = 0;
    for (const std::string &path : support::corpus_gifs())
        shared += support::corpus_name(path).rfind("shared/", 0) == 0;
    EXPECT_GT(shared, 300u);
}

}  // namespace
}  // namespace classtest
