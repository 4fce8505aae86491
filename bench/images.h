// The benchmark set: GIF trees made deterministically from a fixed seed, so every run of the
// benchmark and of the differential tests sees the same images. Used by bench/gifbench.cpp and
// tests/perf/.
#ifndef GIFKTZ_BENCH_IMAGES_H
#define GIFKTZ_BENCH_IMAGES_H

#include <cstdint>
#include <string>
#include <vector>

struct Gif;

struct BenchImage {
    std::string name;
    Gif *gif;  // owned; delete with del_gif
};

// `small` gives the same kinds of image at a fraction of the size (a smoke run).
std::vector<BenchImage> make_bench_set(bool small);

// The whole file at `path` appended to `bytes`; false when it cannot be opened or is empty.
// Plain stdio, not an istreambuf_iterator, which GCC 12's strict build takes for a null dereference.
bool read_whole(const std::string &path, std::vector<uint8_t> *bytes);

// Writes a tree with write_gif into memory (through a stdio memory stream).
std::vector<uint8_t> gif_bytes(Gif *gif);

#endif
