// Small helpers shared by the tests of every layer: SHA-256, hex bytes, files, and the shared
// GIF corpus with the expected-output files written beside each GIF.
//
// Link with the `test_support` library. It carries the compile definitions GIFKTZ_CORPUS_DIR
// (the shared corpus's path from CMake) and GIFKTZ_PEER_CORPUS_DIR (where the build makes the
// peer-made set) to whoever links it.
#ifndef GIFKTZ_TESTS_SUPPORT_H
#define GIFKTZ_TESTS_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace support {

// The SHA-256 digest of `size` bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(const void *data, size_t size);

// Bytes from hexadecimal text such as "02 02 8C 53 00"; spaces, newlines and commas are ignored.
// An odd digit count or a non-hex character aborts the test program (a fixture typo).
std::vector<uint8_t> hex_bytes(const std::string &text);
// The bytes as upper-case pairs separated by single spaces: "02 02 8C 53 00".
std::string to_hex(const uint8_t *data, size_t size);
std::string to_hex(const std::vector<uint8_t> &bytes);

// The whole file, or false when it cannot be read.
bool read_file(const std::string &path, std::vector<uint8_t> *bytes);
// The whole file as a string of bytes; "" when it cannot be read.
std::string read_file(const std::string &path);

// A stdio stream reading a copy of `size` bytes that cannot tell or change its place, as a pipe:
// ftell and fseek fail on it. Null when it cannot be made.
FILE *open_unseekable(const uint8_t *data, size_t size);
// Where reading stopped in a stream of `size` bytes: ftell, or for a stream that cannot tell,
// the size less what is left to read (which it reads).
long stop_of(FILE *stream, size_t size);

// The corpora of the corpus tests, each a folder of GIFs with giflib's reading of every file
// beside it (NAME.gif.expected) and an INDEX.tsv: the peer-made set, which the build makes
// (tests/peer/) and which is always there, and the shared corpus, the extended set, when it is
// found at GIFKTZ_CORPUS_DIR.
std::string peer_corpus_dir();
// The shared corpus's folder, or "" when it is not there.
std::string shared_corpus_dir();
// The message of a test that skips for want of the shared corpus: where it was looked for and
// how to point at it.
std::string shared_corpus_missing();
// The peer-made set's folder, then the shared corpus's when it is there.
std::vector<std::string> corpus_dirs();
// Every *.gif of those folders as full paths, sorted within each folder.
std::vector<std::string> corpus_gifs();
// A corpus file's name for test names and messages: "peer/..." or "shared/..." and its path
// inside that corpus.
std::string corpus_name(const std::string &path);

// One "image N:" line of an expected file.
struct ExpectedImage {
    int index = -1;
    int width = 0, height = 0, left = 0, top = 0, interlace = 0;
    int local_colour_table = 0;  // entries, 0 when none
    std::string decoded;         // "complete", "partial" or "none"
    std::string sha256;          // of width*height colour indices in display order; "-" for none
};

// A parsed NAME.gif.expected: giflib's decoding of NAME.gif.
struct Expected {
    // The first value of each "key: value" line (giflib-open, giflib-slurp, screen, pillow, ...).
    std::map<std::string, std::string> fields;
    std::vector<std::string> extensions;  // every "extension:" value, in stream order
    std::vector<ExpectedImage> images;    // every "image N:" line, in stream order
    std::string field(const std::string &key) const;
};

// Parses `path`; false when it cannot be read or an image line is malformed.
bool parse_expected(const std::string &path, Expected *out);
// "k1=v1 k2=v2" split at spaces into a map.
std::map<std::string, std::string> parse_pairs(const std::string &text);

}  // namespace support

#endif
