// The corpora (the peer-made set and, when found, the shared corpus): conformance with giflib's
// decoding, memory and stream sources, and the round trip read -> write -> read, with giflib
// reading what our writer wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/codec/codec_test_util.h"
#include "tests/support/support.h"

using codec_test::GifTree;

namespace {

std::string case_name(const testing::TestParamInfo<std::string> &info) {
    std::string name = std::to_string(info.index) + "_";
    for (char c : support::corpus_name(info.param)) name += isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

class Corpus : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        path_ = GetParam();
        ASSERT_TRUE(support::read_file(path_, &bytes_)) << path_;
    }
    std::string path_;
    std::vector<uint8_t> bytes_;
};

// Every image that giflib decodes completely decodes to the same geometry and rows here. Where
// the two could part by their rules, the files are also named in SharedCorpusSpecialFiles below.
TEST_P(Corpus, CompleteImagesMatchGiflib) {
    support::Expected expected;
    ASSERT_TRUE(support::parse_expected(path_ + ".expected", &expected));
    GifTree gif = codec_test::read_memory(bytes_);
    std::vector<GifPicture *> ours = codec_test::pictures(gif.get());
    int checked = 0;
    for (const support::ExpectedImage &image : expected.images) {
        if (image.decoded != "complete") continue;
        SCOPED_TRACE("image " + std::to_string(image.index));
        ASSERT_LT(size_t(image.index), ours.size());
        const GifPicture *picture = ours[static_cast<size_t>(image.index)];
        EXPECT_EQ(picture->width, image.width);
        EXPECT_EQ(picture->height, image.height);
        EXPECT_EQ(picture->left, image.left);
        EXPECT_EQ(picture->top, image.top);
        EXPECT_EQ(picture->interlace, image.interlace);
        EXPECT_EQ(picture->cmap->length, image.local_colour_table);
        std::vector<uint8_t> rows = codec_test::pixels(picture);
        ASSERT_EQ(rows.size(), size_t(image.width) * size_t(image.height));
        EXPECT_EQ(support::sha256_hex(rows.data(), rows.size()), image.sha256);
        checked++;
    }
    RecordProperty("complete_images", checked);
}

TEST_P(Corpus, StreamAndMemoryGiveTheSameTree) {
    GifTree memory = codec_test::read_memory(bytes_);
    GifTree stream = codec_test::read_path(path_);
    ASSERT_TRUE(stream);
    EXPECT_EQ(codec_test::tree_difference(memory.get(), stream.get()), "");
}

// Why a tree written by us cannot be read back by giflib in full, or "" when it can.
// giflib refuses an image of zero width or height; an image without rows (over the pixel
// budget) is written without pixels, which giflib reads as a defect.
std::string giflib_limit(Gif *gif, size_t *readable_images) {
    std::vector<GifPicture *> all = codec_test::pictures(gif);
    for (size_t i = 0; i < all.size(); i++) {
        if (all[i]->width == 0 || all[i]->height == 0) {
            *readable_images = i;
            return "image " + std::to_string(i) + " has zero width or height";
        }
        if (!all[i]->rows) {
            *readable_images = i;
            return "image " + std::to_string(i) + " has no rows";
        }
    }
    *readable_images = all.size();
    return "";
}

TEST_P(Corpus, RoundTrip) {
    GifTree first = codec_test::read_memory(bytes_);
    std::vector<uint8_t> written = codec_test::write_bytes(first.get());
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back(), 0x3B);
    GifTree second = codec_test::read_memory(written);

    // A header holding a zero byte is written short (the writer stops at the zero), so the
    // stream read back is not a GIF of the same shape.
    if (strlen(first->header) < 6) {
        RecordProperty("round_trip", "header with a zero byte: tree not comparable");
        EXPECT_EQ(memcmp(written.data(), first->header, strlen(first->header)), 0);
        return;
    }
    EXPECT_EQ(codec_test::tree_difference(first.get(), second.get()), "");
    // Writing the tree read back gives the same bytes again.
    EXPECT_EQ(codec_test::write_bytes(second.get()), written);

    if (memcmp(first->header, "GIF", 3) != 0) return;  // neither reader goes past the header
    size_t readable = 0;
    std::string limit = giflib_limit(first.get(), &readable);
    codec_test::GiflibResult peer = codec_test::giflib_read(written);
    ASSERT_TRUE(peer.opened);
    if (limit.empty()) {
        EXPECT_TRUE(peer.ok) << "giflib error " << peer.error;
    } else {
        RecordProperty("giflib_limit", limit);
        EXPECT_FALSE(peer.ok) << limit;
    }
    std::vector<GifPicture *> ours = codec_test::pictures(first.get());
    ASSERT_EQ(peer.images.size(), readable) << limit;
    for (size_t i = 0; i < readable; i++) {
        SCOPED_TRACE("image " + std::to_string(i));
        EXPECT_EQ(peer.images[i].width, ours[i]->width);
        EXPECT_EQ(peer.images[i].height, ours[i]->height);
        EXPECT_TRUE(peer.images[i].pixels == codec_test::pixels(ours[i]));
    }
}

// Files on which giflib's decoding and this decoder's own rules could part, each checked by
// name so that none silently drops out of the corpus test: for each the rule that applies, and
// the rows it gives, which are giflib's.
TEST(SharedCorpusSpecialFiles, DecodeAsGiflibDoes) {
    if (support::shared_corpus_dir().empty()) GTEST_SKIP() << support::shared_corpus_missing();
    struct Case {
        const char *file;
        const char *rule;
    };
    const Case cases[] = {
        {"pygif/extra-pixels.gif", "codes after the last row are skipped through the zero count"},
        {"pygif/no-eoi.gif", "no end code is needed once the last row is full"},
        {"pygif/extra-data.gif", "sub-blocks after the end code are skipped"},
        {"pygif/no-clear.gif", "data without a leading clear code decodes as if it had one"},
        {"wuffs/artificial-gif/pixel-data-too-much-good-lzw.gif",
         "a string running past the last row is cut there"},
        {"pygif/4095-codes.gif", "codes after a full table are output without an entry"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.rule);
        std::string path = support::shared_corpus_dir() + "/" + c.file;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(support::read_file(path, &bytes));
        support::Expected expected;
        ASSERT_TRUE(support::parse_expected(path + ".expected", &expected));
        ASSERT_EQ(expected.field("giflib-slurp"), "ok");
        GifTree gif = codec_test::read_memory(bytes);
        std::vector<GifPicture *> ours = codec_test::pictures(gif.get());
        ASSERT_EQ(ours.size(), expected.images.size());
        for (size_t i = 0; i < ours.size(); i++) {
            ASSERT_EQ(expected.images[i].decoded, "complete");
            std::vector<uint8_t> rows = codec_test::pixels(ours[i]);
            EXPECT_EQ(support::sha256_hex(rows.data(), rows.size()), expected.images[i].sha256);
        }
    }
}

// The peer-made set is what a clone tests with when the shared corpus is not there, so it must
// keep what it was made for. Read from giflib's account of each file (the set's INDEX.tsv), so a
// peer encoder that changes its output, or a recipe that stops doing what it says, shows here.
TEST(PeerCorpus, CoversWhatItIsMadeFor) {
    std::ifstream index(support::peer_corpus_dir() + "/INDEX.tsv");
    ASSERT_TRUE(index) << "the build did not make the peer-made set in " << support::peer_corpus_dir();
    std::set<std::string> features, encoders;
    std::string line;
    int files = 0;
    while (std::getline(index, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cols;
        std::istringstream cells(line);
        for (std::string col; std::getline(cells, col, '\t');) cols.push_back(col);
        ASSERT_EQ(cols.size(), 8u) << line;
        EXPECT_EQ(cols[4], "ok") << cols[0] << ": giflib does not read it whole";
        encoders.insert(cols[0].substr(0, cols[0].find('/')));
        std::istringstream words(cols[7]);
        for (std::string w; words >> w;) features.insert(w);
        files++;
    }
    EXPECT_EQ(encoders, (std::set<std::string>{"gifsicle", "imagemagick", "pillow"}));
    // Every GIF of the set has its row, and the set is what the corpus tests above run on.
    std::vector<std::string> all = support::corpus_gifs();
    EXPECT_EQ(files, std::count_if(all.begin(), all.end(), [](const std::string &path) {
                  return support::corpus_name(path).rfind("peer/", 0) == 0;
              }));
    for (const char *want :
         {"animation", "transparency", "interlaced", "local-colour-table", "comment", "loop-extension",
          "gif87a", "gif89a", "frame-inside-screen", "disposal-0", "disposal-1", "disposal-2", "disposal-3"})
        EXPECT_TRUE(features.count(want)) << want;
    for (int depth = 1; depth <= 8; depth++)
        EXPECT_TRUE(features.count("table-depth-" + std::to_string(depth)))
            << "a colour table of depth " << depth;
}

INSTANTIATE_TEST_SUITE_P(Files, Corpus, testing::ValuesIn(support::corpus_gifs()), case_name);

}  // namespace
