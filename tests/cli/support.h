// Helpers for the tests that run the built gifktz binary: running it, scratch directories,
// reading PNGs (libpng) and GIFs (giflib, through tests/support/giflib_walk), and a small JSON reader.
#ifndef GIFKTZ_TESTS_CLI_SUPPORT_H
#define GIFKTZ_TESTS_CLI_SUPPORT_H

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/giflib_walk.h"
#include "tests/support/support.h"

namespace clitest {

struct Result {
    int status = -1;  // the exit code; 128 + N when killed by signal N
    bool signalled = false;
    std::string out;
    std::string err;
    std::vector<std::string> err_lines() const;
    std::vector<std::string> out_lines() const;
};

// Runs gifktz with these arguments (no shell), in the current directory.
Result gifktz(const std::vector<std::string> &args);

// How a run is set up beyond its arguments.
struct RunSetup {
    std::string stdin_path = "/dev/null";
    std::string stdout_path;                               // empty: captured into Result::out
    bool stdout_append = false;                            // stdout_path opened for appending
    std::vector<std::pair<std::string, std::string>> env;  // set in the child; an empty value unsets
    size_t address_space = 0;                              // RLIMIT_AS in bytes, 0 for none
};
Result run_program(const std::string &program, const std::vector<std::string> &args, const RunSetup &setup);
Result gifktz(const std::vector<std::string> &args, const RunSetup &setup);
// Runs any program.
Result run_program(const std::string &program, const std::vector<std::string> &args);

// A fresh directory, removed with everything in it at the end of the test.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

using support::read_file;  // "" when missing
void write_file(const std::string &path, const std::string &bytes);
bool exists(const std::string &path);
std::vector<std::string> list_dir(const std::string &path);  // names, sorted; hidden ones too

struct Png {
    bool ok = false;
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // 4 bytes a pixel
    uint32_t rgb(int x, int y) const;
    uint8_t alpha(int x, int y) const;
};
Png read_png(const std::string &path);

// The images giflib reads from a file (tests/support/giflib_walk.h), in order.
struct GiflibGif {
    bool ok = false;  // opened and read to the trailer without error
    std::vector<giflib_walk::Image> images;
};
GiflibGif giflib_decode(const std::string &path);

// Writes a GIF with giflib: `frames` images of w x h over a 4-colour global table, each pixel
// (x + y + frame) % 4; with `controls`, a graphic control extension (delay 10) before each.
bool giflib_write(const std::string &path, int w, int h, int frames, bool controls);

// The pixel rows and geometry lines of a text dump ("   [...]" and "  width = ..." lines).
std::vector<std::string> dump_image_lines(const std::string &dump);

// A JSON value, read by a small recursive-descent reader.
struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<Json> array;
    std::map<std::string, Json> object;

    bool has(const std::string &key) const { return kind == Object && object.count(key) > 0; }
    const Json &operator[](const std::string &key) const;
    const Json &operator[](size_t i) const { return array.at(i); }
    int integer() const { return static_cast<int>(number); }
};
// Parses one whole document; false (with a message) on any error or trailing text.
bool parse_json(const std::string &text, Json *out, std::string *error);

// Every *.gif of the corpora (the peer-made set, and the shared corpus when found), as paths.
std::vector<std::string> corpus_files();

// One row of a corpus's INDEX.tsv: the scan features and giflib's slurp result.
struct CorpusEntry {
    std::set<std::string> features;
    bool giflib_ok = false;
};
const std::map<std::string, CorpusEntry> &corpus_index();  // keyed by full path

std::string tool_path();
std::string example_path();

}  // namespace clitest

#endif
