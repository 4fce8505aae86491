// docs/gif-by-hand.md takes a 44-byte GIF apart. Its fenced blocks carry the facts a reader
// relies on: `hex` the file, `rows` the decoded indices, `lzw` the codes as value/width pairs,
// `dump` the text dump. These tests fail when the page and the codec no longer agree.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/codec/codec_test_util.h"
#include "tests/support/support.h"

namespace {

using codec_test::GifTree;

// Every fenced block of the page by its info string ("```hex" gives "hex"); a name that occurs
// twice is kept twice, so the tests can insist on one of each.
std::multimap<std::string, std::string> fenced_blocks(const std::string &path) {
    std::multimap<std::string, std::string> blocks;
    std::ifstream in(path);
    std::string line, name, body;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.compare(0, 3, "```") == 0) {
            if (inside) {
                blocks.emplace(name, body);
            } else {
                name = line.substr(3);
                body.clear();
            }
            inside = !inside;
        } else if (inside) {
            body += line + "\n";
        }
    }
    return blocks;
}

bool all_hex(const std::string &text) {
    for (char c : text)
        if (!isxdigit(static_cast<unsigned char>(c)) && !isspace(static_cast<unsigned char>(c))) return false;
    return true;
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// The data sub-blocks of the first image, joined, found by walking the bytes by the grammar of
// GIF89a (appendix B): header, screen, global table, then blocks up to the first image.
bool first_image_data(const std::vector<uint8_t> &b, std::vector<uint8_t> *data) {
    size_t at = 13;
    if (b.size() < at) return false;
    if (b[10] & 0x80) at += 3u << ((b[10] & 7) + 1);
    auto skip_sub_blocks = [&](std::vector<uint8_t> *keep) {
        while (at < b.size() && b[at] != 0) {
            size_t n = b[at];
            if (at + 1 + n > b.size()) return false;
            if (keep) keep->insert(keep->end(), b.data() + at + 1, b.data() + at + 1 + n);
            at += 1 + n;
        }
        at++;
        return at <= b.size();
    };
    while (at < b.size()) {
        if (b[at] == 0x21) {
            at += 2;
            if (!skip_sub_blocks(nullptr)) return false;
        } else if (b[at] == 0x2C) {
            if (at + 11 > b.size()) return false;
            uint8_t packed = b[at + 9];
            at += 10;
            if (packed & 0x80) at += 3u << ((packed & 7) + 1);
            at++;  // the minimum code size
            return skip_sub_blocks(data);
        } else {
            return false;
        }
    }
    return false;
}

class GifByHand : public ::testing::Test {
protected:
    void SetUp() override {
        blocks = fenced_blocks(GIFKTZ_GIF_BY_HAND);
        for (const char *name : {"hex", "rows", "lzw", "dump"})
            ASSERT_EQ(blocks.count(name), 1u)
                << GIFKTZ_GIF_BY_HAND << " needs exactly one ```" << name << " block";
        ASSERT_TRUE(all_hex(block("hex"))) << "the hex block holds more than hex pairs";
        bytes = support::hex_bytes(block("hex"));
        tree = codec_test::read_memory(bytes);
        ASSERT_TRUE(tree);
    }
    const std::string &block(const char *name) const { return blocks.find(name)->second; }

    std::multimap<std::string, std::string> blocks;
    std::vector<uint8_t> bytes;
    GifTree tree;
};

TEST_F(GifByHand, BytesDecodeToTheRowsStated) {
    std::vector<std::vector<uint8_t>> rows;
    for (const std::string &line : lines_of(block("rows"))) {
        ASSERT_TRUE(all_hex(line)) << "rows line \"" << line << "\"";
        rows.push_back(support::hex_bytes(line));
    }
    std::vector<GifPicture *> pictures = codec_test::pictures(tree.get());
    ASSERT_EQ(pictures.size(), 1u);
    const GifPicture *picture = pictures[0];
    ASSERT_EQ(picture->height, int32_t(rows.size()));
    ASSERT_NE(picture->rows, nullptr);
    for (size_t y = 0; y < rows.size(); y++) {
        ASSERT_EQ(picture->width, int32_t(rows[y].size())) << "row " << y;
        EXPECT_EQ(support::to_hex(picture->rows[y], static_cast<size_t>(picture->width)),
                  support::to_hex(rows[y]))
            << "row " << y;
    }
}

TEST_F(GifByHand, WritingTheTreeBackGivesTheSameBytes) {
    std::vector<uint8_t> written = codec_test::write_bytes(tree.get());
    size_t k = 0;
    while (k < written.size() && k < bytes.size() && written[k] == bytes[k]) k++;
    EXPECT_TRUE(k == written.size() && k == bytes.size())
        << "first difference at byte " << k << " (page has " << bytes.size() << " bytes, writer gives "
        << written.size() << ")\n  page:   " << support::to_hex(bytes)
        << "\n  writer: " << support::to_hex(written);
}

TEST_F(GifByHand, DumpIsWhatPrintGives) {
    std::vector<std::string> page = lines_of(block("dump"));
    std::vector<std::string> printed = lines_of(codec_test::dump_text(tree.get()));
    size_t k = 0;
    while (k < page.size() && k < printed.size() && page[k] == printed[k]) k++;
    if (k < page.size() || k < printed.size())
        ADD_FAILURE() << "dump line " << k + 1 << " differs\n  page:  \""
                      << (k < page.size() ? page[k] : "(end)") << "\"\n  print: \""
                      << (k < printed.size() ? printed[k] : "(end)") << "\"";
}

// Reads the image data least significant bit first with the widths the page gives, so a code
// table that no longer matches the bytes shows here rather than only in a reader's head.
TEST_F(GifByHand, SubBlockUnpacksToTheCodesListed) {
    std::vector<uint8_t> data;
    ASSERT_TRUE(first_image_data(bytes, &data)) << "no image data found in the hex block";
    std::istringstream pairs(block("lzw"));
    std::string pair;
    size_t bit = 0;
    int index = 0;
    while (pairs >> pair) {
        size_t slash = pair.find('/');
        ASSERT_NE(slash, std::string::npos) << "lzw entry \"" << pair << "\" is not value/width";
        int value = atoi(pair.substr(0, slash).c_str());
        int width = atoi(pair.substr(slash + 1).c_str());
        ASSERT_TRUE(width >= 2 && width <= 12) << "lzw entry \"" << pair << "\"";
        ASSERT_LE(bit + static_cast<size_t>(width), data.size() * 8)
            << "code " << index << " runs past the data";
        int code = 0;
        for (int i = 0; i < width; i++, bit++) code |= ((data[bit / 8] >> (bit % 8)) & 1) << i;
        EXPECT_EQ(code, value) << "code " << index << " (" << pair << ")";
        index++;
    }
    // What is left is padding: fewer than 8 bits, all zero.
    EXPECT_LT(data.size() * 8 - bit, 8u) << "bytes of data beyond the codes listed";
    for (; bit < data.size() * 8; bit++)
        EXPECT_EQ((data[bit / 8] >> (bit % 8)) & 1, 0) << "padding bit " << bit;
}

}  // namespace
