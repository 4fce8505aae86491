// The PNGs of frames --composite: a frame of at most 256 colours (every transparent pixel one of
// them) is a palette PNG at the smallest bit depth, one of more an RGBA PNG, and both read back
// (libpng) to exactly the frame's pixels. Also the limit on the pixels one run writes, and an image
// that draws nothing for want of its rows.
#include <gtest/gtest.h>

#include "../picture/gif_bytes.h"
#include "support.h"

namespace {

using namespace clitest;

// Colour i of the global table: all 256 distinct.
uint32_t colour(int i) { return uint32_t(i) << 16 | uint32_t(255 - i) << 8 | uint32_t(i * 7 & 0xFF); }

gifbytes::Gif &control(gifbytes::Gif &g, int disposal, int transparent) {
    const int packed = disposal << 2 | (transparent >= 0 ? 1 : 0);
    return g.extension(0xF9, {std::string{static_cast<char>(packed), 0, 0,
                                          static_cast<char>(transparent >= 0 ? transparent : 0)}});
}

struct ExpectedFrame {
    int colour_type;  // PNG colour type: 3 palette, 6 RGBA
    int bit_depth;
    std::vector<int64_t> pixels;  // 0xRRGGBB, or -1 for transparent
};

// A 16x17 screen: the rows 0 to 15 hold each of 256 colours once, row 16 what the frame paints.
TEST(FramesPng, PaletteWhereTheColoursFitAndPixelsReadBackExactly) {
    gifbytes::Palette global;
    for (int i = 0; i < 256; i++) global.push_back(colour(i));
    std::vector<uint8_t> all(16 * 17, 0);
    for (size_t i = 0; i < 256; i++) all[i] = static_cast<uint8_t>(i);
    gifbytes::Gif g(16, 17, global);
    // 0: index 5 transparent, row 16 left unpainted: 255 colours and transparent.
    control(g, 1, 5).image(16, 16, std::vector<uint8_t>(all.begin(), all.begin() + 256));
    // 1: index 5 painted; everything painted but row 16: 256 colours and transparent, 257.
    control(g, 2, -1).image_at(5, 0, 1, 1, {5});
    // 2: (5,0) cleared again, row 16 painted with index 0: 255 colours and transparent.
    control(g, 1, -1).image_at(0, 16, 16, 1, std::vector<uint8_t>(16, 0));
    // 3: the whole screen in two colours.
    std::vector<uint8_t> two(16 * 17);
    for (size_t i = 0; i < two.size(); i++) two[i] = static_cast<uint8_t>(i % 2);
    control(g, 1, -1).image(16, 17, two);

    std::vector<int64_t> base(16 * 17, -1);
    for (size_t i = 0; i < 256; i++) base[i] = colour(static_cast<int>(i));
    ExpectedFrame frames[4] = {{3, 8, base}, {6, 8, base}, {3, 8, base}, {3, 1, {}}};
    frames[0].pixels[5] = -1;
    for (size_t i = 0; i < 16; i++) frames[2].pixels[256 + i] = colour(0);
    frames[2].pixels[5] = -1;
    for (size_t i = 0; i < two.size(); i++) frames[3].pixels.push_back(colour(static_cast<int>(i % 2)));

    ScratchDir dir;
    write_file(dir / "in.gif", g.bytes());
    Result r = gifktz({"frames", dir / "in.gif", "-o", dir / "f", "--composite"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (int n = 0; n < 4; n++) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const std::string path = dir / ("f/00" + std::to_string(n) + ".png");
        const std::string bytes = read_file(path);
        ASSERT_GT(bytes.size(), 26u);
        EXPECT_EQ(static_cast<uint8_t>(bytes[24]), frames[n].bit_depth);  // IHDR bit depth
        EXPECT_EQ(static_cast<uint8_t>(bytes[25]), frames[n].colour_type);
        Png png = read_png(path);
        ASSERT_TRUE(png.ok);
        ASSERT_EQ(png.width, 16);
        ASSERT_EQ(png.height, 17);
        for (int i = 0; i < 16 * 17; i++) {
            const int64_t want = frames[n].pixels[static_cast<size_t>(i)];
            const int x = i % 16, y = i / 16;
            if (want < 0) {
                EXPECT_EQ(png.alpha(x, y), 0) << x << "," << y;
            } else {
                EXPECT_EQ(png.alpha(x, y), 255) << x << "," << y;
                EXPECT_EQ(png.rgb(x, y), static_cast<uint32_t>(want)) << x << "," << y;
            }
        }
    }
}

// A few hundred bytes asking for many pixels, made small: 20 frames of 1x1 on a large screen. Refused before
// anything is written, with the figures; --max-pixels raises the limit.
TEST(FramesPng, ThePixelsOneRunWritesAreLimited) {
    gifbytes::Gif g(4000, 4000, {0xFF0000, 0x0000FF});
    for (int i = 0; i < 20; i++) g.image(1, 1, {static_cast<uint8_t>(i % 2)});
    ScratchDir dir;
    write_file(dir / "in.gif", g.bytes());
    // 20 x 16,000,000 pixels is above 2^28 plus 4096 per byte of this small file.
    Result r = gifktz({"frames", dir / "in.gif", "-o", dir / "f", "--composite"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("would write 320,000,000 pixels, more than the limit of"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("--max-pixels"), std::string::npos) << r.err;
    EXPECT_TRUE(list_dir(dir / "f").empty());

    gifbytes::Gif small(100, 100, {0xFF0000, 0x0000FF});
    for (int i = 0; i < 20; i++) small.image(1, 1, {static_cast<uint8_t>(i % 2)});
    write_file(dir / "small.gif", small.bytes());
    r = gifktz({"frames", dir / "small.gif", "-o", dir / "g", "--composite", "--max-pixels", "199999"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("would write 200,000 pixels, more than the limit of 199,999"), std::string::npos)
        << r.err;
    r = gifktz({"frames", dir / "small.gif", "-o", dir / "g", "--composite", "--max-pixels", "200000"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(list_dir(dir / "g").size(), 20u);
    r = gifktz({"frames", dir / "small.gif", "-o", dir / "g", "--composite", "--max-pixels", "lots"});
    EXPECT_EQ(r.status, 2);
}

// An image over the reader's pixel budget is loaded without its rows: it draws nothing, its
// frame is still written, and the run says so and exits 1.
TEST(FramesPng, AnImageReadWithoutItsRowsIsNamed) {
    gifbytes::Gif g(4, 4, {0xFF0000, 0x0000FF});
    g.image(1, 1, {1});
    std::string bytes = g.bytes();
    bytes.pop_back();  // the trailer
    // 65535 x 65535 at 0,0, no local table, minimum code size 2, one empty sub-block.
    bytes += std::string("\x2C\x00\x00\x00\x00\xFF\xFF\xFF\xFF\x00\x02\x00\x3B", 13);
    ScratchDir dir;
    write_file(dir / "in.gif", bytes);
    Result r = gifktz({"frames", dir / "in.gif", "-o", dir / "f", "--composite"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("image 1 could not be rendered; not drawn"), std::string::npos) << r.err;
    ASSERT_EQ(list_dir(dir / "f"), (std::vector<std::string>{"000.png", "001.png"}));
    Png png = read_png(dir / "f/001.png");
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.rgb(0, 0), 0x0000FFu);  // frame 0's pixel, kept
    EXPECT_EQ(png.alpha(1, 1), 0);
}

}  // namespace
