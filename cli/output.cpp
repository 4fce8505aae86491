// Outputs: written to a temporary file beside the target, then renamed over it, so that the
// target is either the old file or the whole new one, never a half-written mix.
#include <sys/stat.h>
#include <unistd.h>

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tool.h"

namespace cli {

PendingOutput::~PendingOutput() {
    if (!committed_ && !temp_.empty()) unlink(temp_.c_str());
}

bool PendingOutput::open(const std::string &target, std::string *error) {
    target_ = target;
    size_t slash = target.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty()) {
        *error = "is not a file name";
        return false;
    }
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        *error = "is a directory";
        return false;
    }
    // Beside the target, so the rename stays on one file system; hidden, so a listing of the
    // directory during the run does not show it as a result.
    std::string pattern = (dir == "/" ? "" : dir) + "/." + base + ".gifktz-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        *error = std::string("cannot be written: ") + std::strerror(errno);
        return false;
    }
    close(fd);
    temp_ = name.data();
    return true;
}

bool PendingOutput::commit(std::string *error) {
    // mkstemp makes the file private; give it the mode a newly created file would have.
    mode_t mask = umask(0);
    umask(mask);
    chmod(temp_.c_str(), 0666 & ~mask);
    if (rename(temp_.c_str(), target_.c_str()) != 0) {
        *error = std::string("cannot be written: ") + std::strerror(errno);
        return false;
    }
    committed_ = true;
    return true;
}

namespace {

struct PngError {
    std::jmp_buf jump;
    char message[256];
};

void on_png_error(png_structp png, png_const_charp message) {
    PngError *e = static_cast<PngError *>(png_get_error_ptr(png));
    std::snprintf(e->message, sizeof e->message, "%s", message);
    std::longjmp(e->jump, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

}  // namespace

bool write_png_file(const std::string &path, const Rgba &image, std::string *error) {
    if (image.width < 1 || image.height < 1) {
        *error = "has no pixels to write";
        return false;
    }
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        *error = std::string("cannot be written: ") + std::strerror(errno);
        return false;
    }
    PngError e;
    e.message[0] = '\0';
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e, on_png_error, on_png_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        *error = "cannot be written: out of memory";
        return false;
    }
    if (setjmp(e.jump)) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        *error = std::string("cannot be written: ") + e.message;
        return false;
    }
    png_init_io(png, f);
    // GIF pixels come from a colour table, so rows repeat and a prediction filter gains
    // little; trying every filter on every row was four fifths of the time a long animation
    // took to write.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    size_t stride = static_cast<size_t>(image.width) * 4;
    for (int32_t y = 0; y < image.height; y++)
        png_write_row(png, const_cast<png_bytep>(image.pixels.data() + stride * static_cast<size_t>(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(f) != 0) {
        *error = std::string("cannot be written: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace cli
