// Helpers for the codec tests: trees held by unique_ptr, reading from memory and from a stdio
// stream, writing and dumping into memory, tree comparison, small hand-built trees, and giflib
// (Debian's libgif, a peer decoder used as an oracle in tests only).
#ifndef GIFKTZ_TESTS_CODEC_UTIL_H
#define GIFKTZ_TESTS_CODEC_UTIL_H

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "codec/gif.h"

namespace codec_test {

struct GifDeleter {
    void operator()(Gif *gif) const { del_gif(gif); }
};
using GifTree = std::unique_ptr<Gif, GifDeleter>;

// Reads `bytes` with read_gif from a memory source into a new tree.
GifTree read_memory(const std::vector<uint8_t> &bytes);
// Reads `bytes` with read_gif from a stdio stream (a temporary file) into a new tree.
GifTree read_stream(const std::vector<uint8_t> &bytes);
// Reads a file through a stdio stream opened on it.
GifTree read_path(const std::string &path);

// Runs `write` (called with a FILE *) against a memory stream and returns what it wrote.
template <typename Write>
std::string capture(Write write) {
    char *data = nullptr;
    size_t size = 0;
    FILE *file = open_memstream(&data, &size);
    write(file);
    fclose(file);
    std::string text(data, size);
    free(data);
    return text;
}

// Everything write_gif writes for the tree.
std::vector<uint8_t> write_bytes(Gif *gif);
// What print_gif prints for the tree.
std::string dump_text(Gif *gif);

// Image data as read_gif_image_data sees it: decodes `data` (minimum code size byte through
// the zero count) into a picture of width x height; `consumed` gets the bytes read.
std::vector<std::vector<uint8_t>> decode_image_data(const std::vector<uint8_t> &data, int width, int height,
                                                    bool interlace = false, int32_t *consumed = nullptr);
// Where decoded bytes come from: memory, a file (a stream that can go back, which the decoder
// reads into memory), or a stream that cannot (a pipe), decoded as a stream.
enum class Source { Memory, File, Pipe };
const char *source_name(Source source);
constexpr Source kEverySource[] = {Source::Memory, Source::File, Source::Pipe};
// A stdio stream of `bytes` at its start: a temporary file's for Source::File, one that cannot
// seek for Source::Pipe. Null when it cannot be made.
FILE *open_stream(Source source, const std::vector<uint8_t> &bytes);

// The rows (back to back) that `decode` makes of raw image data from `source`, and the bytes it
// consumed. `after` follows the data in a stream when it is not -1: a byte that must stay
// unread. Row `missing` (when not -1) is given to the decoder as null.
struct Decoded {
    std::vector<uint8_t> pixels;
    long consumed = -1;
};
Decoded decode_with(void (*decode)(ByteSource *, GifPicture *), const std::vector<uint8_t> &data, int width,
                    int height, bool interlace, Source source, int after = -1, int missing = -1);
// The image data that write_gif_image_data writes for the picture.
std::vector<uint8_t> encode_image_data(GifPicture *picture, int32_t screen_depth);

// A picture with zero-filled rows of the given size (rows set from `pixels` when it is given,
// row-major, width*height bytes). Delete with del_gif_picture.
GifPicture *make_picture(int width, int height, const std::vector<uint8_t> &pixels = {});
// Appends a block to a tree.
void append_block(Gif *gif, GifBlock *block);
GifBlock *picture_block(GifPicture *picture);

// The pictures of a tree in block order.
std::vector<GifPicture *> pictures(Gif *gif);
// The rows of a picture concatenated in display order (empty when it has no rows; a null row
// adds nothing).
std::vector<uint8_t> pixels(const GifPicture *picture);

// "" when the trees hold the same header, screen, tables, blocks, descriptors, extensions and
// rows; otherwise where they first differ.
std::string tree_difference(const Gif *a, const Gif *b);

// giflib's reading of a GIF held in memory (tests/support/giflib_walk.h), its images only.
struct GiflibResult {
    bool opened = false;
    bool ok = false;  // every record read, up to the trailer
    int error = 0;
    struct Image {
        int width, height, left, top, interlace;
        std::vector<uint8_t> pixels;  // display order
    };
    std::vector<Image> images;  // the images giflib finished, in stream order
};
GiflibResult giflib_read(const std::vector<uint8_t> &bytes);

}  // namespace codec_test

#endif
