// Deterministic benchmark images. Each kind stands for a family of real GIFs whose LZW streams
// behave differently: dithered photographs (many short strings), flat screenshots (long runs),
// bilevel scans, posters, random indices (the dictionary fills and clears constantly), and
// animations whose frames either change everywhere (video) or hardly at all (screencasts).
#include "images.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codec/gif.h"

namespace {

// splitmix64: small, fast and the same on every platform.
struct Rng {
    // The whole state is one 64-bit counter. It advances by an odd constant, so it passes through
    // all 2^64 values before repeating, and the mixing works on a copy that never feeds back into
    // it.
    uint64_t s;
    uint64_t next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Needs n of at least 1, since the result is a remainder in 0..n-1. Even below(1), which can
    // only give 0, takes a draw and so shifts what follows.
    int below(int n) { return int(next() % uint64_t(n)); }
};

// Makes a table of 2^depth entries. Depth must be at least 1, because the ramp divides by length -
// 1. A random table takes three draws per entry and a ramp takes none, so the flag also decides
// what later code gets from rng.
GifPalette *palette_of(int depth, Rng &rng, bool spectrum) {
    GifPalette *p = new_gif_palette();
    p->length = 1 << depth;
    p->colours = static_cast<GifColour *>(gif_alloc(p->length * int32_t(sizeof(GifColour))));
    for (int i = 0; i < p->length; i++) {
        if (spectrum) {  // a smooth ramp, as a quantiser sorting by luminance would give
            double t = double(i) / (p->length - 1);
            p->colours[i].red = uint8_t(255 * t);
            // The sine is scaled into 0..1 before the multiplication, which keeps the product
            // within a byte.
            p->colours[i].green = uint8_t(255 * (0.5 + 0.5 * std::sin(6.0 * t)));
            p->colours[i].blue = uint8_t(255 * (1 - t));
        } else {
            p->colours[i].red = uint8_t(rng.next());
            p->colours[i].green = uint8_t(rng.next());
            p->colours[i].blue = uint8_t(rng.next());
        }
    }
    return p;
}

Gif *new_screen_gif(int w, int h, int depth, Rng &rng, bool spectrum) {
    Gif *g = new_gif();
    // Seven bytes: the six signature characters and the terminating zero.
    std::memcpy(g->header, "GIF89a", 7);
    GifScreen *s = g->screen;
    s->width = w;
    s->height = h;
    s->has_cmap = 1;
    s->color_res = 8;
    s->cmap_depth = depth;
    del_gif_palette(s->cmap);  // new_gif's empty palette, replaced by a filled one
    s->cmap = palette_of(depth, rng, spectrum);
    return g;
}

// Hands the block to the tree, growing the pointer array by one slot. The result goes to a
// separate pointer first and is checked before the tree's own is replaced. Blocks stay in the
// order they are added, so callers add them in stream order.
void add_block(Gif *g, GifBlock *b) {
    GifBlock **grown =
        static_cast<GifBlock **>(realloc(g->block_array, sizeof(GifBlock *) * size_t(g->block_count + 1)));
    if (!grown) abort();
    g->block_array = grown;
    g->block_array[g->block_count++] = b;
}

// Rows are allocated as the reader allocates them, so del_gif frees them.
GifPicture *add_picture(Gif *g, int left, int top, int w, int h) {
    GifBlock *b = new_gif_block();
    b->intro = 0x2C;
    GifPicture *p = new_gif_picture();
    p->left = left;
    p->top = top;
    p->width = w;
    p->height = h;
    p->rows = static_cast<uint8_t **>(gif_alloc(h * int32_t(sizeof(uint8_t *))));
    for (int y = 0; y < h; y++) p->rows[y] = static_cast<uint8_t *>(gif_alloc(w));
    b->picture = p;
    add_block(g, b);
    return p;
}

// Copies each inner vector into a sub-block of its own, in order. The array is sized for exactly
// subs.size() pointers, and data_count serves as the write index, so it has to start at 0.
void add_extension(Gif *g, int marker, const std::vector<std::vector<uint8_t>> &subs) {
    GifBlock *b = new_gif_block();
    b->intro = 0x21;
    GifExtension *e = new_gif_extension();
    e->marker = marker;
    e->data_array = static_cast<GifData **>(gif_alloc(int32_t(sizeof(GifData *) * subs.size())));
    for (const auto &s : subs) {
        GifData *d = new_gif_data(int32_t(s.size()));
        std::memcpy(d->bytes, s.data(), s.size());
        e->data_array[e->data_count++] = d;
    }
    b->extension = e;
    add_block(g, b);
}

// The second sub-block is an id of 1 followed by a 16-bit loop count, low byte first. A count of 0
// asks viewers to repeat without end. It is added before the first frame.
void add_loop(Gif *g) {
    add_extension(g, 0xFF, {{'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'}, {1, 0, 0}});
}

// A graphic control extension governs the image that follows it, so call this just before
// add_picture. 0x04 sets disposal 1, leave the frame in place, with no transparent index. The
// delay is stored low byte first: 300 becomes 44, 1.
void add_delay(Gif *g, int centiseconds) {
    add_extension(g, 0xF9, {{0x04, uint8_t(centiseconds), uint8_t(centiseconds >> 8), 0}});
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// A smooth field of luminance-sorted indices with fine noise: a photograph quantised to 256
// colours and dithered. `phase` moves the scene (for video frames).
void fill_photo(GifPicture *p, Rng &rng, double phase, int noise) {
    for (int y = 0; y < p->height; y++) {
        for (int x = 0; x < p->width; x++) {
            // Shifting the sample point moves the whole field without changing its shape. With a
            // phase of 3.0 * f, each video frame looks 3 pixels further right and 1.5 rows further
            // down than the last.
            double fx = x + phase, fy = y + 0.5 * phase;
            // The amplitudes sum to 115, so v stays within 13..243 before noise is added.
            double v = 128 + 55 * std::sin(fx * 0.013 + fy * 0.007) + 40 * std::cos(fy * 0.019 - fx * 0.004) +
                       20 * std::sin((fx * fx + fy * fy) * 0.00003);
            // With noise 3, below(7) gives 0..6 and the subtraction centres it on -3..3. The clamp
            // keeps a larger noise value from wrapping round the byte.
            p->rows[y][x] = uint8_t(clamp(int(v) + rng.below(2 * noise + 1) - noise, 0, 255));
        }
    }
}

// A 5x7 glyph per character code, drawn from the generator once per set.
struct Font {
    uint8_t glyph[64][7];
    explicit Font(Rng &rng) {
        for (auto &g : glyph)
            for (auto &row : g) row = uint8_t(rng.next() & 0x1F);
    }
};

// Fills x0..x1 with random words of 2 to 9 characters in 6-pixel cells, five for the glyph and one
// as a gap. A cell is drawn only if it fits whole: from 0 to 20, cells start at 0, 6 and 12. Rows
// below the picture are clipped, but x0, x1 and y0 must already lie inside it.
void draw_text_line(GifPicture *p, const Font &font, Rng &rng, int x0, int y0, int x1, int ink) {
    int x = x0;
    while (x + 6 <= x1) {
        int word = 2 + rng.below(8);
        for (int c = 0; c < word && x + 6 <= x1; c++, x += 6) {
            const uint8_t *g = font.glyph[rng.below(64)];
            for (int gy = 0; gy < 7 && y0 + gy < p->height; gy++)
                for (int gx = 0; gx < 5; gx++)
                    if (g[gy] >> gx & 1) p->rows[y0 + gy][x + gx] = uint8_t(ink);
        }
        // The blank cell between words.
        x += 6;
    }
}

// The right and bottom edges are exclusive. Clamping both ends lets callers pass rectangles that
// hang over an edge, and one with no area draws nothing.
void fill_rect(GifPicture *p, int x0, int y0, int x1, int y1, int index) {
    for (int y = clamp(y0, 0, p->height); y < clamp(y1, 0, p->height); y++)
        for (int x = clamp(x0, 0, p->width); x < clamp(x1, 0, p->width); x++) p->rows[y][x] = uint8_t(index);
}

// Windows with title bars, borders, lines of text and a few icons on a flat desktop.
void fill_screenshot(GifPicture *p, Rng &rng, const Font &font) {
    fill_rect(p, 0, 0, p->width, p->height, 3);
    int windows = 3 + p->width / 256;
    for (int i = 0; i < windows; i++) {
        // Each side spans one to about two thirds of the picture: 341 to 682 pixels for a width of
        // 1024. The position is then drawn from the space left over, so the window lies wholly
        // inside.
        int w = p->width / 3 + rng.below(p->width / 3 + 1);
        int h = p->height / 3 + rng.below(p->height / 3 + 1);
        int x = rng.below(p->width - w + 1), y = rng.below(p->height - h + 1);
        // Painted from the outside in: the full rectangle in 7, the body in 15 one pixel smaller,
        // so a border remains, then the title bar over the body's top.
        fill_rect(p, x, y, x + w, y + h, 7);
        fill_rect(p, x + 1, y + 1, x + w - 1, y + h - 1, 15);
        fill_rect(p, x + 1, y + 1, x + w - 1, y + 14, 9 + i % 3);
        draw_text_line(p, font, rng, x + 4, y + 4, x + w / 2, 15);
        for (int ty = y + 20; ty + 9 < y + h; ty += 11) draw_text_line(p, font, rng, x + 6, ty, x + w - 6, 0);
        for (int k = 0; k < 3; k++) {
            int ix = x + w - 24 - 20 * k, iy = y + h - 22;
            if (ix < x || iy < y) continue;
            for (int yy = 0; yy < 16; yy++)
                for (int xx = 0; xx < 16; xx++)
                    if (iy + yy < p->height && ix + xx < p->width)
                        p->rows[iy + yy][ix + xx] = uint8_t(16 + ((xx ^ yy) >> 2) + 4 * k);
        }
    }
}

// A page of text with a halftoned picture: a bilevel scan.
void fill_scan(GifPicture *p, Rng &rng, const Font &font) {
    fill_rect(p, 0, 0, p->width, p->height, 1);
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    int px0 = p->width / 2, py0 = p->height / 8, px1 = p->width - p->width / 16, py1 = p->height / 2;
    for (int y = py0; y < py1; y++)
        for (int x = px0; x < px1; x++) {
            // v runs from 1 to 15 against thresholds 0 to 15, so the cell with threshold 0 is
            // always 1 and the cell with 15 always 0. At v = 8, half of the sixteen cells are set.
            double v = 8 + 7 * std::sin(x * 0.03) * std::cos(y * 0.025);
            p->rows[y][x] = uint8_t(v > bayer[y & 3][x & 3] ? 1 : 0);
        }
    for (int y = p->height / 16; y + 8 < p->height - p->height / 16; y += 12) {
        // Lines level with the halftone stop 12 pixels short of it. At 1024 x 768 the line at y =
        // 84 ends above the picture and runs to 960, while the one at 96 stops at 500.
        int right = (y >= py0 - 8 && y < py1) ? px0 - 12 : p->width - p->width / 16;
        draw_text_line(p, font, rng, p->width / 16, y, right, 0);
    }
}

// Flat shapes and posterised bands in 16 colours.
void fill_poster(GifPicture *p, Rng &rng) {
    // Six bands, indices 0 to 5. At height 600, row 99 gives 0 and row 100 gives 1. The discs
    // drawn next use 6 to 15, so they stand out from every band.
    for (int y = 0; y < p->height; y++) fill_rect(p, 0, y, p->width, y + 1, (y * 6) / p->height);
    for (int i = 0; i < 12; i++) {
        int cx = rng.below(p->width), cy = rng.below(p->height), r = 20 + rng.below(p->height / 4 + 1);
        int index = 6 + rng.below(10);
        for (int y = clamp(cy - r, 0, p->height); y < clamp(cy + r, 0, p->height); y++)
            for (int x = clamp(cx - r, 0, p->width); x < clamp(cx + r, 0, p->width); x++)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r) p->rows[y][x] = uint8_t(index);
    }
    for (int y = p->height * 3 / 4; y < p->height; y++)  // an ordered-dither band at the foot
        for (int x = 0; x < p->width; x++) p->rows[y][x] = uint8_t(((x + y) & 1) ? 4 : (x * 16 / p->width));
}

}  // namespace

// One generator feeds the font and every image in turn, so adding, removing or reordering a block,
// or changing how many draws a fill takes, alters all the images after it.
std::vector<BenchImage> make_bench_set(bool small) {
    std::vector<BenchImage> set;
    Rng rng{0x6B747A2024ull};
    Font font(rng);
    int s = small ? 8 : 1;  // size divisor
    int frames = small ? 3 : 50;

    {
        Gif *g = new_screen_gif(1024 / s, 768 / s, 8, rng, true);
        fill_photo(add_picture(g, 0, 0, 1024 / s, 768 / s), rng, 0, 3);
        set.push_back({"photo", g});
    }
    {
        Gif *g = new_screen_gif(1024 / s, 768 / s, 8, rng, true);
        GifPicture *p = add_picture(g, 0, 0, 1024 / s, 768 / s);
        fill_photo(p, rng, 0, 3);
        p->interlace = 1;
        set.push_back({"photo interlaced", g});
    }
    {
        Gif *g = new_screen_gif(1024 / s, 768 / s, 8, rng, false);
        fill_screenshot(add_picture(g, 0, 0, 1024 / s, 768 / s), rng, font);
        set.push_back({"screenshot", g});
    }
    {
        Gif *g = new_screen_gif(1024 / s, 768 / s, 1, rng, false);
        fill_scan(add_picture(g, 0, 0, 1024 / s, 768 / s), rng, font);
        set.push_back({"2 colours", g});
    }
    {
        Gif *g = new_screen_gif(800 / s, 600 / s, 4, rng, false);
        fill_poster(add_picture(g, 0, 0, 800 / s, 600 / s), rng);
        set.push_back({"16-colour poster", g});
    }
    {
        // Both sizes are multiples of 8, so the eight-byte copies below end exactly at the row's
        // end.
        int n = small ? 256 : 4096;
        Gif *g = new_screen_gif(n, n, 8, rng, false);
        GifPicture *p = add_picture(g, 0, 0, n, n);
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x += 8) {
                uint64_t r = rng.next();
                std::memcpy(p->rows[y] + x, &r, 8);
            }
        set.push_back({"random indices", g});
    }
    {
        int w = 320 / s, h = 240 / s;
        Gif *g = new_screen_gif(w, h, 8, rng, true);
        add_loop(g);
        for (int f = 0; f < frames; f++) {
            add_delay(g, 4);
            fill_photo(add_picture(g, 0, 0, w, h), rng, 3.0 * f, 2);
        }
        set.push_back({"video animation", g});
    }
    {
        int w = 320 / s, h = 240 / s;
        Gif *g = new_screen_gif(w, h, 8, rng, false);
        add_loop(g);
        GifPicture *first = nullptr;
        int cx = w / 4, cy = h / 4;
        for (int f = 0; f < frames; f++) {
            add_delay(g, 10);
            GifPicture *p = add_picture(g, 0, 0, w, h);
            if (!first) {
                fill_screenshot(p, rng, font);
                first = p;
            } else {
                // Starts from the untouched first frame rather than the previous one, so old
                // pointer positions leave no trail.
                for (int y = 0; y < h; y++) std::memcpy(p->rows[y], first->rows[y], size_t(w));
                // a moving pointer and a line of text being typed
                fill_rect(p, cx, cy, cx + 8, cy + 12, 0);
                fill_rect(p, cx + 1, cy + 1, cx + 6, cy + 10, 15);
                fill_rect(p, 4, h - 12, 4 + (f * 6) % (w - 8), h - 4, 0);
                // The remainders keep the 8 x 12 pointer wholly inside the frame when it wraps
                // round.
                cx = (cx + 5 + rng.below(3)) % (w - 8);
                cy = (cy + 3 + rng.below(3)) % (h - 12);
            }
        }
        set.push_back({"screencast animation", g});
    }
    return set;
}

bool read_whole(const std::string &path, std::vector<uint8_t> *bytes) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes->insert(bytes->end(), buf, buf + n);
    std::fclose(f);
    return !bytes->empty();
}

std::vector<uint8_t> gif_bytes(Gif *gif) {
    char *data = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&data, &size);
    if (!f) abort();
    ByteSource out = {nullptr, 0, 0, f};
    write_gif(&out, gif);
    // The stream settles data and size only when flushed or closed, so the close must come before
    // the copy. The buffer is then the caller's to free.
    fclose(f);
    std::vector<uint8_t> bytes(data, data + size);
    free(data);
    return bytes;
}
