// gifktz, the command-line tool: what its pieces share.
//
// The tool is a host program. It reaches the plug-in only through the host layer and the
// script members, the way a script would; the one thing it reads itself is the file's block
// structure (scan.cpp), because loading never says whether a file ended early.
#ifndef GIFKTZ_CLI_TOOL_H
#define GIFKTZ_CLI_TOOL_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"

namespace cli {

// Exit codes, documented in `gifktz --help`. A crash shows as a signal, never as one of these.
enum ExitCode {
    kExitOk = 0,        // done, and every input was sound
    kExitFailed = 1,    // an operation failed, or an input was damaged (still used, with a warning)
    kExitUsage = 2,     // wrong usage: unknown command or option, missing or extra operands
    kExitInternal = 3,  // the tool's own fault: host values left alive at the end
};

// "gifktz: FILE: what is wrong" on standard error; `file` may be empty for usage errors.
void complain(const std::string &file, const std::string &what);

// ---- scan.cpp: the file's block structure, read from its bytes ----

enum class ScanEnd {
    Trailer,        // a trailer (0x3B) ends the stream
    EndsEarly,      // the bytes run out before the trailer
    BadIntroducer,  // a byte that starts no block stands where a block should start
    NotGif,         // the first three bytes are not "GIF"
};

struct Scan {
    ScanEnd end = ScanEnd::NotGif;
    int64_t end_offset = 0;  // the trailer's offset, the file length, or the bad byte's offset
    int32_t blocks = 0;      // blocks the reader keeps: every one begun before the end
    int32_t bad_byte = -1;   // BadIntroducer: the byte found
    std::string where;       // EndsEarly: "in the image data of block 3", "between blocks", ...
    int64_t trailing = 0;    // Trailer: bytes after it, which nothing reads
};

Scan scan_gif(const std::string &bytes);

// ---- load.cpp: loading and walking through the script members ----

struct ImageRecord {
    int32_t left = 0, top = 0, width = 0, height = 0;
    bool interlace = false;
    bool sorted = false;
    bool has_local = false;
    int32_t local_depth = 0;
    int32_t local_count = 0;  // colours in the local table (0 when there is none)
};

struct ExtensionRecord {
    int32_t marker = 0;
    std::vector<std::string> data;  // the sub-blocks' bytes, in order
};

struct BlockRecord {
    int32_t intro = 0;
    bool has_image = false;
    bool has_extension = false;
    ImageRecord image;
    ExtensionRecord extension;
};

struct ScreenRecord {
    int32_t width = 0, height = 0;
    int32_t color_resolution = 0;
    bool sorted = false;
    int32_t depth = 0;
    bool has_global = false;
    int32_t background = 0;
    int32_t aspect = 0;
    std::vector<uint32_t> colours;  // the global table, 0x00RRGGBB each
};

struct GifRecord {
    std::string header;
    bool has_screen = false;
    ScreenRecord screen;
    std::vector<BlockRecord> blocks;
    int32_t images = 0;
};

// One input, loaded as the plug-in loads it.
struct Input {
    std::string path;
    std::string bytes;
    Scan scan;
    host::Value gif;  // the attached GIFKTZ
};

// Reads `path` and loads it with GifStringToGifKTZ. On failure complains and returns false. A
// damaged file (ends early, stops at a bad byte) loads, with a warning; `*damaged` is set.
bool load_input(host::Host &host, const std::string &path, Input *input, bool *damaged);

GifRecord walk_gif(host::Host &host, const host::Value &gif);

// The picture of image `n` (counting image blocks from 0), or nil.
host::Value image_picture(host::Host &host, const host::Value &gif, int32_t n);

// Why image `n` gave no picture: no pixels, no colour table (when `colours`), or neither.
std::string why_no_picture(const GifRecord &gif, const ImageRecord &image, int32_t n, bool colours);

// The graphic control extension's first sub-block (GIF89a, section 23), decoded.
struct GraphicControl {
    bool present = false;    // the extension has a first sub-block at all
    bool malformed = false;  // that sub-block is shorter than the 4 bytes it must hold
    int32_t length = 0;
    int32_t disposal = 0;    // 0 to 7
    bool user_input = false;
    int32_t delay_cs = 0;    // centiseconds
    int32_t transparent = -1;  // -1 when the flag is clear
};

GraphicControl decode_graphic_control(const ExtensionRecord &extension);
const char *disposal_name(int32_t disposal);

// ---- output.cpp: outputs written beside the target and renamed into place ----

// A temporary file beside `target`, renamed over it by commit(); removed by the destructor
// when not committed, so a failed run leaves neither a half-written file nor a damaged target.
class PendingOutput {
public:
    PendingOutput() = default;
    ~PendingOutput();
    PendingOutput(const PendingOutput &) = delete;
    PendingOutput &operator=(const PendingOutput &) = delete;

    bool open(const std::string &target, std::string *error);
    const std::string &temp_path() const { return temp_; }
    bool commit(std::string *error);

private:
    std::string target_;
    std::string temp_;
    bool committed_ = false;
};

// RGBA rows, 4 bytes a pixel, top row first.
struct Rgba {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};

bool write_png_file(const std::string &path, const Rgba &image, std::string *error);

// ---- compose.cpp: frames as a viewer shows them ----

// Limit on the logical screen a composite is drawn on, checked before allocating.
constexpr int64_t kMaxCanvasPixels = int64_t(1) << 25;

struct Frame {
    int32_t image = 0;  // the image's number
    Rgba canvas;
};

// Draws every image onto the logical screen in turn, calling `emit` with the canvas as it is
// shown after each one. Complains (naming `path`) and returns false on the first image that
// cannot be drawn or when the canvas is too large; `*warned` is set when an image was skipped.
bool compose_frames(host::Host &host, const Input &input, const GifRecord &record,
                    bool (*emit)(const Frame &frame, void *context), void *context, bool *warned);

// Colour and mask of one host picture pair into RGBA: mask white is transparent.
Rgba picture_rgba(host::Host &host, const host::Value &picture, const host::Value *mask);

// ---- commands ----

struct Args {
    std::vector<std::string> operands;
    std::set<std::string> flags;                // long names of the flags given
    std::map<std::string, std::string> values;  // long name -> value
};

int run_info(host::Host &host, const Args &args);
int run_dump(host::Host &host, const Args &args);
int run_render(host::Host &host, const Args &args);
int run_frames(host::Host &host, const Args &args);
int run_copy(host::Host &host, const Args &args);

// Text helpers shared by the formatters.
std::string hex_colour(uint32_t rgb);        // "#RRGGBB"
std::string seconds(int32_t centiseconds);   // "0.50s" without the s: "0.50"
std::string quoted_text(const std::string &bytes, size_t limit);  // "text", shortened to limit
std::string json_string(const std::string &bytes);

}  // namespace cli

#endif
