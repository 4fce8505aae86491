// gifktz in pipes and scripts: - for standard input and output, targets that are links, FIFOs
// or files with their own mode, names up to the longest the file system takes, signals, no
// $TMPDIR, no plug-in, no memory, write errors on standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support.h"

namespace clitest {
namespace {

std::string without_file_line(const std::string &info) { return info.substr(info.find('\n')); }

TEST(Pipes, DashIsStandardInputAndOutput) {
    ScratchDir dir;
    std::string ex = example_path();
    RunSetup from_example;
    from_example.stdin_path = ex;

    Result info = gifktz({"info", "-"}, from_example);
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.out.rfind("file - bytes 235\n", 0), 0u) << info.out;
    EXPECT_EQ(without_file_line(info.out), without_file_line(gifktz({"info", ex}).out));

    // A copy from standard input to standard output decodes to the same rows.
    RunSetup to_file = from_example;
    to_file.stdout_path = dir / "piped.gif";
    write_file(to_file.stdout_path, "");
    Result copy = gifktz({"copy", "-", "-", "--rebuild"}, to_file);
    ASSERT_EQ(copy.status, 0) << copy.err;
    GiflibGif piped = giflib_decode(dir / "piped.gif"), original = giflib_decode(ex);
    ASSERT_TRUE(piped.ok);
    ASSERT_EQ(piped.images.size(), original.images.size());
    for (size_t i = 0; i < piped.images.size(); i++)
        EXPECT_EQ(piped.images[i].pixels, original.images[i].pixels);

    // Single-file outputs to "-" equal the same outputs written to files, and no file named "-"
    // appears.
    struct Case {
        std::vector<std::string> to_stdout, to_file;
        std::string file;
    } cases[] = {
        {{"dump", ex, "-o", "-"}, {"dump", ex, "-o", dir / "d.txt"}, dir / "d.txt"},
        {{"render", ex, "-o", "-", "--image", "1"},
         {"render", ex, "-o", dir / "r.png", "--image", "1"},
         dir / "r.png"},
        {{"copy", ex, "-"}, {"copy", ex, dir / "c.gif"}, dir / "c.gif"},
        {{"edit", ex, "-", "--loop", "2"}, {"edit", ex, dir / "e.gif", "--loop", "2"}, dir / "e.gif"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Result a = gifktz(c.to_stdout), b = gifktz(c.to_file);
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_FALSE(a.out.empty());
        EXPECT_EQ(a.out, read_file(c.file));
    }
    EXPECT_FALSE(exists("-"));

    // /dev/stdout is the descriptor itself: a file the shell opened for appending keeps what it
    // held.
    RunSetup append;
    append.stdout_path = dir / "log.txt";
    append.stdout_append = true;
    write_file(append.stdout_path, "before\n");
    Result dumped = gifktz({"dump", ex, "-o", "/dev/stdout"}, append);
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    EXPECT_EQ(read_file(dir / "log.txt"), "before\n" + read_file(dir / "d.txt"));

    Result frames = gifktz({"frames", ex, "-o", "-"});
    EXPECT_EQ(frames.status, 2);
}

// A link is followed: the file it names is replaced and the link stays a link. A regular file
// keeps its mode. A FIFO is written into, its reader gets the whole file.
TEST(Targets, LinksModesAndFifos) {
    ScratchDir dir;
    std::string ex = example_path();
    std::string want = gifktz({"copy", ex, "-"}).out;
    ASSERT_FALSE(want.empty());

    ASSERT_EQ(symlink("real.gif", (dir / "link.gif").c_str()), 0);
    write_file(dir / "real.gif", "old");
    ASSERT_EQ(gifktz({"copy", ex, dir / "link.gif"}).status, 0);
    struct stat st;
    ASSERT_EQ(lstat((dir / "link.gif").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(dir / "real.gif"), want);

    // A dangling link names the file to make.
    ASSERT_EQ(symlink("made.gif", (dir / "dangling.gif").c_str()), 0);
    ASSERT_EQ(gifktz({"copy", ex, dir / "dangling.gif"}).status, 0);
    EXPECT_EQ(read_file(dir / "made.gif"), want);

    write_file(dir / "private.gif", "old");
    ASSERT_EQ(chmod((dir / "private.gif").c_str(), 0600), 0);
    ASSERT_EQ(gifktz({"copy", ex, dir / "private.gif"}).status, 0);
    ASSERT_EQ(stat((dir / "private.gif").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read_file(dir / "private.gif"), want);

    std::string fifo = dir / "fifo.gif";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] { got = read_file(fifo); });
    Result r = gifktz({"copy", ex, fifo});
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(got, want);
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    std::vector<std::string> names = list_dir(dir.path());
    for (const std::string &n : names) EXPECT_NE(n[0], '.') << "left behind: " << n;
}

// A device is written into, never replaced: nodes of the null and the full device made in a
// scratch folder (so the test cannot harm /dev), which stay devices.
TEST(Targets, DevicesAreWrittenInto) {
    ScratchDir dir;
    std::string null_node = dir / "null", full_node = dir / "full";
    if (mknod(null_node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        mknod(full_node.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "device nodes cannot be made here (not root)";
    std::string ex = example_path();
    Result to_null = gifktz({"copy", ex, null_node});
    EXPECT_EQ(to_null.status, 0) << to_null.err;
    Result to_full = gifktz({"render", ex, "-o", full_node});
    EXPECT_EQ(to_full.status, 1);
    EXPECT_NE(to_full.err.find("No space left on device"), std::string::npos) << to_full.err;
    for (const std::string &node : {null_node, full_node}) {
        struct stat st;
        ASSERT_EQ(lstat(node.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << node << " was replaced";
    }
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"full", "null"}));
}

// Any name the file system takes works, up to its longest: the temporary name beside it is cut
// to fit.
TEST(Targets, LongestNamesWork) {
    ScratchDir dir;
    std::string ex = example_path();
    for (size_t length : {240u, 241u, 250u, 255u}) {
        SCOPED_TRACE(length);
        std::string gif = dir / (std::string(length - 4, 'g') + ".gif");
        std::string png = dir / (std::string(length - 4, 'p') + ".png");
        std::string txt = dir / (std::string(length - 4, 't') + ".txt");
        for (const auto &args : std::vector<std::vector<std::string>>{{"copy", ex, gif},
                                                                      {"render", ex, "-o", png},
                                                                      {"dump", ex, "-o", txt},
                                                                      {"edit", ex, gif, "--loop", "1"}}) {
            Result r = gifktz(args);
            EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
        }
        EXPECT_TRUE(exists(gif));
        EXPECT_TRUE(exists(png));
        EXPECT_TRUE(exists(txt));
        EXPECT_EQ(list_dir(dir.path()).size(), 3u);
        for (const std::string &f : {gif, png, txt}) unlink(f.c_str());
    }
}

// Killed while writing frames, the tool removes its temporary file and dies of the signal.
class Signals : public ::testing::TestWithParam<int> {};

TEST_P(Signals, RemoveTheTemporaryFiles) {
    ScratchDir dir;
    std::string gif = dir / "big.gif";
    ASSERT_TRUE(giflib_write(gif, 1200, 1200, 40, true));
    std::string out = dir / "frames";
    pid_t pid = fork();
    if (pid == 0) {
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        execl(tool_path().c_str(), tool_path().c_str(), "frames", gif.c_str(), "-o", out.c_str(),
              "--composite", static_cast<char *>(nullptr));
        _exit(127);
    }
    // Wait until a temporary file exists, then stop the run.
    bool seen = false;
    auto start = std::chrono::steady_clock::now();
    while (!seen && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        for (const std::string &n : list_dir(out))
            if (n[0] == '.') seen = true;
        if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    kill(pid, GetParam());
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(seen) << "no temporary file was ever seen";
    EXPECT_TRUE(WIFSIGNALED(status)) << "the run ended before the signal came";
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), GetParam());
    }
    for (const std::string &n : list_dir(out)) EXPECT_NE(n[0], '.') << "left behind: " << n;
}

INSTANTIATE_TEST_SUITE_P(Cli, Signals, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

// No writable $TMPDIR is needed, to read a GIF or to write one to standard output.
TEST(Environment, NoTemporaryDirectoryNeeded) {
    ScratchDir dir;
    ASSERT_EQ(mkdir((dir / "ro").c_str(), 0500), 0);
    std::string ex = example_path();
    for (const std::string &tmp : {dir / "missing", dir / "ro"}) {
        RunSetup setup;
        setup.env = {{"TMPDIR", tmp}};
        for (const auto &args : std::vector<std::vector<std::string>>{{"info", ex},
                                                                      {"info", "--json", ex},
                                                                      {"dump", ex},
                                                                      {"copy", ex, "-"},
                                                                      {"render", ex, "-o", "-"}}) {
            Result r = gifktz(args, setup);
            EXPECT_EQ(r.status, 0) << tmp << " " << args[0] << ": " << r.err;
            EXPECT_FALSE(r.out.empty());
        }
    }
    EXPECT_TRUE(list_dir(dir / "ro").empty());
}

// A plug-in that is missing or is not one: one line, exit 1, never an abort. --plugin wins over
// GIFKTZ_PLUGIN.
TEST(Environment, PluginChoiceAndLoadErrors) {
    std::string ex = example_path();
    struct Case {
        std::vector<std::string> args;
        std::string env;
        int status;
        const char *message;
    } cases[] = {
        {{"--plugin", "/nonexistent/libgifktz.so", "info", ex},
         "",
         1,
         "cannot read the plug-in /nonexistent/libgifktz.so"},
        {{"info", ex, "--plugin=/etc/hostname"}, "", 1, "cannot load the plug-in /etc/hostname"},
        {{"info", ex}, "/nonexistent/env.so", 1, "cannot read the plug-in /nonexistent/env.so"},
        {{"info", ex, "--plugin", "/nonexistent/option.so"}, "/etc/hostname", 1, "/nonexistent/option.so"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        RunSetup setup;
        setup.env = {{"GIFKTZ_PLUGIN", c.env}};
        Result r = gifktz(c.args, setup);
        EXPECT_FALSE(r.signalled);
        EXPECT_EQ(r.status, c.status);
        ASSERT_EQ(r.err_lines().size(), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("gifktz: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// A write error on standard output fails every command that writes there.
TEST(Environment, WriteErrorsOnStandardOutputFail) {
    std::string ex = example_path();
    RunSetup full;
    full.stdout_path = "/dev/full";
    for (const auto &args : std::vector<std::vector<std::string>>{{"info", ex},
                                                                  {"info", "--json", ex, ex},
                                                                  {"info", "--brief", ex},
                                                                  {"dump", ex},
                                                                  {"copy", ex, "-"},
                                                                  {"edit", ex, "-", "--loop", "1"},
                                                                  {"render", ex, "-o", "-"},
                                                                  {"--help"},
                                                                  {"info", "--help"},
                                                                  {"--version"}}) {
        SCOPED_TRACE(args[0] + " " + args[1 % args.size()]);
        Result r = gifktz(args, full);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("gifktz: "), std::string::npos) << r.err;
    }
}

// Running out of memory in the tool is one line and exit 1, not an uncaught std::bad_alloc.
TEST(Environment, OutOfMemoryIsOneLine) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit and the sanitizer's shadow memory do not mix";
#endif
    ScratchDir dir;
    std::string big = dir / "big.gif";
    write_file(big, "GIF89a");
    // Sparse, so it costs no disk; below what one input may hold in either ABI, above the limit.
    ASSERT_EQ(truncate(big.c_str(), off_t(1) << 29), 0);
    RunSetup setup;
    setup.address_space = size_t(256) << 20;
    Result r = gifktz({"info", big}, setup);
    EXPECT_FALSE(r.signalled) << r.err;
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.err_lines().size(), 1u) << r.err;
    EXPECT_NE(r.err.find("out of memory"), std::string::npos) << r.err;
}

// Inputs past what one input may hold (2^31 - 1 bytes, about 2^30 where a string holds no more,
// in a 32-bit build) are refused with one line before anything is read; a 1 GiB input once
// ended a 32-bit tool with an uncaught length error.
TEST(Environment, LargeInputsAreRefusedNotAborted) {
    ScratchDir dir;
    std::string big = dir / "big.gif";
    write_file(big, "GIF89a");
    // The first size past the limit of this build (a 32-bit off_t reaches no further than 2^31 - 1).
    const int64_t size = sizeof(void *) == 4 ? int64_t(1) << 30 : int64_t(1) << 31;
    ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(size)), 0);  // sparse: costs no disk
    Result r = gifktz({"info", big});
    EXPECT_FALSE(r.signalled) << r.err;
    EXPECT_EQ(r.status, 1) << r.err;
    ASSERT_EQ(r.err_lines().size(), 1u) << r.err;
    EXPECT_NE(r.err.find("too large to load"), std::string::npos) << r.err;
}

// A file of a few bytes whose image the plug-in cannot find memory for: the tool says which
// image came without its pixels and fails, and copy keeps nothing, where it used to report
// success over an empty image.
TEST(Environment, LoadingShortOfMemoryIsNoSuccess) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit and the sanitizer's shadow memory do not mix";
#endif
    ScratchDir dir;
    std::string small = dir / "small.gif";
    // 16384x16384 (256 MiB of rows, inside the tree's budget), two colours, one pixel of data.
    const unsigned char bytes[] = {'G',  'I',  'F',  '8',  '9',  'a',  0x00, 0x40, 0x00, 0x40, 0x80, 0,
                                   0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0x2C, 0,    0,    0,    0,
                                   0x00, 0x40, 0x00, 0x40, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, ';'};
    write_file(small, std::string(reinterpret_cast<const char *>(bytes), sizeof bytes));
    RunSetup setup;
    setup.address_space = size_t(192) << 20;
    for (const char *command : {"info", "copy"}) {
        SCOPED_TRACE(command);
        std::string out = dir / "copy.gif";
        Result r = std::string(command) == "info" ? gifktz({"info", small}, setup)
                                                  : gifktz({"copy", small, out}, setup);
        EXPECT_FALSE(r.signalled) << r.err;
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(r.err.find("without its pixels") != std::string::npos ||
                    r.err.find("out of memory") != std::string::npos)
            << r.err;
        EXPECT_FALSE(exists(out));
    }
}

}  // namespace
}  // namespace clitest
