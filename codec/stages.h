// The stages of the codec that have a fast path, each behind a function pointer, so that the
// differential tests (tests/perf/, fuzz/fuzz_fast_paths.cpp, the benchmark) can run the
// production reader, writer and dump with the literal stages of tests/oracle/ in their place.
// Everything around the stages is then the same code, and a difference between the two runs
// can only come from a fast path.
//
// Internal to the codec and its tests: gif.h does not include it, nothing above the codec uses
// it, and the plug-in exports none of it.
#ifndef GIFKTZ_CODEC_STAGES_H
#define GIFKTZ_CODEC_STAGES_H

#include <cstdint>
#include <cstdio>

#include "codec/gif.h"

struct GifStages {
    // The image data after an image descriptor into the picture's rows, through its zero count.
    void (*decode)(ByteSource *src, GifPicture *picture);
    // The picture's rows as image data: minimum code size, sub-blocks, zero count.
    void (*encode)(ByteSource *out, const GifPicture *picture, int32_t screen_depth);
    // The dump of a colour table, title line included, and of a picture's rows.
    void (*print_palette)(FILE *out, const GifPalette *palette);
    void (*print_rows)(FILE *out, const GifPicture *picture);
};

// The codec's own stages: what read_gif, write_gif and print_gif use.
extern const GifStages gif_fast_stages;

void read_gif_with(ByteSource *src, Gif *gif, const GifStages *stages);
void write_gif_with(ByteSource *out, const Gif *gif, const GifStages *stages);
void print_gif_with(FILE *out, const Gif *gif, const GifStages *stages);

// The fast dump of a picture's rows (the `print_rows` of gif_fast_stages).
void print_gif_rows(FILE *out, const GifPicture *picture);

#endif
