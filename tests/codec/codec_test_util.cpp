/*
 * Turns byte vectors into trees and pictures, turns those back into bytes or text, and compares
 * the results, so that codec tests can work on plain values. Whole files go through read_gif and
 * write_gif over a ByteSource that holds either a buffer or a FILE, while bare image data is
 * decoded into a picture whose rows are allocated beforehand. A GifTree owns what it holds; a raw
 * picture or block has to be put into a tree or deleted by its user. Comparisons stop at the first
 * difference and describe it, with an empty string for none.
 */
#include "tests/codec/codec_test_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "tests/support/giflib_walk.h"
#include "tests/support/support.h"

namespace codec_test {

// Gives back the tree even when the bytes are malformed: no status is taken from read_gif, so a
// broken file shows only in what the tree holds. The length is cast to int32_t, which bounds the
// input size.
GifTree read_memory(const std::vector<uint8_t> &bytes) {
    GifTree gif(new_gif());
    ByteSource src = {bytes.data(), static_cast<int32_t>(bytes.size()), 0, nullptr};
    read_gif(&src, gif.get());
    return gif;
}

// The caller closes the stream, and null means it could not be made. Any source but Pipe gets a
// temporary file, Memory included.
FILE *open_stream(Source source, const std::vector<uint8_t> &bytes) {
    if (source == Source::Pipe) return support::open_unseekable(bytes.data(), bytes.size());
    FILE *file = tmpfile();
    if (!file) return nullptr;
    // An empty vector may have a null data pointer, which must not reach fwrite.
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), file);
    // Besides going back to the first byte, this is the repositioning that C demands between
    // writing to a stream and reading from it.
    rewind(file);
    return file;
}

GifTree read_stream(const std::vector<uint8_t> &bytes) {
    FILE *file = open_stream(Source::File, bytes);
    if (!file) return nullptr;
    GifTree gif(new_gif());
    ByteSource src = {nullptr, 0, 0, file};
    read_gif(&src, gif.get());
    fclose(file);
    return gif;
}

// A null tree means the file could not be opened; a file that opens but holds bad data still gives
// a tree.
GifTree read_path(const std::string &path) {
    FILE *file = fopen(path.c_str(), "rb");
    if (!file) return nullptr;
    GifTree gif(new_gif());
    ByteSource src = {nullptr, 0, 0, file};
    read_gif(&src, gif.get());
    fclose(file);
    return gif;
}

std::vector<uint8_t> write_bytes(Gif *gif) {
    std::string text = capture([gif](FILE *file) {
        ByteSource out = {nullptr, 0, 0, file};
        write_gif(&out, gif);
    });
    // Copying by iterators keeps zero bytes, which a C string would end at, and turns each char
    // into its value modulo 256, so a char of -1 becomes 255.
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::string dump_text(Gif *gif) {
    return capture([gif](FILE *file) { print_gif(file, gif); });
}

// Decodes from memory into a picture of the given size. The consumed count is the source's
// position afterwards, which lets a test see where in the data the decoder stopped.
std::vector<std::vector<uint8_t>> decode_image_data(const std::vector<uint8_t> &data, int width, int height,
                                                    bool interlace, int32_t *consumed) {
    GifPicture *picture = make_picture(width, height);
    picture->interlace = interlace ? 1 : 0;
    ByteSource src = {data.data(), static_cast<int32_t>(data.size()), 0, nullptr};
    read_gif_image_data(&src, picture);
    if (consumed) *consumed = src.position;
    std::vector<std::vector<uint8_t>> rows;
    // The rows are copied because the picture is deleted next. Every row must be present, unlike
    // in decode_with, which allows for a missing one.
    for (int y = 0; y < height; y++) rows.emplace_back(picture->rows[y], picture->rows[y] + width);
    del_gif_picture(picture);
    return rows;
}

const char *source_name(Source source) {
    switch (source) {
        case Source::Memory: return "memory";
        case Source::File: return "file";
        case Source::Pipe: return "pipe";
    }
    return "?";
}

// Takes the decoder as a parameter, so that several can be run on the same data and compared. A
// non-negative `after` puts one more byte behind the data, for streams only; a non-negative
// `missing` is the index of a row the decoder finds null and must be below the height.
Decoded decode_with(void (*decode)(ByteSource *, GifPicture *), const std::vector<uint8_t> &data, int width,
                    int height, bool interlace, Source source, int after, int missing) {
    Decoded result;
    GifPicture *picture = make_picture(width, height);
    picture->interlace = interlace ? 1 : 0;
    if (missing >= 0) {
        free(picture->rows[missing]);
        // Cleared so that the decoder sees the row as absent and the later deletion does not free
        // it twice.
        picture->rows[missing] = nullptr;
    }
    if (source == Source::Memory) {
        ByteSource src = {data.data(), static_cast<int32_t>(data.size()), 0, nullptr};
        decode(&src, picture);
        result.consumed = src.position;
    } else {
        std::vector<uint8_t> bytes = data;
        if (after >= 0) bytes.push_back(static_cast<uint8_t>(after));
        FILE *file = open_stream(source, bytes);
        if (!file) {
            // Ends the run, since an empty result returned from here would look like something the
            // decoder had done.
            std::fprintf(stderr, "decode_with: no %s stream\n", source_name(source));
            std::abort();
        }
        ByteSource src = {nullptr, 0, 0, file};
        decode(&src, picture);
        // Has to come before fclose, as it asks the open stream. The size includes the extra byte:
        // 10 bytes of data and one after give 11.
        result.consumed = support::stop_of(file, bytes.size());
        fclose(file);
    }
    // Null rows are left out, so a picture of 4 by 3 with one row still missing gives 8 values,
    // not 12.
    result.pixels = pixels(picture);
    del_gif_picture(picture);
    return result;
}

std::vector<uint8_t> encode_image_data(GifPicture *picture, int32_t screen_depth) {
    std::string text = capture([&](FILE *file) {
        ByteSource out = {nullptr, 0, 0, file};
        write_gif_image_data(&out, picture, screen_depth);
    });
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The values are laid out row by row and must number at least width times height if there are any:
// at width 4, row 1 is copied from index 4 on. With none, the rows stay as gif_alloc returned
// them.
GifPicture *make_picture(int width, int height, const std::vector<uint8_t> &values) {
    GifPicture *picture = new_gif_picture();
    picture->width = width;
    picture->height = height;
    picture->rows = static_cast<uint8_t **>(gif_alloc(height * int32_t(sizeof(uint8_t *))));
    for (int y = 0; y < height; y++) {
        picture->rows[y] = static_cast<uint8_t *>(gif_alloc(width));
        if (!values.empty())
            memcpy(picture->rows[y], values.data() + static_cast<size_t>(y) * static_cast<size_t>(width),
                   static_cast<size_t>(width));
    }
    return picture;
}

// The tree takes over the block. The array grows by exactly one place each time, and realloc on a
// null array acts as malloc, so the first append needs no special case. With 2 blocks, room is
// made for 3, the new one goes to index 2 and the count becomes 3.
void append_block(Gif *gif, GifBlock *block) {
    gif->block_array = static_cast<GifBlock **>(
        realloc(gif->block_array, sizeof(GifBlock *) * (static_cast<size_t>(gif->block_count) + 1)));
    gif->block_array[gif->block_count++] = block;
}

GifBlock *picture_block(GifPicture *picture) {
    GifBlock *block = new_gif_block();
    // The image separator of the GIF format, which introduces an image descriptor.
    block->intro = 0x2C;
    block->picture = picture;
    return block;
}

// The pointers still belong to the tree and die with it. Other blocks are skipped, so positions
// here are not block numbers: with images at blocks 1 and 3, the result has them at 0 and 1.
std::vector<GifPicture *> pictures(Gif *gif) {
    std::vector<GifPicture *> found;
    for (int32_t i = 0; i < gif->block_count; i++)
        if (gif->block_array[i] && gif->block_array[i]->picture)
            found.push_back(gif->block_array[i]->picture);
    return found;
}

// Rows that are null add nothing and the later ones close up, so a result shorter than width times
// height means rows are absent.
std::vector<uint8_t> pixels(const GifPicture *picture) {
    std::vector<uint8_t> out;
    if (!picture->rows) return out;
    for (int32_t y = 0; y < picture->height; y++)
        if (picture->rows[y]) out.insert(out.end(), picture->rows[y], picture->rows[y] + picture->width);
    return out;
}

namespace {

std::string palette_difference(const char *where, const GifPalette *a, const GifPalette *b) {
    std::ostringstream out;
    if (!a || !b) {
        // At least one pointer is null here, so unequal pointers mean just one palette exists; two
        // nulls count as equal and give an empty string.
        if (a != b) out << where << ": palette present in one tree only";
        return out.str();
    }
    // Must precede the loop, which indexes both palettes by the length of the first.
    if (a->length != b->length) {
        out << where << ": palette length " << a->length << " vs " << b->length;
        return out.str();
    }
    for (int32_t i = 0; i < a->length; i++) {
        const GifColour &x = a->colours[i], &y = b->colours[i];
        if (x.red != y.red || x.green != y.green || x.blue != y.blue) {
            out << where << ": colour " << i << " differs";
            return out.str();
        }
    }
    return "";
}

}  // namespace

// The order of the checks matters: equal block counts, sizes and lengths are established before
// the loops and memcmp calls that use one tree's figure to read both. Both trees and their screens
// must be non-null.
std::string tree_difference(const Gif *a, const Gif *b) {
    std::ostringstream out;
    if (memcmp(a->header, b->header, sizeof a->header) != 0)
        return "header \"" + std::string(a->header) + "\" vs \"" + std::string(b->header) + "\"";
    const GifScreen *s = a->screen, *t = b->screen;
    if (s->width != t->width || s->height != t->height || s->has_cmap != t->has_cmap ||
        s->color_res != t->color_res || s->sorted != t->sorted || s->cmap_depth != t->cmap_depth ||
        s->bgcolour != t->bgcolour || s->aspect != t->aspect)
        return "screen fields differ";
    std::string palette = palette_difference("screen", s->cmap, t->cmap);
    if (!palette.empty()) return palette;
    if (a->block_count != b->block_count) {
        out << "block count " << a->block_count << " vs " << b->block_count;
        return out.str();
    }
    for (int32_t i = 0; i < a->block_count; i++) {
        const GifBlock *x = a->block_array[i], *y = b->block_array[i];
        // The stream is shared by all rounds and would otherwise still hold the prefix of the
        // block before.
        out.str("");
        out << "block " << i << ": ";
        if (x->intro != y->intro) return out.str() + "intro differs";
        // The negations turn pointers into present or absent, so two trees with different
        // addresses still compare equal.
        if (!x->picture != !y->picture || !x->extension != !y->extension) return out.str() + "different kind";
        if (x->picture) {
            const GifPicture *p = x->picture, *q = y->picture;
            if (p->left != q->left || p->top != q->top || p->width != q->width || p->height != q->height ||
                p->has_cmap != q->has_cmap || p->interlace != q->interlace || p->sorted != q->sorted ||
                p->reserved != q->reserved || p->cmap_depth != q->cmap_depth)
                return out.str() + "descriptor differs";
            palette = palette_difference("local", p->cmap, q->cmap);
            if (!palette.empty()) return out.str() + palette;
            if (!p->rows != !q->rows) return out.str() + "rows present in one tree only";
            // Pictures without rows in both trees pass as equal; where the array exists, each row
            // must be there too.
            for (int32_t r = 0; p->rows && r < p->height; r++)
                if (memcmp(p->rows[r], q->rows[r], static_cast<size_t>(p->width)) != 0) {
                    out << "row " << r << " differs";
                    return out.str();
                }
        }
        if (x->extension) {
            const GifExtension *e = x->extension, *f = y->extension;
            if (e->marker != f->marker) return out.str() + "marker differs";
            if (e->data_count != f->data_count) return out.str() + "sub-block count differs";
            for (int32_t k = 0; k < e->data_count; k++) {
                const GifData *d = e->data_array[k], *g = f->data_array[k];
                if (d->length != g->length ||
                    memcmp(d->bytes, g->bytes, static_cast<size_t>(d->length)) != 0) {
                    out << "sub-block " << k << " differs";
                    return out.str();
                }
            }
        }
    }
    return "";
}

// The images are collected whatever `ok` says, so those recorded before an error are returned
// along with it. Records that are not images are dropped, which leaves the images in the order of
// the walk.
GiflibResult giflib_read(const std::vector<uint8_t> &bytes) {
    giflib_walk::Reading walk = giflib_walk::read(bytes);
    GiflibResult result;
    result.opened = walk.opened;
    result.ok = walk.ok;
    result.error = walk.error;
    for (const giflib_walk::Record &record : walk.records) {
        if (!record.is_image) continue;
        const giflib_walk::Image &image = record.image;
        result.images.push_back(
            {image.width, image.height, image.left, image.top, image.interlace, image.pixels});
    }
    return result;
}

}  // namespace codec_test
