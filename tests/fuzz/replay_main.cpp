// Runs the fuzz target's entry function over files, as libFuzzer would run a corpus once: every
// regular file under each directory argument (recursively, README-style *.md files excepted), or
// the file itself. A finding aborts inside the entry function, so the exit status tells.
//
//   fuzz_replay [--skip-missing] PATH...
//
// With --skip-missing a missing PATH is not an error; when nothing at all was found the program
// exits with 77, which ctest reports as a skip.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fs = std::filesystem;

namespace {

bool replay(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "fuzz_replay: cannot read %s\n", file.c_str());
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Named before it runs: a finding aborts, and the last name on stderr is the culprit.
    std::fprintf(stderr, "fuzz_replay: %s\n", file.c_str());
    std::fflush(stderr);
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    bool skip_missing = false;
    std::vector<fs::path> files;
    bool ok = true;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--skip-missing") == 0) {
            skip_missing = true;
            continue;
        }
        fs::path path(argv[i]);
        std::error_code error;
        if (fs::is_directory(path, error)) {
            for (const auto &entry : fs::recursive_directory_iterator(path))
                if (entry.is_regular_file() && entry.path().extension() != ".md")
                    files.push_back(entry.path());
        } else if (fs::is_regular_file(path, error)) {
            files.push_back(path);
        } else if (!skip_missing) {
            std::fprintf(stderr, "fuzz_replay: no such file or directory: %s\n", argv[i]);
            ok = false;
        }
    }
    if (files.empty()) {
        std::printf("fuzz_replay: no input files\n");
        return skip_missing && ok ? 77 : 1;
    }
    std::sort(files.begin(), files.end());
    for (const auto &file : files) ok = replay(file) && ok;
    std::printf("fuzz_replay: %zu files replayed\n", files.size());
    return ok ? 0 : 1;
}
