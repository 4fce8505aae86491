/*
 * Runs a program in a forked child, collects its exit status and output, and reads back the files
 * a test needs to check. Output passes through temporary files that are read once the child has
 * ended, and scratch directories delete themselves when they go out of scope. PNG and GIF readers
 * report failure through an ok flag, and JSON text goes through a recursive reader that keeps one
 * cursor and its first error. The corpus index is built on first use and shared by later calls.
 */
#include "support.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/support.h"

namespace clitest {

namespace fs = std::filesystem;

namespace {

// Newlines end lines rather than separate them: "a\nb\n" and "a\nb" both give two lines, "a\n\n"
// gives "a" and an empty line, and empty text gives none.
std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

}  // namespace

std::vector<std::string> Result::err_lines() const { return split_lines(err); }
std::vector<std::string> Result::out_lines() const { return split_lines(out); }

std::string tool_path() { return GIFKTZ_TOOL; }
std::string example_path() { return GIFKTZ_EXAMPLE; }

Result run_program(const std::string &program, const std::vector<std::string> &args) {
    return run_program(program, args, RunSetup());
}

// Capturing into files instead of pipes lets the child write any amount while the parent simply
// waits; a pipe nobody drains would fill up and block both. If a temporary file cannot be made,
// the default Result comes back with status -1.
Result run_program(const std::string &program, const std::vector<std::string> &args, const RunSetup &setup) {
    Result run;
    // mkstemp overwrites the X's with the name it chose, so these must be writable arrays, and
    // they hold the real paths afterwards.
    char out_name[] = "/tmp/gifktz-cli-test-out-XXXXXX";
    char err_name[] = "/tmp/gifktz-cli-test-err-XXXXXX";
    int out_fd = mkstemp(out_name);
    int err_fd = mkstemp(err_name);
    if (out_fd < 0 || err_fd < 0) return run;
    pid_t pid = fork();
    if (pid == 0) {
        // The target is opened without O_CREAT or O_TRUNC, so it has to exist already. When it is
        // used, nothing reaches out_fd and Result::out stays empty.
        int to = setup.stdout_path.empty()
                     ? out_fd
                     : open(setup.stdout_path.c_str(), O_WRONLY | (setup.stdout_append ? O_APPEND : 0));
        dup2(to, 1);
        dup2(err_fd, 2);
        int in_fd = open(setup.stdin_path.c_str(), O_RDONLY);
        if (in_fd >= 0) dup2(in_fd, 0);
        // Changed only in the child, so the environment of the test process stays as it was for
        // later runs.
        for (const auto &e : setup.env) {
            if (e.second.empty())
                unsetenv(e.first.c_str());
            else
                setenv(e.first.c_str(), e.second.c_str(), 1);
        }
        // Resource limits survive execv, so the cap set on the child here binds the program it
        // turns into.
        if (setup.address_space) {
            struct rlimit limit = {setup.address_space, setup.address_space};
            setrlimit(RLIMIT_AS, &limit);
        }
        // The array borrows the characters of program and args, which outlive it, and execv needs
        // the closing null pointer. With no shell involved, spaces and wildcards in an argument
        // arrive unchanged.
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and the buffered output
        // inherited from the test process, which exit would run and flush a second time.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(out_fd);
    close(err_fd);
    // Opening by name reads from the start; the descriptors above share their file offset with the
    // child, which has moved it by writing.
    run.out = read_file(out_name);
    run.err = read_file(err_name);
    unlink(out_name);
    unlink(err_name);
    // Death by SIGTERM (15) gives status 143; signalled tells that apart from a program that
    // itself exits with 143.
    if (WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signalled = true;
        run.status = 128 + WTERMSIG(status);
    }
    return run;
}

Result gifktz(const std::vector<std::string> &args) { return run_program(tool_path(), args); }
Result gifktz(const std::vector<std::string> &args, const RunSetup &setup) {
    return run_program(tool_path(), args, setup);
}

// If mkdtemp fails, path_ is left empty, which the destructor takes to mean there is nothing to
// remove.
ScratchDir::ScratchDir() {
    char name[] = "/tmp/gifktz-cli-test-XXXXXX";
    char *made = mkdtemp(name);
    path_ = made ? made : "";
}

ScratchDir::~ScratchDir() {
    if (path_.empty()) return;
    // With an error_code, a failed removal is ignored instead of throwing out of a destructor,
    // which would end the test process.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void write_file(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// stat follows links, so a dangling link counts as absent.
bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A directory that cannot be opened gives an empty list rather than an exception, so a caller may
// poll for one that is not there yet. The order of directory entries is unspecified, hence the
// sort.
std::vector<std::string> list_dir(const std::string &path) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(path, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Pixels are stored row by row. In an image 10 wide, pixel (3, 2) is number 23 and starts at byte
// 92; red, green and blue pack into 0xRRGGBB, so pure red is 0xFF0000. Coordinates are not checked
// and must lie inside the image.
uint32_t Png::rgb(int x, int y) const {
    const uint8_t *p =
        &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

uint8_t Png::alpha(int x, int y) const {
    return rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4 + 3];
}

// Size and ok are set only after the pixels have been read, so a failed read leaves both
// dimensions at 0. Check ok before asking for a pixel.
Png read_png(const std::string &path) {
    Png png;
    png_image image;
    // libpng's simplified API expects a zeroed structure with its version filled in before the
    // first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return png;
    // Has to come between the two read calls: PNG_IMAGE_SIZE computes the buffer size from this
    // format, and the finishing call converts whatever the file holds to 8-bit RGBA.
    image.format = PNG_FORMAT_RGBA;
    png.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, png.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return png;
    }
    png.width = static_cast<int>(image.width);
    png.height = static_cast<int>(image.height);
    png.ok = true;
    return png;
}

// On a read error the images stay empty, even if some were read before it. Records that are not
// images are passed over.
GiflibGif giflib_decode(const std::string &path) {
    std::vector<uint8_t> bytes;
    support::read_file(path, &bytes);  // unreadable: no bytes, which giflib does not read
    const giflib_walk::Reading reading = giflib_walk::read(bytes);
    GiflibGif gif;
    gif.ok = reading.ok;
    if (!gif.ok) return gif;
    for (const giflib_walk::Record &record : reading.records)
        if (record.is_image) gif.images.push_back(record.image);
    return gif;
}

// The first failed call clears ok, which stops both loops but still lets the map be freed and the
// file closed. Pixel (3, 2) of frame 1 gets index (3 + 2 + 1) % 4 = 2, green, and each frame
// shifts the pattern by one, so neighbouring frames differ.
bool giflib_write(const std::string &path, int w, int h, int frames, bool controls) {
    int error = 0;
    GifFileType *f = EGifOpenFileName(path.c_str(), false, &error);
    if (!f) return false;
    GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject *map = GifMakeMapObject(4, colours);
    bool ok = EGifPutScreenDesc(f, w, h, 2, 0, map) == GIF_OK;
    std::vector<GifPixelType> row(static_cast<size_t>(w));
    for (int n = 0; ok && n < frames; n++) {
        // A graphic control extension applies to the image that follows it, so it must be written
        // before the image descriptor.
        if (controls) {
            GraphicsControlBlock gcb = {DISPOSAL_UNSPECIFIED, false, 10, NO_TRANSPARENT_COLOR};
            GifByteType bytes[4];
            EGifGCBToExtension(&gcb, bytes);
            ok = EGifPutExtension(f, GRAPHICS_EXT_FUNC_CODE, 4, bytes) == GIF_OK;
        }
        ok = ok && EGifPutImageDesc(f, 0, 0, w, h, false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < h; y++) {
            for (int x = 0; x < w; x++)
                row[static_cast<size_t>(x)] = static_cast<GifPixelType>((x + y + n) % 4);
            ok = EGifPutLine(f, row.data(), w) == GIF_OK;
        }
    }
    GifFreeMapObject(map);
    // Closing comes first in the condition so that it runs even after a failure, and a failed
    // close makes the whole write fail.
    return EGifCloseFile(f, &error) == GIF_OK && ok;
}

// Keeps lines only between a " GifPicture:" line and the next block or extension heading, so
// similar lines elsewhere in the dump are left out. rfind(prefix, 0) == 0 tests whether a line
// starts with the prefix.
std::vector<std::string> dump_image_lines(const std::string &dump) {
    std::vector<std::string> out;
    bool in_picture = false;
    for (const std::string &line : split_lines(dump)) {
        if (line == " GifPicture:") in_picture = true;
        if (line.rfind(" GifBlock", 0) == 0 || line.rfind(" GifExtension", 0) == 0) in_picture = false;
        if (!in_picture) continue;
        if (line.rfind("   [", 0) == 0 || line.rfind("  left", 0) == 0 || line.rfind("  top", 0) == 0 ||
            line.rfind("  width", 0) == 0 || line.rfind("  height", 0) == 0)
            out.push_back(line);
    }
    return out;
}

// ---- JSON ----

const Json &Json::operator[](const std::string &key) const {
    // One shared Null value stands for every absent key, so a chain such as j["a"]["b"] neither
    // throws nor inserts. A value that is not an object has an empty map and gives Null too.
    static const Json missing;
    auto it = object.find(key);
    return it == object.end() ? missing : it->second;
}

namespace {

// A cursor over borrowed text, which must outlive the reader. On success each reading method
// leaves i just past what it consumed; on failure it returns false and the callers pass that
// straight up.
struct JsonReader {
    explicit JsonReader(const std::string &text) : s(text) {}
    const std::string &s;
    size_t i = 0;
    std::string error;

    void space() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) i++;
    }
    bool fail(const std::string &what) {
        // The first message wins, since it names the place where reading actually went wrong.
        if (error.empty()) error = what + " at offset " + std::to_string(i);
        return false;
    }
    bool literal(const char *word) {
        size_t n = std::strlen(word);
        // compare stops at the end of the text, so a cut-off "tru" is a mismatch, not an overrun.
        if (s.compare(i, n, word) != 0) return fail(std::string("expected ") + word);
        i += n;
        return true;
    }
    bool string(std::string *out) {
        if (i >= s.size() || s[i] != '"') return fail("expected a string");
        i++;
        while (i < s.size() && s[i] != '"') {
            // Unsigned, so bytes from 0x80 up are not taken for control characters; UTF-8
            // sequences are copied through byte by byte.
            unsigned char c = static_cast<unsigned char>(s[i]);
            if (c < 0x20) return fail("control character in a string");
            if (c != '\\') {
                *out += static_cast<char>(c);
                i++;
                continue;
            }
            if (++i >= s.size()) return fail("unfinished escape");
            char e = s[i++];
            switch (e) {
                case '"': *out += '"'; break;
                case '\\': *out += '\\'; break;
                case '/': *out += '/'; break;
                case 'b': *out += '\b'; break;
                case 'f': *out += '\f'; break;
                case 'n': *out += '\n'; break;
                case 'r': *out += '\r'; break;
                case 't': *out += '\t'; break;
                case 'u': {
                    if (i + 4 > s.size()) return fail("short \\u escape");
                    unsigned v = 0;
                    for (int k = 0; k < 4; k++) {
                        char h = s[i++];
                        v <<= 4;
                        if (h >= '0' && h <= '9')
                            v |= static_cast<unsigned>(h - '0');
                        else if (h >= 'a' && h <= 'f')
                            v |= static_cast<unsigned>(h - 'a' + 10);
                        else if (h >= 'A' && h <= 'F')
                            v |= static_cast<unsigned>(h - 'A' + 10);
                        else
                            return fail("bad \\u escape");
                    }
                    // The tool only escapes single bytes this way; keep the byte.
                    if (v > 0xFF) return fail("\\u escape above 0xFF");
                    *out += static_cast<char>(v);
                    break;
                }
                default: return fail("unknown escape");
            }
        }
        if (i >= s.size()) return fail("unfinished string");
        i++;
        return true;
    }
    // Takes an optional minus, digits without a leading zero, and an optional fraction. An
    // exponent is not consumed: in "1e5" the cursor stops at the e, and the caller then rejects
    // the leftover text.
    bool number(double *out) {
        size_t start = i;
        if (i < s.size() && s[i] == '-') i++;
        if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return fail("expected a digit");
        if (s[i] == '0' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))
            return fail("leading zero");
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) i++;
        if (i < s.size() && s[i] == '.') {
            i++;
            if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i])))
                return fail("expected a fraction");
            while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) i++;
        }
        *out = std::strtod(s.substr(start, i - start).c_str(), nullptr);
        return true;
    }
    // The first character picks the kind. The outermost value has depth 0, so depth 64 is still
    // accepted and 65 refused, which bounds the recursion. out must be a fresh Json, because null
    // and false rely on its default fields.
    bool value(Json *out, int depth) {
        if (depth > 64) return fail("nested too deep");
        space();
        if (i >= s.size()) return fail("expected a value");
        char c = s[i];
        if (c == 'n') return literal("null");
        if (c == 't') {
            out->kind = Json::Bool;
            out->boolean = true;
            return literal("true");
        }
        if (c == 'f') {
            out->kind = Json::Bool;
            return literal("false");
        }
        if (c == '"') {
            out->kind = Json::String;
            return string(&out->string);
        }
        if (c == '[') {
            out->kind = Json::Array;
            i++;
            space();
            if (i < s.size() && s[i] == ']') {
                i++;
                return true;
            }
            for (;;) {
                // The element is read in place. Recursion grows only the element's own containers,
                // so the pointer to back() stays valid.
                out->array.emplace_back();
                if (!value(&out->array.back(), depth + 1)) return false;
                space();
                if (i < s.size() && s[i] == ',') {
                    // A value must follow the comma: in "[1,]" the bracket falls through to
                    // number(), which fails with "expected a digit".
                    i++;
                    continue;
                }
                if (i < s.size() && s[i] == ']') {
                    i++;
                    return true;
                }
                return fail("expected , or ]");
            }
        }
        if (c == '{') {
            out->kind = Json::Object;
            i++;
            space();
            if (i < s.size() && s[i] == '}') {
                i++;
                return true;
            }
            for (;;) {
                space();
                std::string key;
                if (!string(&key)) return false;
                // Checked before object[key] creates the entry, since a repeated key would
                // otherwise be read into the value already there.
                if (out->object.count(key)) return fail("duplicate key " + key);
                space();
                if (i >= s.size() || s[i] != ':') return fail("expected :");
                i++;
                if (!value(&out->object[key], depth + 1)) return false;
                space();
                if (i < s.size() && s[i] == ',') {
                    i++;
                    continue;
                }
                if (i < s.size() && s[i] == '}') {
                    i++;
                    return true;
                }
                return fail("expected , or }");
            }
        }
        // Whatever matched no other kind is tried as a number, so a stray word is reported as a
        // missing digit.
        out->kind = Json::Number;
        return number(&out->number);
    }
};

}  // namespace

// error is written only on failure, when out may hold the part read so far.
bool parse_json(const std::string &text, Json *out, std::string *error) {
    JsonReader r(text);
    *out = Json();
    bool ok = r.value(out, 0);
    if (ok) {
        // Whitespace may follow the document; anything else is an error.
        r.space();
        if (r.i != text.size()) ok = r.fail("text after the document");
    }
    if (!ok) *error = r.error;
    return ok;
}

// ---- corpus ----

std::vector<std::string> corpus_files() { return support::corpus_gifs(); }

// Built once, on the first call, so later changes to the index files are not seen. A directory
// without INDEX.tsv reads as empty text and adds no rows.
const std::map<std::string, CorpusEntry> &corpus_index() {
    static const std::map<std::string, CorpusEntry> index = [] {
        std::map<std::string, CorpusEntry> m;
        for (const std::string &dir : support::corpus_dirs()) {
            std::istringstream in(read_file(dir + "/INDEX.tsv"));
            std::string line;
            while (std::getline(in, line)) {
                if (line.empty() || line[0] == '#') continue;
                std::vector<std::string> cols;
                std::string col;
                std::istringstream cells(line);
                while (std::getline(cells, col, '\t')) cols.push_back(col);
                // Columns 0, 4 and 7 are used below, so shorter rows are skipped before they are
                // indexed.
                if (cols.size() < 8) continue;
                CorpusEntry e;
                e.giflib_ok = cols[4] == "ok";
                std::istringstream words(cols[7]);
                std::string w;
                while (words >> w) e.features.insert(w);
                // The directory is part of the key, so equal file names in two corpora stay
                // separate entries.
                m[dir + "/" + cols[0]] = e;
            }
        }
        return m;
    }();
    return index;
}

}  // namespace clitest
