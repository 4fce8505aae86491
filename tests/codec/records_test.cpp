// Constructors and destructors of the records. Leaks and double frees are caught by the
// sanitizer build; the allocation-failure tests count every allocation and release.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/codec/codec_test_util.h"

namespace {

TEST(Records, NewGif) {
    Gif *gif = new_gif();
    ASSERT_NE(gif, nullptr);
    EXPECT_STREQ(gif->header, "GIF87a");
    EXPECT_EQ(gif->header[6], 0);
    EXPECT_EQ(gif->block_count, 0);
    EXPECT_EQ(gif->block_array, nullptr);
    ASSERT_NE(gif->screen, nullptr);
    GifScreen zero = {};
    zero.cmap = gif->screen->cmap;
    EXPECT_EQ(memcmp(gif->screen, &zero, sizeof zero), 0);
    ASSERT_NE(gif->screen->cmap, nullptr);
    EXPECT_EQ(gif->screen->cmap->length, 0);
    EXPECT_EQ(gif->screen->cmap->colours, nullptr);
    del_gif(gif);
}

TEST(Records, Constructors) {
    GifPicture *p = new_gif_picture();
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->cmap, nullptr);
    EXPECT_EQ(p->cmap->length, 0);
    EXPECT_EQ(p->rows, nullptr);
    EXPECT_EQ(p->width | p->height | p->has_cmap | p->cmap_depth, 0);
    del_gif_picture(p);

    GifData *d = new_gif_data(3);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->length, 3);
    ASSERT_NE(d->bytes, nullptr);
    EXPECT_EQ(d->bytes[0] | d->bytes[1] | d->bytes[2], 0);
    del_gif_data(d);

    // gif_alloc: zero-filled, a real block for 0 bytes, nothing for a negative count.
    uint8_t *block = static_cast<uint8_t *>(gif_alloc(16));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 16; i++) EXPECT_EQ(block[i], 0);
    free(block);
    void *empty = gif_alloc(0);
    EXPECT_NE(empty, nullptr);
    free(empty);
    EXPECT_EQ(gif_alloc(-1), nullptr);

    GifBlock *b = new_gif_block();
    EXPECT_EQ(b->intro, 0);
    EXPECT_EQ(b->picture, nullptr);
    EXPECT_EQ(b->extension, nullptr);
    del_gif_block(b);
    GifExtension *e = new_gif_extension();
    EXPECT_EQ(e->marker | e->data_count, 0);
    EXPECT_EQ(e->data_array, nullptr);
    e->data_array = static_cast<GifData **>(gif_alloc(sizeof(GifData *)));
    e->data_array[0] = new_gif_data(2);
    e->data_count = 1;
    del_gif_extension(e);  // with its sub-block
    GifPalette *palette = new_gif_palette();
    EXPECT_EQ(palette->length, 0);
    EXPECT_EQ(palette->colours, nullptr);
    palette->colours = static_cast<GifColour *>(gif_alloc(4 * sizeof(GifColour)));
    del_gif_palette(palette);  // with its colours
}

// Trees with parts missing, as saving or a failed allocation leaves them: every destructor
// accepts them (the sanitizer build checks that each part is released once).
TEST(Records, DeletePartialTrees) {
    del_gif(nullptr);
    del_gif_palette(nullptr);
    del_gif_block(nullptr);
    del_gif_picture(nullptr);
    del_gif_extension(nullptr);
    del_gif_data(nullptr);

    Gif *gif = new_gif();
    del_gif_palette(gif->screen->cmap);
    gif->screen->cmap = nullptr;  // a screen without palette
    GifPicture *no_palette = codec_test::make_picture(2, 2);
    del_gif_palette(no_palette->cmap);
    no_palette->cmap = nullptr;
    codec_test::append_block(gif, codec_test::picture_block(no_palette));
    GifPicture *height_zero = codec_test::make_picture(5, 0);  // a row array without rows
    codec_test::append_block(gif, codec_test::picture_block(height_zero));
    GifPicture *missing_row = codec_test::make_picture(1, 3);
    free(missing_row->rows[1]);
    missing_row->rows[1] = nullptr;
    codec_test::append_block(gif, codec_test::picture_block(missing_row));
    GifBlock *both = new_gif_block();
    both->picture = new_gif_picture();  // no rows at all
    both->extension = new_gif_extension();
    both->extension->data_count = 2;
    both->extension->data_array = static_cast<GifData **>(gif_alloc(2 * sizeof(GifData *)));
    both->extension->data_array[1] = new_gif_data(4);  // entry 0 stays null
    codec_test::append_block(gif, both);
    codec_test::append_block(gif, nullptr);
    del_gif(gif);

    Gif *no_screen = new_gif();
    del_gif_palette(no_screen->screen->cmap);
    free(no_screen->screen);
    no_screen->screen = nullptr;
    del_gif(no_screen);
}

}  // namespace
