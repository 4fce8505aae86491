// gifktz dump, render, frames, copy and edit.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/png.h"
#include "tool.h"

namespace cli {

using host::Host;
using host::Value;

namespace {

// ---- outputs ----

// Opens `target`, lets `write` fill the path it is given, and puts the result in place;
// complains (naming the target) and returns false when any step fails.
template <typename Write>
bool write_output(const std::string &target, Write write) {
    PendingOutput out;
    std::string error;
    if (!out.open(target, &error)) {
        complain(target, error);
        return false;
    }
    if (!write(out.temp_path(), &error)) {
        complain(target, error.empty() ? "cannot be written" : error);
        return false;
    }
    if (!out.commit(&error)) {
        complain(target, error);
        return false;
    }
    return true;
}

bool write_rgba(const std::string &target, const Rgba &image) {
    return write_output(target, [&](const std::string &path, std::string *error) {
        return host::write_png_file(path, image, error);
    });
}

bool write_picture(Host &host, const std::string &target, const Value &picture) {
    return write_output(target, [&](const std::string &path, std::string *error) {
        return host.write_png(picture, path, error);
    });
}

const ImageRecord *nth_image(const GifRecord &record, int32_t n) {
    int32_t seen = 0;
    for (const BlockRecord &b : record.blocks)
        if (b.has_image && seen++ == n) return &b.image;
    return nullptr;
}

std::string out_of_range(const char *what, int64_t n, int32_t count) {
    std::string w = what;
    return w + " " + std::to_string(n) + " is out of range (it has " + std::to_string(count) + " " + w +
           (count == 1 ? ", numbered 0)" : "s, numbered 0 to " + std::to_string(count - 1) + ")");
}

// ---- frame names and the frames directory ----

// Frame numbers padded to one width for the whole GIF (at least 3 digits), so they sort.
int frame_digits(int32_t frames) {
    int digits = 1;
    for (int32_t n = frames - 1; n >= 10; n /= 10) digits++;
    return digits < 3 ? 3 : digits;
}

std::string frame_name(const std::string &dir, int32_t n, int digits) {
    char name[32];
    std::snprintf(name, sizeof name, "%0*d.png", digits, n);
    return (dir.empty() || dir.back() == '/' ? dir : dir + "/") + name;
}

// A name frames could have written: digits, then ".png".
bool is_frame_name(const std::string &name) {
    size_t digits = name.size() > 4 ? name.size() - 4 : 0;
    if (digits == 0 || name.compare(digits, 4, ".png") != 0) return false;
    for (size_t i = 0; i < digits; i++)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

std::vector<std::string> frames_in(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d))
            if (is_frame_name(e->d_name)) names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// The directory and every missing parent, as mkdir -p.
bool make_directories(const std::string &dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        complain(dir, "is not a directory");
        return false;
    }
    for (size_t at = 1; at <= dir.size(); at++) {
        if (at < dir.size() && dir[at] != '/') continue;
        std::string part = dir.substr(0, at);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            complain(dir, std::string("cannot be made: ") + std::strerror(errno));
            return false;
        }
    }
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        complain(dir, "is not a directory");
        return false;
    }
    return true;
}

// The frames [first, last] that a run writes, from --frame and --frames; false (having
// complained) when they lie outside the GIF's frames.
bool chosen_frames(const Args &args, const std::string &path, int32_t count, int32_t *first, int32_t *last) {
    *first = 0;
    *last = count - 1;
    auto one = args.values.find("--frame");
    auto range = args.values.find("--frames");
    int64_t from = 0, to = count - 1;
    if (one != args.values.end()) {
        from = to = std::stoll(one->second);  // checked by the parser
    } else if (range != args.values.end()) {
        size_t dash = range->second.find('-');
        from = std::stoll(range->second.substr(0, dash));
        if (dash + 1 < range->second.size()) to = std::stoll(range->second.substr(dash + 1));
    }
    for (int64_t n : {from, to}) {
        if (n >= count) {
            complain(path, out_of_range("frame", n, count));
            return false;
        }
    }
    *first = static_cast<int32_t>(from);
    *last = static_cast<int32_t>(to);
    return true;
}

// ---- render ----

enum class Look { Transparent, Opaque, Mask };

// A composited frame in the look asked for: alpha as it is, every pixel opaque, or the mask.
Rgba in_look(Rgba image, Look look) {
    if (look == Look::Transparent) return image;
    for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        if (look == Look::Mask) {
            uint8_t v = image.pixels[i + 3] == 0 ? 255 : 0;
            image.pixels[i] = image.pixels[i + 1] = image.pixels[i + 2] = v;
        }
        image.pixels[i + 3] = 255;
    }
    return image;
}

bool has_png_name(const std::string &target) {
    if (target == "-") return true;
    size_t n = target.size();
    if (n >= 4 && target[n - 4] == '.' && std::tolower(target[n - 3]) == 'p' &&
        std::tolower(target[n - 2]) == 'n' && std::tolower(target[n - 1]) == 'g')
        return true;
    struct stat st;  // a device or FIFO has no extension to go by
    return stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

struct FrameCatch {
    int32_t wanted = 0;
    bool caught = false;
    Rgba canvas;
};

bool catch_frame(const Frame &frame, void *context) {
    FrameCatch *c = static_cast<FrameCatch *>(context);
    if (frame.image != c->wanted) return true;
    c->canvas = frame.canvas;
    c->caught = true;
    return false;  // nothing after it is needed
}

// ---- frames ----

struct FrameWriter {
    std::string dir;
    int digits = 3;
    int32_t first = 0, last = 0;
    Progress *progress = nullptr;  // borrowed
    bool failed = false;
    bool done = false;  // the last frame asked for is written
};

bool emit_frame(const Frame &frame, void *context) {
    FrameWriter *w = static_cast<FrameWriter *>(context);
    if (frame.image < w->first) return true;
    if (!write_rgba(frame_name(w->dir, frame.image, w->digits), frame.canvas)) {
        w->failed = true;
        return false;
    }
    w->progress->step(frame.image - w->first + 1);
    w->done = frame.image >= w->last;
    return !w->done;
}

}  // namespace

bool save_gif(Host &host, const std::string &target, const Value &gif) {
    return write_output(target, [&](const std::string &path, std::string *) {
        return host.call(host.new_folder_item(path), "SaveAsGIFKTZ", {gif}).as_boolean();
    });
}

int run_dump(Host &host, const Args &args) {
    const std::string &path = args.operands[0];
    Input input;
    bool damaged = false;
    if (!load_input(host, path, &input, &damaged)) return kExitFailed;
    auto found = args.values.find("--output");
    std::string target = found == args.values.end() ? "-" : found->second;
    // Print writes to a file a FolderItem names; for standard output that file is a scratch
    // copy in memory.
    bool ok = write_output(target, [&](const std::string &out, std::string *) {
        return host.call(input.gif, "Print", {host.new_folder_item(out)}).as_boolean();
    });
    if (!ok) return kExitFailed;
    return damaged ? kExitFailed : kExitOk;
}

int run_render(Host &host, const Args &args) {
    const std::string &path = args.operands[0];
    const std::string &target = args.values.at("--output");
    Look look = args.flags.count("--mask")     ? Look::Mask
                : args.flags.count("--opaque") ? Look::Opaque
                                               : Look::Transparent;
    bool frame = args.values.count("--frame") > 0;
    int32_t n = 0;
    auto image_arg = args.values.find(frame ? "--frame" : "--image");
    if (image_arg != args.values.end())
        n = static_cast<int32_t>(std::stol(image_arg->second));  // checked by the parser
    if (!has_png_name(target)) {
        complain(target, "is not a .png name; render writes PNG only (- for standard output)");
        return kExitUsage;
    }

    Input input;
    bool damaged = false;
    if (!load_input(host, path, &input, &damaged)) return kExitFailed;
    GifRecord record = walk_gif(host, input.gif);
    if (record.images == 0) {
        complain(path, "has no images");
        return kExitFailed;
    }
    if (n >= record.images) {
        complain(path, out_of_range(frame ? "frame" : "image", n, record.images));
        return kExitFailed;
    }
    const ImageRecord &im = *nth_image(record, n);

    bool ok;
    bool warned = false;
    if (frame) {
        FrameCatch c;
        c.wanted = n;
        compose_frames(host, input, record, n, n,
                       composite_pixel_limit(static_cast<int64_t>(input.bytes.size())), catch_frame, &c,
                       &warned);
        if (!c.caught) return kExitFailed;  // compose_frames said why
        ok = write_rgba(target, in_look(c.canvas, look));
    } else if (n == 0) {
        // The first image has members of its own on GIFKTZ; use them, as a script would.
        const char *method = look == Look::Mask     ? "MakeFirstMask"
                             : look == Look::Opaque ? "MakeFirstPicture"
                                                    : "MakeFirstPictureWithMask";
        Value picture = host.call(input.gif, method);
        if (picture.is_nil()) {
            complain(path, why_no_picture(record, im, n, look != Look::Mask));
            return kExitFailed;
        }
        ok = write_picture(host, target, picture);
    } else {
        Value image = image_picture(host, input.gif, n);
        Value picture = host.call(image, look == Look::Mask ? "MakeMask" : "MakePicture");
        if (picture.is_nil()) {
            complain(path, why_no_picture(record, im, n, look != Look::Mask));
            return kExitFailed;
        }
        if (look == Look::Transparent) {
            // No member gives a later image its mask; combine the two pictures here instead.
            Value picture_mask = host.call(image, "MakeMask");
            ok = write_rgba(target, host.picture_rgba(picture, &picture_mask));
        } else {
            ok = write_picture(host, target, picture);
        }
    }
    if (!ok) return kExitFailed;
    return (damaged || warned) ? kExitFailed : kExitOk;
}

int run_frames(Host &host, const Args &args) {
    const std::string &path = args.operands[0];
    const std::string &dir = args.values.at("--output");
    bool composite = args.flags.count("--composite") > 0;
    if (dir == "-") {
        complain("", "frames writes many files: -o needs a directory, not standard output");
        return kExitUsage;
    }

    Input input;
    bool damaged = false;
    if (!load_input(host, path, &input, &damaged)) return kExitFailed;
    GifRecord record = walk_gif(host, input.gif);
    if (record.images == 0) {
        complain(path, "has no images");
        return kExitFailed;
    }
    FrameWriter writer;
    writer.dir = dir;
    writer.digits = frame_digits(record.images);
    if (!chosen_frames(args, path, record.images, &writer.first, &writer.last)) return kExitFailed;

    // Frames of an earlier run must not pass for this run's: refused, or with --overwrite
    // removed when this run does not write them again.
    std::vector<std::string> old = frames_in(dir);
    if (!old.empty()) {
        if (!args.flags.count("--overwrite")) {
            complain(dir, "holds frames already (" + old.front() + (old.size() > 1 ? ", ..." : "") +
                              "); use --overwrite to replace them");
            return kExitFailed;
        }
        for (const std::string &name : old) {
            std::string full = (dir.back() == '/' ? dir : dir + "/") + name;
            bool ours = false;
            for (int32_t n = writer.first; n <= writer.last && !ours; n++)
                ours = frame_name(dir, n, writer.digits) == full;
            if (!ours && unlink(full.c_str()) != 0) {
                complain(full, std::string("cannot be removed: ") + std::strerror(errno));
                return kExitFailed;
            }
        }
    }
    if (!make_directories(dir)) return kExitFailed;

    Progress progress(path, "frame", writer.last - writer.first + 1);
    writer.progress = &progress;
    bool warned = false;
    if (composite) {
        // compose_frames also stops when the last frame asked for is written; anything else
        // that stops it early has been complained about.
        int64_t max_pixels = composite_pixel_limit(static_cast<int64_t>(input.bytes.size()));
        auto limit = args.values.find("--max-pixels");
        if (limit != args.values.end()) max_pixels = std::stoll(limit->second);  // checked by the parser
        bool whole = compose_frames(host, input, record, writer.first, writer.last, max_pixels, emit_frame,
                                    &writer, &warned);
        if (writer.failed || (!whole && !writer.done)) return kExitFailed;
    } else {
        int32_t n = 0;
        for (size_t i = 0; i < record.blocks.size() && n <= writer.last; i++) {
            if (!record.blocks[i].has_image) continue;
            const ImageRecord &im = record.blocks[i].image;
            int32_t number = n++;
            if (number < writer.first) continue;
            std::string name = frame_name(dir, number, writer.digits);
            Value block = host.call(input.gif, "Block", {Value::integer(static_cast<int32_t>(i))});
            Value image = host.get(block, "Picture");
            Value colour = host.call(image, "MakePicture");
            if (colour.is_nil()) {
                warn(path,
                     why_no_picture(record, im, number, true) + "; " + shown_name(name) + " not written");
                warned = true;
                continue;
            }
            Value mask = host.call(image, "MakeMask");
            if (!write_rgba(name, host.picture_rgba(colour, &mask))) return kExitFailed;
            progress.step(number - writer.first + 1);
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
    if (input.lost && args.flags.count("--partial") == 0) {
        complain(target,
                 "not written: the loaded GIF lacks what is named above (--partial writes it anyway)");
        return kExitFailed;
    }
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
    if (rebuild && !clone_fits(input, "rebuild")) return kExitFailed;
    Progress progress(path, rebuild ? "cloning and saving" : "saving", 0);
    if (input.bytes.size() >= kLongWorkBytes) progress.step(0);
    if (rebuild) {
        // A detached deep copy: saving it builds a new tree from the script objects' own fields.
        data = host.call(input.gif, "Clone");
        if (data.is_nil()) {
            complain(path, "could not be copied into script objects");
            return kExitFailed;
        }
        // The clone holds its own copy of everything: let the loaded tree go before saving
        // builds a third copy, so the peak is two copies, not three.
        input.gif = Value();
        input.bytes = std::string();
    }
    if (!save_gif(host, target, data)) return kExitFailed;
    return damaged ? kExitFailed : kExitOk;
}

}  // namespace cli
