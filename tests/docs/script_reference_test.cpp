// docs/script-reference.md ends with examples that a reader copies into a script, and README.md
// opens with one. Here each runs, as written on the page, through a small interpreter of that
// BASIC (basic.h) against the plug-in in the host layer, on every file of the corpora that giflib
// reads whole; what the example shows is checked against giflib's reading of the same file
// (tests/support/giflib_walk.h) or of what the example saved. An example the reference gains or
// loses fails here until it is named below.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/classes/support.h"
#include "tests/docs/basic.h"
#include "tests/support/giflib_walk.h"
#include "tests/support/support.h"

namespace {

using classtest::Host;
using classtest::TempDir;
using classtest::Value;

// The fenced blocks of the page's "## Examples" section, each under the first line of the
// paragraph before it.
std::map<std::string, std::string> examples() {
    std::map<std::string, std::string> found;
    std::ifstream in(GIFKTZ_SCRIPT_REFERENCE);
    std::string line, paragraph, body;
    bool in_section = false, inside = false, after_blank = false;
    while (std::getline(in, line)) {
        if (!inside && line.rfind("## ", 0) == 0) {
            in_section = line == "## Examples";
            continue;
        }
        if (!in_section) continue;
        if (line.rfind("```", 0) == 0) {
            if (inside) found[paragraph] = body;
            body.clear();
            inside = !inside;
        } else if (inside) {
            body += line + "\n";
        } else if (!line.empty() && after_blank) {
            paragraph = line;
        }
        after_blank = !inside && line.empty();
    }
    return found;
}

const char *const kLoad = "Load a GIF and show its first image with transparency:";
const char *const kWalk = "Walk the blocks:";
const char *const kBuild = "Build a 4 x 2 two-colour GIF from scratch and save it:";
const char *const kEdit =
    "Edit a loaded GIF: clone it (the clone is detached and editable), change it, save the clone:";
const char *const kPlay =
    "Play a GIF in a Canvas with a Timer: the window keeps the animation and the frame number, and";

std::string example(const char *name) {
    std::map<std::string, std::string> all = examples();
    auto it = all.find(name);
    return it == all.end() ? std::string() : it->second;
}

TEST(ScriptReference, EveryExampleIsRunHere) {
    std::vector<std::string> named;
    for (const auto &e : examples()) named.push_back(e.first);
    EXPECT_EQ(named, (std::vector<std::string>{kBuild, kEdit, kLoad, kPlay, kWalk}));
}

struct File {
    std::string path, bytes;
    giflib_walk::Reading giflib;
};

// Every corpus file that giflib reads to its trailer: what the examples are meant for.
std::vector<File> clean_files() {
    std::vector<File> files;
    for (const std::string &path : support::corpus_gifs()) {
        File f{path, classtest::read_file(path), {}};
        f.giflib = giflib_walk::read(std::vector<uint8_t>(f.bytes.begin(), f.bytes.end()));
        if (f.giflib.ok) files.push_back(f);
    }
    return files;
}

class Examples : public ::testing::Test {
protected:
    Host h;
    TempDir dir;
    void TearDown() override { EXPECT_EQ(h.live_total(), 0) << "values left alive in the host"; }

    // Runs `source` with `file` as anim.gif in the folder, bound as `f` and as `gifBytes`.
    bool run(basic::Interpreter &script, const std::string &source, const File *file) {
        if (file) {
            std::ofstream(dir / "anim.gif", std::ios::binary) << file->bytes;
            script.bind("gifBytes", h.new_string(file->bytes));
            script.bind("f", h.new_folder_item(dir / "anim.gif"));
        }
        script.add_control("Canvas1");
        return script.run(source);
    }
};

const giflib_walk::Image *first_image(const giflib_walk::Reading &r) {
    for (const giflib_walk::Record &record : r.records)
        if (record.is_image) return &record.image;
    return nullptr;
}

TEST_F(Examples, LoadShowsTheFirstImageWithItsMask) {
    const std::string source = example(kLoad);
    ASSERT_FALSE(source.empty());
    int shown = 0;
    for (const File &file : clean_files()) {
        SCOPED_TRACE(support::corpus_name(file.path));
        basic::Interpreter script(h, dir.path());
        ASSERT_TRUE(run(script, source, &file)) << script.error();
        const giflib_walk::Image *image = first_image(file.giflib);
        bool colours = image && (image->local_colours > 0 || file.giflib.global_colours > 0);
        for (const char *shown_as : {"Canvas1.Backdrop", "p"}) {
            SCOPED_TRACE(shown_as);
            Value picture =
                shown_as[0] == 'p' ? script.variable("p") : script.control_property("Canvas1", "Backdrop");
            ASSERT_EQ(picture.is_nil(), !colours);
            if (!colours) continue;
            host::PictureData data = h.picture_data(picture);
            EXPECT_EQ(data.width, image->width);
            EXPECT_EQ(data.height, image->height);
            EXPECT_TRUE(data.has_mask);
        }
        shown += colours;
    }
    EXPECT_GT(shown, 0);
}

TEST_F(Examples, WalkPrintsEveryBlockAsGiflibReadsIt) {
    const std::string source = example(kWalk);
    ASSERT_FALSE(source.empty());
    for (const File &file : clean_files()) {
        SCOPED_TRACE(support::corpus_name(file.path));
        basic::Interpreter script(h, dir.path());
        ASSERT_TRUE(run(script, source, &file)) << script.error();
        std::vector<std::string> want;
        for (const giflib_walk::Record &record : file.giflib.records) {
            char line[96];
            if (record.is_image) {
                const giflib_walk::Image &im = record.image;
                snprintf(line, sizeof line, "image %dx%d at %d,%d", im.width, im.height, im.left, im.top);
                want.push_back(line);
                continue;
            }
            const giflib_walk::Extension &e = record.extension;
            snprintf(line, sizeof line, "extension &h%X, %d sub-blocks", e.label, e.sub_blocks);
            want.push_back(line);
            for (int size : e.sizes) want.push_back("  " + std::to_string(size) + " bytes");
        }
        EXPECT_EQ(script.printed(), want);
    }
}

TEST_F(Examples, BuildSavesTheStripesAndPrintsWhatItSaved) {
    const std::string source = example(kBuild);
    ASSERT_FALSE(source.empty());
    {
        basic::Interpreter script(h, dir.path());
        ASSERT_TRUE(run(script, source, nullptr)) << script.error();
        EXPECT_TRUE(script.messages().empty());
    }
    std::string saved = classtest::read_file(dir / "stripes.gif");
    giflib_walk::Reading r = giflib_walk::read(std::vector<uint8_t>(saved.begin(), saved.end()));
    ASSERT_TRUE(r.ok) << "giflib error " << r.error;
    EXPECT_EQ(saved.compare(0, 6, "GIF89a"), 0);
    EXPECT_EQ(r.width, 4);
    EXPECT_EQ(r.height, 2);
    EXPECT_EQ(r.global_colours, 2);
    const giflib_walk::Image *image = first_image(r);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixels, (std::vector<uint8_t>{0, 1, 0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(saved.substr(13, 6), std::string("\x00\x00\x00\xFF\xFF\xFF", 6));  // black, white

    // "what will be written": the dump equals the dump of the file, loaded back.
    classtest::Script s{h};
    ASSERT_TRUE(s.print(s.open(dir / "stripes.gif"), dir / "loaded.txt"));
    EXPECT_EQ(classtest::read_file(dir / "stripes.txt"), classtest::read_file(dir / "loaded.txt"));
}

TEST_F(Examples, EditMovesTheFirstImageOfEveryFile) {
    const std::string source = example(kEdit);
    ASSERT_FALSE(source.empty());
    int edited = 0;
    for (const File &file : clean_files()) {
        SCOPED_TRACE(support::corpus_name(file.path));
        std::filesystem::remove(dir / "edited.gif");
        {
            basic::Interpreter script(h, dir.path());
            ASSERT_TRUE(run(script, source, &file)) << script.error();
        }
        std::string saved = classtest::read_file(dir / "edited.gif");
        giflib_walk::Reading r = giflib_walk::read(std::vector<uint8_t>(saved.begin(), saved.end()));
        ASSERT_TRUE(r.ok) << "giflib error " << r.error;
        EXPECT_EQ(r.background, 0);
        ASSERT_EQ(r.records.size(), file.giflib.records.size());
        bool first = true;
        for (size_t i = 0; i < r.records.size(); i++) {
            if (!r.records[i].is_image) continue;
            const giflib_walk::Image &was = file.giflib.records[i].image, &now = r.records[i].image;
            EXPECT_EQ(now.left, first ? 10 : was.left) << "image in record " << i;
            EXPECT_EQ(now.top, was.top);
            EXPECT_TRUE(now.pixels == was.pixels) << "image in record " << i;
            first = false;
        }
        edited++;
    }
    EXPECT_GT(edited, 0);
}

// The player, driven as the host drives a window: Open, then the Timer's Action each time it
// fires. Each frame shown is the animation's frame (as the test's own GifAnimationKTZ gives it)
// for its delay, in order, and the GIF is played as often as its loop count says; a GIF that
// loops forever is followed into its second play. Frames of screens up to 2^16 pixels are
// compared pixel for pixel, larger ones by size.
TEST_F(Examples, PlayShowsEveryFrameForItsDelayAndLoops) {
    const std::string source = example(kPlay);
    ASSERT_FALSE(source.empty());
    int played = 0;
    for (const File &file : clean_files()) {
        SCOPED_TRACE(support::corpus_name(file.path));
        classtest::Script s{h};
        Value animation = h.call_global("GifToAnimationKTZ", {s.load(file.bytes)});
        const int32_t count = s.num(animation, "Count"), loop = s.num(animation, "LoopCount");
        const int64_t width = s.num(animation, "Width"), height = s.num(animation, "Height");
        if (width * height > (int64_t(1) << 22)) continue;  // seconds a frame under the sanitizers
        basic::Interpreter script(h, dir.path());
        script.add_control("Timer1");
        ASSERT_TRUE(run(script, source, &file)) << script.error();
        ASSERT_TRUE(script.run_sub("Open")) << script.error();
        if (count == 0) {
            EXPECT_TRUE(script.control_property("Canvas1", "Backdrop").is_nil());
            continue;
        }
        EXPECT_EQ(script.control_property("Canvas1", "Width").as_integer(), width);
        EXPECT_EQ(script.control_property("Canvas1", "Height").as_integer(), height);
        // One play when LoopCount is -1, else as many as it says, at most two here.
        const int plays = loop == -1 ? 1 : loop == 0 ? 2 : std::min(loop + 1, 2);
        for (int step = 0; step < count * plays; step++) {
            const int32_t i = step % count;
            SCOPED_TRACE("frame " + std::to_string(i));
            Value shown = script.control_property("Canvas1", "Backdrop");
            ASSERT_FALSE(shown.is_nil());
            host::PictureData got = h.picture_data(shown);
            EXPECT_EQ(got.width, width);
            EXPECT_TRUE(got.has_mask);
            if (width * height <= (int64_t(1) << 16)) {
                host::PictureData want = h.picture_data(s.call(animation, "Frame", {classtest::I(i)}));
                EXPECT_TRUE(got.rgb == want.rgb && got.mask_rgb == want.mask_rgb);
            }
            const int32_t delay = s.call(animation, "Delay", {classtest::I(i)}).as_integer();
            EXPECT_EQ(script.control_property("Timer1", "Period").as_integer(),
                      (delay < 2 ? 10 : delay) * 10);
            ASSERT_TRUE(script.run_sub("Timer1_Action")) << script.error();
        }
        // After the last play the Timer is not set again: the last frame stays.
        if (loop == -1) {
            EXPECT_EQ(script.variable("played").as_integer(), 1);
        }
        played++;
    }
    EXPECT_GT(played, 0);
}

// The README's walk: its code block is the indented one under "## A script's walk through a GIF".
std::string readme_walk() {
    std::ifstream in(GIFKTZ_README);
    std::string line, body;
    bool in_section = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) {
            if (in_section) break;
            in_section = line == "## A script's walk through a GIF";
            continue;
        }
        if (in_section && line.rfind("    ", 0) == 0)
            body += line.substr(4) + "\n";
        else if (in_section && !body.empty() && !line.empty())
            break;
    }
    return body;
}

TEST_F(Examples, ReadmeWalkReportsDumpsAndCopiesEveryFile) {
    const std::string source = readme_walk();
    ASSERT_FALSE(source.empty());
    for (const File &file : clean_files()) {
        SCOPED_TRACE(support::corpus_name(file.path));
        std::filesystem::remove(dir / "copy.gif");
        {
            basic::Interpreter script(h, dir.path());
            ASSERT_TRUE(run(script, source, &file)) << script.error();
            int blocks = int(file.giflib.records.size());
            std::string header = file.bytes.substr(0, 6);
            EXPECT_EQ(script.messages(),
                      std::vector<std::string>{header + " " + std::to_string(file.giflib.width) + "x" +
                                               std::to_string(file.giflib.height) + ", " +
                                               std::to_string(blocks) + " blocks"});
            // The delay the walk reads from the last graphic control extension.
            int delay = -1;
            for (const giflib_walk::Record &r : file.giflib.records)
                if (!r.is_image && r.extension.label == 0xF9 && r.extension.first.size() >= 3)
                    delay = r.extension.first[1] + 256 * r.extension.first[2];
            Value got = script.variable("delay");
            EXPECT_EQ(got.is_nil() ? -1 : got.as_integer(), delay);
        }
        classtest::Script s{h};
        ASSERT_TRUE(s.print(s.open(dir / "anim.gif"), dir / "direct.txt"));
        EXPECT_EQ(classtest::read_file(dir / "anim.txt"), classtest::read_file(dir / "direct.txt"));
        std::string copy = classtest::read_file(dir / "copy.gif");
        EXPECT_EQ(copy.compare(0, 6, "GIF89a"), 0);
        giflib_walk::Reading r = giflib_walk::read(std::vector<uint8_t>(copy.begin(), copy.end()));
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.records.size(), file.giflib.records.size());
        for (size_t i = 0; i < r.records.size(); i++) {
            if (r.records[i].is_image) {
                EXPECT_TRUE(r.records[i].image.pixels == file.giflib.records[i].image.pixels)
                    << "record " << i;
            }
        }
    }
}

}  // namespace
