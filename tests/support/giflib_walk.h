// giflib's reading of a GIF held in memory, record by record: the loop of DGifSlurp made with
// giflib's own calls (DGifGetRecordType, DGifGetExtension/DGifGetExtensionNext, DGifGetImageDesc,
// DGifGetLine). DGifSlurp itself is not used: after an extension without sub-blocks it asks for
// one sub-block too many and reads the next record as data, so it fails on well-formed streams.
//
// The independent reader of the tests: it links giflib (Debian's libgif-dev) and nothing of the
// project, so the tool that writes the peer-made corpus's expected files can use it too.
#ifndef GIFKTZ_TESTS_GIFLIB_WALK_H
#define GIFKTZ_TESTS_GIFLIB_WALK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace giflib_walk {

struct Image {
    int width = 0, height = 0, left = 0, top = 0, interlace = 0;
    int local_colours = 0;        // entries of the local colour table, 0 when none
    std::vector<uint8_t> pixels;  // width * height colour indices, display order
};

struct Extension {
    int label = 0;
    int sub_blocks = 0;
    int bytes = 0;               // over all sub-blocks
    std::vector<int> sizes;      // of each sub-block, in order
    std::vector<uint8_t> first;  // the first sub-block, empty when there is none
};

// One record of the stream: an image or an extension.
struct Record {
    bool is_image = false;
    Image image;
    Extension extension;
};

struct Reading {
    bool opened = false;  // DGifOpen accepted the header and the screen descriptor
    bool ok = false;      // every record read, up to the trailer
    int error = 0;        // giflib's error code when not ok (0 when it set none)
    std::string version;  // "87a" or "89a" as giflib tells them apart
    int width = 0, height = 0, colour_resolution = 0, background = 0, aspect = 0;
    int global_colours = 0;       // entries of the global colour table, 0 when none
    std::vector<Record> records;  // every record read, in stream order; images only when finished
    size_t consumed = 0;          // bytes giflib took from the input
};

// The images are decoded as DGifSlurp decodes them; like DGifSlurp, the walk refuses an image
// of zero width or height and stops there.
Reading read(const std::vector<uint8_t> &bytes);

}  // namespace giflib_walk

#endif
