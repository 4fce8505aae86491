// Bad input and unwritable outputs: exit 1, one line on stderr naming the file, no partial
// output, and an existing target left as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "support.h"

namespace clitest {
namespace {

// The commands, each with the place it writes to; {IN} and {OUT} are filled in per case.
struct Command {
    const char *name;
    std::vector<std::string> args;  // "{IN}" and "{OUT}" are replaced
    const char *out;                // the output's name in the scratch directory, or nullptr
};

const Command kCommands[] = {
    {"info", {"info", "{IN}"}, nullptr},
    {"info --json", {"info", "--json", "{IN}"}, nullptr},
    {"dump", {"dump", "{IN}"}, nullptr},
    {"dump -o", {"dump", "{IN}", "-o", "{OUT}"}, "out.txt"},
    {"render", {"render", "{IN}", "-o", "{OUT}"}, "out.png"},
    {"render --mask", {"render", "{IN}", "-o", "{OUT}", "--mask"}, "out.png"},
    {"frames", {"frames", "{IN}", "-o", "{OUT}"}, "frames"},
    {"frames --composite", {"frames", "{IN}", "-o", "{OUT}", "--composite"}, "frames"},
    {"copy", {"copy", "{IN}", "{OUT}"}, "out.gif"},
    {"copy --rebuild", {"copy", "{IN}", "{OUT}", "--rebuild"}, "out.gif"},
    {"edit --loop", {"edit", "{IN}", "{OUT}", "--loop", "0"}, "out.gif"},
};

std::vector<std::string> fill(const Command &c, const std::string &in, const std::string &out) {
    std::vector<std::string> args;
    for (const std::string &a : c.args) args.push_back(a == "{IN}" ? in : a == "{OUT}" ? out : a);
    return args;
}

void expect_one_line_about(const Result &r, const std::string &file, const std::string &what) {
    ASSERT_EQ(r.err_lines().size(), 1u) << r.err;
    std::string prefix = "gifktz: " + file + ": ";
    EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(what), std::string::npos) << r.err;
}

// Inputs that cannot be loaded at all: nothing is written, not even the frames directory.
TEST(BadInput, UnloadableInputsFailEveryCommandCleanly) {
    ScratchDir inputs;
    write_file(inputs / "text.gif", "This is a text file, not a picture.\n");
    write_file(inputs / "empty.gif", "");
    write_file(inputs / "lower.gif",
               std::string("gif89a") + std::string(7, '\0') + ";");  // "gif" is not "GIF"
    struct Input {
        std::string path;
        const char *what;
    } cases[] = {
        {inputs / "missing.gif", "No such file or directory"},
        {inputs.path(), "is a directory"},
        {inputs / "text.gif", "not a GIF file"},
        {inputs / "empty.gif", "not a GIF file (it is empty)"},
        {inputs / "lower.gif", "not a GIF file"},
        // A device that never ends is refused by its first bytes (it once read until memory ran out).
        {"/dev/zero", "not a GIF file (it does not begin with \"GIF\")"},
    };
    for (const Command &c : kCommands) {
        for (const Input &in : cases) {
            SCOPED_TRACE(std::string(c.name) + " on " + in.path);
            ScratchDir out;
            Result r = gifktz(fill(c, in.path, c.out ? out / c.out : ""));
            EXPECT_EQ(r.status, 1);
            if (std::string(c.name) == "info --json") {
                // The file's record holds the error.
                Json doc;
                std::string error;
                ASSERT_TRUE(parse_json(r.out, &doc, &error)) << error;
                EXPECT_EQ(doc["file"].string, in.path);
                EXPECT_NE(doc["error"].string.find(in.what), std::string::npos) << r.out;
            } else {
                EXPECT_EQ(r.out, "");
            }
            expect_one_line_about(r, in.path, in.what);
            EXPECT_TRUE(list_dir(out.path()).empty());
        }
    }
}

// An existing target survives a failed run, whatever made it fail, and no temporary file is
// left beside it.
TEST(BadInput, FailedRunsKeepAnExistingTarget) {
    ScratchDir dir;
    write_file(dir / "text.gif", "not a GIF");
    struct Case {
        std::vector<std::string> args;
        std::string target;
        std::string named;  // the file the message is about
        // clang-format off
    } cases[] = {
        {{"render", example_path(), "-o", dir / "keep.png", "--image", "4"}, dir / "keep.png", example_path()},
        {{"render", dir / "text.gif", "-o", dir / "keep.png"}, dir / "keep.png", dir / "text.gif"},
        {{"copy", dir / "text.gif", dir / "keep.gif"}, dir / "keep.gif", dir / "text.gif"},
        {{"copy", dir / "missing.gif", dir / "keep.gif", "--rebuild"}, dir / "keep.gif", dir / "missing.gif"},
        {{"dump", dir / "text.gif", "-o", dir / "keep.txt"}, dir / "keep.txt", dir / "text.gif"},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.target);
        write_file(c.target, "precious");
        std::vector<std::string> before = list_dir(dir.path());
        Result r = gifktz(c.args);
        EXPECT_EQ(r.status, 1);
        expect_one_line_about(r, c.named, "");
        EXPECT_EQ(read_file(c.target), "precious");
        EXPECT_EQ(list_dir(dir.path()), before);
    }
}

TEST(BadInput, ImageOutOfRangeNamesTheRange) {
    ScratchDir dir;
    Result r = gifktz({"render", example_path(), "-o", dir / "x.png", "--image", "4"});
    EXPECT_EQ(r.status, 1);
    expect_one_line_about(r, example_path(), "image 4 is out of range (it has 4 images, numbered 0 to 3)");
    EXPECT_TRUE(list_dir(dir.path()).empty());
}

// Outputs that cannot be written are named in the message; nothing is left behind.
TEST(BadInput, UnwritableOutputsAreNamed) {
    ScratchDir dir;
    std::string ex = example_path();
    std::string nowhere = dir / "no/such/dir";
    struct Case {
        std::vector<std::string> args;
        std::string named;
        const char *what;
    } cases[] = {
        {{"render", ex, "-o", nowhere + "/x.png"}, nowhere + "/x.png", "cannot be written"},
        {{"dump", ex, "-o", dir.path()}, dir.path(), "is a directory"},
        {{"dump", ex, "-o", nowhere + "/x.txt"}, nowhere + "/x.txt", "cannot be written"},
        {{"copy", ex, nowhere + "/x.gif"}, nowhere + "/x.gif", "cannot be written"},
        {{"copy", ex, dir.path(), "--rebuild"}, dir.path(), "is a directory"},
        {{"frames", ex, "-o", dir / "file/sub"}, dir / "file/sub", "cannot be made: Not a directory"},
        {{"frames", ex, "-o", dir / "file", "--composite"}, dir / "file", "is not a directory"},
    };
    write_file(dir / "file", "a file, not a directory");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.named);
        Result r = gifktz(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        expect_one_line_about(r, c.named, c.what);
        EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"file"});
        EXPECT_EQ(read_file(dir / "file"), "a file, not a directory");
    }
}

// Cut copies of the example: loaded as the plug-in loads them, with a warning that says where
// the file ended; exit 1, and the work is still done.
TEST(BadInput, TruncatedFilesWarnAndStillWork) {
    ScratchDir dir;
    std::string whole = read_file(example_path());
    ASSERT_GT(whole.size(), 40u);
    struct Cut {
        size_t keep;
        const char *where;  // part of the warning and of the end record
        int blocks;         // blocks the loaded tree keeps
    } cuts[] = {
        {10, "in the logical screen descriptor", 0},
        {20, "in the global colour table", 0},
        {whole.size() - 5, "in the image data of block 9", 10},  // into image 3's LZW data
        {whole.size() - 1, "after block 9, without a trailer", 10},
    };
    for (const Cut &cut : cuts) {
        SCOPED_TRACE(cut.where);
        std::string path = dir / "cut.gif";
        write_file(path, whole.substr(0, cut.keep));
        Result info = gifktz({"info", path});
        EXPECT_EQ(info.status, 1);
        expect_one_line_about(info, path, std::string("ends early, ") + cut.where);
        EXPECT_NE(
            info.out.find("\nend early after " + std::to_string(cut.keep) + " bytes " + cut.where + "\n"),
            std::string::npos)
            << info.out;
        EXPECT_NE(info.out.find("\ntotal blocks " + std::to_string(cut.blocks) + " "), std::string::npos)
            << info.out;

        // The copy is whole: it loads without a warning.
        Result copy = gifktz({"copy", path, dir / "copy.gif"});
        EXPECT_EQ(copy.status, 1);
        expect_one_line_about(copy, path, "ends early");
        Result again = gifktz({"info", dir / "copy.gif"});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(again.err, "");
    }
}

// An image the plug-in cannot carry (65535 x 65535 declared in 12 bytes: 4 GiB of rows, over
// the 1 GiB a loaded GIF may take) is loaded without its pixels. Every command names it and
// exits 1; copy keeps no output unless --partial asks for what was loaded. Before, copy wrote
// the image without pixels and exited 0, and info showed nothing wrong.
TEST(BadInput, AnImageLoadedWithoutItsPixelsIsNamed) {
    ScratchDir dir;
    std::string bytes = std::string("GIF89a") + std::string("\x02\x00\x02\x00\x80\x00\x00", 7) +
                        std::string("\x00\x00\x00\xFF\xFF\xFF", 6);               // 2x2 screen, 2 colours
    const std::string small("\x2C\0\0\0\0\x02\0\x02\0\0\x02\x02\x8C\x53\0", 15);  // 2x2, all 1
    bytes += small;
    bytes += std::string("\x2C\0\0\0\0\xFF\xFF\xFF\xFF\0\x02\0", 12);  // 65535x65535, no data
    bytes += small + ";";
    const std::string path = dir / "huge.gif";
    write_file(path, bytes);
    const std::string named = "image 1 (block 1, 65535x65535) was loaded without its pixels";
    for (const Command &c : kCommands) {
        SCOPED_TRACE(c.name);
        std::string out = c.out ? dir / c.out : std::string();
        Result r = gifktz(fill(c, path, out));
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("gifktz: " + path + ": " + named), std::string::npos) << r.err;
        if (std::string(c.args[0]) == "copy" || std::string(c.args[0]) == "edit") {
            EXPECT_FALSE(exists(out)) << c.name << " kept its output";
        }
        if (c.out) std::filesystem::remove_all(out);
    }
    Result partial = gifktz({"copy", path, dir / "partial.gif", "--partial"});
    EXPECT_EQ(partial.status, 1);
    EXPECT_TRUE(exists(dir / "partial.gif"));
    // What was written is what was loaded: the small images whole, the large one without pixels.
    Result again = gifktz({"info", dir / "partial.gif"});
    EXPECT_NE(again.err.find(named), std::string::npos) << again.err;
    // A Clone of 4 GiB of declared pixels is refused before it is made.
    Result rebuild = gifktz({"copy", path, dir / "rebuilt.gif", "--partial", "--rebuild"});
    EXPECT_EQ(rebuild.status, 1);
    EXPECT_NE(rebuild.err.find("too large to rebuild: its Clone would take about 4095 MiB"),
              std::string::npos)
        << rebuild.err;
    EXPECT_FALSE(exists(dir / "rebuilt.gif"));
}

// A byte that starts no block ends what the plug-in reads; the tool says where.
TEST(BadInput, ABadIntroducerIsReported) {
    ScratchDir dir;
    std::string bytes = read_file(example_path());
    bytes.back() = 0x42;  // the trailer replaced by "B"
    std::string path = dir / "bad.gif";
    write_file(path, bytes);
    Result r = gifktz({"info", path});
    EXPECT_EQ(r.status, 1);
    expect_one_line_about(r, path,
                          "stops at byte " + std::to_string(bytes.size() - 1) + ": 0x42 starts no block");
    EXPECT_NE(r.out.find("\nend bad-block at byte " + std::to_string(bytes.size() - 1) + " 0x42\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("\ntotal blocks 10 "), std::string::npos);
}

// Bytes after the trailer are noted, not warned about: nothing reads them.
TEST(BadInput, TrailingBytesAreNotedOnly) {
    ScratchDir dir;
    std::string path = dir / "trailing.gif";
    write_file(path, read_file(example_path()) + "junk");
    Result r = gifktz({"info", path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(" trailing 4\n"), std::string::npos);
}

// Extensions whose sub-blocks are too short for their fields are reported as malformed, and
// nothing is read past them. Each fixture is a 1x1 screen, one extension and the trailer.
TEST(BadInput, ShortSubBlocksAreMalformed) {
    ScratchDir dir;
    // GIF89a, 1x1 screen without a table, then one extension, then the trailer.
    auto gif_with = [](const std::string &extension) {
        std::string head = std::string("GIF89a") + std::string("\x01\x00\x01\x00\x00\x00\x00", 7);
        return head + extension + ";";
    };
    struct Case {
        std::string extension;
        const char *shown;
        // clang-format off
    } cases[] = {
        // Graphic control with 2 of its 4 bytes.
        {std::string("\x21\xF9\x02\x05\x01\x00", 6), "graphic-control malformed: sub-block of 2 bytes, needs 4"},
        {std::string("\x21\xF9\x00", 3), "graphic-control malformed: no sub-block"},
        // Application identifier of 5 bytes.
        {std::string("\x21\xFF\x05NETSC\x00", 9), "application malformed: identifier sub-block of 5 bytes, needs 11"},
        // NETSCAPE2.0 loop sub-block of 2 bytes.
        {std::string("\x21\xFF\x0BNETSCAPE2.0\x02\x01\x05\x00", 18),
         "application \"NETSCAPE2.0\" malformed: loop sub-block of 2 bytes, needs 3"},
        // Plain text header of 4 bytes.
        {std::string("\x21\x01\x04\x00\x00\x00\x00\x00", 8), "plain-text malformed: sub-block of 4 bytes, needs 12"},
        // A loop of 3 repeats, for contrast.
        {std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x03\x00\x00", 19),
         "application \"NETSCAPE2.0\" loop 3 (plays 4 times)"},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        std::string path = dir / "ext.gif";
        write_file(path, gif_with(c.extension));
        Result r = gifktz({"info", path});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
        Result j = gifktz({"info", "--json", path});
        Json doc;
        std::string error;
        ASSERT_TRUE(parse_json(j.out, &doc, &error)) << error;
        ASSERT_EQ(doc["blocks"].array.size(), 1u);
        EXPECT_EQ(doc["blocks"][0].has("malformed"),
                  std::string(c.shown).find("malformed") != std::string::npos);
    }
}

}  // namespace
}  // namespace clitest
