// Frames naming and ranges, edit, info's forms and JSON schema, escaping, --quiet, progress,
// and the agreement of --help, the man page and cli/README.md.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <sstream>

#include "support.h"

namespace clitest {
namespace {

// Builds a whole GIF around the given blocks: signature, a 7-byte screen descriptor for a 1x1
// screen without a global colour table, the blocks, and ';' (0x3B) as trailer. The descriptor's
// length is passed explicitly because it holds zero bytes, at which a plain literal would stop.
// Callers give complete blocks, each with its own terminator.
std::string gif_with(const std::string &blocks) {
    return std::string("GIF89a") + std::string("\x01\x00\x01\x00\x00\x00\x00", 7) + blocks + ";";
}

// ---- frames ----

TEST(Frames, NamesArePaddedToOneWidth) {
    ScratchDir dir;
    std::string gif = dir / "many.gif";
    // 1001 is the smallest count that needs a fourth digit: the last frame is number 1000, so
    // every name widens to four, while the four-frame example below gets three.
    ASSERT_TRUE(giflib_write(gif, 1, 1, 1001, false));
    Result r = gifktz({"frames", gif, "-o", dir / "out"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names = list_dir(dir / "out");
    ASSERT_EQ(names.size(), 1001u);
    EXPECT_EQ(names.front(), "0000.png");
    EXPECT_EQ(names[999], "0999.png");
    EXPECT_EQ(names.back(), "1000.png");
}

// Missing parents are made; a folder holding frames is refused; --overwrite leaves this run's
// frames only, and other files alone; --frame and --frames take their numbers.
TEST(Frames, FoldersRangesAndStaleFrames) {
    ScratchDir dir;
    std::string ex = example_path(), out = dir / "a/b/c";
    ASSERT_EQ(gifktz({"frames", ex, "-o", out, "--composite"}).status, 0);
    EXPECT_EQ(list_dir(out), (std::vector<std::string>{"000.png", "001.png", "002.png", "003.png"}));
    // Two bystanders: a file whose name is no frame's, and one named like a frame but numbered
    // past the example's last, 3.
    write_file(out + "/notes.txt", "mine");
    write_file(out + "/017.png", "stale");

    Result again = gifktz({"frames", ex, "-o", out});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("holds frames already"), std::string::npos) << again.err;
    // The refusal comes before anything is removed or rewritten.
    EXPECT_EQ(read_file(out + "/017.png"), "stale");

    // Kept now because the --overwrite run below replaces this file.
    std::string before = read_file(out + "/002.png");
    // Both ends of a range are included, so 1-2 leaves two frames; 000, 003 and the planted 017
    // go, though this run writes none of those numbers.
    Result range = gifktz({"frames", ex, "-o", out, "--frames", "1-2", "--overwrite"});
    ASSERT_EQ(range.status, 0) << range.err;
    EXPECT_EQ(list_dir(out), (std::vector<std::string>{"001.png", "002.png", "notes.txt"}));
    EXPECT_NE(read_file(out + "/002.png"), before) << "image 2 alone differs from composited frame 2";

    // Options added to a plain frames run, and the exact folder listing they must give. An open
    // end, as in "2-", runs to the last frame, and names keep the frame's own number rather than
    // restarting at 000.
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> names;
    } cases[] = {
        {{"--frame", "3"}, {"003.png"}},
        {{"--frames", "2-"}, {"002.png", "003.png"}},
        {{"--frames", "0-0", "--composite"}, {"000.png"}},
    };
    for (const Case &c : cases) {
        // A new folder for each case, since frames left by the one before would make the next run
        // refuse.
        ScratchDir fresh;
        std::vector<std::string> args = {"frames", ex, "-o", fresh.path()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Result r = gifktz(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(list_dir(fresh.path()), c.names);
    }
    ScratchDir none;
    // Frames 2 and 3 exist, yet the range is refused as a whole and neither is written.
    Result far = gifktz({"frames", ex, "-o", none.path(), "--frames", "2-9"});
    EXPECT_EQ(far.status, 1);
    EXPECT_NE(far.err.find("frame 9 is out of range (it has 4 frames, numbered 0 to 3)"), std::string::npos)
        << far.err;
    EXPECT_TRUE(list_dir(none.path()).empty());
    // A backwards range is wrong whatever the file holds, so it exits 2 as wrong usage; a number
    // past this file's last frame, as above, exits 1.
    EXPECT_EQ(gifktz({"frames", ex, "-o", none.path(), "--frames", "3-1"}).status, 2);
    EXPECT_EQ(gifktz({"render", ex, "-o", none / "x.jpg"}).status, 2);
    EXPECT_TRUE(list_dir(none.path()).empty());
}

// A screen too large to draw fails the composited frames however many are asked for.
TEST(Frames, ACanvasTooLargeFailsEveryRange) {
    ScratchDir dir;
    // Sizes in the bytes below are stored low byte first: 40 1F is 0x1F40, 8000. The explicit
    // length of 35 keeps the zero bytes.
    std::string gif = dir / "huge.gif";
    // An 8000x8000 screen with a two-colour table, one 1x1 image.
    write_file(gif, std::string("GIF89a\x40\x1f\x40\x1f\x80\x00\x00\x00\x00\x00\xff\xff\xff"
                                "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                                35));
    // The three ways to choose frames: none given, one number, and an open range. Each has to
    // reach the same failure.
    for (const auto &range :
         std::vector<std::vector<std::string>>{{}, {"--frame", "0"}, {"--frames", "0-"}}) {
        std::vector<std::string> args = {"frames", gif, "-o", dir / "out", "--composite"};
        args.insert(args.end(), range.begin(), range.end());
        Result r = gifktz(args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("too large to draw"), std::string::npos) << r.err;
        EXPECT_TRUE(list_dir(dir / "out").empty());
    }
    Result render = gifktz({"render", gif, "-o", dir / "x.png", "--frame", "0"});
    EXPECT_EQ(render.status, 1);
    // A failed render leaves no output file either.
    EXPECT_FALSE(exists(dir / "x.png"));
}

// ---- edit ----

struct EditCase {
    // Added after "edit IN OUT", in this order.
    std::vector<std::string> options;
    std::vector<std::string> has;    // lines of info on the result, or parts of them
    std::vector<std::string> lacks;  // parts no line may hold
};

// Carries no state of its own; it only ties the cases listed below to the test.
class Edit : public ::testing::TestWithParam<EditCase> {};

// Each edit reads back with its change, every image's indices kept (giflib), and gifsicle
// reads the result.
TEST_P(Edit, ReadsBackWithTheChangeAndEveryPixel) {
    const EditCase &c = GetParam();
    ScratchDir dir;
    std::string plain = dir / "plain.gif";  // no extensions at all
    ASSERT_TRUE(giflib_write(plain, 5, 3, 3, false));
    // Every case runs on both inputs, so its expectations must hold whether the edit changes
    // blocks already there or has to add them.
    for (const std::string &in : {example_path(), plain}) {
        SCOPED_TRACE(in);
        // The name is the same for both inputs, so the second round also edits onto an output that
        // exists already.
        std::string out = dir / "edited.gif";
        std::vector<std::string> args = {"edit", in, out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Result r = gifktz(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // The expected parts are searched for in the whole text, so a part may include a line's
        // end, and a lacking part must be absent from every record.
        std::string info = gifktz({"info", out}).out;
        for (const std::string &h : c.has) EXPECT_NE(info.find(h), std::string::npos) << h << "\n" << info;
        for (const std::string &l : c.lacks) EXPECT_EQ(info.find(l), std::string::npos) << l << "\n" << info;
        // Decoding with giflib keeps this check independent of the tool's own reader, which info
        // above relies on.
        GiflibGif before = giflib_decode(in), after = giflib_decode(out);
        ASSERT_TRUE(after.ok);
        // Must stop the test on a mismatch: the loop below indexes both lists by the count of the
        // edited file.
        ASSERT_EQ(after.images.size(), before.images.size());
        for (size_t i = 0; i < after.images.size(); i++)
            EXPECT_EQ(after.images[i].pixels, before.images[i].pixels);
        // Needs gifsicle installed at this path; a reader stricter or laxer than giflib gets its
        // say too.
        Result gifsicle = run_program("/usr/bin/gifsicle", {"--info", out});
        EXPECT_EQ(gifsicle.status, 0) << gifsicle.err;
    }
}

// Each case gives options, parts info must show, and parts it must not. Delays are in hundredths
// of a second: 7 reads back as 0.07s, and "1=3" sets image 1 alone to 0.03s over the general 250.
// A loop count is the repeats after the first play, so 5 plays 6 times. Stripping comments drops
// the old one ("four frames") but keeps the one added in the same run. The 300-byte comment
// exceeds the 255 bytes one sub-block can hold, so it has to be split.
INSTANTIATE_TEST_SUITE_P(
    Cli, Edit,
    ::testing::Values(EditCase{{"--loop", "forever"},
                               {"application \"NETSCAPE2.0\" loop forever\n", "loop forever duration"},
                               {}},
                      EditCase{{"--loop", "5"}, {"loop 5 (plays 6 times)\n"}, {"loop forever"}},
                      EditCase{{"--loop", "none"}, {"loop none (plays once)"}, {"NETSCAPE2.0"}},
                      EditCase{
                          {"--delay", "7"}, {"delay 0.07s"}, {"delay 0.50s", "delay 1.00s", "delay 0.10s"}},
                      EditCase{{"--delay", "250", "--delay", "1=3"},
                               {"delay 2.50s", "delay 0.03s"},
                               {"delay 0.50s", "delay 0.10s"}},
                      EditCase{{"--comment", "line\none", "--strip", "comments"},
                               {"comment \"line\\x0Aone\" length 8"},
                               {"four frames"}},
                      EditCase{{"--comment", std::string(300, 'c')}, {"length 300"}, {}},
                      EditCase{{"--strip", "all-extensions"}, {}, {"comment", "application"}},
                      EditCase{{"--strip", "application", "--loop", "2"}, {"loop 2 (plays 3 times)"}, {}},
                      EditCase{{"--interlace", "on"}, {"interlace yes"}, {"interlace no"}},
                      EditCase{{"--interlace", "off"}, {"interlace no"}, {"interlace yes"}}));

TEST(EditUsage, BadValuesAreWrongUsage) {
    ScratchDir dir;
    // 70000 does not fit the 16-bit fields in which GIF stores loop counts and delays; the other
    // values are not words or numbers the option takes.
    for (const auto &option : std::vector<std::vector<std::string>>{{"--loop", "often"},
                                                                    {"--loop", "70000"},
                                                                    {"--delay", "x"},
                                                                    {"--delay", "1=70000"},
                                                                    {"--strip", "everything"},
                                                                    {"--interlace", "yes"}}) {
        std::vector<std::string> args = {"edit", example_path(), dir / "x.gif"};
        args.insert(args.end(), option.begin(), option.end());
        Result r = gifktz(args);
        EXPECT_EQ(r.status, 2) << option[0] << " " << option[1];
        // One line of explanation, not the whole usage text.
        EXPECT_EQ(r.err_lines().size(), 1u);
    }
    // "4=10" is well formed, but the example's images are numbered 0 to 3, so this fails on the
    // file's content with 1 rather than 2.
    Result far = gifktz({"edit", example_path(), dir / "x.gif", "--delay", "4=10"});
    EXPECT_EQ(far.status, 1);
    // Checked after all the runs: none of them may have created x.gif.
    EXPECT_TRUE(list_dir(dir.path()).empty());
}

// ---- info's forms ----

TEST(InfoForms, BriefIsOneLinePerFile) {
    std::string ex = example_path();
    Result r = gifktz({"info", "--brief", ex, ex});
    ASSERT_EQ(r.status, 0) << r.err;
    // The figures are the example file's own, its size of 235 bytes included, so a changed example
    // needs this line changed too.
    std::string line = ex + " GIF89a 8x8 images 4 duration 2.50s loop forever bytes 235\n";
    // The same file given twice yields two equal lines, with no heading or total around them.
    EXPECT_EQ(r.out, line + line);
}

// The loop count of the whole file, in the total and the brief line, is the first looping
// block's that carries a whole count: a short one or one of another identifier is passed over.
TEST(InfoForms, TheFileLoopsAsItsFirstWholeLoopBlockSays) {
    // Builds one application extension: the identifier and a single sub-block, each preceded by
    // its length in one byte, then the zero terminator. Both must therefore stay within 255 bytes.
    auto looping = [](const std::string &identifier, const std::string &sub_block) {
        return "\x21\xFF" + std::string(1, static_cast<char>(identifier.size())) + identifier +
               std::string(1, static_cast<char>(sub_block.size())) + sub_block + std::string(1, '\0');
    };
    // A complete 1x1 image block, ending in its terminator.
    const std::string image("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
    // A whole sub-block is 01 followed by the count, low byte first: 07 00 is 7, and 02 01 is 2 +
    // 256 = 258. The first case's 01 05 lacks the high byte, so the next block decides. The last
    // case puts the loop block after an image, where it still counts.
    struct Case {
        std::string blocks;
        std::string loop;
    } const cases[] = {
        {looping("NETSCAPE2.0", std::string("\x01\x05", 2)) +
             looping("NETSCAPE2.0", std::string("\x01\x07\x00", 3)),
         "loop 7 (plays 8 times)"},
        {looping("ANIMEXTS1.0", std::string("\x01\x00\x00", 3)), "loop forever"},
        {looping("NETSCAPE2.X", std::string("\x01\x03\x00", 3)), "loop none (plays once)"},
        {image + looping("NETSCAPE2.0", std::string("\x01\x02\x01", 3)), "loop 258 (plays 259 times)"},
    };
    ScratchDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.loop);
        write_file(dir / "in.gif", gif_with(c.blocks + image));
        Result r = gifktz({"info", dir / "in.gif"});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_FALSE(r.out_lines().empty());
        // The total is the last line; rfind from position 0 tests for a prefix.
        EXPECT_EQ(r.out_lines().back().rfind("total ", 0), 0u) << r.out;
        // The words on both sides are part of the search, so the loop field has to match in full;
        // the brief line has "bytes" after it where the total has "duration".
        EXPECT_NE(r.out_lines().back().find(" " + c.loop + " duration"), std::string::npos) << r.out;
        EXPECT_NE(gifktz({"info", "--brief", dir / "in.gif"}).out.find(" " + c.loop + " bytes"),
                  std::string::npos);
    }
}

// One escaping rule: quotes and backslashes escaped, every other byte outside printable ASCII
// as \xNN; file names quoted when they need it, in records and in messages.
TEST(InfoForms, EscapingAndQuotedNames) {
    ScratchDir dir;
    // Ten bytes, which is the length info must report below: it counts the comment's own bytes,
    // not the longer escaped text.
    std::string comment = "a\"b\\c\nd\te\x7F";
    std::string blocks =
        "\x21\xFE" + std::string(1, static_cast<char>(comment.size())) + comment + std::string(1, '\0');
    std::string spaced = dir / "with space.gif";
    write_file(spaced, gif_with(blocks));
    Result r = gifktz({"info", spaced});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out_lines()[0], "file \"" + spaced + "\" bytes " + std::to_string(read_file(spaced).size()));
    EXPECT_NE(r.out.find("comment \"a\\\"b\\\\c\\x0Ad\\x09e\\x7F\" length 10"), std::string::npos) << r.out;
    // The whole message is compared: the name is quoted because of its space, and the system's
    // error text follows.
    Result missing = gifktz({"info", dir / "no such.gif"});
    EXPECT_EQ(missing.err, "gifktz: \"" + (dir / "no such.gif") + "\": No such file or directory\n");

    // In JSON a UTF-8 name is its characters; other bytes are \u00NN like text.
    std::string accented = dir / "caf\xC3\xA9.gif", odd = dir / "odd\xFF.gif";
    // Both are valid GIFs, so only the names can make a difference. C3 A9 is a UTF-8 character,
    // while FF can never occur in UTF-8.
    write_file(accented, read_file(example_path()));
    write_file(odd, read_file(example_path()));
    Result json = gifktz({"info", "--json", accented, odd});
    EXPECT_NE(json.out.find("\"file\":\"" + accented + "\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("odd\\u00ff.gif\""), std::string::npos) << json.out;
    // The text form has no such exception for UTF-8: each byte of the same name is escaped.
    EXPECT_NE(gifktz({"info", accented}).out.find("file \"" + dir.path() + "/caf\\xC3\\xA9.gif\" bytes"),
              std::string::npos);
}

// Damaged files: --quiet drops the warning, not the exit status; in JSON the warning is in
// the file's record.
TEST(InfoForms, QuietAndWarningsInJson) {
    ScratchDir dir;
    std::string cut = dir / "cut.gif";
    std::string whole = read_file(example_path());
    // Everything but the last byte, so the file stops before its end is marked.
    write_file(cut, whole.substr(0, whole.size() - 1));
    Result quiet = gifktz({"--quiet", "info", cut});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.err, "");
    // The record itself is still printed.
    EXPECT_FALSE(quiet.out.empty());
    // Here the short form comes after the command, where above the long one came before it; both
    // places must work.
    EXPECT_EQ(gifktz({"frames", cut, "-o", dir / "f", "-q"}).err, "");
    Result json = gifktz({"info", "--json", cut});
    EXPECT_EQ(json.status, 1);
    Json doc;
    std::string error;
    ASSERT_TRUE(parse_json(json.out, &doc, &error)) << error;
    // With one file the document is that file's record itself; several files give an array of
    // records, as in the next test.
    ASSERT_EQ(doc["warnings"].array.size(), 1u);
    EXPECT_NE(doc["warnings"][0].string.find("ends early"), std::string::npos);
}

// Gathers the keys at every depth into one flat set, recursing through members and items. Which
// object a key belongs to is lost, so a name used in two objects counts as one. A value with
// neither members nor items gives an empty set, which ends the recursion.
std::set<std::string> keys_of(const Json &j) {
    std::set<std::string> keys;
    for (const auto &kv : j.object) {
        keys.insert(kv.first);
        for (const std::string &k : keys_of(kv.second)) keys.insert(k);
    }
    for (const Json &item : j.array)
        for (const std::string &k : keys_of(item)) keys.insert(k);
    return keys;
}

// Every key cli/README.md names comes out of info --json on these fixtures, and every key that
// comes out is named there.
TEST(InfoForms, JsonKeysAreTheDocumentedOnes) {
    std::string readme = read_file(std::string(GIFKTZ_SOURCE_DIR) + "/cli/README.md");
    // The table runs from its heading row to the first blank line.
    size_t from = readme.find("| object | keys |"), to = readme.find("\n\n", from);
    ASSERT_NE(from, std::string::npos);
    std::set<std::string> documented;
    std::istringstream rows(readme.substr(from, to - from));
    std::string row;
    // Takes only names in backquotes made of lower-case letters and underscores; the heading row
    // has none and so adds nothing.
    std::regex key("`([a-z_]+)`");
    while (std::getline(rows, row)) {
        // Starts after the second bar, which leaves out the first column: it names the object, not
        // a key.
        std::string keys = row.substr(row.find('|', 1) + 1);
        for (std::sregex_iterator it(keys.begin(), keys.end(), key), end; it != end; ++it)
            documented.insert((*it)[1]);
    }
    // A floor that catches a table whose layout no longer suits the parsing above, before the
    // comparison reports every key as undocumented.
    ASSERT_GT(documented.size(), 40u);

    ScratchDir dir;
    std::string plain_text =
        std::string("\x21\x01\x0C", 3) + std::string(12, '\x01') + "\x02hi" + std::string(1, '\0');
    // missing.gif is never written; its record brings out the keys used for a file that cannot be
    // opened. In the fixtures below, "\x02" stands apart from "ab" because a and b are hex digits
    // and would be read into the escape.
    std::vector<std::string> files = {example_path(), dir / "missing.gif"};
    // clang-format off
    std::vector<std::string> fixtures = {
        gif_with(plain_text),
        gif_with(std::string("\x21\x42\x01x\x00", 5)),                   // unknown
        gif_with(std::string("\x21\xF9\x02\x05\x01\x00", 6)),            // malformed
        gif_with(std::string("\x21\xFF\x0BNETSCAPE2.0\x00", 15)),        // no loop sub-block
        gif_with(std::string("\x21\xFF\x0BXMP DataXMP\x02" "ab\x00", 18)),  // other application
    };
    // clang-format on
    std::string bad = read_file(example_path());
    // Spoils the last byte, so the file has its full length but no proper end.
    bad.back() = 'B';
    fixtures.push_back(bad);
    // Cut in the middle, at 100 of the example's 235 bytes.
    fixtures.push_back(read_file(example_path()).substr(0, 100));
    for (size_t i = 0; i < fixtures.size(); i++) {
        files.push_back(dir / ("f" + std::to_string(i) + ".gif"));
        write_file(files.back(), fixtures[i]);
    }
    std::vector<std::string> args = {"info", "--json"};
    args.insert(args.end(), files.begin(), files.end());
    Result r = gifktz(args);
    Json all;
    std::string error;
    ASSERT_TRUE(parse_json(r.out, &all, &error)) << error;
    // One record for each argument, the missing file included.
    ASSERT_EQ(all.array.size(), files.size());
    std::set<std::string> found = keys_of(all);
    // Checked in both directions: a documented key fails here if no fixture produces it, so a new
    // key needs a row in the table and an input that brings it out.
    for (const std::string &k : documented) EXPECT_TRUE(found.count(k)) << "documented, never written: " << k;
    for (const std::string &k : found) EXPECT_TRUE(documented.count(k)) << "written, not documented: " << k;
}

// ---- progress ----

// On a terminal, frames counts its frames on standard error and clears the line at the end;
// --quiet silences it.
TEST(Progress, ShownOnATerminalOnly) {
    ScratchDir dir;
    for (bool quiet : {false, true}) {
        int master = -1;
        // Separate folders, as the second run would otherwise be refused for the frames of the
        // first.
        std::string out = dir / (quiet ? "q" : "p");
        std::string tool_name = tool_path();
        // The child gets a new terminal as its standard input, output and error, and the parent
        // reads all it writes there through master.
        pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const char *tool = tool_name.c_str();
            if (quiet)
                execl(tool, tool, "frames", example_path().c_str(), "-o", out.c_str(), "-q",
                      static_cast<char *>(nullptr));
            else
                execl(tool, tool, "frames", example_path().c_str(), "-o", out.c_str(),
                      static_cast<char *>(nullptr));
            // Reached only if execl fails. _exit ends the child without running the test program's
            // exit handlers or flushing its copied buffers, and 127 makes the status check below
            // fail.
            _exit(127);
        }
        // Read to the end before waiting: a child blocked on a full terminal buffer would never
        // exit. On Linux the read fails with EIO once the child's side is closed, so a negative
        // result is the normal end here.
        std::string seen;
        char buffer[256];
        ssize_t n;
        while ((n = read(master, buffer, sizeof buffer)) > 0) seen.append(buffer, static_cast<size_t>(n));
        int status = 0;
        waitpid(pid, &status, 0);
        close(master);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
        if (quiet) {
            // Standard output goes to the same terminal, so this demands complete silence on both
            // streams.
            EXPECT_EQ(seen, "");
        } else {
            // Progress counts from 1, unlike the file names, which start at 000.
            EXPECT_NE(seen.find(": frame 4 of 4"), std::string::npos) << seen;
            // Guards the subtraction below, which would wrap round on a shorter text and make
            // substr throw.
            ASSERT_GE(seen.size(), 4u);
            // Carriage return, then the escape sequence that erases to the end of the line: four
            // bytes in all.
            EXPECT_EQ(seen.substr(seen.size() - 4), "\r\033[K");
        }
    }
}

// ---- --help, the man page and cli/README.md tell the same options ----

std::set<std::string> options_in(const std::string &text, const std::regex &pattern) {
    // Collects the first group of every match, so the pattern must have one; repeated options
    // merge in the set.
    std::set<std::string> names;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
        names.insert((*it)[1]);
    return names;
}

TEST(Docs, HelpManPageAndReadmeAgree) {
    std::string man = read_file(GIFKTZ_MAN_PAGE);
    ASSERT_FALSE(man.empty());
    // The page on disk must equal what the tool prints now, byte for byte.
    EXPECT_EQ(man, gifktz({"--man"}).out) << "the built man page is stale";
    std::string readme = read_file(std::string(GIFKTZ_SOURCE_DIR) + "/cli/README.md");
    std::string synopsis =
        readme.substr(readme.find("## Commands"), readme.find("## Installing") - readme.find("## Commands"));
    // Shared options have one section of their own in the man page, cut out here up to the next
    // heading.
    std::string everyone = man.substr(man.find(".SH OPTIONS FOR EVERY COMMAND"));
    everyone = everyone.substr(0, everyone.find(".SH ENVIRONMENT"));
    // Matches an option only at the start of its own line, after a short form such as "-q, " or
    // the four blanks in its place, so options mentioned in running text are not counted.
    std::regex help_option("\\n  (?:-., |    )(--[a-z-]+)");
    // The man page's form of the same: a ".B" line whose dashes are written "\-", so "--quiet" is
    // captured as "\-\-quiet".
    std::regex man_option("\\n\\.B (?:\\\\-., )?(\\\\-\\\\-[a-z\\\\-]+)");
    // Turns "\-" back into "-" so that names from the man page compare equal to those from --help.
    auto unroff = [](std::set<std::string> names) {
        std::set<std::string> out;
        for (std::string n : names) out.insert(std::regex_replace(n, std::regex("\\\\-"), "-"));
        return out;
    };
    std::set<std::string> common = unroff(options_in(everyone, man_option));
    EXPECT_EQ(common, (std::set<std::string>{"--help", "--quiet", "--plugin"}));
    for (const char *command : {"info", "dump", "render", "frames", "copy", "edit"}) {
        SCOPED_TRACE(command);
        std::set<std::string> help = options_in(gifktz({command, "--help"}).out, help_option);
        // The space after the command makes it match as a whole word.
        size_t at = man.find(std::string(".SS \"gifktz ") + command + " ");
        ASSERT_NE(at, std::string::npos);
        // Ends at the next .SS or .SH line; searching from at + 1 passes over the section's own
        // heading.
        std::string section = man.substr(at, man.find("\n.S", at + 1) - at);
        std::set<std::string> in_man = unroff(options_in(section, man_option));
        // Each command's --help lists the shared options as well, while its man section does not,
        // so they are added before the two sets are compared.
        for (const std::string &c : common) in_man.insert(c);
        EXPECT_EQ(help, in_man);
        std::string line = synopsis.substr(synopsis.find(std::string("gifktz ") + command + " "));
        // Keeps continuation lines: the entry ends only where the next indented "gifktz" line
        // begins, or at the end of the synopsis for the last one.
        line = line.substr(0, line.find("\n    gifktz ", 1));
        // The README is checked one way only: each option from --help must appear in the command's
        // entry, except the shared ones and --output.
        for (const std::string &o : help)
            if (!common.count(o) && o != "--output") {
                EXPECT_NE(line.find(o), std::string::npos) << o << " not in cli/README.md";
            }
    }
}

}  // namespace
}  // namespace clitest
