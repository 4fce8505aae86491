// SaveAsGIFKTZ and Print: a loaded GIF is written from its tree, a detached one through the
// temporary tree built from its objects' own fields. Print of a detached GIFKTZ dumps that same
// temporary tree, with the values as built, before the writer brings them into range.
#include "tests/classes/support.h"

namespace classtest {
namespace {

class Saving : public ScriptTest {
protected:
    TempDir dir;

    // Saves `gif` and returns the file's bytes.
    std::string saved(const Value &gif) {
        EXPECT_TRUE(s.save(gif, dir / "out.gif"));
        return read_file(dir / "out.gif");
    }
    std::string printed(const Value &gif) {
        EXPECT_TRUE(s.print(gif, dir / "dump.txt"));
        return read_file(dir / "dump.txt");
    }
    // A screen with `palette` as its global table of `depth` bits, the colour resolution alike.
    Value screen_with(const Value &palette, int32_t depth) {
        Value screen = s.make("GifScreenKTZ");
        s.set(screen, "HasPalette", Value::boolean(true));
        s.set(screen, "PaletteDepth", depth);
        s.set(screen, "ColorResolution", depth);
        s.set(screen, "Palette", palette);
        return screen;
    }
    Value picture(int32_t width, int32_t height, const std::string *data) {
        Value p = s.make("GifPictureKTZ");
        s.set(p, "Width", width);
        s.set(p, "Height", height);
        if (data) s.set(p, "Data", h.new_memory_block(*data));
        return p;
    }
    Value block_with(int32_t intro, const Value &picture, const Value &extension = Value()) {
        Value b = s.make("GifBlockKTZ");
        s.set(b, "Intro", intro);
        if (!picture.is_nil()) s.set(b, "Picture", picture);
        if (!extension.is_nil()) s.set(b, "Extension", extension);
        return b;
    }
};

const std::string kEmptyGif("GIF87a\0\0\0\0\x70\0\0\x3B", 14);

TEST_F(Saving, EmptyDetachedGifIsFourteenBytes) { EXPECT_EQ(hex(saved(s.make("GIFKTZ"))), hex(kEmptyGif)); }

TEST_F(Saving, HeaderStringOverGif87a) {
    const struct {
        std::string header;
        bool set;
        std::string written;  // the file's bytes before the screen descriptor
    } cases[] = {
        {"", false, "GIF87a"},
        {"", true, "GIF87a"},
        {"GIF", true, "GIF87a"},
        {"XYZ", true, "XYZ87a"},
        {"GIF89a", true, "GIF89a"},
        {"GIF89aEXTRA", true, "GIF89a"},
        // A zero byte ends the text: the header is "GI", and only that is written.
        {std::string("GI\0F", 4), true, "GI"},
    };
    for (const auto &c : cases) {
        Value gif = s.make("GIFKTZ");
        if (c.set) s.set(gif, "Header", h.new_string(c.header));
        EXPECT_EQ(hex(saved(gif)), hex(c.written + kEmptyGif.substr(6))) << hex(c.header);
    }
}

TEST_F(Saving, DetachedPixelsComeFromDataRowAfterRow) {
    const std::string eight("\x01\x02\x03\x00\x02\x03\x01\x00", 8), five("\x01\x02\x03\x00\x03", 5);
    const struct {
        const std::string *data;
        std::string rows;
    } cases[] = {
        {&eight, eight},
        {&five, std::string("\x01\x02\x03\x00\x03\x00\x00\x00", 8)},  // the second row is 1 byte and 3 zeros
        {nullptr, std::string(8, '\0')},
    };
    for (const auto &c : cases) {
        Value screen = s.make("GifScreenKTZ");
        s.set(screen, "Width", 4);
        s.set(screen, "Height", 2);
        s.set(screen, "PaletteDepth", 2);
        s.set(screen, "ColorResolution", 2);
        Value gif = s.make("GIFKTZ");
        s.set(gif, "Screen", screen);
        s.call(gif, "Add", {block_with(0x2C, picture(4, 2, c.data))});
        saved(gif);
        Value back = s.open(dir / "out.gif");
        ASSERT_FALSE(back.is_nil());
        ASSERT_EQ(s.num(back, "Count"), 1);
        Value image = s.get(s.block(back, 0), "Picture");
        ASSERT_FALSE(image.is_nil());
        EXPECT_EQ(s.num(image, "Width"), 4);
        EXPECT_EQ(hex(s.bytes(s.get(image, "Data"))), hex(c.rows));
        EXPECT_EQ(s.num(s.get(back, "Screen"), "ColorResolution"), 2);
    }
}

// The dump of a detached GIFKTZ is the temporary tree: palette lengths, sub-block lengths and
// everything else as the conversion made them.
TEST_F(Saving, PrintOfADetachedGifShowsTheTemporaryTree) {
    Value global = s.make("GifPaletteKTZ");
    s.set(global, "Count", 2);
    h.assign(global, "Value", {I(1)}, Value::color(0xFF8000));
    Value screen = screen_with(global, 1);
    Value empty_palette = s.make("GifPaletteKTZ");
    Value image = picture(2, 1, nullptr);
    s.set(image, "HasPalette", Value::boolean(true));
    s.set(image, "Palette", empty_palette);
    Value extension = s.make("GifExtensionKTZ");
    s.set(extension, "Marker", 0xFE);
    Value text = s.make("GifDataKTZ");
    s.set(text, "DataString", h.new_string("abc"));
    s.call(extension, "Add", {s.make("GifDataKTZ")});  // no string: length 0
    s.call(extension, "Add", {text});
    Value gif = s.make("GIFKTZ");
    s.set(gif, "Header", h.new_string("GIF89a"));
    s.set(gif, "Screen", screen);
    s.call(gif, "Add", {block_with(0x21, Value(), extension)});
    s.call(gif, "Add", {block_with(0x2C, image)});
    EXPECT_EQ(printed(gif),
              "Gif header=GIF89a\n"
              " GifScreen:\n"
              "  width      = 0\n"
              "  height     = 0\n"
              "  has_cmap   = 1\n"
              "  color_res  = 1\n"
              "  sorted     = 0\n"
              "  cmap_depth = 1\n"
              "  bgcolour   = 00\n"
              "  aspect     = 0\n"
              "  GifPalette (length=2):\n"
              "   00 = 0x000000\n"
              "   01 = 0xFF8000\n"
              " GifBlock (intro=0x21):\n"
              " GifExtension:\n"
              "  marker = 0xFE\n"
              "  data = (length=0) []\n"
              "  data = (length=3) [abc]\n"
              " GifBlock (intro=0x2C):\n"
              " GifPicture:\n"
              "  left       = 0\n"
              "  top        = 0\n"
              "  width      = 2\n"
              "  height     = 1\n"
              "  has_cmap   = 1\n"
              "  interlace  = 0\n"
              "  sorted     = 0\n"
              "  reserved   = 0\n"
              "  cmap_depth = 0\n"
              "  GifPalette (length=0):\n"
              "   [0000]\n"
              "End of gif.\n\n");
    // The objects printed are unchanged and every reference taken on the way was dropped.
    EXPECT_EQ(h.references(global), 2);
    EXPECT_EQ(h.references(text), 2);
}

// Images of width 0 still have their rows, each an empty run of indices: the reader makes them
// so, and so does the conversion, which lets the dump of a clone match the loaded GIF's line for
// line. A picture whose rows were left out of the temporary tree would lose its "[]" lines.
TEST_F(Saving, RowsOfZeroWidthAreKeptInTheTemporaryTree) {
    Value gif = s.load(gifbytes::Gif(2, 3, {0x000000, 0xFFFFFF}).image(0, 3, {}).image(2, 0, {}).bytes());
    ASSERT_FALSE(gif.is_nil());
    const std::string loaded = printed(gif);
    ASSERT_NE(loaded.find("  width      = 0\n  height     = 3\n"), std::string::npos);
    EXPECT_EQ(printed(s.call(gif, "Clone")), loaded);
    Value detached = s.make("GIFKTZ");
    s.set(detached, "Header", h.new_string("GIF89a"));
    s.call(detached, "Add", {block_with(0x2C, picture(0, 2, nullptr))});
    const std::string dump = printed(detached);
    EXPECT_NE(dump.find("  cmap_depth = 0\n   []\n   []\nEnd of gif."), std::string::npos) << dump;
}

// The temporary tree keeps to the pixel budget of a tree that is read: a clone of a file whose
// 65535 x 65535 images were loaded without rows must not make saving allocate gigabytes of
// zeros. The small image after the huge ones still gets its rows, and a negative size none.
TEST_F(Saving, TemporaryTreeKeepsToThePixelBudget) {
    Value gif = s.make("GIFKTZ");
    s.call(gif, "Add", {block_with(0x2C, picture(65535, 65535, nullptr))});
    s.call(gif, "Add", {block_with(0x2C, picture(65535, 65535, nullptr))});
    s.call(gif, "Add", {block_with(0x2C, picture(-1, 2, nullptr))});
    const std::string small("\x01\x02", 2);
    s.call(gif, "Add", {block_with(0x2C, picture(2, 1, &small))});
    const std::string dump = printed(gif);
    EXPECT_EQ(dump.find("   [0"), dump.rfind("   [0")) << "only the last image has row lines";
    EXPECT_NE(dump.find("  width      = 2\n  height     = 1\n  has_cmap   = 0\n  interlace  = 0\n"
                        "  sorted     = 0\n  reserved   = 0\n  cmap_depth = 0\n   [0102]\n"),
              std::string::npos)
        << dump.substr(0, 2000);
    EXPECT_LT(dump.size(), 4096u);
}

TEST_F(Saving, PrintOfAnEmptyDetachedGifIsTheDumpOfANewTree) {
    EXPECT_EQ(printed(s.make("GIFKTZ")),
              "Gif header=GIF87a\n GifScreen:\n  width      = 0\n  height     = 0\n  has_cmap   = 0\n"
              "  color_res  = 0\n  sorted     = 0\n  cmap_depth = 0\n  bgcolour   = 00\n  aspect     = 0\n"
              "End of gif.\n\n");
}

// Print shows the tree as built; the writer then gives the file the table its depth announces.
// A palette of Count 3 under a depth of 2 is dumped with 3 entries and saved with 4, the fourth
// black, which is what loading the file back shows.
TEST_F(Saving, PrintShowsThePalettesCountAndTheFileGetsTheDepthsTable) {
    Value palette = s.make("GifPaletteKTZ");
    s.set(palette, "Count", 3);
    for (int i = 0; i < 3; i++) h.assign(palette, "Value", {I(i)}, Value::color(0x102030u * uint32_t(i + 1)));
    h.assign(palette, "Value", {I(3)}, Value::color(0xFFFFFF));  // beyond Count: not written
    Value gif = s.make("GIFKTZ");
    s.set(gif, "Screen", screen_with(palette, 2));
    const std::string dump = printed(gif);
    EXPECT_NE(dump.find("  GifPalette (length=3):\n   00 = 0x102030\n   01 = 0x204060\n   02 = 0x306090\n"
                        "End of gif."),
              std::string::npos)
        << dump;
    const std::string bytes = saved(gif);
    ASSERT_EQ(bytes.size(), 13u + 12u + 1u);
    EXPECT_EQ(bytes[10], '\x91');  // a table of depth 2, colour resolution 2
    EXPECT_EQ(bytes.substr(13, 12), std::string("\x10\x20\x30\x20\x40\x60\x30\x60\x90\0\0\0", 12));
    Value loaded = s.open(dir / "out.gif");
    EXPECT_NE(printed(loaded).find(
                  "  GifPalette (length=4):\n   00 = 0x102030\n   01 = 0x204060\n   02 = 0x306090\n"
                  "   03 = 0x000000\n"),
              std::string::npos);
}

// A screen announcing a table it does not have, and a picture announcing one with none set,
// give records with absent tables: they are written and dumped without being read.
TEST_F(Saving, AnnouncedButAbsentTablesAreNotRead) {
    Value screen = s.make("GifScreenKTZ");
    s.set(screen, "HasPalette", Value::boolean(true));
    s.set(screen, "PaletteDepth", 1);
    Value image = picture(1, 1, nullptr);
    s.set(image, "HasPalette", Value::boolean(true));
    Value gif = s.make("GIFKTZ");
    s.set(gif, "Screen", screen);
    s.call(gif, "Add", {block_with(0x2C, image)});
    EXPECT_TRUE(s.save(gif, dir / "out.gif"));
    EXPECT_TRUE(s.print(gif, dir / "dump.txt"));
    EXPECT_EQ(read_file(dir / "out.gif").substr(0, 11), std::string("GIF87a\0\0\0\0\xF0", 11));
}

TEST_F(Saving, BlockViewsInADetachedGifGiveOnlyTheirOwnFields) {
    Value loaded = s.load(sample_gif());
    Value view = s.block(loaded, 2);
    Value gif = s.make("GIFKTZ");
    s.call(gif, "Add", {view});
    // intro 0, neither picture nor extension: just the introducer byte 00.
    EXPECT_EQ(hex(saved(gif)), hex(kEmptyGif.substr(0, 13) + std::string("\0\x3B", 2)));

    Value extension = s.make("GifExtensionKTZ");
    s.set(extension, "Marker", 0xFE);
    s.set(view, "Intro", 0x21);
    s.set(view, "Extension", extension);
    EXPECT_EQ(hex(saved(gif)), hex(kEmptyGif.substr(0, 13) + std::string("\x21\xFE\0\x3B", 4)));
}

TEST_F(Saving, LoadedGifIsWrittenAsLoadedWhateverTheScriptSet) {
    Value gif = s.load(sample_gif());
    const Walk loaded = walk(s, gif);
    s.set(gif, "Header", h.new_string("XYZ"));
    s.set(gif, "Screen", s.make("GifScreenKTZ"));
    s.call(gif, "Add", {block_with(0x2C, picture(1, 1, nullptr))});
    saved(gif);
    Value back = s.open(dir / "out.gif");
    ASSERT_FALSE(back.is_nil());
    EXPECT_EQ(first_difference(loaded.lines, walk(s, back).lines), "");
    EXPECT_TRUE(s.print(gif, dir / "dump.txt"));
    EXPECT_EQ(read_file(dir / "dump.txt").substr(0, 29), "Gif header=GIF89a\n GifScreen:");
}

TEST_F(Saving, FailuresReturnFalse) {
    Value gif = s.load(sample_gif());
    EXPECT_FALSE(h.call(h.new_folder_item(dir / "nil.gif"), "SaveAsGIFKTZ", {Value()}).as_boolean());
    EXPECT_FALSE(file_exists(dir / "nil.gif"));
    EXPECT_FALSE(h.call(gif, "Print", {Value()}).as_boolean());
    for (const Value &g : {gif, s.make("GIFKTZ")}) {
        EXPECT_FALSE(s.save(g, dir / "no/such/folder.gif"));
        EXPECT_FALSE(s.print(g, dir / "no/such/folder.txt"));
        EXPECT_FALSE(s.save(g, dir.path()));  // a folder cannot be opened as a file
    }
}

// A full disk: every byte fits the stream's buffer and fails at the close, or the buffer
// overflows and the stream reports the error. Either way nothing was saved.
TEST_F(Saving, WriteErrorsReturnFalse) {
    std::vector<uint8_t> noise(200 * 200);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<uint8_t>((static_cast<uint32_t>(i) * 2654435761u) >> 29);  // 0 to 7
    Value small = s.load(sample_gif());
    Value large = s.load(gifbytes::Gif(200, 200, {0, 1, 2, 3, 4, 5, 6, 7}).image(200, 200, noise).bytes());
    ASSERT_FALSE(large.is_nil());
    for (const Value &gif : {small, large}) {
        Value clone = s.call(gif, "Clone");
        for (const Value &g : {gif, clone}) {
            EXPECT_FALSE(s.save(g, "/dev/full"));
            EXPECT_FALSE(s.print(g, "/dev/full"));
            EXPECT_TRUE(s.save(g, "/dev/null"));
            EXPECT_TRUE(s.print(g, "/dev/null"));
        }
    }
}

}  // namespace
}  // namespace classtest
