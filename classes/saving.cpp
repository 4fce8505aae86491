// Saving and printing: FolderItem.SaveAsGIFKTZ writes a GIF file, GIFKTZ.Print the text dump.
// A loaded GIFKTZ is written straight from its tree; a detached one is first turned into a
// temporary tree built from the own fields of its objects (never their records), which is
// written and deleted.
#include "classes/saving.h"

#include <cstdlib>
#include <cstring>

#include "classes/handlers.h"
#include "classes/views.h"
#include "files/files.h"

namespace {

GifPalette *convert_palette(REALobject object) {
    if (!object) return nullptr;
    const GifPaletteKtzData *source = instance_data<GifPaletteKtzData>(object, gif_palette_ktz_class);
    GifPalette *palette = new_gif_palette();
    if (!palette) return nullptr;
    palette->length = source->count;  // not clamped: the count's setter keeps it within 0 to 256
    // Room for every index a GIF can hold, whatever the length, so no colour lookup of an
    // 8-bit index can leave the array.
    palette->colours = static_cast<GifColour *>(gif_alloc(256 * sizeof(GifColour)));
    if (palette->colours && source->count > 0) {
        int32_t n = source->count < 256 ? source->count : 256;
        std::memcpy(palette->colours, source->colours, static_cast<size_t>(n) * sizeof(GifColour));
    }
    return palette;
}

// Rows of `width` zero bytes, then the pixels of `data` laid row after row; pixels past the
// block's end stay 0. A width of 0 still gives every row (an empty one, as the reader makes
// them), so the tree of a clone matches the loaded one; a negative size gets none.
// The temporary tree is held to the same pixel budget as a tree that is read: a clone of a file
// declaring 65535 x 65535 images (loaded without rows) would otherwise make saving allocate
// gigabytes of zeros. A picture over the budget gets no rows, as it had when it was read.
void fill_rows(GifPicture *picture, REALmemoryBlock data, int64_t *bytes_left) {
    const int32_t width = picture->width, height = picture->height;
    // The budget also refuses a negative size, and keeps the row array within gif_alloc's size.
    if (!gif_take_rows(bytes_left, width, height)) return;
    picture->rows = static_cast<uint8_t **>(gif_alloc(height * static_cast<int32_t>(sizeof(uint8_t *))));
    if (!picture->rows) return;
    for (int32_t y = 0; y < height; ++y) picture->rows[y] = static_cast<uint8_t *>(gif_alloc(width));
    const uint8_t *bytes = data ? static_cast<const uint8_t *>(memoryBlockGetPtr(data)) : nullptr;
    if (!bytes || width < 1) return;
    const int64_t size = memoryBlockGetSize(data);
    for (int32_t y = 0; y < height; ++y) {
        int64_t offset = static_cast<int64_t>(y) * width;
        if (offset >= size) break;
        int64_t n = size - offset < width ? size - offset : width;
        if (picture->rows[y]) std::memcpy(picture->rows[y], bytes + offset, static_cast<size_t>(n));
    }
}

GifPicture *convert_picture(REALobject object, int64_t *bytes_left) {
    if (!object) return nullptr;
    const GifPictureKtzData *source = instance_data<GifPictureKtzData>(object, gif_picture_ktz_class);
    GifPicture *picture = new_gif_picture();
    if (!picture) return nullptr;
    picture->left = source->left;
    picture->top = source->top;
    picture->width = source->width;
    picture->height = source->height;
    picture->interlace = source->interlace ? 1 : 0;
    picture->sorted = source->sorted ? 1 : 0;
    picture->cmap_depth = source->paletteDepth;
    picture->has_cmap = source->hasPalette;
    del_gif_palette(picture->cmap);
    picture->cmap = convert_palette(source->palette);
    fill_rows(picture, source->data, bytes_left);
    return picture;
}

GifExtension *convert_extension(REALobject object) {
    if (!object) return nullptr;
    GifExtensionKtzData *source = instance_data<GifExtensionKtzData>(object, gif_extension_ktz_class);
    GifExtension *extension = new_gif_extension();
    if (!extension) return nullptr;
    extension->marker = source->marker;
    int32_t m = list_count(&source->dataList);
    if (m < 1) return extension;
    extension->data_array = static_cast<GifData **>(gif_alloc(m * static_cast<int32_t>(sizeof(GifData *))));
    if (!extension->data_array) return extension;
    for (int32_t j = 0; j < m; ++j) {
        REALobject item = list_item(&source->dataList, j);
        if (!item) continue;
        REALstring bytes = instance_data<GifDataKtzData>(item, gif_data_ktz_class)->data;
        int32_t length = string_length(bytes);
        if (GifData *data = new_gif_data(length)) {
            if (length > 0 && data->bytes)
                std::memcpy(data->bytes, string_bytes(bytes), static_cast<size_t>(length));
            extension->data_array[extension->data_count++] = data;
        }
        REALUnlockObject(item);
    }
    return extension;
}

void fill_screen(GifScreen *screen, REALobject object) {
    const GifScreenKtzData *source = instance_data<GifScreenKtzData>(object, gif_screen_ktz_class);
    screen->width = source->width;
    screen->height = source->height;
    screen->has_cmap = source->hasPalette;
    screen->color_res = source->colorResolution;
    screen->sorted = source->sorted ? 1 : 0;
    screen->cmap_depth = source->paletteDepth;
    screen->bgcolour = source->backgroundColor;
    screen->aspect = source->aspect;
    del_gif_palette(screen->cmap);
    screen->cmap = convert_palette(source->palette);
}

// Header characters from the string over "GIF87a": at most six, stopping at a zero byte in
// the string, whose remaining places of those six become zero.
void fill_header(Gif *gif, REALstring header) {
    const char *bytes = string_bytes(header);
    int32_t n = string_length(header);
    if (!bytes || n < 1) return;
    if (n > 6) n = 6;
    bool ended = false;
    for (int32_t i = 0; i < n; ++i) {
        if (bytes[i] == '\0') ended = true;
        gif->header[i] = ended ? '\0' : bytes[i];
    }
}

}  // namespace

Gif *build_tree(GifKtzData *source) {
    Gif *gif = new_gif();
    if (!gif) return nullptr;
    if (source->screen && gif->screen) fill_screen(gif->screen, source->screen);
    fill_header(gif, source->header);
    int32_t n = list_count(&source->blocks);
    if (n < 1) return gif;
    gif->block_array = static_cast<GifBlock **>(gif_alloc(n * static_cast<int32_t>(sizeof(GifBlock *))));
    if (!gif->block_array) return gif;
    int64_t bytes_left = GIF_MAX_TREE_BYTES;
    for (int32_t i = 0; i < n; ++i) {
        REALobject item = list_item(&source->blocks, i);
        if (!item) continue;
        if (GifBlock *block = new_gif_block()) {
            const GifBlockKtzData *fields = instance_data<GifBlockKtzData>(item, gif_block_ktz_class);
            block->intro = fields->intro;
            block->picture = convert_picture(fields->picture, &bytes_left);
            block->extension = convert_extension(fields->extension);
            gif->block_array[gif->block_count++] = block;
        }
        REALUnlockObject(item);
    }
    return gif;
}

namespace {

// Closes the stream; true only when every write reached the file. A full disk shows as a
// stream error or as a failing close (the last buffer is flushed there), and a file that was
// not written must not be reported as saved.
bool finish(FILE *stream) {
    bool written = !std::ferror(stream);
    if (std::fclose(stream) != 0) written = false;
    return written;
}

bool write_tree(REALfolderItem file, Gif *gif) {
    FILE *stream = open_folder_item_for_writing(file);
    if (!stream) return false;
    ByteSource out = {nullptr, 0, 0, stream};
    write_gif(&out, gif);
    return finish(stream);
}

bool print_tree(REALfolderItem file, Gif *gif) {
    FILE *stream = open_folder_item_for_writing(file);
    if (!stream) return false;
    print_gif(stream, gif);
    return finish(stream);
}

// Runs `write` over the tree of `object`: its own when loaded, else a temporary one that
// exists only for the call. The temporary tree is built before the file is opened, so a
// failure to build it leaves the file untouched.
bool with_tree(REALobject object, REALfolderItem file, bool (*write)(REALfolderItem, Gif *)) {
    GifKtzData *gif = instance_data<GifKtzData>(object, gif_ktz_class);
    if (gif->record) return write(file, gif->record);
    Gif *tree = build_tree(gif);
    if (!tree) return false;
    bool result = write(file, tree);
    del_gif(tree);
    return result;
}

}  // namespace

RBBoolean Folderitem_SaveAsGIFKTZ(REALfolderItem self, REALobject data) {
    if (!data) return false;
    return with_tree(data, self, write_tree);
}

// A detached GIFKTZ has no tree of its own; it prints the temporary tree that saving builds,
// with the values the objects hold. Where one is out of the stream's range the file gets the
// writer's version of it instead (a table of 2^depth entries, sub-blocks of 255 bytes at most,
// clamped sizes), which the dump does not repeat.
RBBoolean GIFKTZ_Print(REALobject self, REALfolderItem file) {
    if (!file) return false;
    return with_tree(self, file, print_tree);
}
