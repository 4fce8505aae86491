// gifbench: our codec against giflib, in one run, on the deterministic benchmark set.
//
// Every contender runs on every file in interleaved rounds (the order rotates each round), and
// each ratio is the median over rounds of the ratio measured within the round, so a busy machine
// slows both sides of a ratio alike. Times are the thread's CPU time. MB/s counts decoded
// colour-index pixels (every image's width times height), for every contender.
//
// Before timing, the contenders are checked against each other: giflib must decode the same
// rows as our reader, and the production encoder and dump must give the same bytes as the
// literal ones kept in the tests. A mismatch ends the run with status 1.
//
//   gifbench [--smoke] [--rounds N] [--min-ms M] [--keep DIR]
#include <gif_lib.h>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bench/images.h"
#include "codec/gif.h"
#include "tests/codec/codec_test_util.h"  // capture, a header-only template: nothing else is linked
#ifdef GIFKTZ_BENCH_ORACLE
#include "tests/oracle/oracle.h"
#endif
#ifdef GIFKTZ_BENCH_HOST
#include "host/host.h"
#endif

// Allocation counting, for the memory figures: every allocation the decoder makes while
// `g_counting` is set. glibc lets a program replace malloc and reach the real one by name.
namespace {
bool g_counting = false;
long g_allocs = 0, g_frees = 0;
long long g_live = 0, g_peak = 0;
}  // namespace
#ifdef GIFKTZ_BENCH_COUNT_ALLOCS
extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void __libc_free(void *);
namespace {
void note_alloc(void *p) {
    if (!g_counting || !p) return;
    g_allocs++;
    g_live += static_cast<long long>(malloc_usable_size(p));
    if (g_live > g_peak) g_peak = g_live;
}
void note_free(void *p) {
    if (!g_counting || !p) return;
    g_frees++;
    g_live -= static_cast<long long>(malloc_usable_size(p));
}
}  // namespace
extern "C" void *malloc(size_t n) {
    void *p = __libc_malloc(n);
    note_alloc(p);
    return p;
}
extern "C" void *calloc(size_t n, size_t m) {
    void *p = __libc_calloc(n, m);
    note_alloc(p);
    return p;
}
// A grown array is the same allocation: only its bytes are counted again.
extern "C" void *realloc(void *old, size_t n) {
    if (!old) return malloc(n);
    long long before = g_counting ? static_cast<long long>(malloc_usable_size(old)) : 0;
    void *p = __libc_realloc(old, n);
    if (g_counting && p) {
        g_live += static_cast<long long>(malloc_usable_size(p)) - before;
        if (g_live > g_peak) g_peak = g_live;
    }
    return p;
}
extern "C" void free(void *p) {
    note_free(p);
    __libc_free(p);
}
#endif

namespace {

double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// A stream that drops every byte, so that encoders and the dump are measured without I/O.
ssize_t discard_write(void *, const char *, size_t n) { return ssize_t(n); }
FILE *open_discard() {
    cookie_io_functions_t io = {nullptr, discard_write, nullptr, nullptr};
    FILE *f = fopencookie(nullptr, "w", io);
    if (f) setvbuf(f, nullptr, _IOFBF, 1 << 16);
    return f;
}

// giflib reads through a callback from memory, as it would from a string.
struct MemReader {
    const uint8_t *data;
    size_t size, pos;
};
int giflib_read(GifFileType *gif, GifByteType *buf, int n) {
    MemReader *m = static_cast<MemReader *>(gif->UserData);
    size_t k = std::min(size_t(n), m->size - m->pos);
    std::memcpy(buf, m->data + m->pos, k);
    m->pos += k;
    return int(k);
}
int giflib_discard(GifFileType *, const GifByteType *, int n) { return n; }

GifFileType *giflib_decode(const std::vector<uint8_t> &bytes) {
    MemReader m = {bytes.data(), bytes.size(), 0};
    int err = 0;
    GifFileType *g = DGifOpen(&m, giflib_read, &err);
    if (!g) return nullptr;
    if (DGifSlurp(g) != GIF_OK) {
        DGifCloseFile(g, &err);
        return nullptr;
    }
    g->UserData = nullptr;
    return g;
}

// What giflib's encoder is given: the decoded frames with their maps and delays.
struct GiflibInput {
    GifFileType *decoded;  // owned (by DGifCloseFile)
};

bool giflib_encode(GifFileType *in) {
    int err = 0;
    GifFileType *out = EGifOpen(nullptr, giflib_discard, &err);
    if (!out) return false;
    EGifSetGifVersion(out, true);
    bool ok = EGifPutScreenDesc(out, in->SWidth, in->SHeight, in->SColorResolution, in->SBackGroundColor,
                                in->SColorMap) == GIF_OK;
    for (int i = 0; ok && i < in->ImageCount; i++) {
        SavedImage *s = &in->SavedImages[i];
        for (int e = 0; ok && e < s->ExtensionBlockCount; e++) {
            ExtensionBlock *x = &s->ExtensionBlocks[e];
            if (x->Function != CONTINUE_EXT_FUNC_CODE)
                ok = EGifPutExtension(out, x->Function, x->ByteCount, x->Bytes) == GIF_OK;
        }
        const GifImageDesc &d = s->ImageDesc;
        ok = ok && EGifPutImageDesc(out, d.Left, d.Top, d.Width, d.Height, d.Interlace, d.ColorMap) == GIF_OK;
        if (!ok) break;
        if (d.Interlace) {
            static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int pass = 0; ok && pass < 4; pass++)
                for (int y = start[pass]; ok && y < d.Height; y += step[pass])
                    ok = EGifPutLine(out, s->RasterBits + size_t(y) * size_t(d.Width), d.Width) == GIF_OK;
        } else {
            for (int y = 0; ok && y < d.Height; y++)
                ok = EGifPutLine(out, s->RasterBits + size_t(y) * size_t(d.Width), d.Width) == GIF_OK;
        }
    }
    return EGifCloseFile(out, &err) == GIF_OK && ok;
}

Gif *our_decode(const std::vector<uint8_t> &bytes) {
    ByteSource src = {bytes.data(), int32_t(bytes.size()), 0, nullptr};
    Gif *g = new_gif();
    read_gif(&src, g);
    return g;
}

// "1024x768", or "320x240x50" for an animation.
std::string size_of(Gif *g) {
    int images = 0;
    GifPicture *first = nullptr;
    for (int i = 0; i < g->block_count; i++)
        if (GifPicture *p = g->block_array[i]->picture) {
            if (!first) first = p;
            images++;
        }
    if (!first) return "-";
    std::string s = std::to_string(first->width) + "x" + std::to_string(first->height);
    return images > 1 ? s + "x" + std::to_string(images) : s;
}

long long pixel_count(Gif *g) {
    long long n = 0;
    for (int i = 0; i < g->block_count; i++)
        if (GifPicture *p = g->block_array[i]->picture) n += static_cast<long long>(p->width) * p->height;
    return n;
}

// What every reader into the tree must do whatever its decoder costs: each image's row array
// and rows allocated, each pixel written once, and all of it freed, in the order read_gif and
// del_gif take them. giflib's time over this is the most any decoder could reach over giflib
// while the rows are separately allocated.
void rows_alone(Gif *shape) {
    std::vector<std::pair<GifPicture *, uint8_t **>> made;
    for (int i = 0; i < shape->block_count; i++) {
        GifPicture *p = shape->block_array[i]->picture;
        if (!p) continue;
        uint8_t **rows =
            static_cast<uint8_t **>(malloc(size_t(p->height > 0 ? p->height : 1) * sizeof(uint8_t *)));
        for (int y = 0; y < p->height; y++)
            rows[y] = static_cast<uint8_t *>(malloc(size_t(p->width > 0 ? p->width : 1)));
        for (int y = 0; y < p->height; y++) std::memset(rows[y], y, size_t(p->width));
        // The writes are seen: nothing reads the rows before they are freed.
        asm volatile("" : : "r"(rows) : "memory");
        made.push_back({p, rows});
    }
    for (auto [p, rows] : made) {
        for (int y = 0; y < p->height; y++) free(rows[y]);
        free(rows);
    }
}

// giflib and our reader must agree on every row of every image.
bool same_rows(Gif *ours, GifFileType *theirs) {
    int k = 0;
    for (int i = 0; i < ours->block_count; i++) {
        GifPicture *p = ours->block_array[i]->picture;
        if (!p) continue;
        if (k >= theirs->ImageCount) return false;
        SavedImage *s = &theirs->SavedImages[k++];
        if (s->ImageDesc.Width != p->width || s->ImageDesc.Height != p->height) return false;
        for (int y = 0; y < p->height; y++)
            if (std::memcmp(p->rows[y], s->RasterBits + size_t(y) * size_t(p->width), size_t(p->width)) != 0)
                return false;
    }
    return k == theirs->ImageCount;
}

struct Contender {
    Contender(std::string n, std::function<void()> f) : name(std::move(n)), run(std::move(f)) {}
    std::string name;
    std::function<void()> run;
    int iterations = 1;
    std::vector<double> seconds;  // per iteration, one entry per round
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

struct Options {
    bool smoke = false;
    int rounds = 9;
    double min_seconds = 0.02;
    std::string keep;
    bool generated = true;  // the set made by images.cpp
    bool real = true;       // the real-file set
    std::string only;       // measure only the files whose name contains this
    std::string what;       // measure only the contenders whose name contains this
};

int usage() {
    std::fprintf(
        stderr,
        "usage: gifbench [--smoke] [--rounds N] [--min-ms M] [--keep DIR] [--set generated|real|both]\n"
        "                [--only TEXT] [--what TEXT]\n");
    return 2;
}

// The real-file set: files of the shared corpus, and files of kinds it lacks, made by peer tools
// (make_real_set.py) into the build folder once. `wuffs` is Wuffs's decoding speed on that kind
// of file as a ratio to giflib's, measured when the set was chosen: the ratio to reach.
struct RealFile {
    const char *name;
    const char *path;  // in the corpus, or the name given to make_real_set.py
    bool generated;
    double wuffs;
};
const RealFile kRealSet[] = {
    {"screencast (gifsicle -O3)", "screencast", true, 31.4},
    {"screencast, typing only", "screencast-typing", true, 18.2},
    {"camera, with transparency", "camera", true, 8.8},
    {"flat drawing", "flat-drawing", true, 8.9},
    {"1-bit page (ImageMagick)", "page-imagemagick", true, 10.4},
    {"1-bit page (Pillow, interlaced)", "page-pillow", true, 10.9},
    {"hat", "wuffs/hat.gif", false, 2.9},
    {"bricks-dither", "wuffs/bricks-dither.gif", false, 2.8},
    {"bricks-gray", "wuffs/bricks-gray.gif", false, 2.8},
    {"bricks-nodither", "wuffs/bricks-nodither.gif", false, 2.8},
    {"muybridge (30x20 frames)", "wuffs/muybridge.gif", false, 2.5},
    {"pjw-thumbnail", "wuffs/pjw-thumbnail.gif", false, 2.4},
    {"518 frames of 60x60", "metadata-extractor-images/ImageTestSuite/e6aa0c45a13dd7fc94f7b5451bd89bf4.gif",
     false, 2.9},
    {"11 frames of 300x300", "metadata-extractor-images/ImageTestSuite/f617c7af7f36296a37ddb419b828099c.gif",
     false, 2.4},
    {"harvesters", "wuffs/harvesters.gif", false, 2.4},
    {"hibiscus.regular", "wuffs/hibiscus.regular.gif", false, 2.0},
    {"photo with grain (ImageMagick)", "photo-grain", true, 2.0},
};

bool file_exists(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

std::string corpus_dir() {
    const char *env = std::getenv("GIFKTZ_CORPUS_DIR");
    return env && *env ? env : GIFKTZ_CORPUS_DIR;
}

struct Row {
    std::string name;
    long long pixels, bytes;
    double dec_ours, dec_giflib, dec_ratio;
    double enc_ours, enc_giflib, enc_ratio;
    double dump_ours, dump_literal, dump_ratio;
    double dec_literal, enc_literal, load_ratio, file_ratio;
    double reachable;  // giflib decode over the rows alone: no decoder into the tree goes past it
    std::string size;
    int images;
    long transient_allocs;
    long long transient_peak;
    double wuffs = 0;  // real set: the decode ratio to reach
};

struct Bench {
    const Options &opt;
    FILE *sink;  // borrowed
#ifdef GIFKTZ_BENCH_HOST
    host::Host *host = nullptr;   // borrowed
    bool *host_failed = nullptr;  // borrowed
#endif
    int failures = 0;

    // Checks and measures one file. `ours` says the file is our encoder's output, which writing
    // the decoded tree must then give again.
    Row measure(const std::string &name, const std::vector<uint8_t> &bytes, bool ours) {
        Gif *tree = our_decode(bytes);
        GifFileType *theirs = giflib_decode(bytes);
        long long pixels = pixel_count(tree);
        if (!theirs || !same_rows(tree, theirs)) {
            std::fprintf(stderr, "gifbench: %s: giflib and our reader disagree\n", name.c_str());
            failures++;
        }
        std::string again = codec_test::capture([&](FILE *f) {
            ByteSource out = {nullptr, 0, 0, f};
            write_gif(&out, tree);
        });
        if (ours && again != std::string(bytes.begin(), bytes.end())) {
            std::fprintf(stderr, "gifbench: %s: writing the decoded tree gives other bytes\n", name.c_str());
            failures++;
        }
#ifdef GIFKTZ_BENCH_ORACLE
        {
            std::string literal = codec_test::capture([&](FILE *f) {
                ByteSource out = {nullptr, 0, 0, f};
                write_gif_with(&out, tree, &oracle_stages);
            });
            if (literal != again) {
                std::fprintf(stderr, "gifbench: %s: encoder differs from the literal encoder\n",
                             name.c_str());
                failures++;
            }
            std::string dump = codec_test::capture([&](FILE *f) { print_gif(f, tree); });
            std::string literal_dump =
                codec_test::capture([&](FILE *f) { print_gif_with(f, tree, &oracle_stages); });
            if (dump != literal_dump) {
                std::fprintf(stderr, "gifbench: %s: dump differs from the literal dump\n", name.c_str());
                failures++;
            }
        }
#endif

        // Memory: whatever the decoder allocates beyond the tree it leaves behind.
        g_allocs = g_frees = 0;
        g_live = g_peak = 0;
        g_counting = true;
        Gif *counted = our_decode(bytes);
        g_counting = false;
        long long tree_bytes = g_live;
        long transient = g_frees;  // every allocation freed during the read was not part of the tree
        long long transient_peak = g_peak - tree_bytes;
        int images = 0;
        for (int i = 0; i < counted->block_count; i++) images += counted->block_array[i]->picture != nullptr;
        del_gif(counted);

        // The same bytes in a file, read through a stdio stream as FolderItem.OpenAsGIFKTZ reads.
        FILE *file = std::tmpfile();
        if (file) {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fflush(file);
        }

        std::vector<Contender> cs;
        cs.push_back({"decode", [&] { del_gif(our_decode(bytes)); }});
        if (file)
            cs.push_back({"file decode", [&] {
                              std::rewind(file);
                              ByteSource src = {nullptr, 0, 0, file};
                              Gif *g = new_gif();
                              read_gif(&src, g);
                              del_gif(g);
                          }});
        cs.push_back({"decode floor (rows alone)", [&] { rows_alone(tree); }});
        cs.push_back({"giflib decode", [&] {
                          GifFileType *g = giflib_decode(bytes);
                          int err;
                          if (g) DGifCloseFile(g, &err);
                      }});
        cs.push_back({"encode", [&] {
                          ByteSource out = {nullptr, 0, 0, sink};
                          write_gif(&out, tree);
                          std::fflush(sink);
                      }});
        cs.push_back({"giflib encode", [&] {
                          if (theirs) giflib_encode(theirs);
                      }});
        cs.push_back({"dump", [&] {
                          print_gif(sink, tree);
                          std::fflush(sink);
                      }});
#ifdef GIFKTZ_BENCH_ORACLE
        cs.push_back({"literal dump", [&] {
                          print_gif_with(sink, tree, &oracle_stages);
                          std::fflush(sink);
                      }});
        cs.push_back({"literal decode", [&] {
                          ByteSource src = {bytes.data(), int32_t(bytes.size()), 0, nullptr};
                          Gif *g = new_gif();
                          read_gif_with(&src, g, &oracle_stages);
                          del_gif(g);
                      }});
        cs.push_back({"literal encode", [&] {
                          ByteSource out = {nullptr, 0, 0, sink};
                          write_gif_with(&out, tree, &oracle_stages);
                          std::fflush(sink);
                      }});
#endif
#ifdef GIFKTZ_BENCH_HOST
        // The name and the argument list made once, as a script's call has them: the load is
        // what is measured, not the making of a std::string and a vector.
        const std::string load_name = "GifStringToGifKTZ";
        const std::vector<host::Value> load_args = {
            host->new_string(std::string(bytes.begin(), bytes.end()))};
        cs.push_back({"plug-in load", [&] { host::Value g = host->call_global(load_name, load_args); }});
#endif

        if (!opt.what.empty())
            cs.erase(std::remove_if(
                         cs.begin(), cs.end(),
                         [&](const Contender &c) { return c.name.find(opt.what) == std::string::npos; }),
                     cs.end());
        // Calibrate: enough iterations that one measurement lasts min_seconds.
        for (Contender &c : cs) {
            double t0 = cpu_seconds();
            c.run();
            double t = cpu_seconds() - t0;
            c.iterations = t > 0 ? std::max(1, int(opt.min_seconds / t + 0.999)) : 1;
        }
        for (int r = 0; r < opt.rounds; r++) {
            for (size_t k = 0; k < cs.size(); k++) {
                Contender &c = cs[(k + size_t(r)) % cs.size()];
                double t0 = cpu_seconds();
                for (int it = 0; it < c.iterations; it++) c.run();
                c.seconds.push_back((cpu_seconds() - t0) / c.iterations);
            }
        }
        auto find = [&](const char *contender) -> Contender * {
            for (Contender &c : cs)
                if (c.name == contender) return &c;
            return nullptr;
        };
        auto mbs = [&](const char *contender) {
            Contender *c = find(contender);
            double t = c ? median(c->seconds) : 0;
            return t > 0 ? double(pixels) / 1e6 / t : 0.0;
        };
        // Ratio of speeds (theirs' time over ours), round by round.
        auto ratio = [&](const char *a_name, const char *b_name) {
            Contender *a = find(a_name), *b = find(b_name);
            if (!a || !b) return 0.0;
            std::vector<double> v;
            for (size_t r = 0; r < a->seconds.size(); r++)
                if (a->seconds[r] > 0) v.push_back(b->seconds[r] / a->seconds[r]);
            return median(v);
        };
        Row row;
        row.name = name;
        row.pixels = pixels;
        row.bytes = static_cast<long long>(bytes.size());
        row.dec_ours = mbs("decode");
        row.dec_giflib = mbs("giflib decode");
        row.dec_ratio = ratio("decode", "giflib decode");
        row.enc_ours = mbs("encode");
        row.enc_giflib = mbs("giflib encode");
        row.enc_ratio = ratio("encode", "giflib encode");
        row.dump_ours = mbs("dump");
        row.dump_literal = mbs("literal dump");
        row.dump_ratio = ratio("dump", "literal dump");
        row.dec_literal = mbs("literal decode");
        row.enc_literal = mbs("literal encode");
        row.load_ratio = ratio("decode", "plug-in load");  // plug-in time over codec time
        row.file_ratio = ratio("decode", "file decode");   // from a file over from memory
        row.reachable = ratio("decode floor (rows alone)", "giflib decode");
        row.size = size_of(tree);
        row.images = images;
        row.transient_allocs = transient;
        row.transient_peak = transient_peak;

#ifdef GIFKTZ_BENCH_HOST
        if (*host_failed) failures++;
#endif
        if (theirs) {
            int err;
            DGifCloseFile(theirs, &err);
        }
        if (file) std::fclose(file);
        del_gif(tree);
        std::fprintf(stderr, "gifbench: %s done\n", name.c_str());
        return row;
    }
};

void print_table(const std::vector<Row> &table, bool real) {
    std::printf(
        "| file | size | Mpixels | bytes | decode | giflib | ratio | reachable (rows alone) |%s encode | "
        "giflib | ratio | dump | literal dump | ratio |"
        " literal decode | literal encode | plug-in load / decode | file / memory | allocations freed while "
        "reading | their peak bytes |\n",
        real ? " Wuffs (target) | ours / Wuffs |" : "");
    std::printf(
        "|---|---|---:|---:|---:|---:|---:|---:|%s---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:"
        "|\n",
        real ? "---:|---:|" : "");
    std::vector<double> dr, er, mr, lr, fr, wr;
    for (const Row &r : table) {
        char wuffs[64] = "";
        if (real) std::snprintf(wuffs, sizeof wuffs, " %.1f | %.2f |", r.wuffs, r.dec_ratio / r.wuffs);
        std::printf(
            "| %s | %s | %.2f | %lld | %.0f | %.0f | %.2f | %.1f |%s %.0f | %.0f | %.2f | %.0f | %.0f | %.2f "
            "| %.0f "
            "| "
            "%.0f | %.2f | %.2f | %ld for %d image%s | %lld |\n",
            r.name.c_str(), r.size.c_str(), double(r.pixels) / 1e6, r.bytes, r.dec_ours, r.dec_giflib,
            r.dec_ratio, r.reachable, wuffs, r.enc_ours, r.enc_giflib, r.enc_ratio, r.dump_ours,
            r.dump_literal, r.dump_ratio, r.dec_literal, r.enc_literal, r.load_ratio, r.file_ratio,
            r.transient_allocs, r.images, r.images == 1 ? "" : "s", r.transient_peak);
        dr.push_back(r.dec_ratio);
        er.push_back(r.enc_ratio);
        mr.push_back(r.dump_ratio);
        lr.push_back(r.load_ratio);
        fr.push_back(r.file_ratio);
        wr.push_back(r.dec_ratio / (r.wuffs > 0 ? r.wuffs : 1));
    }
    if (table.empty()) return;
    char wm[64] = "", wl[64] = "";
    if (real) {
        std::snprintf(wm, sizeof wm, " | **%.2f** |", median(wr));
        std::snprintf(wl, sizeof wl, " | %.2f |", *std::min_element(wr.begin(), wr.end()));
    }
    std::printf(
        "| **median** | | | | | | **%.2f** | |%s | | **%.2f** | | | **%.2f** | | | **%.2f** | **%.2f** | | "
        "|\n",
        median(dr), wm, median(er), median(mr), median(lr), median(fr));
    std::printf("| **lowest** | | | | | | %.2f | |%s | | %.2f | | | %.2f | | | max %.2f | max %.2f | | |\n",
                *std::min_element(dr.begin(), dr.end()), wl, *std::min_element(er.begin(), er.end()),
                *std::min_element(mr.begin(), mr.end()), *std::max_element(lr.begin(), lr.end()),
                *std::max_element(fr.begin(), fr.end()));
}

}  // namespace

int main(int argc, char **argv) {
    Options opt;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--smoke") {
            opt.smoke = true;
            opt.rounds = 1;
            opt.min_seconds = 0;
            opt.real = false;  // the real set's generated files take a minute to make
        } else if (a == "--rounds" && i + 1 < argc) {
            opt.rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--min-ms" && i + 1 < argc) {
            opt.min_seconds = std::atof(argv[++i]) / 1000.0;
        } else if (a == "--keep" && i + 1 < argc) {
            opt.keep = argv[++i];
        } else if (a == "--set" && i + 1 < argc) {
            std::string s = argv[++i];
            if (s != "generated" && s != "real" && s != "both") return usage();
            opt.generated = s != "real";
            opt.real = s != "generated";
        } else if (a == "--only" && i + 1 < argc) {
            opt.only = argv[++i];
        } else if (a == "--what" && i + 1 < argc) {
            opt.what = argv[++i];
        } else if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else {
            return usage();
        }
    }
    auto wanted = [&](const std::string &name) {
        return opt.only.empty() || name.find(opt.only) != std::string::npos;
    };

    FILE *sink = open_discard();
    if (!sink) {
        std::fprintf(stderr, "gifbench: cannot open a discarding stream\n");
        return 1;
    }
    Bench bench{opt, sink};

#ifdef GIFKTZ_BENCH_HOST
    host::Options host_options;
    bool host_failed = false;
    host_options.on_error = [&](const std::string &what) {
        std::fprintf(stderr, "gifbench: host: %s\n", what.c_str());
        host_failed = true;
    };
    host::Host host(host_options);
    bench.host = &host;
    bench.host_failed = &host_failed;
#endif

    std::vector<Row> generated;
    if (opt.generated) {
        std::vector<BenchImage> set = make_bench_set(opt.smoke);
        for (BenchImage &img : set) {
            if (wanted(img.name)) {
                std::vector<uint8_t> bytes = gif_bytes(img.gif);
                if (!opt.keep.empty()) {
                    std::string path = opt.keep + "/" + img.name + ".gif";
                    if (FILE *f = std::fopen(path.c_str(), "wb")) {
                        std::fwrite(bytes.data(), 1, bytes.size(), f);
                        std::fclose(f);
                    }
                }
                generated.push_back(bench.measure(img.name, bytes, true));
            }
            del_gif(img.gif);
        }
    }

    std::vector<Row> real;
    std::vector<std::string> skipped;
    if (opt.real) {
        // The generated files are made once, by the peer tools, into the build folder.
        std::string missing;
        for (const RealFile &f : kRealSet)
            if (f.generated && wanted(f.name) &&
                !file_exists(std::string(GIFKTZ_BENCH_REAL_DIR "/") + f.path + ".gif"))
                missing += std::string(" ") + f.path;
        if (!missing.empty()) {
            std::string command = std::string("'" GIFKTZ_BENCH_PYTHON "' '" GIFKTZ_BENCH_MAKER
                                              "' '" GIFKTZ_BENCH_REAL_DIR "'") +
                                  missing;
            std::fprintf(stderr, "gifbench: making%s (once, with Pillow, gifsicle and ImageMagick)\n",
                         missing.c_str());
            if (std::system(command.c_str()) != 0)
                std::fprintf(stderr, "gifbench: %s failed\n", command.c_str());
        }
        std::string corpus = corpus_dir();
        for (const RealFile &f : kRealSet) {
            if (!wanted(f.name)) continue;
            std::string path = f.generated ? std::string(GIFKTZ_BENCH_REAL_DIR "/") + f.path + ".gif"
                                           : corpus + "/" + f.path;
            std::vector<uint8_t> bytes;
            if (!read_whole(path, &bytes)) {
                skipped.push_back(std::string(f.name) + " (" + path + " not found)");
                continue;
            }
            Row row = bench.measure(f.name, bytes, false);
            row.wuffs = f.wuffs;
            real.push_back(row);
        }
    }
    std::fclose(sink);

    std::printf("%s, %d round%s, MB/s of pixels (thread CPU time); ratio = ours / peer, median over rounds\n",
                opt.smoke ? "smoke run" : "full run", opt.rounds, opt.rounds == 1 ? "" : "s");
    if (opt.generated) {
        std::printf("\nThe generated set:\n\n");
        print_table(generated, false);
    }
    if (opt.real) {
        std::printf("\nThe real-file set (Wuffs: its decoding speed over giflib's on such a file):\n\n");
        print_table(real, true);
        for (const std::string &s : skipped) std::printf("\nskipped: %s", s.c_str());
        if (!skipped.empty()) std::printf("\n");
    }
    if (bench.failures)
        std::fprintf(stderr, "gifbench: %d check%s failed\n", bench.failures, bench.failures == 1 ? "" : "s");
    return bench.failures ? 1 : 0;
}
