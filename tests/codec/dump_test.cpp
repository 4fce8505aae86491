// The text dump, compared line by line with the expected text.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "tests/codec/codec_test_util.h"
#include "tests/support/support.h"

using codec_test::GifTree;
using support::hex_bytes;

namespace {

// Compares two texts and reports the first differing line.
testing::AssertionResult same_lines(const std::string &actual, const std::string &expected) {
    // getline takes the newline off each line, so the loop compares contents only, and the line
    // number it reports counts from 1.
    std::istringstream a(actual), e(expected);
    std::string x, y;
    for (int line = 1;; line++) {
        // Both reads run on every turn, so the two streams stay in step. When one text ends first,
        // the flags differ and its side of the message shows <end>.
        bool more_a = bool(std::getline(a, x)), more_e = bool(std::getline(e, y));
        if (!more_a && !more_e) break;
        if (more_a != more_e || x != y)
            return testing::AssertionFailure() << "line " << line << ": got \"" << (more_a ? x : "<end>")
                                               << "\", expected \"" << (more_e ? y : "<end>") << "\"";
    }
    // Line by line, "a" and "a\n" look equal; only this whole comparison catches a missing final
    // newline.
    if (actual != expected) return testing::AssertionFailure() << "texts differ in line ends";
    return testing::AssertionSuccess();
}

TEST(Dump, CompleteExample) {
    // 2x2 screen, global table black and white, a graphic control extension, image 0 1 / 1 0.
    std::vector<uint8_t> bytes = hex_bytes(
        "47 49 46 38 39 61 02 00 02 00 80 00 00 00 00 00 FF FF FF"
        " 21 F9 04 01 00 00 00 00"
        " 2C 00 00 00 00 02 00 02 00 00 02 03 44 02 05 00 3B");
    // The image codes, read from the low bits of 44 02 05, are 4 (clear), 0, 1, 1 at 3 bits, then
    // 0 and 5 (end) at 4 bits, which gives the rows 0 1 and 1 0. Screen flags 80 announce a table
    // with both size fields zero, yet color_res and cmap_depth are expected as 1.
    GifTree gif = codec_test::read_memory(bytes);
    const char *expected =
        "Gif header=GIF89a\n"
        " GifScreen:\n"
        "  width      = 2\n"
        "  height     = 2\n"
        "  has_cmap   = 1\n"
        "  color_res  = 1\n"
        "  sorted     = 0\n"
        "  cmap_depth = 1\n"
        "  bgcolour   = 00\n"
        "  aspect     = 0\n"
        "  GifPalette (length=2):\n"
        "   00 = 0x000000\n"
        "   01 = 0xFFFFFF\n"
        " GifBlock (intro=0x21):\n"
        " GifExtension:\n"
        "  marker = 0xF9\n"
        "  data = (length=4) [ 01,00,00,00,]\n"
        " GifBlock (intro=0x2C):\n"
        " GifPicture:\n"
        "  left       = 0\n"
        "  top        = 0\n"
        "  width      = 2\n"
        "  height     = 2\n"
        "  has_cmap   = 0\n"
        "  interlace  = 0\n"
        "  sorted     = 0\n"
        "  reserved   = 0\n"
        "  cmap_depth = 0\n"
        "   [0001]\n"
        "   [0100]\n"
        "End of gif.\n"
        "\n";
    EXPECT_TRUE(same_lines(codec_test::dump_text(gif.get()), expected));
}

TEST(Dump, NewGif) {
    // A new tree already has a screen to print. As has_cmap is 0, no GifPalette heading may follow
    // the aspect line.
    GifTree gif(new_gif());
    const char *expected =
        "Gif header=GIF87a\n"
        " GifScreen:\n"
        "  width      = 0\n"
        "  height     = 0\n"
        "  has_cmap   = 0\n"
        "  color_res  = 0\n"
        "  sorted     = 0\n"
        "  cmap_depth = 0\n"
        "  bgcolour   = 00\n"
        "  aspect     = 0\n"
        "End of gif.\n"
        "\n";
    EXPECT_TRUE(same_lines(codec_test::dump_text(gif.get()), expected));
}

std::string data_line(GifData *data) {
    return codec_test::capture([&](FILE *file) { print_gif_data(file, data); });
}

TEST(Dump, SubBlockLines) {
    struct Case {
        const char *bytes;
        const char *line;
    };
    // Printable bytes appear as themselves, others as two hex digits and a comma. A space marks
    // each switch between the two kinds, and the line starts out as if in text: 41 00 42 gives
    // "A", " 00,", " B", while a lone 00 gives " 00,".
    const Case cases[] = {
        {"21 F9 04 01", "(length=4) [! F9,04,01,]\n"},
        {"61 62 63", "(length=3) [abc]\n"},
        {"00", "(length=1) [ 00,]\n"},
        {"41 00 42", "(length=3) [A 00, B]\n"},
        {"20 7E 7F 1F", "(length=4) [ ~ 7F,1F,]\n"},
        {"80 FF", "(length=2) [ 80,FF,]\n"},  // not printable in the default locale
        {"", "(length=0) []\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        std::vector<uint8_t> bytes = hex_bytes(c.bytes);
        GifData *data = new_gif_data(int32_t(bytes.size()));
        // An empty vector's data() may be null, which memcpy must not be given even for zero
        // bytes.
        if (!bytes.empty()) memcpy(data->bytes, bytes.data(), bytes.size());
        EXPECT_EQ(data_line(data), c.line);
        del_gif_data(data);
    }
    // Null data prints no length, which tells it apart from the empty data above.
    EXPECT_EQ(data_line(nullptr), "[]\n");
}

TEST(Dump, FieldsAsStored) {
    GifTree gif(new_gif());
    gif->screen->has_cmap = 5;  // the screen prints its flags as 0 or 1
    gif->screen->sorted = 9;
    gif->screen->bgcolour = 0x1AB;
    GifPalette *palette = gif->screen->cmap;
    palette->length = 256;
    palette->colours = static_cast<GifColour *>(gif_alloc(256 * 4));
    // The first member is not printed: 77 FF 80 00 must come out as 0xFF8000.
    palette->colours[10] = GifColour{0x77, 0xFF, 0x80, 0x00};
    palette->colours[255] = GifColour{0, 1, 2, 3};
    // One row of zero width still prints its brackets, hence the "[]" expected below.
    GifPicture *p = codec_test::make_picture(0, 1);
    p->has_cmap = 5;  // the picture prints its values as stored
    p->interlace = -2;
    codec_test::append_block(gif.get(), codec_test::picture_block(p));
    // With neither a picture nor an extension, this block should print its intro line alone.
    GifBlock *empty = new_gif_block();
    empty->intro = 0x21;
    codec_test::append_block(gif.get(), empty);
    std::string text = codec_test::dump_text(gif.get());
    // Some of these strings run over a line end to pin down whose line it is: has_cmap followed by
    // color_res can only be the screen's.
    for (const char *line :
         {"  has_cmap   = 1\n  color_res", "  sorted     = 1\n", "  bgcolour   = 1AB\n", "   0A = 0xFF8000\n",
          "   FF = 0x010203\n", "  has_cmap   = 5\n", "  interlace  = -2\n",
          "  cmap_depth = 0\n  GifPalette (length=0):\n   []\n", " GifBlock (intro=0x21):\nEnd of gif.\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

// Absent parts print nothing of their own and the rest is still printed.
TEST(Dump, AbsentPartsAreNotRead) {
    GifTree gif(new_gif());
    gif->screen->has_cmap = 1;
    del_gif_palette(gif->screen->cmap);
    // The pointer is cleared so that neither the dump nor the deletion of the tree meets the freed
    // palette.
    gif->screen->cmap = nullptr;  // announced, absent
    GifPicture *no_rows = new_gif_picture();
    no_rows->width = 2;
    no_rows->height = 2;
    no_rows->has_cmap = 1;
    no_rows->cmap->length = 4;  // colours absent
    GifPicture *one_row = codec_test::make_picture(1, 2, {7, 8});
    // Only row 0 goes; row 1, holding 8, must still be printed as [08].
    free(one_row->rows[0]);
    one_row->rows[0] = nullptr;
    codec_test::append_block(gif.get(), codec_test::picture_block(no_rows));
    codec_test::append_block(gif.get(), nullptr);
    codec_test::append_block(gif.get(), codec_test::picture_block(one_row));
    std::string text = codec_test::dump_text(gif.get());
    EXPECT_EQ(text.find("GifPalette (length=0)"), std::string::npos);
    // The second picture's block line must come straight after the palette heading, which shows
    // that the missing colours, the missing rows and the null block between the pictures print
    // nothing.
    EXPECT_NE(text.find("  cmap_depth = 0\n  GifPalette (length=4):\n GifBlock (intro=0x2C):"),
              std::string::npos);
    EXPECT_NE(text.find("  cmap_depth = 0\n   [08]\nEnd of gif.\n\n"), std::string::npos);

    Gif *bare = new_gif();
    // The palette goes first, because it is reached through the screen that is freed next.
    del_gif_palette(bare->screen->cmap);
    free(bare->screen);
    bare->screen = nullptr;
    EXPECT_EQ(codec_test::dump_text(bare), "Gif header=GIF87a\nEnd of gif.\n\n");
    del_gif(bare);
}

}  // namespace
