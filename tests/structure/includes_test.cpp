// The layers go one way: every quoted include of a layer's source names a file of that layer or
// of a layer it may use. The rule is read from the folders; a test of the checker itself plants
// wrong includes in a copy of the tree, so a checker that reads nothing cannot pass.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What each layer may include besides itself. The plug-in is codec to classes; host/ and cli/
// sit above it and know it only through interface/, never through its sources.
const std::map<std::string, std::set<std::string>> kMayUse = {
    {"codec", {}},
    {"interface", {}},
    {"plugin", {"codec", "interface"}},
    {"files", {"codec", "interface", "plugin"}},
    {"picture", {"codec", "interface", "plugin", "files"}},
    {"classes", {"codec", "interface", "plugin", "files", "picture"}},
    {"host", {"interface"}},
    {"cli", {"interface", "host"}},
};

// The quoted name of an `#include "..."` line, or empty for any other line.
std::string quoted_include(const std::string &line) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#') return "";
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0) return "";
    size_t open = line.find_first_not_of(" \t", i + 7);
    if (open == std::string::npos || line[open] != '"') return "";
    size_t close = line.find('"', open + 1);
    if (close == std::string::npos) return "";
    return line.substr(open + 1, close - open - 1);
}

// The layer folder a path inside `root` is in, or empty when it is outside every layer.
std::string layer_of(const fs::path &root, const fs::path &file) {
    fs::path relative = fs::relative(fs::weakly_canonical(file), fs::weakly_canonical(root));
    if (relative.empty() || *relative.begin() == "..") return "";
    std::string top = relative.begin()->string();
    return kMayUse.count(top) ? top : "";
}

// Every include of the layers' sources under `root` that goes the wrong way or names no file of
// the tree, as "FILE:LINE includes NAME (...)".
std::vector<std::string> wrong_includes(const fs::path &root) {
    std::vector<std::string> wrong;
    for (const auto &[layer, may_use] : kMayUse) {
        const fs::path folder = root / layer;
        if (!fs::is_directory(folder)) continue;
        for (const auto &entry : fs::recursive_directory_iterator(folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                const std::string name = quoted_include(line);
                if (name.empty()) continue;
                const std::string where =
                    fs::relative(entry.path(), root).string() + ":" + std::to_string(number);
                // As the compiler looks: beside the including file, then from the tree's root.
                fs::path target = entry.path().parent_path() / name;
                if (!fs::exists(target)) target = root / name;
                if (!fs::exists(target)) {
                    wrong.push_back(where + " includes " + name + " (no such file in the tree)");
                    continue;
                }
                const std::string used = layer_of(root, target);
                if (used == layer || may_use.count(used)) continue;
                wrong.push_back(where + " includes " + name + " (" + layer + "/ may not use " +
                                (used.empty() ? "files outside the layers" : used + "/") + ")");
            }
        }
    }
    return wrong;
}

std::string joined(const std::vector<std::string> &lines) {
    std::string all;
    for (const std::string &line : lines) all += line + "\n";
    return all;
}

// A copy of the layers' sources of the real tree in a fresh folder, removed at the end.
class TreeCopy {
public:
    TreeCopy() {
        char pattern[] = "/tmp/gifktz-includes-XXXXXX";
        const char *made = mkdtemp(pattern);
        if (!made) return;
        root_ = made;
        for (const auto &[layer, may_use] : kMayUse) {
            const fs::path from = fs::path(GIFKTZ_SOURCE_DIR) / layer;
            if (fs::is_directory(from)) fs::copy(from, root_ / layer, fs::copy_options::recursive);
        }
    }
    ~TreeCopy() {
        std::error_code ignored;
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }
    const fs::path &root() const { return root_; }
    void append(const std::string &file, const std::string &text) const {
        std::ofstream out(root_ / file, std::ios::app);
        out << text;
    }

private:
    fs::path root_;
};

TEST(Layers, IncludesGoOneWay) {
    const std::vector<std::string> wrong = wrong_includes(GIFKTZ_SOURCE_DIR);
    EXPECT_TRUE(wrong.empty()) << joined(wrong);
}

TEST(Layers, APlantedWrongIncludeIsFound) {
    TreeCopy tree;
    ASSERT_FALSE(tree.root().empty());
    ASSERT_TRUE(wrong_includes(tree.root()).empty()) << joined(wrong_includes(tree.root()));

    // Upward from the bottom, into the plug-in from the host (by a relative path), sideways in
    // the plug-in's wrong direction, and a name that is nowhere.
    tree.append("codec/reader.cpp", "#include \"classes/instances.h\"\n");
    tree.append("host/state.h", "  #  include \"../plugin/frame.h\"\n");
    tree.append("files/files.h", "#include \"picture/render.h\"\n");
    tree.append("plugin/frame.h", "#include \"plugin/nothing_here.h\"\n");
    // What stays allowed: a layer below, the same folder, angle brackets, a comment.
    tree.append("classes/views.h", "#include \"picture/render.h\"\n#include \"instances.h\"\n");
    tree.append("codec/gif.h", "#include <png.h>\n// #include \"host/host.h\"\n");

    const std::string found = joined(wrong_includes(tree.root()));
    EXPECT_NE(found.find("codec/reader.cpp:"), std::string::npos) << found;
    EXPECT_NE(found.find("includes classes/instances.h (codec/ may not use classes/)"), std::string::npos)
        << found;
    EXPECT_NE(found.find("includes ../plugin/frame.h (host/ may not use plugin/)"), std::string::npos)
        << found;
    EXPECT_NE(found.find("includes picture/render.h (files/ may not use picture/)"), std::string::npos)
        << found;
    EXPECT_NE(found.find("includes plugin/nothing_here.h (no such file in the tree)"), std::string::npos)
        << found;
    EXPECT_EQ(wrong_includes(tree.root()).size(), 4u) << found;
}

}  // namespace
