// FolderItem to path: decomposed (form D) UTF-8 names for existing and new items, the item's
// own path when a name is stored precomposed on a file system that compares bytes, and no path
// without an existing folder. Seen through the members that open files.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "tests/classes/support.h"

namespace filestest {
namespace {

using classtest::read_file;
using classtest::ScriptTest;
using classtest::TempDir;
using host::Value;

const std::string kComposed = "caf\xC3\xA9";     // "café" with U+00E9
const std::string kDecomposed = "cafe\xCC\x81";  // "cafe" and U+0301

std::vector<std::string> entries(const std::string &folder) {
    std::vector<std::string> names;
    if (DIR *dir = opendir(folder.c_str())) {
        while (const dirent *e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class Files : public ScriptTest {
protected:
    TempDir dir;
    const std::string gif_bytes = classtest::sample_gif();
    void put(const std::string &path) { std::ofstream(path, std::ios::binary) << gif_bytes; }
    bool opens(const std::string &path) { return !s.open(path).is_nil(); }
};

TEST_F(Files, ExistingFilesOpenWhicheverFormTheirNameIsStoredIn) {
    const struct {
        std::string stored, asked;
    } cases[] = {
        {kDecomposed, kDecomposed},
        {kDecomposed, kComposed},  // the decomposed path names the file
        {kComposed, kComposed},    // only the item's own path names it
        {"plain", "plain"},
    };
    for (const auto &c : cases) {
        TempDir folder;
        put(folder / (c.stored + ".gif"));
        EXPECT_TRUE(opens(folder / (c.asked + ".gif")))
            << classtest::hex(c.stored) << " asked as " << classtest::hex(c.asked);
    }
}

TEST_F(Files, NewFilesAreCreatedUnderTheirDecomposedName) {
    Value gif = s.load(gif_bytes);
    ASSERT_TRUE(s.save(gif, dir / (kComposed + ".gif")));
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{kDecomposed + ".gif"});
    EXPECT_EQ(read_file(dir / (kDecomposed + ".gif")).substr(0, 6), "GIF89a");
    // Opened again through the precomposed name: it is the same file.
    EXPECT_TRUE(opens(dir / (kComposed + ".gif")));
    ASSERT_TRUE(s.print(gif, dir / (kComposed + ".txt")));
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{kDecomposed + ".gif", kDecomposed + ".txt"}));
}

// A folder whose name is stored precomposed is found under its own name; the new leaf is
// still decomposed.
TEST_F(Files, NewFileInAFolderStoredPrecomposed) {
    ASSERT_EQ(mkdir((dir / kComposed).c_str(), 0700), 0);
    Value gif = s.load(gif_bytes);
    ASSERT_TRUE(s.save(gif, dir / (kComposed + "/" + kComposed + ".gif")));
    EXPECT_EQ(entries(dir / kComposed), std::vector<std::string>{kDecomposed + ".gif"});
}

// A folder stored decomposed (as the plug-in stores names) asked for by its precomposed name is
// still an existing folder: a new file goes into it, and the file then opens by the same name.
TEST_F(Files, FolderStoredDecomposedIsFoundUnderItsPrecomposedName) {
    ASSERT_EQ(mkdir((dir / kDecomposed).c_str(), 0700), 0);
    Value gif = s.load(gif_bytes);
    const std::string asked = dir / (kComposed + "/" + kComposed + ".gif");
    ASSERT_TRUE(s.save(gif, asked));
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{kDecomposed});
    EXPECT_EQ(entries(dir / kDecomposed), std::vector<std::string>{kDecomposed + ".gif"});
    EXPECT_TRUE(opens(asked));
}

TEST_F(Files, SavingTruncatesAnExistingFile) {
    std::ofstream(dir / "old.gif", std::ios::binary) << std::string(10000, 'x');
    Value gif = s.make("GIFKTZ");
    ASSERT_TRUE(s.save(gif, dir / "old.gif"));
    EXPECT_EQ(read_file(dir / "old.gif").size(), 14u);
}

TEST_F(Files, NoPathWithoutAnExistingFolder) {
    Value gif = s.load(gif_bytes);
    for (const std::string &path :
         {dir / "missing/new.gif", std::string(""), dir / "missing/", dir / "new/"}) {
        EXPECT_FALSE(s.save(gif, path)) << path;
        EXPECT_FALSE(s.print(gif, path)) << path;
        EXPECT_TRUE(s.open(path).is_nil()) << path;
    }
    EXPECT_TRUE(s.open(dir / "missing.gif").is_nil());
    EXPECT_TRUE(entries(dir.path()).empty());
}

}  // namespace
}  // namespace filestest
