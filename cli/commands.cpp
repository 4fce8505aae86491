// gifktz dump, render, frames and copy.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tool.h"

namespace cli {

using host::Host;
using host::Value;

namespace {

// Print writes to a file a FolderItem names, so a dump for standard output goes through a
// private temporary file first.
class ScratchFile {
public:
    ScratchFile() {
        std::error_code ec;
        std::string dir = std::filesystem::temp_directory_path(ec).string();
        if (ec || dir.empty()) dir = "/tmp";
        std::string pattern = dir + "/gifktz-dump-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        int fd = mkstemp(name.data());
        if (fd >= 0) {
            close(fd);
            path_ = name.data();
        } else {
            error_ = std::strerror(errno);
        }
    }
    ~ScratchFile() {
        if (!path_.empty()) unlink(path_.c_str());
    }
    const std::string &path() const { return path_; }
    const std::string &error() const { return error_; }

private:
    std::string path_;
    std::string error_;
};

bool copy_to_stdout(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buffer[65536];
    size_t n;
    bool ok = true;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        if (std::fwrite(buffer, 1, n, stdout) != n) ok = false;
    if (std::ferror(f)) ok = false;
    std::fclose(f);
    return std::fflush(stdout) == 0 && ok;
}

std::string frame_name(const std::string &dir, int32_t n) {
    char name[32];
    std::snprintf(name, sizeof name, "%03d.png", n);
    return (dir.empty() || dir.back() == '/' ? dir : dir + "/") + name;
}

bool write_rgba(const std::string &target, const Rgba &image) {
    PendingOutput out;
    std::string error;
    if (!out.open(target, &error) || !write_png_file(out.temp_path(), image, &error) || !out.commit(&error)) {
        complain(target, error);
        return false;
    }
    return true;
}

bool write_picture(Host &host, const std::string &target, const Value &picture) {
    PendingOutput out;
    std::string error;
    if (!out.open(target, &error)) {
        complain(target, error);
        return false;
    }
    if (!host.write_png(picture, out.temp_path(), &error)) {
        complain(target, "cannot be written" + (error.empty() ? std::string() : ": " + error));
        return false;
    }
    if (!out.commit(&error)) {
        complain(target, error);
        return false;
    }
    return true;
}

const ImageRecord *nth_image(const GifRecord &record, int32_t n) {
    int32_t seen = 0;
    for (const BlockRecord &b : record.blocks)
        if (b.has_image && seen++ == n) return &b.image;
    return nullptr;
}

}  // namespace

int run_dump(Host &host, const Args &args) {
    const std::string &path = args.operands[0];
    Input input;
    bool damaged = false;
    if (!load_input(host, path, &input, &damaged)) return kExitFailed;
    int done = damaged ? kExitFailed : kExitOk;

    auto found = args.values.find("--output");
    if (found != args.values.end()) {
        const std::string &target = found->second;
        PendingOutput out;
        std::string error;
        if (!out.open(target, &error)) {
            complain(target, error);
            return kExitFailed;
        }
        if (!host.call(input.gif, "Print", {host.new_folder_item(out.temp_path())}).as_boolean()) {
            complain(target, "cannot be written");
            return kExitFailed;
        }
        if (!out.commit(&error)) {
            complain(target, error);
            return kExitFailed;
        }
        return done;
    }
    ScratchFile scratch;
    if (scratch.path().empty()) {
        complain(path, "no temporary file for the dump: " + scratch.error());
        return kExitFailed;
    }
    if (!host.call(input.gif, "Print", {host.new_folder_item(scratch.path())}).as_boolean() ||
        !copy_to_stdout(scratch.path())) {
        complain(path, "the dump could not be written to standard output");
        return kExitFailed;
    }
    return done;
}

int run_render(Host &host, const Args &args) {
    const std::string &path = args.operands[0];
    const std::string &target = args.values.at("--output");
    bool mask = args.flags.count("--mask") > 0;
    bool transparent = args.flags.count("--transparent") > 0;
    int32_t n = 0;
    auto image_arg = args.values.find("--image");
    if (image_arg != args.values.end()) n = static_cast<int32_t>(std::stol(image_arg->second));  // checked by the parser

    Input input;
    bool damaged = false;
    if (!load_input(host, path, &input, &damaged)) return kExitFailed;
    GifRecord record = walk_gif(host, input.gif);
    if (record.images == 0) {
        complain(path, "has no images");
        return kExitFailed;
    }
    if (n >= record.images) {
        complain(path, "image " + std::to_string(n) + " is out of range (it has " + std::to_string(record.images) +
                           (record.images == 1 ? " image, numbered 0)" : " images, numbered 0 to " +
                                                                             std::to_string(record.images - 1) + ")"));
        return kExitFailed;
    }
    const ImageRecord &im = *nth_image(record, n);

    bool ok;
    if (n == 0) {
        // The first image has members of its own on GIFKTZ; use them, as a script would.
        const char *method = mask ? "MakeFirstMask" : transparent ? "MakeFirstPictureWithMask" : "MakeFirstPicture";
        Value picture = host.call(input.gif, method);
        if (picture.is_nil()) {
            complain(path, why_no_picture(record, im, n, !mask));
            return kExitFailed;
        }
        ok = write_picture(host, target, picture);
    } else {
        Value image = image_picture(host, input.gif, n);
        Value picture = host.call(image, mask ? "MakeMask" : "MakePicture");
        if (picture.is_nil()) {
            complain(path, why_no_picture(record, im, n, !mask));
            return kExitFailed;
        }
        if (transparent) {
            // No member gives a later image its mask; combine the two pictures here instead.
            Value picture_mask = host.call(image, "MakeMask");
            ok = write_rgba(target, picture_rgba(host, picture, &picture_mask));
        } else {
            ok = write_picture(host, target, picture);
        }
    }
    if (!ok) return kExitFailed;
    return damaged ? kExitFailed : kExitOk;
}

namespace {

struct FrameWriter {
    std::string dir;
    bool failed = false;
};

bool emit_frame(const Frame &frame, void *context) {
    FrameWriter *w = static_cast<FrameWriter *>(context);
    if (!write_rgba(frame_name(w->dir, frame.image), frame.canvas)) {
        w->failed = true;
        return false;
    }
    return true;
}

bool make_directory(const std::string &dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        complain(dir, "is not a directory");
        return false;
    }
    if (mkdir(dir.c_str(), 0777) != 0) {
        complain(dir, std::string("cannot be made: ") + std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

int run_frames(Host &host, const Args &args) {
    const std::string &path = args.operands[0];
    const std::string &dir = args.values.at("--output");
    bool composite = args.flags.count("--composite") > 0;

    Input input;
    bool damaged = false;
    if (!load_input(host, path, &input, &damaged)) return kExitFailed;
    GifRecord record = walk_gif(host, input.gif);
    if (record.images == 0) {
        complain(path, "has no images");
        return kExitFailed;
    }
    if (!make_directory(dir)) return kExitFailed;

    bool warned = false;
    if (composite) {
        FrameWriter writer{dir};
        if (!compose_frames(host, input, record, emit_frame, &writer, &warned)) return kExitFailed;
    } else {
        int32_t n = 0;
        for (size_t i = 0; i < record.blocks.size(); i++) {
            if (!record.blocks[i].has_image) continue;
            const ImageRecord &im = record.blocks[i].image;
            int32_t number = n++;
            Value block = host.call(input.gif, "Block", {Value::integer(static_cast<int32_t>(i))});
            Value image = host.get(block, "Picture");
            Value colour = host.call(image, "MakePicture");
            if (colour.is_nil()) {
                complain(path, why_no_picture(record, im, number, true) + "; " + frame_name(dir, number) + " not written");
                warned = true;
                continue;
            }
            Value mask = host.call(image, "MakeMask");
            if (!write_rgba(frame_name(dir, number), picture_rgba(host, colour, &mask))) return kExitFailed;
        }
    }
    return (damaged || warned) ? kExitFailed : kExitOk;
}

int run_copy(Host &host, const Args &args) {
    const std::string &path = args.operands[0];
    const std::string &target = args.operands[1];
    bool rebuild = args.flags.count("--rebuild") > 0;

    Input input;
    bool damaged = false;
    if (!load_input(host, path, &input, &damaged)) return kExitFailed;
    Value data = input.gif;
    if (!rebuild) {
        // An attached copy writes the header up to its first zero byte, so a header holding
        // one would shift every byte after it and the copy would not read back. A rebuilt copy
        // pads the header to six characters and is sound.
        Value header = host.get(input.gif, "Header");
        size_t length = header.is_nil() ? 0 : host.string_bytes(header).size();
        if (length < 6) {
            complain(path, "its header holds a zero byte, which an attached copy would drop; use --rebuild");
            return kExitFailed;
        }
    }
    if (rebuild) {
        // A detached deep copy: saving it builds a new tree from the script objects' own fields.
        data = host.call(input.gif, "Clone");
        if (data.is_nil()) {
            complain(path, "could not be copied into script objects");
            return kExitFailed;
        }
    }
    PendingOutput out;
    std::string error;
    if (!out.open(target, &error)) {
        complain(target, error);
        return kExitFailed;
    }
    if (!host.call(host.new_folder_item(out.temp_path()), "SaveAsGIFKTZ", {data}).as_boolean()) {
        complain(target, "cannot be written");
        return kExitFailed;
    }
    if (!out.commit(&error)) {
        complain(target, error);
        return kExitFailed;
    }
    return damaged ? kExitFailed : kExitOk;
}

}  // namespace cli
