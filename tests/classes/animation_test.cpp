// GifAnimationKTZ as a script plays a GIF: frames composed on the screen with their masks,
// delays, disposals, the loop count, random access against the frames taken in order, on every
// native pixel store, with nothing left alive.
#include <algorithm>
#include <map>
#include <numeric>
#include <random>

#include "tests/classes/support.h"

namespace {

using classtest::I;
using classtest::Script;
using gifbytes::Gif;
using host::Host;
using host::PictureStore;
using host::Value;

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;
const gifbytes::Palette kRgbw = {kRed, kGreen, kBlue, kWhite};

// A graphic control extension with every field.
Gif &control(Gif &g, int disposal, int delay, int transparent = -1) {
    const int packed = (disposal << 2) | (transparent >= 0 ? 1 : 0);
    return g.extension(0xF9, {std::string{static_cast<char>(packed), static_cast<char>(delay & 0xFF),
                                          static_cast<char>(delay >> 8),
                                          static_cast<char>(transparent >= 0 ? transparent : 0)}});
}

Gif &looping(Gif &g, int count) {
    return g.extension(0xFF, {"NETSCAPE2.0", std::string{1, static_cast<char>(count & 0xFF),
                                                         static_cast<char>(count >> 8)}});
}

// A frame as rows of letters: R, G, B, W for the four colours, '.' where the mask is white
// (nothing painted), '?' for any other colour.
std::vector<std::string> letters(Host &h, const Value &frame) {
    if (frame.is_nil()) return {"<nil>"};
    host::PictureData d = h.picture_data(frame);
    const std::map<uint32_t, char> names = {{kRed, 'R'}, {kGreen, 'G'}, {kBlue, 'B'}, {kWhite, 'W'}};
    std::vector<std::string> rows;
    for (int32_t y = 0; y < d.height; y++) {
        std::string row;
        for (int32_t x = 0; x < d.width; x++) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(d.width) + static_cast<size_t>(x);
            if (!d.has_mask) {
                row += '!';
            } else if (d.mask_rgb[i] == 0xFFFFFF) {
                row += '.';
            } else {
                auto found = names.find(d.rgb[i]);
                row += d.mask_rgb[i] == 0 && found != names.end() ? found->second : '?';
            }
        }
        rows.push_back(row);
    }
    return rows;
}

// Four frames on a 3x2 screen, one for each disposal: keep, background (with a transparent
// index), previous, none; delays 10, 20, 0, 5 and a NETSCAPE2.0 loop count of 3.
std::string four_disposals() {
    Gif g(3, 2, kRgbw);
    looping(g, 3);
    control(g, 1, 10).image_at(0, 0, 2, 1, {0, 1});
    control(g, 2, 20, 3).image_at(1, 0, 2, 2, {3, 2, 2, 3});
    control(g, 3, 0).image_at(0, 1, 1, 1, {1});
    control(g, 0, 5).image_at(2, 1, 1, 1, {0});
    return g.bytes();
}

const std::vector<std::vector<std::string>> kFourDisposals = {
    {"RG.", "..."},  // kept
    {"RGB", ".B."},  // its transparent pixels leave the screen as it was; then cleared
    {"R..", "G.."},  // drawn over the cleared rectangle, then restored
    {"R..", "..R"},
};

class Animation : public testing::TestWithParam<PictureStore> {
protected:
    Host h{[] {
        host::Options o;
        o.pictures = GetParam();
        return o;
    }()};
    Script s{h};
    void TearDown() override { EXPECT_EQ(h.live_total(), 0) << "values left alive in the host"; }

    Value animation(const Value &gif) { return h.call_global("GifToAnimationKTZ", {gif}); }
    Value frame(const Value &a, int32_t i) { return h.call(a, "Frame", {I(i)}); }
    std::vector<std::vector<std::string>> all_frames(const Value &a) {
        std::vector<std::vector<std::string>> out;
        for (int32_t i = 0; i < s.num(a, "Count"); i++) out.push_back(letters(h, frame(a, i)));
        return out;
    }
};

TEST_P(Animation, FramesTimingAndLoopOfEachDisposal) {
    Value a = animation(s.load(four_disposals()));
    ASSERT_FALSE(a.is_nil());
    EXPECT_EQ(s.num(a, "Width"), 3);
    EXPECT_EQ(s.num(a, "Height"), 2);
    EXPECT_EQ(s.num(a, "Count"), 4);
    EXPECT_EQ(s.num(a, "LoopCount"), 3);
    EXPECT_EQ(s.num(a, "Duration"), 35);
    const int32_t delays[] = {10, 20, 0, 5}, disposals[] = {1, 2, 3, 0};
    for (int32_t i = 0; i < 4; i++) {
        EXPECT_EQ(h.call(a, "Delay", {I(i)}).as_integer(), delays[i]);
        EXPECT_EQ(h.call(a, "Disposal", {I(i)}).as_integer(), disposals[i]);
    }
    EXPECT_EQ(all_frames(a), kFourDisposals);
    // Again, from the end back to the start: each from the nearest state, not the last one.
    for (int32_t i = 3; i >= 0; i--)
        EXPECT_EQ(letters(h, frame(a, i)), kFourDisposals[static_cast<size_t>(i)]) << "frame " << i;
    EXPECT_TRUE(frame(a, 4).is_nil());
    EXPECT_TRUE(frame(a, -1).is_nil());
    EXPECT_EQ(h.call(a, "Delay", {I(4)}).as_integer(), 0);
    EXPECT_EQ(h.call(a, "Disposal", {I(-1)}).as_integer(), 0);
}

// A detached GIFKTZ shows the tree saving would write; the loaded one is kept alive by the
// animation after the script has let it go.
TEST_P(Animation, DetachedAndDroppedGifsShowTheSameFrames) {
    Value loaded = s.load(four_disposals());
    Value detached = s.call(loaded, "Clone");
    Value from_loaded = animation(loaded);
    Value from_detached = animation(detached);
    loaded = Value();
    detached = Value();
    EXPECT_EQ(all_frames(from_loaded), kFourDisposals);
    EXPECT_EQ(all_frames(from_detached), kFourDisposals);
    EXPECT_EQ(s.num(from_detached, "LoopCount"), 3);
}

// Many frames, each a pixel or a bar of varying disposal and transparency: every frame taken in
// a shuffled order, and backwards, equals the same frame taken in order from a new animation;
// so does going back after playing in order.
TEST_P(Animation, RandomAccessEqualsTheFramesInOrder) {
    Gif g(7, 5, kRgbw);
    std::mt19937 random(17);
    // 600 frames: more than the kept states, so frames out of order replay from one.
    for (int i = 0; i < 600; i++) {
        const int w = 1 + static_cast<int>(random() % 4), hgt = 1 + static_cast<int>(random() % 3);
        std::vector<uint8_t> pixels(static_cast<size_t>(w * hgt));
        for (uint8_t &p : pixels) p = static_cast<uint8_t>(random() % 4);
        control(g, static_cast<int>(random() % 5), i, random() % 2 ? static_cast<int>(random() % 4) : -1)
            .image_at(static_cast<int>(random() % 7), static_cast<int>(random() % 5), w, hgt, pixels);
    }
    const std::string bytes = g.bytes();
    Value played = animation(s.load(bytes));
    const std::vector<std::vector<std::string>> in_order = all_frames(played);
    ASSERT_EQ(in_order.size(), 600u);
    // Backwards after playing in order: from the states kept while playing.
    for (int32_t i = 599; i >= 0; i -= 7)
        EXPECT_EQ(letters(h, frame(played, i)), in_order[static_cast<size_t>(i)]) << "frame " << i;

    Value a = animation(s.load(bytes));
    std::vector<int32_t> order(600);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), random);
    for (int32_t i = 599; i >= 0; i--) order.push_back(i);
    for (int32_t i : order)
        EXPECT_EQ(letters(h, frame(a, i)), in_order[static_cast<size_t>(i)]) << "frame " << i;
}

INSTANTIATE_TEST_SUITE_P(Stores, Animation, testing::ValuesIn(classtest::native_stores()),
                         classtest::store_label);

class AnimationCases : public classtest::ScriptTest {
protected:
    Value animation(const std::string &bytes) { return h.call_global("GifToAnimationKTZ", {s.load(bytes)}); }
    std::vector<std::string> frame(const Value &a, int32_t i) {
        return letters(h, h.call(a, "Frame", {I(i)}));
    }
};

// Which graphic control extension applies: the last one before the image, also across a plain
// text extension (which viewers do not draw), and none when it is too short to hold its fields.
TEST_F(AnimationCases, TheControlInForceIsTheLastOneSinceThePreviousImage) {
    Gif g(2, 1, kRgbw);
    control(g, 0, 7, 0);
    g.extension(0x01, {std::string(12, '\0'), "text"});  // leaves the control to the image
    g.image(2, 1, {0, 1});
    control(g, 0, 9, 1);
    control(g, 0, 8, 0);  // the later one holds
    g.image(2, 1, {1, 0});
    g.extension(0xF9, {std::string{1, 4}});  // two bytes: no transparency, no delay
    g.image(1, 1, {0});
    Value a = animation(g.bytes());
    EXPECT_EQ(frame(a, 0), std::vector<std::string>{".G"});
    EXPECT_EQ(frame(a, 1), std::vector<std::string>{"GG"});
    EXPECT_EQ(frame(a, 2), std::vector<std::string>{"RG"});
    EXPECT_EQ(h.call(a, "Delay", {I(0)}).as_integer(), 7);
    EXPECT_EQ(h.call(a, "Delay", {I(1)}).as_integer(), 8);
    EXPECT_EQ(h.call(a, "Delay", {I(2)}).as_integer(), 0);
    EXPECT_EQ(s.num(a, "LoopCount"), -1);
}

TEST_F(AnimationCases, ScreenSizes) {
    // A zero screen grows to hold every image.
    Gif zero(0, 0, kRgbw);
    zero.image_at(1, 1, 2, 1, {2, 2});
    Value grown = animation(zero.bytes());
    EXPECT_EQ(s.num(grown, "Width"), 3);
    EXPECT_EQ(s.num(grown, "Height"), 2);
    EXPECT_EQ(frame(grown, 0), (std::vector<std::string>{"...", ".BB"}));
    // Images off the screen are cut to it.
    Gif off(2, 2, kRgbw);
    off.image_at(1, 1, 3, 3, {0, 1, 2, 3, 3, 3, 3, 3, 3});
    EXPECT_EQ(frame(animation(off.bytes()), 0), (std::vector<std::string>{"..", ".R"}));
    // Above the limit the size and timing are still told, and no frame is composed.
    Gif huge(8192, 8192, kRgbw);
    looping(huge, 0);
    huge.image(1, 1, {0});
    Value big = animation(huge.bytes());
    EXPECT_EQ(s.num(big, "Width"), 8192);
    EXPECT_EQ(s.num(big, "Count"), 1);
    EXPECT_EQ(s.num(big, "LoopCount"), 0);
    const size_t calls = h.picture_calls().size();
    EXPECT_EQ(frame(big, 0), std::vector<std::string>{"<nil>"});
    EXPECT_EQ(h.picture_calls().size(), calls) << "a picture was asked for";
}

// An image without any colour table draws nothing, and its frame is still there.
TEST_F(AnimationCases, AnImageWithoutColoursDrawsNothing) {
    Gif g(2, 1);
    g.image(2, 1, {0, 1});
    Value a = animation(g.bytes());
    EXPECT_EQ(frame(a, 0), std::vector<std::string>{".."});
}

TEST_F(AnimationCases, NewAndNilGiveNothing) {
    Value a = s.make("GifAnimationKTZ");
    EXPECT_EQ(s.num(a, "Count"), 0);
    EXPECT_EQ(s.num(a, "Width"), 0);
    EXPECT_EQ(s.num(a, "LoopCount"), -1);
    EXPECT_TRUE(h.call(a, "Frame", {I(0)}).is_nil());
    EXPECT_TRUE(h.call_global("GifToAnimationKTZ", {Value()}).is_nil());
    // A GIF without images has no frames.
    Value empty = animation(Gif(4, 4, kRgbw).bytes());
    EXPECT_EQ(s.num(empty, "Count"), 0);
    EXPECT_TRUE(h.call(empty, "Frame", {I(0)}).is_nil());
}

// When the host gives no picture a frame is nil, and the next one is right again; when it gives
// no object there is no animation.
TEST_F(AnimationCases, FailingHostCalls) {
    Value a = animation(four_disposals());
    EXPECT_EQ(frame(a, 0), kFourDisposals[0]);
    h.fail("newPicture");
    EXPECT_EQ(frame(a, 1), std::vector<std::string>{"<nil>"});
    EXPECT_EQ(frame(a, 2), kFourDisposals[2]);
    h.fail("newPicture", 1, 1);  // the mask's picture
    EXPECT_EQ(frame(a, 3), std::vector<std::string>{"<nil>"});
    EXPECT_EQ(frame(a, 1), kFourDisposals[1]);
    Value gif = s.load(four_disposals());
    h.fail("PluginNewInstance");
    EXPECT_TRUE(h.call_global("GifToAnimationKTZ", {gif}).is_nil());
}

}  // namespace
