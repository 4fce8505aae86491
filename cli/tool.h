// gifktz, the command-line tool: what its pieces share.
//
// The tool is a host program. It reaches the plug-in only through the host layer and the
// script members, the way a script would; the one thing it reads itself is the file's block
// structure (scan.cpp), because loading never says whether a file ended early.
#ifndef GIFKTZ_CLI_TOOL_H
#define GIFKTZ_CLI_TOOL_H

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"

namespace cli {

using host::Rgba;  // pictures as the tool writes them (Host::picture_rgba, host/png.h)

// Exit codes, documented in `gifktz --help`. A crash shows as a signal, never as one of these.
enum ExitCode {
    kExitOk = 0,        // done, and every input was sound
    kExitFailed = 1,    // an operation failed, or an input was damaged (still used, with a warning)
    kExitUsage = 2,     // wrong usage: unknown command or option, missing or extra operands
    kExitInternal = 3,  // the tool's own fault: host values left alive at the end
};

// "gifktz: FILE: what is wrong" on standard error; `file` may be empty for usage errors. "-"
// is shown as "standard input", a name that needs it in quotes.
void complain(const std::string &file, const std::string &what);
// The same for a warning (the work goes on): silenced by --quiet.
void warn(const std::string &file, const std::string &what);
// A file name as messages and records show it: as it is, or quoted like text when it holds a
// space, a quote, a backslash or a byte outside printable ASCII.
std::string shown_name(const std::string &name);

// What every command shares: set from the options before the command runs.
struct Settings {
    bool quiet = false;                           // --quiet: no warnings, no progress
    bool progress = false;                        // standard error is a terminal and not --quiet
    std::vector<std::string> *capture = nullptr;  // borrowed: when set, every message is kept here too
};
Settings &settings();

// Progress on standard error for long work ("FILE: frame 12 of 40", or a stage: "FILE:
// saving..." when `total` is 0), at most a few lines a second, overwritten in place and cleared
// at the end; nothing unless settings().progress.
// Inputs from this size on make copy and edit say what they are doing.
constexpr size_t kLongWorkBytes = size_t(4) << 20;

class Progress {
public:
    Progress(const std::string &file, const char *what, int64_t total);
    ~Progress();
    void step(int64_t done);

private:
    std::string file_;
    const char *what_;
    int64_t total_;
    double last_ = -1;
    bool shown_ = false;
};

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
    // Every image block begun, in order: where it stands and the size its descriptor declares
    // (a descriptor cut off by the end of the file reads zeros, as the reader does).
    struct Image {
        int32_t block = 0;
        int32_t width = 0, height = 0;
    };
    std::vector<Image> images;
    int64_t sub_blocks = 0;  // data sub-blocks of the extensions begun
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

// The largest input read: what the reader's byte source can address (2^31 - 1 bytes). A larger
// file, or a stream that goes on (/dev/zero), is refused once this much has been read.
constexpr int64_t kMaxInputBytes = 0x7FFFFFFF;

// One input, loaded as the plug-in loads it.
struct Input {
    std::string path;
    std::string bytes;
    Scan scan;
    host::Value gif;  // the attached GIFKTZ
    // The plug-in could not carry all the file holds: blocks past the first `Count`, or images
    // without their pixels (over the budget of a loaded tree, or out of memory). Named on
    // standard error by load_input.
    bool lost = false;
};

// Reads `path` and loads it with GifStringToGifKTZ. On failure complains and returns false. A
// damaged file (ends early, stops at a bad byte) loads, with a warning; `*damaged` is set. So it
// is when the loaded tree lacks blocks or pixels that the file holds (`input->lost`).
bool load_input(host::Host &host, const std::string &path, Input *input, bool *damaged);

GifRecord walk_gif(host::Host &host, const host::Value &gif);

// What a detached Clone of the scanned file costs in script objects, estimated from its blocks,
// images, pixels and sub-blocks (measured: about 2.8 KiB an image, 570 bytes an extension, 430
// bytes a sub-block, one byte a pixel). copy --rebuild refuses a file whose clone would take
// more than kMaxCloneBytes: a file of 4 million 1x1 frames fits the tree's budget in 60 MB and
// would clone into 12 GB.
constexpr int64_t kMaxCloneBytes = int64_t(1) << 30;
int64_t clone_cost(const Scan &scan);
// False, with a complaint naming the file and the command's word for it ("rebuild", "edit"),
// when the Clone of `input` would take more than kMaxCloneBytes.
bool clone_fits(const Input &input, const std::string &doing);

// The picture of image `n` (counting image blocks from 0), or nil.
host::Value image_picture(host::Host &host, const host::Value &gif, int32_t n);

// Whether the image has a colour table to be coloured from: its local one, else the global one.
bool has_colour_table(const GifRecord &gif, const ImageRecord &image);

// Why image `n` gave no picture: no pixels, no colour table (when `colours`), or neither.
std::string why_no_picture(const GifRecord &gif, const ImageRecord &image, int32_t n, bool colours);

// The graphic control extension's first sub-block (GIF89a, section 23), decoded.
struct GraphicControl {
    bool present = false;    // the extension has a first sub-block at all
    bool malformed = false;  // that sub-block is shorter than the 4 bytes it must hold
    int32_t length = 0;
    int32_t disposal = 0;  // 0 to 7
    bool user_input = false;
    int32_t delay_cs = 0;      // centiseconds
    int32_t transparent = -1;  // -1 when the flag is clear
};

GraphicControl decode_graphic_control(const ExtensionRecord &extension);
const char *disposal_name(int32_t disposal);

// ---- output.cpp: outputs and scratch files ----

// A scratch file for output that must exist as a file before it goes elsewhere (the plug-in
// writes to paths only): an anonymous memory file, or on systems without one a private file in
// $TMPDIR, removed at the end and on a signal.
class ScratchFile {
public:
    ScratchFile();
    ~ScratchFile();
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;

    const std::string &path() const { return path_; }  // empty when none could be made
    const std::string &error() const { return error_; }
    bool copy_to(int fd, std::string *error) const;  // the whole content, from its start

private:
    std::string path_;
    std::string error_;
    int fd_ = -1;  // owned
    bool on_disk_ = false;
    int slot_ = -1;  // in the table the signal handler reads
};

// An output being written: the writer writes to temp_path(); commit() puts the result in place.
// "-" is standard output, and /dev/stdout or /dev/fd/N the descriptor it names. A regular
// target (or a new one) gets a temporary file beside it, renamed over it by commit() with the
// old file's mode; a symbolic link is followed; FIFOs, devices and other non-regular targets
// receive the scratch copy's bytes. Uncommitted, the destructor removes what was begun, so a
// failed run leaves neither a half-written file nor a damaged target.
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
    enum class Kind { Replace, Direct, Stdout };  // Stdout: any descriptor of our own, by its name
    bool open_scratch(std::string *error);

    Kind kind_ = Kind::Replace;
    std::string target_;    // as given
    std::string resolved_;  // its symbolic links followed
    std::string temp_;
    std::unique_ptr<ScratchFile> scratch_;  // owned: Direct and Stdout
    int descriptor_ = -1;                   // Stdout: the descriptor written to
    bool keep_mode_ = false;
    unsigned mode_ = 0;
    unsigned uid_ = 0, gid_ = 0;
    int slot_ = -1;
    bool committed_ = false;
};

// SIGINT, SIGTERM and SIGHUP remove the temporary files in existence, then end the process as
// the signal would have.
void remove_temporaries_on_signals();

// ---- compose.cpp: frames as a viewer shows them ----

// What one run of frames --composite may write unless --max-pixels says otherwise: a floor that
// any real animation of a few hundred large frames stays under, plus a share per input byte, so
// that a file of a few hundred bytes cannot make the tool write gigabytes.
constexpr int64_t kCompositePixelsFloor = int64_t(1) << 28;
constexpr int64_t kCompositePixelsPerInputByte = 4096;
int64_t composite_pixel_limit(int64_t input_bytes);

struct Frame {
    int32_t image = 0;  // the image's number
    Rgba canvas;
};

// Gets frames `first` to `last` (numbered as the images; `last` past the end means to the end)
// from the plug-in's GifAnimationKTZ in turn, calling `emit` with each until it returns false.
// Complains (naming the input) and returns false when the screen is empty or too large, when the
// frames would write more than `max_pixels` pixels (nothing is composed then), when a frame
// cannot be had, or when `emit` stopped; `*warned` is set when an image up to `last` was not
// drawn for want of a colour table.
bool compose_frames(host::Host &host, const Input &input, const GifRecord &record, int32_t first,
                    int32_t last, int64_t max_pixels, bool (*emit)(const Frame &frame, void *context),
                    void *context, bool *warned);

// ---- commands ----

struct Args {
    std::vector<std::string> operands;
    std::set<std::string> flags;                            // long names of the flags given
    std::map<std::string, std::string> values;              // long name -> value (the last one given)
    std::map<std::string, std::vector<std::string>> lists;  // repeatable options: every value, in order
};

// Saves `gif` with SaveAsGIFKTZ as `target` (a PendingOutput); complains when it fails.
bool save_gif(host::Host &host, const std::string &target, const host::Value &gif);

int run_info(host::Host &host, const Args &args);
int run_dump(host::Host &host, const Args &args);
int run_render(host::Host &host, const Args &args);
int run_frames(host::Host &host, const Args &args);
int run_copy(host::Host &host, const Args &args);
int run_edit(host::Host &host, const Args &args);

// Text helpers shared by the formatters.
std::string hex_colour(uint32_t rgb);                             // "#RRGGBB"
std::string seconds(int64_t centiseconds);                        // "0.50s" without the s: "0.50"
std::string quoted_text(const std::string &bytes, size_t limit);  // "text", shortened to limit
std::string json_string(const std::string &bytes);

}  // namespace cli

#endif
