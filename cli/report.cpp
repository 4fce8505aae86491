// What the tool tells people besides its results: warnings, progress, names shown in messages.
#include <time.h>

#include <cstdio>

#include "tool.h"

namespace cli {

// Messages and progress lines are governed by one shared Settings object, built on first use and
// returned by reference, so a change made through it is seen by every later call. Warnings and
// progress check it each time they run, and a progress line shows its file name as the quoting
// rule here renders it.
Settings &settings() {
    static Settings s;
    return s;
}

void warn(const std::string &file, const std::string &what) {
    if (!settings().quiet) {
        complain(file, what);
    } else if (settings().capture) {
        // Quiet hides the warning from standard error, yet a capture list still receives its text,
        // without the file name.
        settings().capture->push_back(what);
    }
}

std::string shown_name(const std::string &name) {
    // An empty name counts as not plain, so it appears quoted instead of vanishing from the
    // message.
    bool plain = !name.empty();
    for (char byte : name) {
        const unsigned char c = static_cast<unsigned char>(byte);
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '\\' || c == '\'') plain = false;
    }
    return plain ? name : quoted_text(name, std::string::npos);
}

namespace {

double now_seconds() {
    struct timespec t;
    // The monotonic clock keeps the throttle's intervals right when the wall clock is changed.
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

Progress::Progress(const std::string &file, const char *what, int64_t total)
    : file_(shown_name(file)), what_(what), total_(total) {}

Progress::~Progress() {
    // Returns to column one and erases the line, only if a step drew one.
    if (shown_) std::fprintf(stderr, "\r\033[K");
}

void Progress::step(int64_t done) {
    if (!settings().progress) return;
    double now = now_seconds();
    // The first step and the final one are drawn regardless of timing: with a total of 40, step 12
    // coming 0.05 s after step 11 was drawn is dropped, but step 40 is shown.
    if (shown_ && now - last_ < 0.1 && done != total_) return;
    last_ = now;
    shown_ = true;
    if (total_ <= 0)
        std::fprintf(stderr, "\rgifktz: %s: %s...\033[K", file_.c_str(), what_);
    else
        std::fprintf(stderr, "\rgifktz: %s: %s %lld of %lld\033[K", file_.c_str(), what_,
                     static_cast<long long>(done), static_cast<long long>(total_));
    std::fflush(stderr);
}

}  // namespace cli
