// Fuzz target: arbitrary bytes through the whole codec and back.
//
// One input is read as a GIF from memory and, separately, from a stdio stream (both must give the
// same tree), dumped as text to a null stream, written to a memory stream, read back, and the two
// trees compared field by field and row by row. When the trees are equal, the second tree is
// written again and must give the very same bytes; and giflib, a peer decoder, must read what we
// wrote and find the same rows. Any difference, crash or sanitizer report is a finding.
//
// The same entry point runs under libFuzzer (fuzz/CMakeLists.txt) and as a plain replay program
// over the seed and regression files (tests/fuzz/), so every fixed finding stays fixed.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/gif.h"

#ifdef GIFKTZ_FUZZ_GIFLIB
#include <gif_lib.h>

#include "tests/support/giflib_walk.h"
#endif

namespace {

struct GifDeleter {
    void operator()(Gif *gif) const { del_gif(gif); }
};
using GifPtr = std::unique_ptr<Gif, GifDeleter>;

// A finding: say what differs, then abort so that libFuzzer keeps the input and a replay fails.
[[noreturn]] void fail(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::fputs("gif_roundtrip: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::abort();
}

GifPtr read_memory(const uint8_t *data, size_t size) {
    GifPtr gif(new_gif());
    if (!gif) return gif;
    ByteSource src = {data, static_cast<int32_t>(size), 0, nullptr};
    read_gif(&src, gif.get());
    return gif;
}

GifPtr read_stream(const uint8_t *data, size_t size) {
    GifPtr gif(new_gif());
    if (!gif) return gif;
    // fmemopen refuses a zero-sized buffer; an empty stream is the same as /dev/null.
    FILE *file = size > 0 ? fmemopen(const_cast<uint8_t *>(data), size, "rb") : std::fopen("/dev/null", "rb");
    if (!file) fail("cannot open the input as a stream");
    ByteSource src = {nullptr, 0, 0, file};
    read_gif(&src, gif.get());
    std::fclose(file);
    return gif;
}

std::vector<uint8_t> write_memory(Gif *gif) {
    char *buffer = nullptr;
    size_t length = 0;
    FILE *file = open_memstream(&buffer, &length);
    if (!file) fail("cannot open a memory stream");
    ByteSource out = {nullptr, 0, 0, file};
    write_gif(&out, gif);
    std::fclose(file);
    std::vector<uint8_t> bytes(buffer, buffer + length);
    std::free(buffer);
    return bytes;
}

void dump_to_null(Gif *gif) {
    static FILE *null_stream = std::fopen("/dev/null", "w");
    if (!null_stream) fail("cannot open /dev/null");
    print_gif(null_stream, gif);
    std::fflush(null_stream);
}

// --- tree comparison -----------------------------------------------------------------------

void compare_palettes(const char *where, int block, const GifPalette *a, const GifPalette *b) {
    if (!a || !b) {
        if (a != b) fail("%s %d: palette present in one tree only", where, block);
        return;
    }
    if (a->length != b->length)
        fail("%s %d: palette length %d, read back %d", where, block, a->length, b->length);
    if (a->length > 0 && (!a->colours || !b->colours))
        fail("%s %d: palette of %d colours without entries", where, block, a->length);
    for (int32_t i = 0; i < a->length; i++) {
        const GifColour &x = a->colours[i];
        const GifColour &y = b->colours[i];
        if (x.red != y.red || x.green != y.green || x.blue != y.blue)
            fail("%s %d: colour %d is %02X%02X%02X, read back %02X%02X%02X", where, block, i, x.red, x.green,
                 x.blue, y.red, y.green, y.blue);
    }
}

#define SAME_FIELD(where, index, a, b, field)                                                      \
    do {                                                                                           \
        if ((a)->field != (b)->field)                                                              \
            fail("%s %d: " #field " %d, read back %d", where, index, static_cast<int>((a)->field), \
                 static_cast<int>((b)->field));                                                    \
    } while (0)

void compare_screens(const GifScreen *a, const GifScreen *b) {
    if (!a || !b) {
        if (a != b) fail("screen present in one tree only");
        return;
    }
    SAME_FIELD("screen", 0, a, b, width);
    SAME_FIELD("screen", 0, a, b, height);
    SAME_FIELD("screen", 0, a, b, has_cmap);
    SAME_FIELD("screen", 0, a, b, color_res);
    SAME_FIELD("screen", 0, a, b, sorted);
    SAME_FIELD("screen", 0, a, b, cmap_depth);
    SAME_FIELD("screen", 0, a, b, bgcolour);
    SAME_FIELD("screen", 0, a, b, aspect);
    compare_palettes("screen", 0, a->cmap, b->cmap);
}

void compare_rows(int block, const GifPicture *a, const GifPicture *b) {
    if ((a->rows == nullptr) != (b->rows == nullptr)) fail("image %d: rows present in one tree only", block);
    if (!a->rows || a->width <= 0) return;
    for (int32_t y = 0; y < a->height; y++) {
        const uint8_t *ra = a->rows[y];
        const uint8_t *rb = b->rows[y];
        if (!ra || !rb) fail("image %d: row %d missing", block, y);
        for (int32_t x = 0; x < a->width; x++)
            if (ra[x] != rb[x])
                fail("image %d: pixel (%d, %d) is %02X, read back %02X", block, x, y, ra[x], rb[x]);
    }
}

void compare_pictures(int block, const GifPicture *a, const GifPicture *b) {
    SAME_FIELD("image", block, a, b, left);
    SAME_FIELD("image", block, a, b, top);
    SAME_FIELD("image", block, a, b, width);
    SAME_FIELD("image", block, a, b, height);
    SAME_FIELD("image", block, a, b, has_cmap);
    SAME_FIELD("image", block, a, b, interlace);
    SAME_FIELD("image", block, a, b, sorted);
    SAME_FIELD("image", block, a, b, reserved);
    // Without a local table the reader leaves cmap_depth 0 and the writer puts 0 in the size
    // bits, so this holds in both cases.
    SAME_FIELD("image", block, a, b, cmap_depth);
    compare_palettes("image", block, a->cmap, b->cmap);
    compare_rows(block, a, b);
}

void compare_extensions(int block, const GifExtension *a, const GifExtension *b) {
    SAME_FIELD("extension", block, a, b, marker);
    SAME_FIELD("extension", block, a, b, data_count);
    for (int32_t i = 0; i < a->data_count; i++) {
        const GifData *x = a->data_array[i];
        const GifData *y = b->data_array[i];
        if (!x || !y) fail("extension %d: sub-block %d missing", block, i);
        if (x->length != y->length)
            fail("extension %d: sub-block %d has %d bytes, read back %d", block, i, x->length, y->length);
        if (x->length > 0 && std::memcmp(x->bytes, y->bytes, static_cast<size_t>(x->length)) != 0)
            fail("extension %d: sub-block %d bytes differ", block, i);
    }
}

void compare_trees(const Gif *a, const Gif *b) {
    if (std::memcmp(a->header, b->header, sizeof a->header) != 0)
        fail("header \"%.6s\", read back \"%.6s\"", a->header, b->header);
    compare_screens(a->screen, b->screen);
    if (a->block_count != b->block_count) fail("%d blocks, read back %d", a->block_count, b->block_count);
    for (int32_t i = 0; i < a->block_count; i++) {
        const GifBlock *x = a->block_array[i];
        const GifBlock *y = b->block_array[i];
        if (!x || !y) fail("block %d missing", i);
        SAME_FIELD("block", i, x, y, intro);
        if ((x->picture == nullptr) != (y->picture == nullptr) ||
            (x->extension == nullptr) != (y->extension == nullptr))
            fail("block %d: picture or extension present in one tree only", i);
        if (x->picture) compare_pictures(i, x->picture, y->picture);
        if (x->extension) compare_extensions(i, x->extension, y->extension);
    }
}

// --- what the reader guarantees about any tree it makes -------------------------------------

void check_reader_tree(const Gif *gif) {
    if (!gif->screen) fail("reader left no screen");
    // The rows of one tree stay within the pixel budget, counted as the reader counts them.
    int64_t row_bytes = 0;
    for (int32_t i = 0; i < gif->block_count; i++) {
        const GifPicture *p = gif->block_array[i] ? gif->block_array[i]->picture : nullptr;
        if (p && p->rows) row_bytes += int64_t(p->height) * gif_row_cost(p->width);
    }
    if (row_bytes > GIF_MAX_TREE_BYTES)
        fail("tree holds %lld bytes of rows, over the budget of %lld", static_cast<long long>(row_bytes),
             static_cast<long long>(GIF_MAX_TREE_BYTES));
    for (int32_t i = 0; i < gif->block_count; i++) {
        const GifBlock *block = gif->block_array[i];
        if (!block) fail("reader stored a null block %d", i);
        if (block->intro == 0x2C) {
            if (!block->picture || block->extension) fail("image block %d malformed", i);
            const GifPicture *p = block->picture;
            if (p->width < 0 || p->width > 65535 || p->height < 0 || p->height > 65535)
                fail("image %d: size %d x %d out of range", i, p->width, p->height);
            if (!p->has_cmap && p->cmap_depth != 0)
                fail("image %d: cmap_depth %d without a local table", i, p->cmap_depth);
        } else if (block->intro == 0x21) {
            if (!block->extension || block->picture) fail("extension block %d malformed", i);
            for (int32_t k = 0; k < block->extension->data_count; k++) {
                const GifData *d = block->extension->data_array[k];
                if (!d || d->length < 1 || d->length > 255)
                    fail("extension %d: sub-block %d malformed", i, k);
            }
        } else {
            fail("reader stored block %d with introducer 0x%02X", i, block->intro);
        }
    }
}

// --- giflib as a second reader of what we wrote ----------------------------------------------

#ifdef GIFKTZ_FUZZ_GIFLIB
// giflib allocates every image whole; keep its share of one run small.
constexpr int64_t GIFLIB_PIXEL_BUDGET = int64_t(1) << 22;

// Streams that giflib cannot read by its own rules are not offered to it: one with an image of
// zero width or height, which it refuses, or one whose image the reader kept without rows.
bool giflib_can_read(const Gif *gif) {
    int64_t pixels = 0;
    for (int32_t i = 0; i < gif->block_count; i++) {
        const GifPicture *p = gif->block_array[i]->picture;
        if (!p) continue;
        if (p->width == 0 || p->height == 0 || !p->rows) return false;
        pixels += int64_t(p->width) * p->height;
    }
    return pixels <= GIFLIB_PIXEL_BUDGET;
}

void check_with_giflib(const std::vector<uint8_t> &written, const Gif *gif) {
    const giflib_walk::Reading reading = giflib_walk::read(written);
    if (!reading.opened) fail("giflib cannot open what we wrote: %s", GifErrorString(reading.error));
    if (!reading.ok) fail("giflib cannot read what we wrote: %s", GifErrorString(reading.error));
    std::vector<const giflib_walk::Image *> images;
    for (const giflib_walk::Record &record : reading.records)
        if (record.is_image) images.push_back(&record.image);
    size_t image = 0;
    for (int32_t i = 0; i < gif->block_count; i++) {
        const GifPicture *p = gif->block_array[i]->picture;
        if (!p) continue;
        if (image >= images.size()) fail("giflib finds only %zu images", images.size());
        const giflib_walk::Image &theirs = *images[image++];
        if (theirs.width != p->width || theirs.height != p->height)
            fail("block %d: giflib reads %d x %d, we hold %d x %d", i, theirs.width, theirs.height, p->width,
                 p->height);
        for (int32_t y = 0; y < p->height; y++)
            for (int32_t x = 0; x < p->width; x++) {
                const uint8_t pixel = theirs.pixels[size_t(y) * size_t(p->width) + size_t(x)];
                if (pixel != p->rows[y][x])
                    fail("block %d: giflib reads pixel (%d, %d) as %02X, we hold %02X", i, x, y, pixel,
                         p->rows[y][x]);
            }
    }
    if (image != images.size()) fail("giflib finds %zu images, we hold %zu", images.size(), image);
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;  // a ByteSource counts in 32 bits

    GifPtr first = read_memory(data, size);
    if (!first) return 0;
    check_reader_tree(first.get());
    dump_to_null(first.get());

    // A stream source and a memory source of the same bytes give the same tree.
    {
        GifPtr streamed = read_stream(data, size);
        if (streamed) compare_trees(first.get(), streamed.get());
    }

    std::vector<uint8_t> written = write_memory(first.get());
    size_t header_length = strnlen(first->header, 6);
    if (written.size() < header_length + 8 ||
        std::memcmp(written.data(), first->header, header_length) != 0 || written.back() != 0x3B)
        fail("written stream does not start with the header or end with one trailer");

    GifPtr second = read_memory(written.data(), written.size());
    if (!second) return 0;
    check_reader_tree(second.get());
    dump_to_null(second.get());

    // A header holding a zero byte is written short, so the stream read back starts elsewhere:
    // nothing beyond a clean read can be asked of it.
    if (header_length < 6) return 0;

    compare_trees(first.get(), second.get());

    std::vector<uint8_t> rewritten = write_memory(second.get());
    if (rewritten != written) {
        size_t at = 0;
        while (at < written.size() && at < rewritten.size() && written[at] == rewritten[at]) at++;
        fail(
            "writing the tree read back gives other bytes: %zu and %zu bytes, first difference "
            "at offset %zu",
            written.size(), rewritten.size(), at);
    }

#ifdef GIFKTZ_FUZZ_GIFLIB
    if (std::memcmp(first->header, "GIF", 3) == 0 && giflib_can_read(first.get()))
        check_with_giflib(written, first.get());
#endif
    return 0;
}
