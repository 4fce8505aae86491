/*
 * Walks a GIF held in memory with giflib's low-level calls and gathers what it finds into one
 * Reading. A MemoryInput carries the read position; giflib's callback advances it, and its final
 * value is the number of bytes consumed. The main loop asks for the next record type and lets a
 * helper fill in the extension or image, until the trailer or the first failure. A record is added
 * only after its helper succeeded, so a broken stream keeps the records before the break.
 */
#include "tests/support/giflib_walk.h"

#include <gif_lib.h>

#include <cstring>

namespace giflib_walk {
namespace {

struct MemoryInput {
    const std::vector<uint8_t> *bytes;
    size_t position;
};

// With 5 bytes left and 10 asked for, it copies 5 and returns 5; giflib treats the short count as
// a failed read.
int read_memory_input(GifFileType *file, GifByteType *into, int count) {
    MemoryInput *in = static_cast<MemoryInput *>(file->UserData);
    size_t left = in->bytes->size() - in->position;
    size_t n = size_t(count) < left ? size_t(count) : left;
    if (n) memcpy(into, in->bytes->data() + in->position, n);
    in->position += n;
    return static_cast<int>(n);
}

int colours_of(const ColorMapObject *map) { return map ? map->ColorCount : 0; }

bool read_extension(GifFileType *file, Extension *out) {
    GifByteType *data = nullptr;
    if (DGifGetExtension(file, &out->label, &data) == GIF_ERROR) return false;
    while (data) {
        // A sub-block starts with its length byte, so data[0] is the size and the content begins
        // at data + 1. giflib sets data to null at the terminator.
        if (out->sub_blocks == 0) out->first.assign(data + 1, data + 1 + data[0]);
        out->sub_blocks++;
        out->bytes += data[0];
        out->sizes.push_back(data[0]);
        if (DGifGetExtensionNext(file, &data) == GIF_ERROR) return false;
    }
    return true;
}

bool read_image(GifFileType *file, Image *out) {
    if (DGifGetImageDesc(file) == GIF_ERROR) return false;
    out->width = file->Image.Width;
    out->height = file->Image.Height;
    out->left = file->Image.Left;
    out->top = file->Image.Top;
    out->interlace = file->Image.Interlace ? 1 : 0;
    out->local_colours = colours_of(file->Image.ColorMap);
    if (out->width <= 0 || out->height <= 0) return false;
    out->pixels.assign(size_t(out->width) * size_t(out->height), 0);
    // Start row and step of the four interlace passes. For height 10 the lines arrive as rows 0,
    // 8, then 4, then 2, 6, then 1, 3, 5, 7, 9; writing each at its own y puts the pixels in
    // display order.
    static const int first[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    const int passes = out->interlace ? 4 : 1;
    for (int pass = 0; pass < passes; pass++) {
        const int y0 = out->interlace ? first[pass] : 0, dy = out->interlace ? step[pass] : 1;
        for (int y = y0; y < out->height; y += dy)
            if (DGifGetLine(file, &out->pixels[size_t(y) * size_t(out->width)], out->width) == GIF_ERROR)
                return false;
    }
    return true;
}

}  // namespace

Reading read(const std::vector<uint8_t> &bytes) {
    Reading result;
    MemoryInput in = {&bytes, 0};
    int error = 0;
    GifFileType *file = DGifOpen(&in, read_memory_input, &error);
    if (!file) {
        result.error = error;
        result.consumed = in.position;
        return result;
    }
    result.opened = true;
    result.version = DGifGetGifVersion(file);
    result.width = file->SWidth;
    result.height = file->SHeight;
    result.colour_resolution = file->SColorResolution;
    result.background = file->SBackGroundColor;
    result.aspect = file->AspectByte;
    result.global_colours = colours_of(file->SColorMap);
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(file, &type) == GIF_ERROR) break;
        if (type == TERMINATE_RECORD_TYPE) {
            result.ok = true;
            break;
        }
        Record record;
        if (type == EXTENSION_RECORD_TYPE) {
            if (!read_extension(file, &record.extension)) break;
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            record.is_image = true;
            if (!read_image(file, &record.image)) break;
        } else {
            break;
        }
        result.records.push_back(record);
    }
    // The error must be read before DGifCloseFile, which frees file.
    if (!result.ok) result.error = file->Error;
    result.consumed = in.position;
    DGifCloseFile(file, &error);
    return result;
}

}  // namespace giflib_walk
