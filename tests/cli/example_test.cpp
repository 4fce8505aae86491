// The bundled example, examples/example.gif: its info, its frames and its copies, compared with
// what its construction (examples/README.md, examples/make_example.cpp) says they must be.
#include <gtest/gtest.h>

#include "support.h"

namespace clitest {
namespace {

// The whole text of the comment block, 78 characters. The text form of info shows its first 60
// followed by "...", while the JSON must carry all of it.
const char kComment[] = "gifktz example: four frames, transparency, disposal keep, background, previous";

// The frames a viewer shows, worked out by hand from the recipe: the screen starts transparent
// ('.'); image 0 paints it blue (B) and is kept; image 1, a red (R) ring with a transparent
// middle, shows the blue through and is then cleared to transparent; image 2, a green (G)
// square, is drawn over that and then undone; image 3 adds two yellow (Y) pixels, its black
// ones being transparent.
const std::vector<std::vector<std::string>> kComposited = {
    {"BBBBBBBB", "BBBBBBBB", "BBBBBBBB", "BBBBBBBB", "BBBBBBBB", "BBBBBBBB", "BBBBBBBB", "BBBBBBBB"},
    {"BBBBBBBB", "BRRRRBBB", "BRBBRBBB", "BRBBRBBB", "BRRRRBBB", "BBBBBBBB", "BBBBBBBB", "BBBBBBBB"},
    {"BBBBBBBB", "B....BBB", "B....BBB", "B....BBB", "B...GGGB", "BBBBGGGB", "BBBBGGGB", "BBBBBBBB"},
    {"BBBBBBBB", "B....BBB", "B....BBB", "B....BBB", "B....BBB", "BBBBBBBB", "YBBBBBBB", "BYBBBBBB"},
};

// Each image alone, its transparent colour clear.
const std::vector<std::vector<std::string>> kImages = {
    {"BBBBBBBB", "BBBBBBBB", "BBBBBBBB", "BBBBBBBB", "BBBBBBBB", "BBBBBBBB", "BBBBBBBB", "BBBBBBBB"},
    {"RRRR", "R..R", "R..R", "RRRR"},
    {"GGG", "GGG", "GGG"},
    {"Y.", ".Y"},
};

// Gives colours as 0xRRGGBB, the form png.rgb is compared in. W and K serve the masks and the
// opaque renders. An unknown letter falls to 0, the same as black, so a mistyped letter in a table
// would be compared as K; '.' is handled by expect_png before it gets here.
uint32_t colour_of(char c) {
    switch (c) {
        case 'B': return 0x2040E0;
        case 'R': return 0xE02020;
        case 'G': return 0x20A040;
        case 'Y': return 0xFFD000;
        case 'W': return 0xFFFFFF;
        case 'K': return 0x000000;
        default: return 0;
    }
}

// Compares a PNG with rows of letters; '.' is transparent, anything else opaque in its colour.
void expect_png(const std::string &path, const std::vector<std::string> &rows) {
    SCOPED_TRACE(path);
    Png png = read_png(path);
    // Inside a helper an ASSERT returns from the helper only, so the calling test goes on to its
    // next picture. The trace above tells which one failed.
    ASSERT_TRUE(png.ok);
    // Takes the width from the first row, so rows must not be empty and all its strings must be
    // equally long.
    ASSERT_EQ(png.width, static_cast<int>(rows[0].size()));
    ASSERT_EQ(png.height, static_cast<int>(rows.size()));
    for (int y = 0; y < png.height; y++) {
        for (int x = 0; x < png.width; x++) {
            char want = rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
            if (want == '.') {
                // Only the alpha of a clear pixel is checked; its colour is free.
                EXPECT_EQ(png.alpha(x, y), 0) << "pixel " << x << "," << y;
            } else {
                // Must be fully opaque: a partly transparent pixel fails even if its colour is
                // right.
                EXPECT_EQ(png.alpha(x, y), 255) << "pixel " << x << "," << y;
                EXPECT_EQ(png.rgb(x, y), colour_of(want))
                    << "pixel " << x << "," << y << " should be " << want;
            }
        }
    }
}

TEST(Example, IsWhatItsRecipeMakes) {
    ScratchDir dir;
    Result r = run_program(GIFKTZ_MAKE_EXAMPLE, {dir / "made.gif"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string made = read_file(dir / "made.gif");
    // Without this, two empty strings would compare equal below and the test would pass with
    // nothing made.
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made, read_file(example_path()))
        << "examples/example.gif is stale: rebuild it with gifktz_make_example";
}

TEST(Example, InfoDescribesEveryBlock) {
    std::string ex = example_path();
    std::string size = std::to_string(read_file(ex).size());
    // The trailer is a single byte and the example has nothing after it, so its offset is the
    // file's size less one. Taking both numbers from the file keeps the lines below free of a
    // fixed size.
    std::string trailer = std::to_string(read_file(ex).size() - 1);
    Result r = gifktz({"info", ex});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // clang-format off
    std::vector<std::string> want = {
        "file " + ex + " bytes " + size,
        "header \"GIF89a\"",
        "screen 8x8 colour-resolution 8 sorted no background 0 #FFFFFF aspect 0 global-colour-table 4",
        "block 0 0x21 0xFE comment \"gifktz example: four frames, transparency, disposal keep, ba...\" length 78",
        "block 1 0x21 0xFF application \"NETSCAPE2.0\" loop forever",
        "block 2 0x21 0xF9 graphic-control disposal keep delay 0.50s transparent none user-input no",
        "block 3 0x2C image 0 8x8+0+0 interlace yes local-colour-table none",
        "block 4 0x21 0xF9 graphic-control disposal background delay 0.50s transparent 0 user-input no",
        "block 5 0x2C image 1 4x4+1+1 interlace no local-colour-table none",
        "block 6 0x21 0xF9 graphic-control disposal previous delay 0.50s transparent none user-input no",
        "block 7 0x2C image 2 3x3+4+4 interlace no local-colour-table none",
        "block 8 0x21 0xF9 graphic-control disposal keep delay 1.00s transparent 1 user-input no",
        "block 9 0x2C image 3 2x2+0+6 interlace no local-colour-table 2 sorted no",
        "end trailer at byte " + trailer + " trailing 0",
        "total blocks 10 images 4 extensions 6 loop forever duration 2.50s",
    };
    // clang-format on
    std::vector<std::string> got = r.out_lines();
    // Runs to the longer of the two lists, so that a missing or extra line is reported with its
    // text; the ASSERTs stop before either list is read past its end.
    for (size_t i = 0; i < want.size() || i < got.size(); i++) {
        ASSERT_LT(i, got.size()) << "missing line " << i << ": " << want[i];
        ASSERT_LT(i, want.size()) << "extra line " << i << ": " << got[i];
        EXPECT_EQ(got[i], want[i]) << "line " << i;
    }
}

TEST(Example, InfoOfTwoFilesSeparatesThemWithABlankLine) {
    std::string ex = example_path();
    Result one = gifktz({"info", ex});
    Result two = gifktz({"info", ex, ex});
    EXPECT_EQ(two.status, 0);
    // The blank line stands between the files only: none follows the last one.
    EXPECT_EQ(two.out, one.out + "\n" + one.out);
}

// --json on two files is one array; --json-lines the same objects, one a line; --json on one
// file is its object alone.
TEST(Example, JsonCarriesTheSameFacts) {
    std::string ex = example_path();
    Result r = gifktz({"info", "--json", ex, ex});
    ASSERT_EQ(r.status, 0) << r.err;
    Json all;
    std::string error;
    ASSERT_TRUE(parse_json(r.out, &all, &error)) << error << "\n" << r.out;
    ASSERT_EQ(all.kind, Json::Array);
    ASSERT_EQ(all.array.size(), 2u);
    Result single = gifktz({"info", "--json", ex});
    Json doc;
    ASSERT_TRUE(parse_json(single.out, &doc, &error)) << error;
    Result lines = gifktz({"info", "--json-lines", ex, ex});
    ASSERT_EQ(lines.out_lines().size(), 2u);
    EXPECT_EQ(lines.out_lines()[0], lines.out_lines()[1]);
    // For one file, --json prints the same single line as --json-lines, ending in one newline.
    EXPECT_EQ(lines.out_lines()[0] + "\n", single.out);
    Json first_line;
    ASSERT_TRUE(parse_json(lines.out_lines()[0], &first_line, &error)) << error;
    EXPECT_EQ(first_line["blocks"].array.size(), all[1]["blocks"].array.size());
    EXPECT_EQ(doc["warnings"].kind, Json::Array);
    EXPECT_TRUE(doc["warnings"].array.empty());
    // The sum of the four delays: 0.5 + 0.5 + 0.5 + 1.0.
    EXPECT_DOUBLE_EQ(doc["total"]["duration"].number, 2.5);
    EXPECT_EQ(doc["file"].string, ex);
    EXPECT_EQ(doc["bytes"].integer(), static_cast<int>(read_file(ex).size()));
    EXPECT_EQ(doc["header"].string, "GIF89a");
    EXPECT_EQ(doc["screen"]["width"].integer(), 8);
    EXPECT_EQ(doc["screen"]["height"].integer(), 8);
    EXPECT_EQ(doc["screen"]["background_colour"].string, "#FFFFFF");
    EXPECT_EQ(doc["screen"]["global_colour_table"].integer(), 4);
    const Json &blocks = doc["blocks"];
    ASSERT_EQ(blocks.kind, Json::Array);
    ASSERT_EQ(blocks.array.size(), 10u);
    EXPECT_EQ(blocks[0]["kind"].string, "comment");
    EXPECT_EQ(blocks[0]["text"].string, kComment);  // whole, not shortened
    EXPECT_EQ(blocks[1]["identifier"].string, "NETSCAPE2.0");
    // The kind is checked before the value because 0 has a meaning of its own: it is the loop
    // count that the text form prints as "forever".
    EXPECT_EQ(blocks[1]["loop"].kind, Json::Number);
    EXPECT_EQ(blocks[1]["loop"].integer(), 0);
    EXPECT_EQ(blocks[2]["disposal"].string, "keep");
    EXPECT_DOUBLE_EQ(blocks[2]["delay"].number, 0.5);
    EXPECT_EQ(blocks[2]["transparent"].kind, Json::Null);
    EXPECT_EQ(blocks[4]["disposal"].string, "background");
    EXPECT_EQ(blocks[4]["transparent"].integer(), 0);
    // The number behind the word: 3 is the method that the text form calls "previous".
    EXPECT_EQ(blocks[6]["disposal_method"].integer(), 3);
    EXPECT_DOUBLE_EQ(blocks[8]["delay"].number, 1.0);
    EXPECT_EQ(blocks[3]["interlace"].kind, Json::Bool);
    EXPECT_TRUE(blocks[3]["interlace"].boolean);
    EXPECT_EQ(blocks[5]["introducer"].string, "0x2C");
    // Images have their own count from 0, apart from the block index: block 5 is image 1, since
    // block 3 holds image 0.
    EXPECT_EQ(blocks[5]["image"].integer(), 1);
    EXPECT_EQ(blocks[5]["left"].integer(), 1);
    EXPECT_EQ(blocks[5]["width"].integer(), 4);
    EXPECT_EQ(blocks[9]["local_colour_table"].integer(), 2);
    EXPECT_EQ(doc["end"]["kind"].string, "trailer");
    EXPECT_EQ(doc["total"]["images"].integer(), 4);
    EXPECT_EQ(doc["total"]["loop"].integer(), 0);
}

TEST(Example, CompositedFramesAreTheFramesOfItsConstruction) {
    ScratchDir dir;
    Result r = gifktz({"frames", example_path(), "-o", dir / "frames", "--composite"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(list_dir(dir / "frames"),
              (std::vector<std::string>{"000.png", "001.png", "002.png", "003.png"}));
    // The fixed "00" prefix gives the right name only for indices below 10, which is enough for
    // these four frames.
    for (size_t i = 0; i < kComposited.size(); i++)
        expect_png(dir / ("frames/00" + std::to_string(i) + ".png"), kComposited[i]);
}

// Here each PNG has the size of its own image, such as 4x4 for image 1, and takes no account of
// its place on the screen or of earlier frames.
TEST(Example, FramesWithoutCompositeAreTheImagesAlone) {
    ScratchDir dir;
    Result r = gifktz({"frames", example_path(), "-o", dir / "frames"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(list_dir(dir / "frames"),
              (std::vector<std::string>{"000.png", "001.png", "002.png", "003.png"}));
    for (size_t i = 0; i < kImages.size(); i++)
        expect_png(dir / ("frames/00" + std::to_string(i) + ".png"), kImages[i]);
}

TEST(Example, RenderWritesTheChosenImage) {
    ScratchDir dir;
    // One run of render: the options added to the command, and the picture it must write. In a
    // mask K marks pixels that are drawn and W those that are transparent, so row 4 of frame 2,
    // "B...GGGB", becomes "KWWWKKKK". With --opaque a transparent pixel shows its entry in the
    // colour table: white in image 1, black in image 3.
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> rows;
        // clang-format off
    } cases[] = {
        {{}, kImages[0]},
        {{"--transparent"}, kImages[0]},  // no transparent colour before image 0
        {{"--mask"}, {"KKKKKKKK", "KKKKKKKK", "KKKKKKKK", "KKKKKKKK", "KKKKKKKK", "KKKKKKKK", "KKKKKKKK", "KKKKKKKK"}},
        {{"--opaque"}, kImages[0]},
        {{"--image", "1"}, kImages[1]},  // transparency kept by default
        {{"--image", "1", "--opaque"}, {"RRRR", "RWWR", "RWWR", "RRRR"}},
        {{"--image", "1", "--transparent"}, kImages[1]},
        {{"--image", "1", "--mask"}, {"KKKK", "KWWK", "KWWK", "KKKK"}},
        {{"--image", "3", "--opaque"}, {"YK", "KY"}},
        {{"--image", "3"}, kImages[3]},
        {{"--frame", "2"}, kComposited[2]},  // as a viewer shows it
        {{"--frame", "3"}, kComposited[3]},
        {{"--frame", "1", "--mask"}, {"KKKKKKKK", "KKKKKKKK", "KKKKKKKK", "KKKKKKKK", "KKKKKKKK", "KKKKKKKK", "KKKKKKKK", "KKKKKKKK"}},
        {{"--frame", "2", "--mask"}, {"KKKKKKKK", "KWWWWKKK", "KWWWWKKK", "KWWWWKKK", "KWWWKKKK", "KKKKKKKK", "KKKKKKKK", "KKKKKKKK"}},
    };
    // clang-format on
    int n = 0;
    for (const Case &c : cases) {
        // A separate output for each case, so that a render that wrote nothing cannot pass on the
        // picture of the case before.
        std::string out = dir / ("out" + std::to_string(n++) + ".png");
        std::vector<std::string> args = {"render", example_path(), "-o", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Result r = gifktz(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        expect_png(out, c.rows);
    }
}

TEST(Example, DumpGoesToStdoutOrToAFileAlike) {
    ScratchDir dir;
    Result to_stdout = gifktz({"dump", example_path()});
    ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
    Result to_file = gifktz({"dump", example_path(), "-o", dir / "dump.txt"});
    ASSERT_EQ(to_file.status, 0) << to_file.err;
    // With -o the dump goes to the file alone, and nothing is echoed to stdout.
    EXPECT_EQ(to_file.out, "");
    EXPECT_EQ(read_file(dir / "dump.txt"), to_stdout.out);
    EXPECT_EQ(to_stdout.out.rfind("Gif header=GIF89a\n", 0), 0u);
    EXPECT_NE(to_stdout.out.find("  data = (length=11) [NETSCAPE2.0]\n"), std::string::npos);
    // Each pixel is two hex digits, one row to a bracket: 00 01 and 01 00. With index 0 yellow and
    // 1 black, that is "YK" over "KY", the picture --opaque gives for image 3.
    EXPECT_NE(to_stdout.out.find("   [0001]\n   [0100]\n"), std::string::npos);  // image 3's pixels
}

// Both copies decode, in giflib too, to the rows the example was built from.
TEST(Example, CopiesKeepEveryRow) {
    ScratchDir dir;
    std::string original_dump = gifktz({"dump", example_path()}).out;
    GiflibGif original = giflib_decode(example_path());
    ASSERT_TRUE(original.ok);
    ASSERT_EQ(original.images.size(), 4u);
    // The 4x4 image 1 row by row: 1 is the red ring and 0 the transparent middle. Checking
    // giflib's reading of the original against known values first gives the comparison of the
    // copies a fixed ground.
    EXPECT_EQ(original.images[1].pixels,
              (std::vector<uint8_t>{1, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1}));
    for (bool rebuild : {false, true}) {
        SCOPED_TRACE(rebuild ? "--rebuild" : "attached");
        std::string out = dir / (rebuild ? "rebuilt.gif" : "copy.gif");
        std::vector<std::string> args = {"copy", example_path(), out};
        if (rebuild) args.push_back("--rebuild");
        Result r = gifktz(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        // The whole dump must be equal, not just the rows, so comments, delays and the loop
        // extension have to survive a rebuild as well.
        EXPECT_EQ(gifktz({"dump", out}).out, original_dump);
        GiflibGif copy = giflib_decode(out);
        ASSERT_TRUE(copy.ok);
        ASSERT_EQ(copy.images.size(), original.images.size());
        for (size_t i = 0; i < copy.images.size(); i++) {
            EXPECT_EQ(copy.images[i].pixels, original.images[i].pixels) << "image " << i;
            // The position is checked besides the pixels, since a moved image would hold the same
            // rows and yet give a different frame.
            EXPECT_EQ(copy.images[i].left, original.images[i].left);
            EXPECT_EQ(copy.images[i].top, original.images[i].top);
        }
    }
}

// A copy may overwrite its own input: the input is read whole before anything is written.
TEST(Example, CopyOntoItself) {
    ScratchDir dir;
    std::string path = dir / "self.gif";
    // Works on a copy in the scratch directory, because the command overwrites its input and the
    // bundled example must stay as it is.
    write_file(path, read_file(example_path()));
    Result r = gifktz({"copy", path, path, "--rebuild"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The reference is the bundled file, as path no longer holds the input by now.
    EXPECT_EQ(gifktz({"dump", path}).out, gifktz({"dump", example_path()}).out);
    // Only the one file may remain, so any temporary file used for the overwrite has to be gone.
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"self.gif"});
}

}  // namespace
}  // namespace clitest
