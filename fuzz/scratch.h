// A scratch directory for a fuzz target's files, made once per process: on a memory file system
// when there is one, since every input writes files. Empty when it cannot be made.
#ifndef GIFKTZ_FUZZ_SCRATCH_H
#define GIFKTZ_FUZZ_SCRATCH_H

#include <sys/stat.h>
#include <unistd.h>

#include <string>

inline std::string make_fuzz_scratch_dir(const char *name) {
    const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string dir = std::string(base) + "/" + name + "-" + std::to_string(getpid());
    if (mkdir(dir.c_str(), 0700) != 0 && access(dir.c_str(), W_OK) != 0) return std::string();
    return dir;
}

#endif
