// GifAnimationKTZ against three peers on the shared corpus: on every file whose frames
// ImageMagick (-coalesce) and Pillow compose alike, every frame through Frame(i) equals theirs
// (fully transparent pixels equal whatever their colour), on each native pixel store; on every
// file gifsicle reads without complaint, the frame count, delays and loop count equal gifsicle
// --info. The peers run once per
// build folder (peer_frames.py); their output is kept there and made again when the script changes.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/classes/support.h"
#include "tests/support/support.h"

namespace {

using host::Host;
using host::PictureStore;
using host::Value;

struct PeerFile {
    std::string path;
    int32_t width = 0, height = 0, loop = 0;
    bool timed = false;  // gifsicle read it without complaint: loop and delays are known
    std::vector<int32_t> delays;
    std::vector<std::string> hashes;
};

std::vector<std::string> split(const std::string &text, char by) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, by)) parts.push_back(part);
    return parts;
}

// The peers' frames, made when missing or older than the script; `why` says why there are none.
std::vector<PeerFile> peer_files(std::string *why) {
    namespace fs = std::filesystem;
    const std::string corpus = support::shared_corpus_dir();
    if (corpus.empty()) {
        *why = support::shared_corpus_missing();
        return {};
    }
    const fs::path cache = GIFKTZ_PEER_FRAMES_FILE, script = GIFKTZ_PEER_FRAMES_SCRIPT;
    std::error_code ec;
    // The three stores' tests may start at once: one makes the file, the others wait for it.
    const int lock = open((cache.string() + ".lock").c_str(), O_CREAT | O_RDWR, 0644);
    if (lock >= 0) flock(lock, LOCK_EX);
    struct Unlock {
        int fd;
        ~Unlock() {
            if (fd >= 0) close(fd);  // closing drops the lock
        }
    } unlock{lock};
    if (!fs::exists(cache) || fs::last_write_time(cache, ec) < fs::last_write_time(script, ec)) {
        // Debian's interpreter carries python3-pil; one found first on the PATH may not.
        const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
        const std::string command =
            python + " '" + script.string() + "' '" + corpus + "' '" + cache.string() + "'";
        const int status = std::system(command.c_str());
        if (status != 0 || !fs::exists(cache)) {
            *why = "the peers (ImageMagick, Pillow, gifsicle) could not be run: " + command;
            return {};
        }
    }
    std::vector<PeerFile> files;
    std::ifstream in(cache);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f = split(line, '\t');
        if (f.size() != 6) continue;
        PeerFile p;
        p.path = corpus + "/" + f[0];
        p.width = std::stoi(f[1]);
        p.height = std::stoi(f[2]);
        p.timed = f[3] != "-";
        p.loop = p.timed ? std::stoi(f[3]) : 0;
        if (f[4] != "-")
            for (const std::string &d : split(f[4], ',')) p.delays.push_back(std::stoi(d));
        if (f[5] != "-") p.hashes = split(f[5], ',');
        files.push_back(p);
    }
    if (files.empty()) *why = "the peers read no corpus file";
    return files;
}

// A frame as the peers' canonical RGBA: the host's RGBA of the frame and its mask, each
// transparent pixel 0,0,0,0.
std::string frame_hash(Host &h, const Value &frame) {
    host::Rgba rgba = h.picture_rgba(frame);
    for (size_t i = 0; i < rgba.pixels.size(); i += 4)
        if (rgba.pixels[i + 3] == 0) rgba.pixels[i] = rgba.pixels[i + 1] = rgba.pixels[i + 2] = 0;
    return support::sha256_hex(rgba.pixels.data(), rgba.pixels.size());
}

// Files on which both peers make another choice than this compositor, each a documented one. Their
// size, frame count, delays and loop count are still compared.
const std::map<std::string, std::string> kOtherChoices = {
    // The peers paint the background colour where no image has painted yet; the screen here
    // starts transparent, as browsers show it.
    {"wuffs/artificial-gif/metadata-empty.gif", "background colour on the first frame"},
    {"wuffs/artificial-gif/metadata-full.gif", "background colour on the first frame"},
    {"wuffs/artificial-gif/small-frame-interlaced.gif", "background colour on the first frame"},
    // The peers paint an image without any colour table black; here it draws nothing.
    {"wuffs/artificial-gif/empty-palette.gif", "an image without colours painted black"},
    // The image data ends early: the reader reads the missing pixels as index 0, the peers
    // leave them as they were.
    {"pygif/missing-pixels.gif", "pixels missing from the data"},
};

bool other_choice(const std::string &path) {
    for (const auto &c : kOtherChoices)
        if (path.size() >= c.first.size() &&
            path.compare(path.size() - c.first.size(), c.first.size(), c.first) == 0)
            return true;
    return false;
}

class AnimationPeers : public testing::TestWithParam<PictureStore> {};

// One file: gifsicle's timing where it has it, the composers' frames where they agree.
void compare_with_peers(Host &h, const PeerFile &p, int *frames, int *timed) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(support::read_file(p.path, &bytes));
    Value gif = h.call_global("GifStringToGifKTZ", {h.new_string(std::string(bytes.begin(), bytes.end()))});
    Value a = h.call_global("GifToAnimationKTZ", {gif});
    ASSERT_FALSE(a.is_nil());
    if (p.timed) {
        EXPECT_EQ(h.get(a, "LoopCount").as_integer(), p.loop);
        ASSERT_EQ(h.get(a, "Count").as_integer(), static_cast<int32_t>(p.delays.size()));
        for (int32_t i = 0; i < static_cast<int32_t>(p.delays.size()); i++)
            EXPECT_EQ(h.call(a, "Delay", {Value::integer(i)}).as_integer(), p.delays[static_cast<size_t>(i)])
                << "frame " << i;
        ++*timed;
    }
    if (p.hashes.empty()) return;
    EXPECT_EQ(h.get(a, "Width").as_integer(), p.width);
    EXPECT_EQ(h.get(a, "Height").as_integer(), p.height);
    ASSERT_EQ(h.get(a, "Count").as_integer(), static_cast<int32_t>(p.hashes.size()));
    for (int32_t i = 0; i < static_cast<int32_t>(p.hashes.size()); i++) {
        Value frame = h.call(a, "Frame", {Value::integer(i)});
        ASSERT_FALSE(frame.is_nil()) << "frame " << i;
        if (other_choice(p.path)) continue;
        EXPECT_EQ(frame_hash(h, frame), p.hashes[static_cast<size_t>(i)]) << "frame " << i;
        ++*frames;
    }
}

TEST_P(AnimationPeers, FramesDelaysAndLoopsEqualThePeers) {
    std::string why;
    static const std::vector<PeerFile> files = peer_files(&why);
    if (files.empty()) GTEST_SKIP() << why;
    int frames = 0, timed = 0;
    for (const PeerFile &p : files) {
        SCOPED_TRACE(p.path);
        host::Options options;
        options.pictures = GetParam();
        Host h(options);
        compare_with_peers(h, p, &frames, &timed);
        EXPECT_EQ(h.live_total(), 0);
    }
    EXPECT_GT(frames, 100);
    EXPECT_GT(timed, 80);
}

INSTANTIATE_TEST_SUITE_P(Stores, AnimationPeers, testing::ValuesIn(classtest::native_stores()),
                         classtest::store_label);

}  // namespace
