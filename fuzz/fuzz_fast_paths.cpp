// Fuzz target: the codec's fast paths against the literal oracle (tests/oracle/).
//
// The first byte picks what the rest is:
//   0 to 127    a GIF, read from memory, from a file and from a pipe (a stream that cannot
//               seek) by read_gif and by the reader with the literal decoder: both trees must
//               dump alike (the dump shows every field, table, row and sub-block) and both
//               readers must stop at the same byte; the tree is then written and dumped by both,
//               which must give the same bytes;
//   128 to 191  raw image data (minimum code size through the zero count) for an image whose
//               width, height and interlace flag come from the next three bytes and whose source
//               (memory, file or pipe) from the fourth, decoded by both decoders: the same rows
//               and the same bytes consumed;
//   192 to 255  a tree as a script builds it (odd geometry, depths, indices beyond the code size,
//               tables announced but absent, long sub-blocks), written and dumped by both.
// The literal stages run inside the production reader, writer and dump (codec/stages.h).
// Any difference aborts, so libFuzzer keeps the input.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codec/gif.h"
#include "codec/stages.h"
#include "tests/oracle/oracle.h"
#include "tests/support/support.h"

namespace {

[[noreturn]] void fail(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::fputs("fuzz_fast_paths: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::abort();
}

template <typename Write>
std::string capture(Write write) {
    char *text = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&text, &size);
    if (!f) fail("cannot open a memory stream");
    write(f);
    std::fclose(f);
    std::string s(text, size);
    std::free(text);
    return s;
}

void same_output(const Gif *gif) {
    std::string fast = capture([&](FILE *f) {
        ByteSource out = {nullptr, 0, 0, f};
        write_gif(&out, gif);
    });
    std::string slow = capture([&](FILE *f) {
        ByteSource out = {nullptr, 0, 0, f};
        write_gif_with(&out, gif, &oracle_stages);
    });
    if (fast != slow)
        fail("write_gif gives %zu bytes, the oracle %zu, or other bytes", fast.size(), slow.size());
    std::string fast_dump = capture([&](FILE *f) { print_gif(f, gif); });
    if (fast_dump != capture([&](FILE *f) { print_gif_with(f, gif, &oracle_stages); }))
        fail("print_gif differs from the oracle's dump");
}

// The input as a stream: a file's (one that can go back, which the decoder reads into memory)
// when `pipe` is false, else one that cannot seek, which the decoder reads as a stream.
FILE *open_stream(const uint8_t *data, size_t size, bool pipe) {
    FILE *f = pipe   ? support::open_unseekable(data, size)
              : size ? fmemopen(const_cast<uint8_t *>(data), size, "rb")
                     : std::fopen("/dev/null", "rb");
    if (!f) fail("cannot open the input as a stream");
    return f;
}

// Where the input is read from.
enum Source { kMemory, kFile, kPipe };
const char *const kSourceName[] = {"memory", "file", "pipe"};

// Reads with `read` from `source`; the dump of the tree (with the literal stages, which show
// everything) and where reading stopped.
void read_oracle(ByteSource *src, Gif *gif) { read_gif_with(src, gif, &oracle_stages); }

std::string read_text(void (*read)(ByteSource *, Gif *), const uint8_t *data, size_t size, Source source,
                      long *stop, Gif **kept) {
    Gif *gif = new_gif();
    if (!gif) fail("new_gif failed");
    if (source != kMemory) {
        FILE *f = open_stream(data, size, source == kPipe);
        ByteSource src = {nullptr, 0, 0, f};
        read(&src, gif);
        *stop = support::stop_of(f, size);
        std::fclose(f);
    } else {
        ByteSource src = {data, int32_t(size), 0, nullptr};
        read(&src, gif);
        *stop = src.position;
    }
    std::string text = capture([&](FILE *f) { print_gif_with(f, gif, &oracle_stages); });
    if (kept)
        *kept = gif;
    else
        del_gif(gif);
    return text;
}

void check_gif(const uint8_t *data, size_t size) {
    for (Source source : {kMemory, kFile, kPipe}) {
        long fast_stop = -1, slow_stop = -1;
        Gif *tree = nullptr;
        std::string fast =
            read_text(read_gif, data, size, source, &fast_stop, source == kMemory ? &tree : nullptr);
        std::string slow = read_text(read_oracle, data, size, source, &slow_stop, nullptr);
        if (fast != slow) fail("read_gif (%s) gives another tree than the oracle", kSourceName[source]);
        if (fast_stop != slow_stop)
            fail("read_gif (%s) stops at %ld, the oracle at %ld", kSourceName[source], fast_stop, slow_stop);
        if (tree) {
            same_output(tree);
            del_gif(tree);
        }
    }
}

GifPicture *picture_of(int32_t width, int32_t height) {
    GifPicture *p = new_gif_picture();
    p->width = width;
    p->height = height;
    p->rows = static_cast<uint8_t **>(gif_alloc(height * int32_t(sizeof(uint8_t *))));
    for (int32_t y = 0; y < height; y++) p->rows[y] = static_cast<uint8_t *>(gif_alloc(width));
    return p;
}

void check_image_data(const uint8_t *data, size_t size) {
    if (size < 4) return;
    int32_t width = data[0] | (data[1] & 0x03) << 8;  // 0 to 1023
    int32_t height = data[2] & 0x7F;                  // 0 to 127
    int32_t interlace = data[2] >> 7;
    Source source = Source(data[3] % 3);
    data += 4;
    size -= 4;
    GifPicture *fast = picture_of(width, height), *slow = picture_of(width, height);
    fast->interlace = slow->interlace = interlace;
    long consumed[2];
    for (int k = 0; k < 2; k++) {
        GifPicture *p = k == 0 ? fast : slow;
        void (*decode)(ByteSource *, GifPicture *) =
            k == 0 ? read_gif_image_data : oracle_read_gif_image_data;
        if (source != kMemory) {
            FILE *f = open_stream(data, size, source == kPipe);
            ByteSource src = {nullptr, 0, 0, f};
            decode(&src, p);
            consumed[k] = support::stop_of(f, size);
            std::fclose(f);
        } else {
            ByteSource src = {data, int32_t(size), 0, nullptr};
            decode(&src, p);
            consumed[k] = src.position;
        }
    }
    if (consumed[0] != consumed[1])
        fail("the decoder consumes %ld bytes, the oracle %ld", consumed[0], consumed[1]);
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            if (fast->rows[y][x] != slow->rows[y][x])
                fail("row %d pixel %d is %d, the oracle's %d", y, x, fast->rows[y][x], slow->rows[y][x]);
    del_gif_picture(fast);
    del_gif_picture(slow);
}

// Bytes taken one at a time from the input, 0 once it is used up.
struct Bytes {
    const uint8_t *data;
    size_t size, at = 0;
    uint32_t next() { return at < size ? data[at++] : 0; }
    int32_t u16() { return int32_t(next() | next() << 8); }
};

void check_tree(const uint8_t *data, size_t size) {
    Bytes in{data, size};
    Gif *gif = new_gif();
    GifScreen *s = gif->screen;
    s->width = in.u16() - 16;
    s->height = in.u16();
    s->has_cmap = int32_t(in.next() % 3);
    s->color_res = int32_t(in.next() % 10);
    s->cmap_depth = int32_t(in.next() % 12) - 1;
    s->bgcolour = in.u16() - 8;
    s->aspect = int32_t(in.next());
    if (s->has_cmap && (in.next() & 1)) {
        s->cmap->length = int32_t(in.next());
        s->cmap->colours = static_cast<GifColour *>(gif_alloc(s->cmap->length * 4 + 4));
        for (int32_t k = 0; k < s->cmap->length; k++) s->cmap->colours[k].green = uint8_t(in.next());
    }
    int blocks = int(in.next() % 5);
    gif->block_array = static_cast<GifBlock **>(gif_alloc(int32_t(sizeof(GifBlock *)) * 5));
    for (int b = 0; b < blocks; b++) {
        GifBlock *block = new_gif_block();
        gif->block_array[gif->block_count++] = block;
        uint32_t kind = in.next();
        block->intro = kind & 1 ? 0x2C : 0x21;
        if (kind & 2) {
            GifPicture *p = picture_of(int32_t(in.next() % 200), int32_t(in.next() % 64));
            p->interlace = int32_t(in.next() & 1);
            p->has_cmap = int32_t(in.next() % 3);
            p->cmap_depth = int32_t(in.next() % 11);
            p->left = in.u16() - 4;
            uint32_t limit = 1u << (in.next() % 9);
            uint8_t run = 0;
            for (int32_t y = 0; y < p->height; y++)
                for (int32_t x = 0; x < p->width; x++) {
                    uint32_t c = in.next();
                    if (c & 0x80 || in.at >= in.size) run = uint8_t(c % limit);
                    p->rows[y][x] = run;
                }
            block->picture = p;
        }
        if (kind & 4) {
            GifExtension *e = new_gif_extension();
            e->marker = int32_t(in.next());
            int subs = int(in.next() % 4);
            e->data_array = static_cast<GifData **>(gif_alloc(int32_t(sizeof(GifData *)) * 4));
            for (int k = 0; k < subs; k++) {
                GifData *d = new_gif_data(int32_t(in.next()) * int32_t(1 + in.next() % 3));
                for (int32_t i = 0; i < d->length; i++) d->bytes[i] = uint8_t(in.next());
                e->data_array[e->data_count++] = d;
            }
            block->extension = e;
        }
    }
    same_output(gif);
    del_gif(gif);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    uint8_t mode = data[0];
    if (mode < 128)
        check_gif(data + 1, size - 1);
    else if (mode < 192)
        check_image_data(data + 1, size - 1);
    else
        check_tree(data + 1, size - 1);
    return 0;
}
