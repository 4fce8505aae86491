// Allocation failures in the reader and the writer. malloc, calloc, realloc and free are wrapped at link
// time (see CMakeLists.txt): the wrappers count live blocks and can make the n-th allocation
// fail, so every allocation the codec makes is failed once in turn.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include "tests/codec/codec_test_util.h"
#include "tests/support/support.h"

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *block, size_t size);
void __real_free(void *block);
}

namespace {

// Allocations counted while `armed`; the one numbered `fail_at` (from 0) returns null.
bool armed = false;
long calls = 0;
long fail_at = -1;
std::set<void *> *live = nullptr;  // blocks from the wrapped calls, not yet released
long largest_at = -1;              // the number of the largest malloc while armed, and its size
size_t largest = 0;
std::vector<long> big_reallocs;  // the numbers of the reallocs of 4 KiB or more while armed

bool should_fail() {
    if (!armed) return false;
    return calls++ == fail_at;
}

void track(void *block) {
    if (block && live) live->insert(block);
}

}  // namespace

extern "C" {
void *__wrap_malloc(size_t size) {
    if (armed && size > largest) {
        largest = size;
        largest_at = calls;
    }
    if (should_fail()) return nullptr;
    void *block = __real_malloc(size);
    track(block);
    return block;
}
void *__wrap_calloc(size_t count, size_t size) {
    if (should_fail()) return nullptr;
    void *block = __real_calloc(count, size);
    track(block);
    return block;
}
void *__wrap_realloc(void *block, size_t size) {
    if (armed && size >= 4096) big_reallocs.push_back(calls);
    if (should_fail()) return nullptr;
    void *grown = __real_realloc(block, size);
    if (grown && live) {
        live->erase(block);
        live->insert(grown);
    }
    return grown;
}
void __wrap_free(void *block) {
    if (block && live) live->erase(block);
    __real_free(block);
}
}

namespace {

using codec_test::GifTree;
using support::hex_bytes;

// A global table, a comment of two sub-blocks, an image with a local table, an application
// extension, an interlaced image, then the trailer.
std::vector<uint8_t> rich_file() {
    return hex_bytes(
        "47 49 46 38 39 61 04 00 02 00 81 00 00"
        " 00 00 00 FF FF FF 10 20 30 40 50 60"
        " 21 FE 03 61 62 63 02 64 65 00"
        " 2C 00 00 00 00 04 00 02 00 80 01 02 03 04 05 06 02 04 44 34 86 05 00"
        " 21 FF 0B 4E 45 54 53 43 41 50 45 32 2E 30 03 01 00 00 00"
        " 2C 00 00 00 00 02 00 02 00 40 02 02 8C 53 00 3B");
}

bool same_palette(const GifPalette *a, const GifPalette *b) {
    if (a->length != b->length) return false;
    for (int32_t i = 0; i < a->length; i++)
        if (memcmp(&a->colours[i], &b->colours[i], sizeof(GifColour)) != 0) return false;
    return true;
}

// A block read under an allocation failure is the block read without one, or that block with an
// empty colour table or without rows; nothing else may differ.
std::string degraded_difference(const GifBlock *got, const GifBlock *full) {
    if (got->intro != full->intro) return "intro";
    if (!got->picture != !full->picture || !got->extension != !full->extension) return "kind";
    if (got->picture) {
        const GifPicture *p = got->picture, *q = full->picture;
        if (p->left != q->left || p->top != q->top || p->width != q->width || p->height != q->height ||
            p->has_cmap != q->has_cmap || p->interlace != q->interlace || p->cmap_depth != q->cmap_depth)
            return "descriptor";
        if (p->cmap && p->cmap->length != 0 && !same_palette(p->cmap, q->cmap)) return "palette";
        for (int32_t y = 0; p->rows && y < p->height; y++) {
            bool zeros = true;
            for (int32_t x = 0; x < p->width; x++) zeros = zeros && p->rows[y][x] == 0;
            // rows decoded, or all zero when the decoder state could not be had
            if (memcmp(p->rows[y], q->rows[y], static_cast<size_t>(p->width)) != 0 && !zeros) return "rows";
        }
    }
    if (got->extension) {
        const GifExtension *e = got->extension, *f = full->extension;
        if (e->marker != f->marker || e->data_count != f->data_count) return "extension";
        for (int32_t k = 0; k < e->data_count; k++)
            if (e->data_array[k]->length != f->data_array[k]->length ||
                memcmp(e->data_array[k]->bytes, f->data_array[k]->bytes,
                       static_cast<size_t>(e->data_array[k]->length)) != 0)
                return "sub-block";
    }
    return "";
}

// Reads `bytes` from memory (or from a file) with allocation number `fail` (from 0; -1 for none)
// failing. Returns the tree, or null when new_gif itself failed; `calls` then holds the
// allocations made.
Gif *read_failing(const std::vector<uint8_t> &bytes, long fail, bool from_file = false) {
    FILE *file = from_file ? codec_test::open_stream(codec_test::Source::File, bytes) : nullptr;
    if (from_file && !file) return nullptr;
    calls = 0;
    fail_at = fail;
    armed = true;
    Gif *gif = new_gif();
    if (gif) {
        ByteSource src = file ? ByteSource{nullptr, 0, 0, file}
                              : ByteSource{bytes.data(), int32_t(bytes.size()), 0, nullptr};
        read_gif(&src, gif);
    }
    armed = false;
    if (file) fclose(file);
    return gif;
}

// Writes `gif` with allocation number `fail` failing; `calls` then holds the allocations made.
std::vector<uint8_t> write_failing(Gif *gif, long fail) {
    calls = 0;
    fail_at = fail;
    armed = true;
    std::vector<uint8_t> out = codec_test::write_bytes(gif);
    armed = false;
    return out;
}

class AllocationFailure : public testing::Test {
protected:
    void SetUp() override { live = &blocks_; }
    void TearDown() override {
        armed = false;
        live = nullptr;
    }
    std::set<void *> blocks_;
};

TEST_F(AllocationFailure, ReaderKeepsWhatItHasAndLeaksNothing) {
    std::vector<uint8_t> bytes = rich_file();
    GifTree full = codec_test::read_memory(bytes);
    ASSERT_EQ(full->block_count, 4);

    // Count the allocations of one complete read.
    del_gif(read_failing(bytes, -1));
    long total = calls;
    ASSERT_GT(total, 15);

    for (long n = 0; n < total; n++) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        size_t live_before = blocks_.size();
        Gif *gif = read_failing(bytes, n);
        if (gif) {
            // Every part the tree announces is there to walk (the dump reads all of them).
            codec_test::dump_text(gif);
            EXPECT_STREQ(gif->header, "GIF89a");
            ASSERT_LE(gif->block_count, full->block_count);
            for (int32_t i = 0; i < gif->block_count; i++)
                EXPECT_EQ(degraded_difference(gif->block_array[i], full->block_array[i]), "")
                    << "block " << i;
            if (gif->screen && gif->screen->cmap && gif->screen->cmap->length) {
                EXPECT_TRUE(same_palette(gif->screen->cmap, full->screen->cmap));
            }
            del_gif(gif);
        }
        EXPECT_EQ(blocks_.size(), live_before) << "blocks leaked";
    }
}

// Reading goes on past a colour table, rows or decoder state that could not be allocated: only
// records that cannot be had end reading.
TEST_F(AllocationFailure, ReadingGoesOnPastTablesAndRows) {
    std::vector<uint8_t> bytes = rich_file();
    int went_on = 0;
    for (long n = 0; n < 40; n++) {
        Gif *gif = read_failing(bytes, n);
        if (!gif) continue;
        std::vector<GifPicture *> pictures = codec_test::pictures(gif);
        bool degraded_picture = false;
        for (GifPicture *p : pictures)
            degraded_picture =
                degraded_picture || !p->rows || (p->has_cmap && p->cmap && p->cmap->length == 0);
        bool screen_table_lost = gif->screen && gif->screen->cmap && gif->screen->cmap->length == 0;
        if ((degraded_picture || screen_table_lost) && gif->block_count == 4) went_on++;
        del_gif(gif);
    }
    EXPECT_GE(went_on, 4);  // the screen table, a local table, a row array, a row
}

// Rows wider than the decoder's room have part of its state allocated. Without it the image
// keeps its rows, all zero, its data is consumed, and the images after it are read and decoded.
// (More blocks than the block array's first room: its growth fails in turn too.)
TEST_F(AllocationFailure, WideImageWithoutDecoderStateLeavesZerosAndReadingGoesOn) {
    GifTree built(new_gif());
    const int32_t widths[] = {GIF_ROOM_WIDTH + 1, 3, 5, 1, 4, 2};
    for (int32_t w : widths) {
        std::vector<uint8_t> pixels(size_t(w) * 2);
        for (size_t k = 0; k < pixels.size(); k++) pixels[k] = uint8_t(1 + k % 3);
        codec_test::append_block(built.get(),
                                 codec_test::picture_block(codec_test::make_picture(w, 2, pixels)));
    }
    std::vector<uint8_t> bytes = codec_test::write_bytes(built.get());
    GifTree full = codec_test::read_memory(bytes);
    ASSERT_EQ(full->block_count, 6);

    del_gif(read_failing(bytes, -1));
    long total = calls;
    int zeros_then_read_on = 0;
    for (long n = 0; n < total; n++) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        size_t live_before = blocks_.size();
        Gif *gif = read_failing(bytes, n);
        if (gif) {
            for (int32_t i = 0; i < gif->block_count; i++)
                EXPECT_EQ(degraded_difference(gif->block_array[i], full->block_array[i]), "")
                    << "block " << i;
            EXPECT_EQ(gif->block_array == nullptr, gif->block_count == 0);
            std::vector<GifPicture *> got = codec_test::pictures(gif);
            bool read_on = got.size() == 6 && got[0]->rows &&
                           codec_test::pixels(got[0]) == std::vector<uint8_t>(size_t(widths[0]) * 2, 0);
            for (size_t i = 1; read_on && i < got.size(); i++)
                read_on = got[i]->rows &&
                          codec_test::pixels(got[i]) == codec_test::pixels(full->block_array[i]->picture);
            if (read_on) zeros_then_read_on++;
            del_gif(gif);
        }
        EXPECT_EQ(blocks_.size(), live_before) << "blocks leaked";
    }
    EXPECT_EQ(zeros_then_read_on, 1);  // the wide image's part of the decoder state
}

// A small image of several rows is first decoded into a block of its own, one for the read;
// without that block it is decoded row by row, to the same rows (nothing of the decoder's state
// is lost with it).
TEST_F(AllocationFailure, SmallImagesDecodeAlikeWithoutTheirFlatBlock) {
    GifTree built(new_gif());
    for (int32_t w : {100, 37, 120}) {
        std::vector<uint8_t> pixels(size_t(w) * 50);
        for (size_t k = 0; k < pixels.size(); k++) pixels[k] = uint8_t(k / 7 % 5 + (k % 11 == 0));
        codec_test::append_block(built.get(),
                                 codec_test::picture_block(codec_test::make_picture(w, 50, pixels)));
    }
    std::vector<uint8_t> bytes = codec_test::write_bytes(built.get());
    GifTree full = codec_test::read_memory(bytes);
    ASSERT_EQ(full->block_count, 3);

    largest = 0;
    del_gif(read_failing(bytes, -1));
    long total = calls;
    ASSERT_GE(largest, size_t(2 * GIF_ROOM_WIDTH));  // the flat block: lines of the room's width
    const long flat_block = largest_at;
    for (long n = 0; n < total; n++) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        size_t live_before = blocks_.size();
        Gif *gif = read_failing(bytes, n);
        if (gif) {
            std::vector<GifPicture *> got = codec_test::pictures(gif);
            if (n == flat_block) {
                EXPECT_EQ(got.size(), 3u);
            }
            for (size_t i = 0; i < got.size(); i++) {
                if (n == flat_block) {
                    EXPECT_NE(got[i]->rows, nullptr) << "image " << i;
                }
                // The decoder allocates nothing for these rows but that block.
                if (got[i]->rows) {
                    EXPECT_EQ(codec_test::pixels(got[i]), codec_test::pixels(full->block_array[i]->picture))
                        << "image " << i;
                }
            }
            del_gif(gif);
        }
        EXPECT_EQ(blocks_.size(), live_before) << "blocks leaked";
    }
}

// The image data of a file is read into a block of the read's and decoded from there; when that
// block cannot be had or grown, the file goes back to where the data began and it is decoded as
// a stream, to the same rows, and the images after it are read too.
TEST_F(AllocationFailure, FileImagesDecodeAlikeWithoutTheirGatheredBlock) {
    GifTree built(new_gif());
    built->screen->cmap_depth = 8;
    uint32_t noise = 1;
    for (int32_t w : {300, 37, 120}) {
        std::vector<uint8_t> pixels(size_t(w) * 60);
        for (uint8_t &p : pixels) {
            noise = noise * 1103515245u + 12345u;
            p = uint8_t(noise >> 24);
        }
        GifPicture *picture = codec_test::make_picture(w, 60, pixels);
        picture->interlace = w == 120;
        codec_test::append_block(built.get(), codec_test::picture_block(picture));
    }
    std::vector<uint8_t> bytes = codec_test::write_bytes(built.get());
    GifTree full = codec_test::read_memory(bytes);
    ASSERT_EQ(full->block_count, 3);

    big_reallocs.clear();
    del_gif(read_failing(bytes, -1, true));
    const std::vector<long> gathering = big_reallocs;
    ASSERT_GE(gathering.size(), 2u);  // the block made, then grown for the first image's data
    for (long n : gathering) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        size_t live_before = blocks_.size();
        Gif *gif = read_failing(bytes, n, true);
        ASSERT_NE(gif, nullptr);
        std::vector<GifPicture *> got = codec_test::pictures(gif);
        ASSERT_EQ(got.size(), 3u);
        for (size_t i = 0; i < got.size(); i++) {
            ASSERT_NE(got[i]->rows, nullptr) << "image " << i;
            EXPECT_EQ(codec_test::pixels(got[i]), codec_test::pixels(full->block_array[i]->picture))
                << "image " << i;
        }
        del_gif(gif);
        EXPECT_EQ(blocks_.size(), live_before) << "blocks leaked";
    }
}

TEST_F(AllocationFailure, WriterWithoutEncoderStateWritesTheSameStream) {
    GifTree gif = codec_test::read_memory(rich_file());
    std::vector<uint8_t> expected = codec_test::write_bytes(gif.get());
    int failures_hit = 0;
    for (long n = 0; n < 4; n++) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> out = write_failing(gif.get(), n);
        if (calls > n) failures_hit++;
        EXPECT_EQ(out, expected);
    }
    EXPECT_GE(failures_hit, 2);  // one encoder state per image
}

// Without its allocation the encoder keeps every entry in its buckets, having no direct table:
// the same bytes on images that fill and restart the dictionary, of few colours and of many.
TEST_F(AllocationFailure, EncoderOnTheStackWritesLongImagesAlike) {
    struct Case {
        const char *what;
        int depth;
        int longest_run;  // runs of one index are 1 to this long
    };
    const Case cases[] = {{"noise, 256 colours", 8, 1},
                          {"runs, 256 colours", 8, 40},
                          {"noise, 32 colours", 5, 1},
                          {"runs, 2 colours", 1, 30}};
    uint64_t seed = 0x51ED;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int width = 400, height = 300;
        std::vector<uint8_t> pixels(size_t(width) * height);
        uint8_t index = 0;
        int left = 0;
        for (uint8_t &px : pixels) {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            if (left-- <= 0) {
                index = uint8_t(seed % (1u << c.depth));
                left = int((seed >> 32) % uint32_t(c.longest_run));
            }
            px = index;
        }
        GifTree gif(new_gif());
        gif->screen->cmap_depth = c.depth;
        codec_test::append_block(gif.get(),
                                 codec_test::picture_block(codec_test::make_picture(width, height, pixels)));
        std::vector<uint8_t> expected = codec_test::write_bytes(gif.get());
        std::vector<uint8_t> out = write_failing(gif.get(), 0);  // the encoder state
        EXPECT_EQ(calls, 1);                                     // the only allocation of the writer
        EXPECT_EQ(out, expected);
    }
}

}  // namespace
