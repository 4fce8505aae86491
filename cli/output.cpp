// Outputs. A regular file (or a file yet to be made) is written to a temporary file beside it
// and renamed over it, so the target is either the old file or the whole new one, never a
// half-written mix; the new file keeps the old one's mode. A symbolic link is followed and the
// file it names replaced, the link kept. Standard output ("-"), FIFOs, devices and anything
// else that is not a regular file are written into directly, from a scratch copy made first,
// so a failed run writes nothing to them either. Temporary files are removed when a run ends,
// fails or is stopped by SIGINT, SIGTERM or SIGHUP.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tool.h"

namespace cli {

// ---- temporary files removed on a signal ----

namespace {

// Paths of the temporary files in existence; read by the signal handler, so plain pointers in a
// fixed table, each set or cleared with the signals blocked.
constexpr int kSlots = 16;
const char *volatile g_temporaries[kSlots];

void remove_temporaries_and_die(int signal) {
    for (int i = 0; i < kSlots; i++)
        if (const char *path = g_temporaries[i]) unlink(path);
    std::signal(signal, SIG_DFL);
    raise(signal);
}

class SignalsBlocked {
public:
    SignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

int remember_temporary(const char *path) {
    SignalsBlocked blocked;
    for (int i = 0; i < kSlots; i++) {
        if (!g_temporaries[i]) {
            g_temporaries[i] = path;
            return i;
        }
    }
    return -1;  // more at once than the tool ever keeps; the destructor still removes it
}

void forget_temporary(int slot) {
    if (slot < 0) return;
    SignalsBlocked blocked;
    g_temporaries[slot] = nullptr;
}

}  // namespace

void remove_temporaries_on_signals() {
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old;
        sigaction(s, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue;  // nohup and the like: stay ignored
        struct sigaction action {};
        action.sa_handler = remove_temporaries_and_die;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
}

// ---- scratch files: memory first, $TMPDIR only where the system has no memfd ----

ScratchFile::ScratchFile() {
    fd_ = static_cast<int>(syscall(SYS_memfd_create, "gifktz-scratch", 1u /* MFD_CLOEXEC */));
    if (fd_ >= 0) {
        path_ = "/proc/self/fd/" + std::to_string(fd_);
        if (access(path_.c_str(), W_OK) == 0) return;
        close(fd_);
        fd_ = -1;
    }
    std::error_code ec;
    std::string dir = std::filesystem::temp_directory_path(ec).string();
    if (ec || dir.empty()) dir = "/tmp";
    std::string pattern = dir + "/gifktz-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    SignalsBlocked blocked;
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
        path_.clear();
        error_ = std::strerror(errno);
        return;
    }
    path_ = name.data();
    on_disk_ = true;
    slot_ = remember_temporary(path_.c_str());
}

ScratchFile::~ScratchFile() {
    if (on_disk_) unlink(path_.c_str());
    forget_temporary(slot_);
    if (fd_ >= 0) close(fd_);
}

bool ScratchFile::copy_to(int out, std::string *error) const {
    char buffer[1 << 16];
    off_t at = 0;
    for (;;) {
        ssize_t n = pread(fd_, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::strerror(errno);
            return false;
        }
        if (n == 0) return true;
        at += n;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                *error = std::strerror(w < 0 ? errno : EIO);
                return false;
            }
            done += w;
        }
    }
}

// ---- outputs ----

namespace {

std::string parent_of(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool through_proc(const std::string &path) {
    return path.rfind("/proc/", 0) == 0 || path.rfind("/dev/fd/", 0) == 0 || path == "/dev/stdout" ||
           path == "/dev/stderr";
}

}  // namespace

// The file a target names, its symbolic links followed (a link to a missing file names the
// file to make). False for a loop of links.
bool follow_links(const std::string &target, std::string *resolved, bool *via_proc) {
    std::string path = target;
    *via_proc = through_proc(path);
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *resolved = path;
            return true;
        }
        std::vector<char> link(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        ssize_t n = readlink(path.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<size_t>(n) >= link.size()) return false;
        std::string next(link.data(), static_cast<size_t>(n));
        path = next[0] == '/' ? next : parent_of(path) + "/" + next;
        if (through_proc(path)) *via_proc = true;
    }
    return false;
}

// The temporary name beside `base`: hidden, so a listing during the run does not take it for a
// result, and cut so that it fits the directory's longest name however long `base` is.
std::string temporary_pattern(const std::string &dir, const std::string &base) {
    const std::string tail = ".gifktz-XXXXXX";
    long max = pathconf(dir.c_str(), _PC_NAME_MAX);
    size_t limit = max > 0 ? static_cast<size_t>(max) : NAME_MAX;
    size_t keep = base.size();
    if (1 + keep + tail.size() > limit) {
        keep = limit > 1 + tail.size() ? limit - 1 - tail.size() : 0;
        // Not inside a UTF-8 sequence, so the name stays readable.
        while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) keep--;
    }
    return (dir == "/" ? "" : dir) + "/." + base.substr(0, keep) + tail;
}

PendingOutput::~PendingOutput() {
    if (kind_ == Kind::Replace && !committed_ && !temp_.empty()) unlink(temp_.c_str());
    forget_temporary(slot_);
}

// The descriptor a name for one of the process's own open files stands for (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N), or -1. Writing to the descriptor itself keeps what the shell
// opened it with: a file opened for appending is appended to, not truncated.
int own_descriptor(const std::string &target) {
    if (target == "-" || target == "/dev/stdout") return 1;
    if (target == "/dev/stderr") return 2;
    for (const char *prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        size_t n = std::strlen(prefix);
        if (target.compare(0, n, prefix) != 0 || target.size() == n || target.size() > n + 6) continue;
        int fd = 0;
        for (size_t i = n; i < target.size(); i++) {
            if (target[i] < '0' || target[i] > '9') return -1;
            fd = fd * 10 + (target[i] - '0');
        }
        return fcntl(fd, F_GETFD) == -1 ? -1 : fd;
    }
    return -1;
}

bool PendingOutput::open(const std::string &target, std::string *error) {
    target_ = target;
    descriptor_ = own_descriptor(target);
    if (descriptor_ >= 0) {
        kind_ = Kind::Stdout;
        return open_scratch(error);
    }
    bool via_proc = false;
    if (!follow_links(target, &resolved_, &via_proc)) {
        *error = "cannot be written: too many levels of symbolic links";
        return false;
    }
    struct stat st;
    bool exists = stat(resolved_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        *error = "is a directory";
        return false;
    }
    if ((exists && !S_ISREG(st.st_mode)) || via_proc) {
        kind_ = Kind::Direct;
        return open_scratch(error);
    }
    kind_ = Kind::Replace;
    if (exists) {
        keep_mode_ = true;
        mode_ = st.st_mode & 07777;
        uid_ = st.st_uid;
        gid_ = st.st_gid;
    }
    size_t slash = resolved_.find_last_of('/');
    std::string base = slash == std::string::npos ? resolved_ : resolved_.substr(slash + 1);
    if (base.empty()) {
        *error = "is not a file name";
        return false;
    }
    // Beside the target, so the rename stays on one file system.
    std::string pattern = temporary_pattern(parent_of(resolved_), base);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // Made and remembered with the signals held, so a signal cannot fall between the two.
    SignalsBlocked blocked;
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = std::string("cannot be written: ") + std::strerror(errno);
        return false;
    }
    close(fd);
    temp_ = name.data();
    slot_ = remember_temporary(temp_.c_str());
    return true;
}

bool PendingOutput::open_scratch(std::string *error) {
    scratch_ = std::make_unique<ScratchFile>();
    if (scratch_->path().empty()) {
        *error = "no scratch file to write through: " + scratch_->error();
        return false;
    }
    temp_ = scratch_->path();
    return true;
}

bool PendingOutput::commit(std::string *error) {
    if (kind_ == Kind::Stdout) {
        std::fflush(stdout);
        if (!scratch_->copy_to(descriptor_, error)) {
            *error = "cannot be written: " + *error;
            return false;
        }
        committed_ = true;
        return true;
    }
    if (kind_ == Kind::Direct) {
        struct stat st;
        bool regular = stat(resolved_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        int fd = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (regular ? O_TRUNC : 0));
        if (fd < 0) {
            *error = std::string("cannot be written: ") + std::strerror(errno);
            return false;
        }
        bool ok = scratch_->copy_to(fd, error);
        if (close(fd) != 0 && ok) {
            ok = false;
            *error = std::strerror(errno);
        }
        if (!ok) {
            *error = "cannot be written: " + *error;
            return false;
        }
        committed_ = true;
        return true;
    }
    if (keep_mode_) {
        // The old owner where the run may give a file away (root), as far as the file system
        // lets it; the mode always, after it, since a change of owner clears the set-ID bits.
        if (geteuid() == 0 && chown(temp_.c_str(), uid_, gid_) != 0) errno = 0;
        chmod(temp_.c_str(), mode_);
    } else {
        // mkstemp makes the file private; give it the mode a newly created file would have.
        mode_t mask = umask(0);
        umask(mask);
        chmod(temp_.c_str(), 0666 & ~mask);
    }
    SignalsBlocked blocked;
    if (rename(temp_.c_str(), resolved_.c_str()) != 0) {
        *error = std::string("cannot be written: ") + std::strerror(errno);
        return false;
    }
    forget_temporary(slot_);
    slot_ = -1;
    committed_ = true;
    return true;
}

}  // namespace cli
