// Every corpus file end to end through the script classes: loaded from a string and from a
// FolderItem (equal), edited, cloned, saved attached and saved again from its detached clone,
// each file read back equal to the loaded tree, with nothing left alive.
#include <dirent.h>

#include <algorithm>

#include "tests/classes/support.h"

namespace classtest {
namespace {

void collect(const std::string &folder, std::vector<std::string> &out) {
    DIR *dir = opendir(folder.c_str());
    if (!dir) return;
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        if (entry->d_type == DT_DIR) collect(path, out);
        else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".gif") == 0) out.push_back(path);
    }
    closedir(dir);
}

std::vector<std::string> corpus_files() {
    std::vector<std::string> files;
    collect(GIFKTZ_CORPUS_DIR, files);
    std::sort(files.begin(), files.end());
    return files;
}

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
        ASSERT_EQ(first_difference(loaded.lines, walk(s, opened).lines), "") << "string and file loads differ";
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

std::string test_name(const ::testing::TestParamInfo<std::string> &info) {
    std::string name = info.param.substr(info.param.rfind("/corpus/") + 8);
    for (char &c : name) {
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return std::to_string(info.index) + "_" + name;
}

INSTANTIATE_TEST_SUITE_P(Files, Corpus, ::testing::ValuesIn(corpus_files()), test_name);

TEST(CorpusPresent, Found) {
    if (corpus_files().empty()) GTEST_SKIP() << "no corpus at " << GIFKTZ_CORPUS_DIR;
    EXPECT_GT(corpus_files().size(), 300u);
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Corpus);

}  // namespace
}  // namespace classtest
