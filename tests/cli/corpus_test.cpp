// Every command on every file of the corpora (the peer-made set, and the shared corpus when
// found). Two oracles stand beside the tool: each corpus's scan (INDEX.tsv: "truncated",
// "bad-block", "not-gif", ...) and giflib's decoding (each NAME.gif.expected, and giflib run here
// on the copies).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "support.h"

namespace clitest {
namespace {

// Holds what the index says about one file. All flags stay false for a file that is not listed, so
// a test must look at known before it reads a false flag as a fact.
struct Facts {
    bool known = false;  // listed in INDEX.tsv
    bool not_gif = false;
    bool damaged = false;  // ends before the trailer, or stops at a byte that starts no block
    // Compared only when info itself reports a trailer as the end, since the count of trailing
    // bytes is read from that end record.
    bool trailing = false;
    // Gates every comparison with giflib in the tests below. It is false for an unlisted file too,
    // so such a file gets the tool's own consistency checks but no oracle.
    bool giflib_ok = false;
};

// The index is keyed by the path exactly as the tests hold it. A path it does not list comes back
// with the defaults, and because not_gif is then false, InfoMatchesTheScanAndGiflib still requires
// that file to load.
Facts facts_of(const std::string &path) {
    Facts f;
    auto it = corpus_index().find(path);
    if (it == corpus_index().end()) return f;
    const std::set<std::string> &s = it->second.features;
    f.known = true;
    f.not_gif = s.count("not-gif") > 0;
    // The two features are merged because the tests expect the same of both: status 1, a
    // diagnostic, and an end that is not a trailer.
    f.damaged = s.count("truncated") > 0 || s.count("bad-block") > 0;
    f.trailing = s.count("trailing-data") > 0;
    f.giflib_ok = it->second.giflib_ok;
    return f;
}

// The peer-made set is always there, so an empty list is a broken build, not a reason to skip.
std::vector<std::string> corpus_or_fail() {
    std::vector<std::string> files = corpus_files();
    EXPECT_FALSE(files.empty()) << "no corpus files: the peer-made set was not made";
    return files;
}

// Every diagnostic names the input file (or, where given, the output).
void expect_diagnostics_name(const Result &r, const std::vector<std::string> &files) {
    for (const std::string &line : r.err_lines()) {
        bool named = false;
        // rfind with position 0 is a prefix test. The prefix includes the ": " after the name, so
        // a diagnostic about a longer path that merely begins with f does not count as naming f.
        for (const std::string &f : files) named = named || line.rfind("gifktz: " + f + ": ", 0) == 0;
        EXPECT_TRUE(named) << line;
    }
}

// info --json, loaded once per file and shared by the tests below.
struct Info {
    Result run;
    // Filled even when parsed is false, as long as the output was readable JSON: the not-a-GIF
    // check reads the "error" member from it.
    Json doc;
    // True only when the run printed something, it parsed as JSON, and the document has no "error"
    // member. Most tests skip a file where this is false. It says nothing about damage: a damaged
    // file can be parsed and still have status 1.
    bool parsed = false;
};

// Runs the tool at the first request for a path and returns the cached record afterwards.
// References stay valid as more files are added, because a std::map never moves its elements, so
// callers may keep pointers into doc for as long as the process runs.
const Info &info_of(const std::string &path) {
    static std::map<std::string, Info> cache;
    auto it = cache.find(path);
    if (it != cache.end()) return it->second;
    Info info;
    info.run = gifktz({"info", "--json", path});
    std::string error;
    // A file that cannot be loaded gets a record holding only its error.
    info.parsed =
        !info.run.out.empty() && parse_json(info.run.out, &info.doc, &error) && !info.doc.has("error");
    // The assignment yields the map's element, so the reference returned is to the cached copy and
    // not to the local info, which dies here.
    return cache[path] = info;
}

// The expected file's stream: "image" and "extension" records in order, split into key=value.
std::vector<std::map<std::string, std::string>> expected_blocks(const std::string &path) {
    std::vector<std::map<std::string, std::string>> blocks;
    std::istringstream in(read_file(path + ".expected"));
    std::string line;
    while (std::getline(in, line)) {
        bool image = line.rfind("image ", 0) == 0;
        // Lines that start with neither word are skipped, so the index of a record in the result
        // is the index of its block in the GIF stream.
        if (!image && line.rfind("extension:", 0) != 0) continue;
        std::map<std::string, std::string> fields;
        fields["kind"] = image ? "image" : "extension";
        // The fields follow the first colon. Without a colon, find gives npos, npos + 1 wraps to
        // 0, and the whole line is split instead.
        std::istringstream words(line.substr(line.find(':') + 1));
        std::string w;
        while (words >> w) {
            // Splits at the first '=', so a later one stays in the value, and words without one
            // are dropped. With a line such as "image 0: left=1 top=2" the record is kind=image,
            // left=1, top=2. A value cannot hold a space, which is why identifiers arrive escaped.
            size_t eq = w.find('=');
            if (eq != std::string::npos) fields[w.substr(0, eq)] = w.substr(eq + 1);
        }
        blocks.push_back(fields);
    }
    return blocks;
}

// Turns "A\x20B" back into "A B". Each pass shortens the string by three characters and a space
// cannot form a new escape, so the loop ends. Other escapes are left as they are.
std::string expected_identifier(std::string s) {
    // The expected files write a space as \x20.
    for (size_t p; (p = s.find("\\x20")) != std::string::npos;) s.replace(p, 4, " ");
    return s;
}

TEST(Corpus, InfoMatchesTheScanAndGiflib) {
    std::vector<std::string> files = corpus_or_fail();
    // Counts the files that reached the oracle, so that the test cannot pass by skipping them all;
    // the other corpus tests keep such a counter for the same reason.
    int compared_with_giflib = 0;
    for (const std::string &path : files) {
        SCOPED_TRACE(path);
        Facts facts = facts_of(path);
        const Info &info = info_of(path);
        const Result &r = info.run;
        // An ASSERT leaves the whole test, so a crash on one file also ends the checks of the
        // files after it, while a failed EXPECT lets the loop go on.
        ASSERT_FALSE(r.signalled) << r.err;
        expect_diagnostics_name(r, {path});
        if (facts.not_gif) {
            EXPECT_EQ(r.status, 1);
            EXPECT_FALSE(info.parsed);
            EXPECT_NE(info.doc["error"].string.find("not a GIF file"), std::string::npos) << r.out;
            EXPECT_NE(r.err.find("not a GIF file"), std::string::npos);
            continue;
        }
        ASSERT_TRUE(info.parsed) << r.out;
        const Json &doc = info.doc;
        if (facts.known) {
            // Damage does not stop the document from being printed: parsed was required above, and
            // the fault shows only in status 1, a diagnostic and the kind of end.
            EXPECT_EQ(r.status, facts.damaged ? 1 : 0) << r.err;
            EXPECT_EQ(r.err.empty(), !facts.damaged) << r.err;
            const std::string &end = doc["end"]["kind"].string;
            if (facts.damaged) {
                EXPECT_NE(end, "trailer");
            } else {
                EXPECT_EQ(end, "trailer");
            }
            if (end == "trailer") {
                EXPECT_EQ(doc["end"]["trailing"].integer() > 0, facts.trailing);
            }
        }
        EXPECT_EQ(doc["blocks"].array.size(), static_cast<size_t>(doc["total"]["blocks"].integer()));
        if (!facts.giflib_ok) continue;

        // giflib read this file cleanly: the blocks must be its blocks.
        compared_with_giflib++;
        std::vector<std::map<std::string, std::string>> want = expected_blocks(path);
        const std::vector<Json> &got = doc["blocks"].array;
        // Must be an ASSERT: the loop below indexes want by got's size, and a shorter want would
        // be read past its end.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); i++) {
            SCOPED_TRACE("block " + std::to_string(i));
            const Json &b = got[i];
            // Not const, because operator[] on a map inserts an empty string for a missing key. A
            // field the expected file lacks therefore shows up as a failed comparison with "".
            std::map<std::string, std::string> &w = want[i];
            if (w["kind"] == "image") {
                ASSERT_EQ(b["kind"].string, "image");
                EXPECT_EQ(std::to_string(b["width"].integer()), w["width"]);
                EXPECT_EQ(std::to_string(b["height"].integer()), w["height"]);
                EXPECT_EQ(std::to_string(b["left"].integer()), w["left"]);
                EXPECT_EQ(std::to_string(b["top"].integer()), w["top"]);
                EXPECT_EQ(b["interlace"].boolean ? "1" : "0", w["interlace"]);
                EXPECT_EQ(std::to_string(b["local_colour_table"].integer()), w["local-colour-table"]);
                continue;
            }
            ASSERT_EQ(b["introducer"].string, "0x21");
            EXPECT_EQ(b["label"].string, w["label"]);
            if (w.count("disposal")) {  // a well-formed graphic control extension
                EXPECT_EQ(std::to_string(b["disposal_method"].integer()), w["disposal"]);
                EXPECT_EQ(b["user_input"].boolean ? "1" : "0", w["user-input"]);
                // The JSON gives seconds and the expected file hundredths. The 0.5 rounds to the
                // nearest: 0.29 * 100 is slightly under 29 in a double, and the cast alone would
                // cut it to 28.
                EXPECT_EQ(std::to_string(static_cast<int>(b["delay"].number * 100 + 0.5)), w["delay"]);
                if (w["transparent"] == "1") {
                    EXPECT_EQ(std::to_string(b["transparent"].integer()), w["transparent-index"]);
                } else {
                    // No transparent colour must be null and not a number, since 0 is a valid
                    // colour index.
                    EXPECT_EQ(b["transparent"].kind, Json::Null);
                }
            }
            if (w.count("identifier")) {
                EXPECT_EQ(b["identifier"].string, expected_identifier(w["identifier"]));
            }
        }
    }
    EXPECT_GT(compared_with_giflib, 0);
}

// The text records and the JSON document tell the same story, block by block.
TEST(Corpus, TextAndJsonAgree) {
    std::vector<std::string> files = corpus_or_fail();
    for (const std::string &path : files) {
        SCOPED_TRACE(path);
        const Info &info = info_of(path);
        if (!info.parsed) continue;
        Result text = gifktz({"info", path});
        EXPECT_EQ(text.status, info.run.status);
        EXPECT_EQ(text.err, info.run.err);
        std::vector<std::string> block_lines;
        for (const std::string &line : text.out_lines())
            if (line.rfind("block ", 0) == 0) block_lines.push_back(line);
        const std::vector<Json> &blocks = info.doc["blocks"].array;
        ASSERT_EQ(block_lines.size(), blocks.size());
        for (size_t i = 0; i < blocks.size(); i++) {
            const Json &b = blocks[i];
            // The trailing space closes the last field, giving for instance "block 3 0x2C ".
            // Because both forms are matched by position, this also checks that the text numbers
            // its blocks from 0 without gaps.
            std::string head = "block " + std::to_string(i) + " " + b["introducer"].string + " ";
            EXPECT_EQ(block_lines[i].rfind(head, 0), 0u) << block_lines[i];
            EXPECT_NE(block_lines[i].find(" " + b["kind"].string), std::string::npos) << block_lines[i];
            // Compares two booleans, so it fails both when the text alone reports a malformed
            // block and when the JSON alone does.
            EXPECT_EQ(block_lines[i].find(" malformed: ") != std::string::npos, b.has("malformed"))
                << block_lines[i];
        }
    }
}

TEST(Corpus, DumpToStdoutAndToAFileAgree) {
    std::vector<std::string> files = corpus_or_fail();
    ScratchDir dir;
    for (const std::string &path : files) {
        SCOPED_TRACE(path);
        const Info &info = info_of(path);
        Result out = gifktz({"dump", path});
        // The directory is shared by all files, so the previous dump has to go first: otherwise it
        // would satisfy the read below, or break the check that an unreadable input leaves no
        // file. The result is ignored, as the first round has nothing to remove.
        std::remove((dir / "dump.txt").c_str());
        Result file = gifktz({"dump", path, "-o", dir / "dump.txt"});
        ASSERT_FALSE(out.signalled || file.signalled);
        EXPECT_EQ(out.status, info.run.status);
        EXPECT_EQ(file.status, info.run.status);
        expect_diagnostics_name(out, {path});
        if (!info.parsed) {
            EXPECT_EQ(out.out, "");
            // An input that cannot be loaded must not leave even an empty output file.
            EXPECT_FALSE(exists(dir / "dump.txt"));
            continue;
        }
        EXPECT_EQ(out.out.rfind("Gif header=", 0), 0u);
        EXPECT_EQ(read_file(dir / "dump.txt"), out.out);
    }
}

// What render must manage for a file: a first image with pixels, and for colours a colour table.
bool first_image_renders(const Json &doc, bool colours) {
    for (const Json &b : doc["blocks"].array) {
        if (b["kind"].string != "image") continue;
        // The first image alone decides: an empty one means no render, even if a later image has
        // pixels.
        if (b["width"].integer() < 1 || b["height"].integer() < 1) return false;
        // Either table is enough, the image's own or the screen's. A mask is drawn without
        // colours, so its caller passes false and needs neither.
        return !colours || b["local_colour_table"].integer() > 0 ||
               doc["screen"]["global_colour_table"].integer() > 0;
    }
    return false;
}

// The pointer leads into doc and lives only as long as it does; here doc is the cached one from
// info_of.
const Json *first_image(const Json &doc) {
    for (const Json &b : doc["blocks"].array)
        if (b["kind"].string == "image") return &b;
    return nullptr;
}

TEST(Corpus, RenderWritesTheFirstImageOrSaysWhyNot) {
    std::vector<std::string> files = corpus_or_fail();
    int rendered = 0;
    for (const std::string &path : files) {
        const Info &info = info_of(path);
        if (!info.parsed) continue;
        bool damaged = info.run.status != 0;
        for (const char *mode : {"", "--mask", "--transparent"}) {
            SCOPED_TRACE(path + " " + mode);
            // A new directory for each mode, so that a PNG from an earlier mode cannot pass for
            // this one's output.
            ScratchDir dir;
            std::string out = dir / "out.png";
            std::vector<std::string> args = {"render", path, "-o", out};
            // The empty mode stands for the default and must add no argument, not an empty one.
            if (*mode) args.push_back(mode);
            Result r = gifktz(args);
            ASSERT_FALSE(r.signalled) << r.err;
            expect_diagnostics_name(r, {path, out});
            bool can = first_image_renders(info.doc, std::string(mode) != "--mask");
            if (!can) {
                EXPECT_EQ(r.status, 1);
                EXPECT_FALSE(exists(out));
                EXPECT_TRUE(r.err.find("has no images") != std::string::npos ||
                            r.err.find("has no colour table") != std::string::npos ||
                            r.err.find("has no pixels") != std::string::npos)
                    << r.err;
                continue;
            }
            // A damaged file still renders its first image; status 1 reports the damage beside a
            // valid PNG.
            EXPECT_EQ(r.status, damaged ? 1 : 0) << r.err;
            Png png = read_png(out);
            ASSERT_TRUE(png.ok);
            // Cannot be null here, because can is true only when first_image_renders found an
            // image.
            const Json *im = first_image(info.doc);
            EXPECT_EQ(png.width, (*im)["width"].integer());
            EXPECT_EQ(png.height, (*im)["height"].integer());
            rendered++;
        }
    }
    EXPECT_GT(rendered, 0);
}

TEST(Corpus, FramesWriteOnePngPerImage) {
    std::vector<std::string> files = corpus_or_fail();
    int written = 0;
    for (const std::string &path : files) {
        const Info &info = info_of(path);
        if (!info.parsed) continue;
        const Json &doc = info.doc;
        std::vector<const Json *> images;
        bool all_render = true;  // every image can be written alone
        bool all_draw = true;    // every image can be drawn onto the screen
        int64_t canvas_w = doc["screen"]["width"].integer(), canvas_h = doc["screen"]["height"].integer();
        int64_t box_w = 0, box_h = 0;
        for (const Json &b : doc["blocks"].array) {
            if (b["kind"].string != "image") continue;
            images.push_back(&b);
            bool pixels = b["width"].integer() > 0 && b["height"].integer() > 0;
            bool colours =
                b["local_colour_table"].integer() > 0 || doc["screen"]["global_colour_table"].integer() > 0;
            all_render = all_render && pixels && colours;
            // Composited, an image without pixels draws nothing and is no fault.
            all_draw = all_draw && (!pixels || colours);
            // The box runs from the screen's origin to the farthest right and bottom edges. Images
            // of 4x4 at 1,1 and 3x3 at 4,4 make it 7x7. An image without width still counts its
            // left offset.
            box_w = std::max<int64_t>(box_w, b["left"].integer() + b["width"].integer());
            box_h = std::max<int64_t>(box_h, b["top"].integer() + b["height"].integer());
        }
        // If either side of the screen is zero, both sides are taken from the box, not just the
        // missing one.
        if (canvas_w < 1 || canvas_h < 1) {
            canvas_w = box_w;
            canvas_h = box_h;
        }
        bool damaged = info.run.status != 0;
        for (bool composite : {false, true}) {
            SCOPED_TRACE(path + (composite ? " --composite" : ""));
            ScratchDir dir;
            std::vector<std::string> args = {"frames", path, "-o", dir / "f"};
            // Composites beyond a few megapixels in all (damaged files declaring screens of
            // millions of pixels) are refused by the limit, which keeps the sanitizer build's
            // run short; their frames are composed by the animation tests' peers instead.
            const int64_t kLimit = int64_t(1) << 22;
            if (composite) args.insert(args.end(), {"--composite", "--max-pixels", std::to_string(kLimit)});
            Result r = gifktz(args);
            ASSERT_FALSE(r.signalled) << r.err;
            if (images.empty()) {
                EXPECT_EQ(r.status, 1);
                EXPECT_NE(r.err.find("has no images"), std::string::npos);
                EXPECT_FALSE(exists(dir / "f"));
                continue;
            }
            std::vector<std::string> names = list_dir(dir / "f");
            if (composite && (canvas_w < 1 || canvas_h < 1)) {
                EXPECT_EQ(r.status, 1);
                EXPECT_NE(r.err.find("nothing to draw"), std::string::npos) << r.err;
                EXPECT_TRUE(names.empty());
                continue;
            }
            // Has to be tested before the limit below: a canvas above 2^25 pixels is also above
            // kLimit with a single image, yet the tool is expected to report it with a different
            // message.
            bool too_large = composite && canvas_w * canvas_h > (int64_t(1) << 25);
            if (too_large) {
                EXPECT_EQ(r.status, 1);
                EXPECT_NE(r.err.find("too large to draw"), std::string::npos) << r.err;
                EXPECT_TRUE(names.empty());
                continue;
            }
            // This limit is on all frames together. A 1024x1024 canvas with four images is exactly
            // 2^22 pixels and passes; a fifth image is refused before any file is written.
            if (composite && canvas_w * canvas_h * static_cast<int64_t>(images.size()) > kLimit) {
                EXPECT_EQ(r.status, 1);
                EXPECT_NE(r.err.find("more than the limit of"), std::string::npos) << r.err;
                EXPECT_TRUE(names.empty());
                continue;
            }
            bool clean = composite ? all_draw : all_render;
            EXPECT_EQ(r.status, (damaged || !clean) ? 1 : 0) << r.err;
            // When some image cannot be written, only the status is checked; which of the other
            // frames exist is left open.
            if (!clean) continue;
            ASSERT_EQ(names.size(), images.size());
            for (size_t i = 0; i < images.size(); i++) {
                char want[32];
                // Names count from 0 with at least three digits, so image 7 is "007.png". The
                // longest size_t needs 20 digits, which fits the buffer.
                std::snprintf(want, sizeof want, "%03zu.png", i);
                EXPECT_EQ(names[i], want);
                Png png = read_png(dir / ("f/" + names[i]));
                ASSERT_TRUE(png.ok) << names[i];
                // A composited frame has the size of the whole canvas, even if its image covers
                // only a part of it.
                EXPECT_EQ(png.width, composite ? canvas_w : (*images[i])["width"].integer());
                EXPECT_EQ(png.height, composite ? canvas_h : (*images[i])["height"].integer());
            }
            written++;
        }
    }
    EXPECT_GT(written, 0);
}

// Both copies hold the rows the plug-in loaded (read back through the tool's own dump), and
// where giflib reads the original cleanly, giflib reads the copy to the same indices.
TEST(Corpus, CopiesDecodeToTheSameRows) {
    std::vector<std::string> files = corpus_or_fail();
    int checked_by_giflib = 0;
    for (const std::string &path : files) {
        const Info &info = info_of(path);
        if (!info.parsed) continue;
        Facts facts = facts_of(path);
        std::vector<std::string> rows = dump_image_lines(gifktz({"dump", path}).out);
        // giflib decodes the original once for both copies, and only where the index records a
        // clean read; the check of ok below skips the comparison otherwise.
        GiflibGif original = facts.giflib_ok ? giflib_decode(path) : GiflibGif();
        for (bool rebuild : {false, true}) {
            SCOPED_TRACE(path + (rebuild ? " --rebuild" : ""));
            ScratchDir dir;
            std::string out = dir / "copy.gif";
            std::vector<std::string> args = {"copy", path, out};
            if (rebuild) args.push_back("--rebuild");
            Result r = gifktz(args);
            ASSERT_FALSE(r.signalled) << r.err;
            expect_diagnostics_name(r, {path});
            // A GIF header is six characters, so a shorter string here is how the zero byte shows.
            // A rebuilt copy is exempt and must succeed.
            if (!rebuild && info.doc["header"].string.size() < 6) {
                // The header holds a zero byte; an attached copy would lose it and be unreadable.
                EXPECT_EQ(r.status, 1);
                EXPECT_NE(r.err.find("header holds a zero byte"), std::string::npos) << r.err;
                EXPECT_TRUE(list_dir(dir.path()).empty());
                continue;
            }
            // A damaged input still yields a copy, with the same status 1 that info gave.
            EXPECT_EQ(r.status, info.run.status) << r.err;
            // The copy must be the only entry, so a temporary file left behind fails the test.
            EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"copy.gif"});
            Result again = gifktz({"dump", out});
            EXPECT_EQ(again.status, 0) << again.err;  // whatever the input, the copy is sound
            // Compared inside EXPECT_TRUE so that a mismatch prints a short message and not every
            // row of both files.
            EXPECT_TRUE(dump_image_lines(again.out) == rows) << "rows differ";
            if (!original.ok) continue;
            GiflibGif copy = giflib_decode(out);
            ASSERT_TRUE(copy.ok);
            ASSERT_EQ(copy.images.size(), original.images.size());
            for (size_t i = 0; i < copy.images.size(); i++) {
                EXPECT_EQ(copy.images[i].width, original.images[i].width);
                EXPECT_EQ(copy.images[i].height, original.images[i].height);
                EXPECT_TRUE(copy.images[i].pixels == original.images[i].pixels) << "image " << i;
            }
            checked_by_giflib++;
        }
    }
    EXPECT_GT(checked_by_giflib, 0);
}

}  // namespace
}  // namespace clitest
