// The codec's fast stages against the literal ones of tests/oracle/, each run inside the
// production reader, writer and dump (codec/stages.h): the same rows, the same bytes consumed,
// the same place where reading stops, the same encoded bytes and the same dump, on the corpus, on
// damaged copies of it, on generated code streams that take every rare road of the decoder, and
// on the benchmark set.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/images.h"
#include "tests/codec/codec_test_util.h"
#include "tests/oracle/oracle.h"
#include "tests/support/support.h"

using codec_test::GifTree;
using codec_test::tree_difference;

namespace {

struct Rng {
    uint64_t s;
    uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    uint32_t below(uint32_t n) { return n ? uint32_t(next() % n) : 0; }
};

using codec_test::Source;

struct Read {
    GifTree tree;
    long consumed = -1;  // memory: position; stream: where reading stopped
};

template <typename ReadFn>
Read read_with(ReadFn read, const std::vector<uint8_t> &bytes, Source source) {
    Read r;
    r.tree.reset(new_gif());
    if (source == Source::Memory) {
        ByteSource src = {bytes.data(), int32_t(bytes.size()), 0, nullptr};
        read(&src, r.tree.get());
        r.consumed = src.position;
        return r;
    }
    FILE *f = codec_test::open_stream(source, bytes);
    if (!f) return r;
    ByteSource src = {nullptr, 0, 0, f};
    read(&src, r.tree.get());
    r.consumed = support::stop_of(f, bytes.size());
    fclose(f);
    return r;
}

void read_oracle(ByteSource *src, Gif *gif) { read_gif_with(src, gif, &oracle_stages); }

// "" when the production reader and the oracle read the bytes alike, else what differs.
std::string read_difference(const std::vector<uint8_t> &bytes, Source source) {
    Read fast = read_with(read_gif, bytes, source);
    Read slow = read_with(read_oracle, bytes, source);
    std::string d = tree_difference(slow.tree.get(), fast.tree.get());
    if (!d.empty()) return d;
    if (fast.consumed != slow.consumed)
        return "reading stops at " + std::to_string(fast.consumed) + ", the oracle at " +
               std::to_string(slow.consumed);
    return "";
}

std::string capture(void (*write)(FILE *, const Gif *), const Gif *gif) {
    return codec_test::capture([&](FILE *f) { write(f, gif); });
}

void write_production(FILE *f, const Gif *gif) {
    ByteSource out = {nullptr, 0, 0, f};
    write_gif(&out, gif);
}
void write_oracle(FILE *f, const Gif *gif) {
    ByteSource out = {nullptr, 0, 0, f};
    write_gif_with(&out, gif, &oracle_stages);
}
void print_oracle(FILE *f, const Gif *gif) { print_gif_with(f, gif, &oracle_stages); }

// Where two texts first differ, for a failure message.
std::string first_difference(const std::string &a, const std::string &b) {
    size_t k = 0;
    while (k < a.size() && k < b.size() && a[k] == b[k]) k++;
    if (k == a.size() && k == b.size()) return "";
    return "first difference at byte " + std::to_string(k) + " of " + std::to_string(a.size()) + " / " +
           std::to_string(b.size());
}

// "" when the encoder and the dump give the oracle's bytes for the tree.
std::string write_difference(Gif *gif) {
    std::string d = first_difference(capture(write_production, gif), capture(write_oracle, gif));
    if (!d.empty()) return "encoded: " + d;
    d = first_difference(capture(print_gif, gif), capture(print_oracle, gif));
    if (!d.empty()) return "dump: " + d;
    return "";
}

std::vector<uint8_t> corpus_file(const std::string &path) {
    std::vector<uint8_t> bytes;
    support::read_file(path, &bytes);
    return bytes;
}

TEST(FastPaths, CorpusReadsAsTheOracleDoes) {
    int files = 0;
    for (const std::string &path : support::corpus_gifs()) {
        const std::string name = support::corpus_name(path);
        std::vector<uint8_t> bytes = corpus_file(path);
        for (Source source : codec_test::kEverySource)
            EXPECT_EQ(read_difference(bytes, source), "")
                << name << " (" << codec_test::source_name(source) << ")";
        files++;
    }
    EXPECT_GT(files, 0);
}

TEST(FastPaths, CorpusWritesAndDumpsAsTheOracleDoes) {
    for (const std::string &path : support::corpus_gifs()) {
        const std::string name = support::corpus_name(path);
        Read r = read_with(read_oracle, corpus_file(path), Source::Memory);
        EXPECT_EQ(write_difference(r.tree.get()), "") << name;
    }
}

// Cut and damaged copies of every corpus file: truncation anywhere, and bytes changed in the
// image data, lead the decoder into abandoned rows, undefined codes and strings left pending.
TEST(FastPaths, DamagedCorpusReadsAsTheOracleDoes) {
    Rng rng{0x5EED};
    for (const std::string &path : support::corpus_gifs()) {
        const std::string name = support::corpus_name(path);
        std::vector<uint8_t> bytes = corpus_file(path);
        if (bytes.size() < 16) continue;
        for (size_t cut = 1; cut <= 5; cut++) {
            std::vector<uint8_t> part(bytes.begin(), bytes.begin() + long(bytes.size() * cut / 6));
            EXPECT_EQ(read_difference(part, Source::Memory), "") << name << " cut at " << part.size();
        }
        for (int m = 0; m < 6; m++) {
            std::vector<uint8_t> changed = bytes;
            int edits = 1 + int(rng.below(4));
            for (int e = 0; e < edits; e++) {
                size_t at = 13 + rng.below(uint32_t(changed.size() - 13));
                changed[at] = m % 2 ? uint8_t(rng.next()) : uint8_t(changed[at] ^ (1u << rng.below(8)));
            }
            EXPECT_EQ(read_difference(changed, Source::Memory), "") << name << " damaged copy " << m;
        }
    }
}

// One read of images whose rows go from fitting the decoder's room to wider ones and back, the
// wide ones each wider than the last wide one or not: the positions of long strings and the
// starts of a row's codes (for a stream) are then in the room or in the wide block, grown or
// kept. Rows of noise take a code for nearly every pixel (as many starts as the row is wide);
// rows of long repeats make strings long enough to be copied and to cross the rows' ends. Cut
// copies leave a string pending at the end of the data.
TEST(FastPaths, ImagesNarrowAndWideInOneReadAsTheOracleDoes) {
    const int32_t room = GIF_ROOM_WIDTH;
    const int32_t widths[] = {40, room, room + 1, 7, room + 600, room + 300, 30, 2 * room, room};
    Rng rng{0x1DE};
    GifTree gif(new_gif());
    gif->screen->cmap_depth = 8;
    for (int32_t w : widths) {
        const int32_t h = 4;
        std::vector<uint8_t> pixels(size_t(w) * h);
        for (size_t k = 0; k < pixels.size(); k++)
            pixels[k] = k / size_t(w) % 2 ? uint8_t(rng.next()) : uint8_t((k / 5 + k / 97) % 6);
        codec_test::append_block(gif.get(),
                                 codec_test::picture_block(codec_test::make_picture(w, h, pixels)));
    }
    std::vector<uint8_t> bytes = codec_test::write_bytes(gif.get());
    for (Source source : codec_test::kEverySource)
        EXPECT_EQ(read_difference(bytes, source), "") << codec_test::source_name(source);
    GifTree back = codec_test::read_memory(bytes);
    std::vector<GifPicture *> written = codec_test::pictures(gif.get());
    std::vector<GifPicture *> read = codec_test::pictures(back.get());
    ASSERT_EQ(read.size(), written.size());
    for (size_t i = 0; i < read.size(); i++)
        EXPECT_EQ(codec_test::pixels(read[i]), codec_test::pixels(written[i])) << "image " << i;
    for (size_t cut = 1; cut <= 7; cut++) {
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + long(bytes.size() * cut / 8));
        for (Source source : codec_test::kEverySource)
            EXPECT_EQ(read_difference(part, source), "")
                << codec_test::source_name(source) << ", cut at " << part.size();
    }
}

// Codes packed least significant bit first, as image data carries them.
struct CodePacker {
    std::vector<uint8_t> packed;
    uint64_t bits = 0;
    int count = 0;
    void put(int code, int width) {
        bits |= uint64_t(code) << count;
        count += width;
        for (; count >= 8; count -= 8, bits >>= 8) packed.push_back(uint8_t(bits));
    }
    // The packed bytes, the last one partly filled.
    const std::vector<uint8_t> &finish() {
        if (count > 0) packed.push_back(uint8_t(bits));
        count = 0;
        return packed;
    }
};

// Packed codes as image data: the minimum code size, then sub-blocks of random sizes.
std::vector<uint8_t> in_sub_blocks(Rng &rng, int code_size, const std::vector<uint8_t> &packed) {
    std::vector<uint8_t> data = {uint8_t(code_size)};
    size_t at = 0;
    while (at < packed.size()) {
        size_t n = std::min<size_t>(packed.size() - at, 1 + rng.below(255));
        data.push_back(uint8_t(n));
        data.insert(data.end(), packed.begin() + long(at), packed.begin() + long(at + n));
        at += n;
    }
    return data;
}

// Image data made from chosen codes rather than by an encoder: codes that are defined, the one
// being defined, undefined ones, end codes anywhere, clear codes, and runs past the table's end,
// at every minimum code size, cut into sub-blocks of random sizes, with or without the zero
// count, decoded into images of every shape.
std::vector<uint8_t> random_image_data(Rng &rng, int code_size, int w) {
    CodePacker codes_out;
    int clear = 1 << code_size;
    int next = clear + 2, width = code_size + 1, limit = 1 << width;
    int codes = int(rng.below(rng.below(8) == 0 ? 6000 : 300));
    int long_runs = rng.below(3) == 0;  // repeat one code's entry chain for long strings
    // Or grow long strings in bursts and send them again later (the decoder copies those from
    // where it wrote them, across rows), with end codes where a row has one pixel left, which
    // complete it with a pixel the codes did not make. The string lengths are followed to know
    // where a row stands (nothing else ends a row early in this mode).
    bool reuse = !long_runs && code_size < 12 && rng.below(3) == 0;
    std::vector<int> length(4097, 1);
    int prev = -1;
    long pos = 0;  // pixels put out so far
    for (int k = 0; k < codes; k++) {
        uint32_t pick = rng.below(100);
        int code;
        if (reuse) {
            int made = next - 2 - (clear + 2);         // entries made so far
            long left = w > 1 ? w - 1 - pos % w : -1;  // pixels before the row's last one
            if (left == 0 && pick < 50)
                code = clear + 1;
            else if (left > 0 && left < 24 && pick < 70)
                code = int(rng.below(uint32_t(clear)));  // single pixels up to there
            else if (prev < 0 || ((pick < 40 || made < 1) && next - 1 > 4095))
                code = int(rng.below(uint32_t(clear)));
            else if (pick < 40 || made < 1)
                code = next - 1;
            else if (pick < 96)
                code = std::min(next - 3, 4095) - int(rng.below(uint32_t(std::min(made, 64))));
            else
                code = int(rng.below(uint32_t(clear)));
            if (code == clear + 1) {
                pos++;  // the pixel the end code leaves
            } else {
                int n = code < clear ? 1 : code == next - 1 ? length[size_t(prev)] + 1 : length[size_t(code)];
                if (prev >= 0 && next - 1 <= 4095) length[size_t(next - 1)] = length[size_t(prev)] + 1;
                prev = code;
                pos += n;
            }
        } else if (pick < 35)
            code = int(rng.below(uint32_t(clear)));
        else if (pick < 65 && next - 2 > clear + 1)
            code = clear + 2 +
                   int(rng.below(uint32_t(next - 2 - (clear + 2) + 1 > 0 ? next - 2 - (clear + 2) : 1)));
        else if (pick < 78 || long_runs)
            code =
                next - 1 <= 4095 ? next - 1 : 0;  // the entry this code will define (next_code - 2 once read)
        else if (pick < 82)
            code = clear + 1;
        else if (pick < 86)
            code = clear;
        else
            code = int(rng.below(1u << width));
        if (code >= (1 << width)) code &= (1 << width) - 1;
        codes_out.put(code, width);
        next++;
        if (code == clear) {
            next = clear + 2;
            width = code_size + 1;
            limit = 1 << width;
        } else if (next > limit && width <= 11) {
            limit *= 2;
            width++;
        }
    }
    std::vector<uint8_t> data = in_sub_blocks(rng, code_size, codes_out.finish());
    if (rng.below(10) != 0) data.push_back(0);  // else the data runs to the end of input
    if (rng.below(4) == 0) data.insert(data.end(), {3, 1, 2, 3, 0});  // extra sub-blocks after it
    if (rng.below(8) == 0 && data.size() > 2) data.resize(1 + rng.below(uint32_t(data.size() - 1)));
    return data;
}

// "" when both decoders make the same rows of the data and consume the same bytes.
std::string image_data_difference(const std::vector<uint8_t> &data, int w, int h, bool interlace,
                                  Source source) {
    // A byte after the data in a stream must stay unread.
    codec_test::Decoded fast =
        codec_test::decode_with(read_gif_image_data, data, w, h, interlace, source, 0x3B);
    codec_test::Decoded slow =
        codec_test::decode_with(oracle_read_gif_image_data, data, w, h, interlace, source, 0x3B);
    const long fast_consumed = fast.consumed, slow_consumed = slow.consumed;
    const std::vector<uint8_t> &fast_rows = fast.pixels, &slow_rows = slow.pixels;
    if (fast_consumed != slow_consumed)
        return "consumed " + std::to_string(fast_consumed) + ", the oracle " + std::to_string(slow_consumed);
    for (size_t k = 0; k < fast_rows.size(); k++)
        if (fast_rows[k] != slow_rows[k])
            return "pixel " + std::to_string(k) + " (row " + std::to_string(w ? k / size_t(w) : 0) + ") is " +
                   std::to_string(fast_rows[k]) + ", the oracle's " + std::to_string(slow_rows[k]);
    return "";
}

TEST(FastPaths, GeneratedCodeStreamsDecodeAsTheOracleDoes) {
    Rng rng{0xC0DE5};
    for (int n = 0; n < 30000; n++) {
        int code_size = rng.below(16) == 0 ? 12 + int(rng.below(3)) : int(rng.below(12));
        int shape = int(rng.below(4));
        int w = shape == 0 ? int(rng.below(4)) : shape == 1 ? 1 + int(rng.below(40)) : int(rng.below(300));
        std::vector<uint8_t> data = random_image_data(rng, code_size, w);
        int h = shape == 3 ? 1 + int(rng.below(3)) : int(rng.below(30));
        bool interlace = rng.below(3) == 0;
        uint32_t pick = rng.below(8);
        Source source = pick == 0 ? Source::File : pick == 1 ? Source::Pipe : Source::Memory;
        std::string d = image_data_difference(data, w, h, interlace, source);
        ASSERT_EQ(d, "") << "case " << n << ": " << w << "x" << h << (interlace ? " interlaced" : "") << " "
                         << codec_test::source_name(source) << ", data " << support::to_hex(data);
    }
}

// Image data of mostly short strings (up to 7 pixels, as in photographs and dithered images),
// which the decoder takes in rounds of its own: single pixels, entries of short strings, the
// entry being defined while its string stays short, and now and then what ends such a round (a
// longer string, the entry being defined when it is long, an undefined code, a clear code), at
// every code width from 2 bits to a full table. Wide rows, so that many rounds fit; in some
// streams the strings are mostly 6 and 7 pixels, so that rounds end right at the room they need.
std::vector<uint8_t> short_code_data(Rng &rng, int code_size) {
    bool fullest = rng.below(2) == 0;
    int clear = 1 << code_size;
    int next = clear + 2, width = code_size + 1;
    std::vector<int> length(4097, 1);
    std::vector<int> shorts, longs, fullest_shorts;  // entries made, by the length of their strings
    CodePacker codes_out;
    int prev = -1;
    int codes = 200 + int(rng.below(5000));
    for (int k = 0; k < codes; k++) {
        uint32_t pick = rng.below(1000);
        int code;
        if (prev < 0 || pick < 300 || shorts.empty())
            code = int(rng.below(uint32_t(clear)));
        else if (pick < 450 && next - 1 <= 4095 && (length[size_t(prev)] <= 6 || pick < 310))
            code = next - 1;  // the entry this code defines
        else if (pick < 960 && fullest && !fullest_shorts.empty())
            code = fullest_shorts[fullest_shorts.size() - 1 -
                                  rng.below(uint32_t(std::min<size_t>(fullest_shorts.size(), 50)))];
        else if (pick < 960)
            code = shorts[shorts.size() - 1 - rng.below(uint32_t(std::min<size_t>(shorts.size(), 200)))];
        else if (pick < 985 && !longs.empty())
            code = longs[rng.below(uint32_t(longs.size()))];
        else if (pick < 995)
            code = std::min(next + int(rng.below(3)), (1 << width) - 1);  // not defined
        else
            code = clear;
        codes_out.put(code, width);
        if (code == clear) {
            next = clear + 2;
            width = code_size + 1;
            shorts.clear();
            longs.clear();
            fullest_shorts.clear();
            prev = -1;
            continue;
        }
        if (code >= next) {
            prev = -1;  // the row is abandoned; what follows is no longer tracked exactly
        } else {
            if (prev >= 0 && next - 1 <= 4095) {
                int e = next - 1;
                length[size_t(e)] = length[size_t(prev)] + 1;
                (length[size_t(e)] <= 7 ? shorts : longs).push_back(e);
                if (length[size_t(e)] == 6 || length[size_t(e)] == 7) fullest_shorts.push_back(e);
            }
            prev = code;
        }
        next++;
        if (next > (1 << width) && width < 12) width++;
    }
    std::vector<uint8_t> data = in_sub_blocks(rng, code_size, codes_out.finish());
    data.push_back(0);
    return data;
}

TEST(FastPaths, ShortCodeStreamsDecodeAsTheOracleDoes) {
    Rng rng{0x5407};
    for (int n = 0; n < 3000; n++) {
        int code_size = 1 + int(rng.below(8));
        std::vector<uint8_t> data = short_code_data(rng, code_size);
        int w = 56 + int(rng.below(400));
        int h = 1 + int(rng.below(60));
        bool interlace = rng.below(4) == 0;
        std::string d = image_data_difference(data, w, h, interlace, Source::Memory);
        ASSERT_EQ(d, "") << "case " << n << ": " << w << "x" << h << (interlace ? " interlaced" : "")
                         << ", data " << support::to_hex(data);
    }
}

// Image data of a larger image read as a smaller one: long strings run past the smaller image's
// end, also from a line of the decoder's own into a last one of a pixel or a few.
TEST(FastPaths, StringsPastTheImageEndDecodeAsTheOracleDoes) {
    const int sizes[][2] = {{683, 3}, {41, 50}, {241, 17}, {1000, 3}, {2047, 2}, {64, 32}, {3, 700}};
    std::vector<uint8_t> pixels(4096 * 3);
    for (int pattern = 0; pattern < 2; pattern++) {
        for (size_t k = 0; k < pixels.size(); k++) pixels[k] = pattern == 0 ? 0 : uint8_t(k % 3 == 0);
        GifPicture *picture = codec_test::make_picture(4096, 3, pixels);
        std::vector<uint8_t> data = codec_test::encode_image_data(picture, 1);
        del_gif_picture(picture);
        for (const auto &size : sizes)
            for (bool interlace : {false, true})
                EXPECT_EQ(image_data_difference(data, size[0], size[1], interlace, Source::Memory), "")
                    << size[0] << "x" << size[1] << (interlace ? " interlaced" : "") << ", pattern "
                    << pattern;
    }
}

// A picture given with one of its rows missing: that row takes no codes, so the rows after it
// must not be decoded as though the image's pixels stood one after another.
TEST(FastPaths, ImagesWithARowMissingDecodeAsTheOracleDoes) {
    Rng rng{0x4015};
    for (int n = 0; n < 300; n++) {
        int code_size = 1 + int(rng.below(8));
        std::vector<uint8_t> data = short_code_data(rng, code_size);
        int w = 1 + int(rng.below(200)), h = 2 + int(rng.below(40));
        int missing = int(rng.below(uint32_t(h)));
        bool interlace = rng.below(4) == 0;
        codec_test::Decoded fast =
            codec_test::decode_with(read_gif_image_data, data, w, h, interlace, Source::Memory, -1, missing);
        codec_test::Decoded slow = codec_test::decode_with(oracle_read_gif_image_data, data, w, h, interlace,
                                                           Source::Memory, -1, missing);
        ASSERT_EQ(fast.consumed, slow.consumed) << "case " << n;
        ASSERT_EQ(fast.pixels, slow.pixels) << "case " << n << ": " << w << "x" << h << ", row " << missing
                                            << " missing" << (interlace ? ", interlaced" : "");
    }
}

// Trees as scripts build them: odd geometry, indices beyond the code size, depths above 8,
// tables announced but absent, rows of both kinds of image, long and empty sub-blocks.
GifTree random_tree(Rng &rng) {
    GifTree g(new_gif());
    GifScreen *s = g->screen;
    s->width = int32_t(rng.below(300)) - 10;
    s->height = int32_t(rng.below(300));
    s->has_cmap = int32_t(rng.below(3));
    s->color_res = int32_t(rng.below(10));
    s->cmap_depth = int32_t(rng.below(11));
    s->bgcolour = int32_t(rng.below(300));
    if (s->has_cmap && rng.below(4)) {
        s->cmap->length = int32_t(rng.below(300));
        s->cmap->colours = static_cast<GifColour *>(gif_alloc(s->cmap->length * 4 + 4));
        for (int k = 0; k < s->cmap->length; k++) s->cmap->colours[k].red = uint8_t(rng.next());
    }
    int blocks = int(rng.below(4));
    for (int b = 0; b < blocks; b++) {
        if (rng.below(2)) {
            int w = int(rng.below(rng.below(4) ? 40 : 700)), h = int(rng.below(40));
            std::vector<uint8_t> pixels(size_t(w) * size_t(h));
            uint32_t top = 1u << rng.below(9);
            uint8_t run = 0;
            for (auto &p : pixels) {
                if (rng.below(4) == 0) run = uint8_t(rng.below(top));
                p = run;
            }
            GifPicture *p = codec_test::make_picture(w, h, pixels);
            p->interlace = int32_t(rng.below(2));
            p->has_cmap = int32_t(rng.below(2));
            p->cmap_depth = int32_t(rng.below(10));
            codec_test::append_block(g.get(), codec_test::picture_block(p));
        } else {
            GifBlock *block = new_gif_block();
            block->intro = 0x21;
            block->extension = new_gif_extension();
            block->extension->marker = int32_t(rng.below(256));
            int subs = int(rng.below(4));
            block->extension->data_array = static_cast<GifData **>(gif_alloc(int32_t(sizeof(GifData *)) * 4));
            for (int k = 0; k < subs; k++) {
                GifData *data = new_gif_data(int32_t(rng.below(rng.below(4) ? 20 : 600)));
                for (int i = 0; i < data->length; i++) data->bytes[i] = uint8_t(rng.next());
                block->extension->data_array[block->extension->data_count++] = data;
            }
            codec_test::append_block(g.get(), block);
        }
    }
    return g;
}

TEST(FastPaths, ScriptBuiltTreesWriteAndDumpAsTheOracleDoes) {
    Rng rng{0x7EE5};
    for (int n = 0; n < 3000; n++) {
        GifTree g = random_tree(rng);
        ASSERT_EQ(write_difference(g.get()), "") << "tree " << n;
    }
}

// Runs of one index long enough for the encoder's run lists, rows that switch it between its
// loops in the middle of a string, and lists that outgrow the room kept for them.
TEST(FastPaths, LongRunsEncodeAsTheOracleDoes) {
    struct Case {
        const char *what;
        int width, height, depth;
        int longest_run;  // runs are 1 to this long
        int noisy_every;  // every this many rows is noise instead (0: none)
        bool interlace;
        bool checker = false;  // noisy rows alternate 0 and 1 instead of being random
        // Two colours written as other indices of an 8-bit table: 0 becomes as[0], 1 as[1]
        // (-1: as drawn). The two-colour path ranks any two indices, not only 0 and 1.
        int as[2] = {-1, -1};
        bool third_last = false;  // and the image's last pixel a third index
    };
    const Case cases[] = {
        {"every index, runs up to 64 (the lists outgrow their room)", 1000, 200, 8, 64, 0, false},
        {"runs up to 3000 across rows", 997, 120, 8, 3000, 0, false},
        {"flat and noisy rows in turn", 640, 120, 8, 200, 2, false},
        {"a noisy row in ten, interlaced", 333, 90, 8, 500, 10, true},
        {"2 colours", 1024, 100, 1, 400, 7, false},
        {"2 colours, runs of 1 to 3 (the table fills and starts again)", 1000, 100, 1, 3, 0, true},
        {"16 colours, interlaced", 800, 60, 4, 1000, 0, true},
        {"16 colours, flat and noisy rows in turn", 640, 120, 4, 200, 2, false},
        {"2 colours, rows of alternate pixels between others (the table restarts)", 1024, 400, 1, 3, 2, false,
         true},
        {"2 colours, noise (the tables are emptied after 15 restarts)", 1024, 1000, 1, 1, 0, false},
        {"32 colours, noise (the direct table is emptied after 15 restarts)", 1000, 300, 5, 1, 0, false},
        {"64 colours, flat and noisy rows", 800, 150, 6, 20, 3, false},
        {"one index throughout", 4000, 80, 8, 1 << 30, 0, false},
        {"one pixel wide", 1, 3000, 8, 50, 0, false},
        // Under 4,096 pixels with more than 32 colours: no direct tables, and strings that go on
        // often enough to take the branch-free loop.
        {"256 colours, 60x60, runs up to 3", 60, 60, 8, 3, 0, false},
        {"256 colours, 60x60, runs up to 40 and a noisy row in four", 60, 60, 8, 40, 4, false},
        // Their rows joined and encoded as one: once strings go on, or from the first when rows
        // are narrow; interlaced, the rows are joined pass after pass.
        {"64 colours, 60x60, runs up to 3, interlaced", 60, 60, 6, 3, 0, true},
        {"256 colours, 30x20, runs up to 2", 30, 20, 8, 2, 0, false},
        {"256 colours, 20x150, runs up to 6, interlaced", 20, 150, 8, 6, 0, true},
        {"2 colours as 0 and 255, interlaced", 2480, 40, 1, 400, 7, true, false, {0, 255}},
        {"2 colours as 12 and 4", 1024, 100, 1, 400, 5, false, false, {12, 4}},
        {"one colour, 200", 4000, 20, 1, 1 << 30, 0, false, false, {200, 200}},
        {"2 colours as 0 and 255, and a third in the last pixel",
         1024,
         100,
         1,
         400,
         7,
         false,
         false,
         {0, 255},
         true},
        // Rows of 48: the scan for two colours takes them 16 pixels at a time.
        {"2 colours in rows of 48, and a third in the last pixel",
         48,
         60,
         1,
         400,
         7,
         false,
         false,
         {-1, -1},
         true},
    };
    Rng rng{0x2E75};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> pixels(size_t(c.width) * size_t(c.height));
        uint32_t colours = 1u << c.depth;
        uint8_t index = 0;
        long left = 0;
        for (int y = 0; y < c.height; y++) {
            bool noisy = c.noisy_every && y % c.noisy_every == c.noisy_every - 1;
            for (int x = 0; x < c.width; x++) {
                if (noisy) {
                    pixels[size_t(y) * size_t(c.width) + size_t(x)] =
                        uint8_t(c.checker ? (x + y) & 1 : rng.below(colours));
                    continue;
                }
                if (left-- <= 0) {
                    index = uint8_t(rng.below(colours));
                    left = 1 + long(rng.below(uint32_t(c.longest_run)));
                }
                pixels[size_t(y) * size_t(c.width) + size_t(x)] = index;
            }
        }
        if (c.as[0] >= 0)
            for (uint8_t &pixel : pixels) pixel = uint8_t(c.as[pixel]);
        if (c.third_last) pixels.back() = 7;
        GifTree g(new_gif());
        g->screen->cmap_depth = c.as[0] >= 0 ? 8 : c.depth;
        GifPicture *p = codec_test::make_picture(c.width, c.height, pixels);
        p->interlace = c.interlace;
        codec_test::append_block(g.get(), codec_test::picture_block(p));
        EXPECT_EQ(write_difference(g.get()), "");
    }
}

TEST(FastPaths, BenchmarkSetReadsWritesAndDumpsAsTheOracleDoes) {
    for (BenchImage &img : make_bench_set(false)) {
        std::vector<uint8_t> bytes = gif_bytes(img.gif);
        EXPECT_EQ(write_difference(img.gif), "") << img.name;
        for (Source source : codec_test::kEverySource)
            EXPECT_EQ(read_difference(bytes, source), "")
                << img.name << " (" << codec_test::source_name(source) << ")";
        del_gif(img.gif);
    }
}

}  // namespace
