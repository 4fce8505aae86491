// animbench: GifAnimationKTZ.Frame through the host layer, as a script plays a GIF. For each
// animation: the CPU time per frame taken in order, in a shuffled order and backwards (best of
// three fresh animations each). Frames out of order start from a kept state, so they should cost
// a few frames' images more than frames in order, not the whole animation before them.
//
//     animbench [--smoke] [GIF...]
//
// Without files it measures the two animations of the benchmark set and two made here: 100
// frames of one pixel on a 1024x1024 screen (the amplification case), and 120 frames of 64x64
// tiles with every disposal on a 512x512 screen. --smoke runs the small set once, untimed.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench/images.h"
#include "codec/gif.h"
#include "host/host.h"

namespace {

using host::Host;
using host::Value;

double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void put16(std::string &out, int v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8 & 0xFF);
}

// A GIF of `frames` images of w x h at positions from a fixed seed, disposals cycling through
// none, keep, background and previous, uncompressed LZW (a clear before every two literals).
std::string tiles(int screen, int frames, int w, int h) {
    std::string g = "GIF89a";
    put16(g, screen);
    put16(g, screen);
    g += '\xF1';  // global table of 4 colours
    g += std::string(2, '\0');
    g += std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF", 12);
    std::mt19937 random(7);
    for (int i = 0; i < frames; i++) {
        g += "\x21\xF9\x04";
        g += static_cast<char>((i % 4) << 2 | 1);
        g += std::string("\x02\x00\x03\x00", 4);  // delay 2, transparent index 3
        g += '\x2C';
        put16(g, static_cast<int>(random() % static_cast<uint32_t>(screen - w + 1)));
        put16(g, static_cast<int>(random() % static_cast<uint32_t>(screen - h + 1)));
        put16(g, w);
        put16(g, h);
        g += '\0';
        g += '\x02';
        // Codes of 3 bits: clear (4), then literals; a clear every 2 literals keeps the width.
        std::string data;
        uint32_t acc = 0;
        int bits = 0;
        auto emit = [&](int code) {
            acc |= static_cast<uint32_t>(code) << bits;
            bits += 3;
            while (bits >= 8) {
                data += static_cast<char>(acc & 0xFF);
                acc >>= 8;
                bits -= 8;
            }
        };
        for (int p = 0; p < w * h; p++) {
            if (p % 2 == 0) emit(4);
            emit(static_cast<int>((p + i) % 4));
        }
        emit(5);
        if (bits > 0) data += static_cast<char>(acc & 0xFF);
        for (size_t at = 0; at < data.size(); at += 255) {
            const std::string part = data.substr(at, 255);
            g += static_cast<char>(part.size());
            g += part;
        }
        g += '\0';
    }
    return g + '\x3B';
}

struct Case {
    std::string name;
    std::string bytes;
};

// Seconds per frame for the frames taken in `order`, best of `rounds`.
double per_frame(Host &h, const Value &gif, const std::vector<int32_t> &order, int rounds) {
    double best = 1e30;
    for (int r = 0; r < rounds; r++) {
        Value a = h.call_global("GifToAnimationKTZ", {gif});
        double t0 = cpu_seconds();
        for (int32_t i : order) h.call(a, "Frame", {Value::integer(i)});
        best = std::min(best, (cpu_seconds() - t0) / static_cast<double>(order.size()));
    }
    return best;
}

}  // namespace

int main(int argc, char **argv) {
    bool smoke = false;
    std::vector<Case> cases;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
            continue;
        }
        std::vector<uint8_t> bytes;
        if (!read_whole(argv[i], &bytes)) {
            std::fprintf(stderr, "animbench: %s: cannot be read\n", argv[i]);
            return 2;
        }
        std::string name = argv[i];
        cases.push_back({name.substr(name.find_last_of('/') + 1), std::string(bytes.begin(), bytes.end())});
    }
    if (cases.empty()) {
        for (BenchImage &image : make_bench_set(smoke)) {
            int images = 0;
            for (int32_t b = 0; b < image.gif->block_count; b++)
                images += image.gif->block_array[b]->picture != nullptr;
            if (images > 1) {
                std::vector<uint8_t> bytes = gif_bytes(image.gif);
                cases.push_back({image.name, std::string(bytes.begin(), bytes.end())});
            }
            del_gif(image.gif);
        }
        cases.push_back({"pixels", smoke ? tiles(64, 20, 1, 1) : tiles(1024, 100, 1, 1)});
        cases.push_back({"tiles", smoke ? tiles(64, 24, 8, 8) : tiles(512, 120, 64, 64)});
    }

    const int rounds = smoke ? 1 : 3;
    std::printf("| animation | screen | frames | in order (ms/frame) | shuffled | backwards |\n");
    std::printf("|---|---|---|---|---|---|\n");
    Host h;
    int status = 0;
    for (const Case &c : cases) {
        Value gif = h.call_global("GifStringToGifKTZ", {h.new_string(c.bytes)});
        Value a = h.call_global("GifToAnimationKTZ", {gif});
        if (a.is_nil()) {
            std::fprintf(stderr, "animbench: %s: no animation\n", c.name.c_str());
            status = 1;
            continue;
        }
        const int32_t w = h.get(a, "Width").as_integer(), ht = h.get(a, "Height").as_integer();
        const int32_t n = h.get(a, "Count").as_integer();
        if (n < 1 || h.call(a, "Frame", {Value::integer(0)}).is_nil()) {
            std::fprintf(stderr, "animbench: %s: no frames\n", c.name.c_str());
            status = 1;
            continue;
        }
        std::vector<int32_t> order(static_cast<size_t>(n));
        std::iota(order.begin(), order.end(), 0);
        const double forward = per_frame(h, gif, order, rounds);
        std::mt19937 random(17);
        std::shuffle(order.begin(), order.end(), random);
        const double shuffled = per_frame(h, gif, order, rounds);
        std::sort(order.begin(), order.end(), [](int32_t x, int32_t y) { return x > y; });
        const double backwards = per_frame(h, gif, order, rounds);
        std::printf("| %s | %dx%d | %d | %.3f | %.3f | %.3f |\n", c.name.c_str(), w, ht, n, forward * 1e3,
                    shuffled * 1e3, backwards * 1e3);
    }
    if (h.live_total() != 0) {
        std::fprintf(stderr, "animbench: %d host values left alive\n", h.live_total());
        status = 1;
    }
    return status;
}
