// GifPictureKTZ: one image, a view of a GifPicture in a loaded tree or a detached image whose
// pixels are a memory block of width x height colour indices, rows top first. The rendering
// members (MakePicture, MakeMask) live with the picture bridge.
#include <cstring>

#include "classes/handlers.h"
#include "classes/views.h"

namespace {

GifPictureKtzData *picture_of(REALobject self) {
    return instance_data<GifPictureKtzData>(self, gif_picture_ktz_class);
}

// Bytes in a width x height block of indices: 0 for an image without area (its block is
// empty, not missing), -1 when a side is negative or the size would not fit a memory block's
// signed 32-bit size, so that no block can be made.
int32_t block_size(int32_t width, int32_t height) {
    if (width < 0 || height < 0) return -1;
    int64_t size = static_cast<int64_t>(width) * height;
    return size > INT32_MAX ? -1 : static_cast<int32_t>(size);
}

// A new zero-filled memory block of `size` bytes with its byte pointer, or nil. An empty block
// needs no pointer: nothing is ever written through it.
REALmemoryBlock new_block(int32_t size, uint8_t **bytes) {
    REALmemoryBlock block = newMemoryBlock(size);
    if (!block) return nullptr;
    *bytes = static_cast<uint8_t *>(memoryBlockGetPtr(block));
    if (size == 0) return block;
    if (!*bytes) {
        REALUnlockObject(block);
        return nullptr;
    }
    std::memset(*bytes, 0, static_cast<size_t>(size));
    return block;
}

// The pixels of an attached picture as a new block: the Data getter without own data. An image
// read without rows (over the reader's pixel budget, or when they could not be allocated) has
// no pixels to give: nil, rather than a block of zeros as large as the image claims to be.
REALmemoryBlock record_pixels(const GifPicture *record) {
    int32_t size = block_size(record->width, record->height);
    if (size < 0 || !record->rows) return nullptr;
    uint8_t *bytes = nullptr;
    REALmemoryBlock block = new_block(size, &bytes);
    if (!block || size == 0) return block;
    for (int32_t y = 0; y < record->height; ++y) {
        // The reader gives all rows or none; a missing one would read as index 0.
        if (record->rows[y])
            std::memcpy(bytes + static_cast<size_t>(y) * static_cast<size_t>(record->width), record->rows[y],
                        static_cast<size_t>(record->width));
    }
    return block;
}

// `length` bytes of `data` from `offset` as a new block. A block shorter than the image
// (after Width or Height was raised) reads as zeros past its end, the same zeros saving
// writes for the missing pixels, so a script sees what would be saved.
REALmemoryBlock copy_own_pixels(REALmemoryBlock data, int64_t offset, int32_t length) {
    const uint8_t *source = static_cast<const uint8_t *>(memoryBlockGetPtr(data));
    if (!source || length < 0) return nullptr;
    int64_t available = memoryBlockGetSize(data) - offset;
    uint8_t *bytes = nullptr;
    REALmemoryBlock block = new_block(length, &bytes);
    if (!block) return nullptr;
    if (available > 0 && length > 0) {
        std::memcpy(bytes, source + offset, static_cast<size_t>(available < length ? available : length));
    }
    return block;
}

}  // namespace

void GifPictureKTZ_destroy(REALobject self) {
    GifPictureKtzData *picture = picture_of(self);
    drop_object(&picture->owner);
    picture->record = nullptr;
    drop_object(&picture->palette);
    drop_object(&picture->data);
}

RBInteger GifPictureKTZ_Left_get(REALobject self, intptr_t) {
    const GifPictureKtzData *picture = picture_of(self);
    return picture->record ? picture->record->left : picture->left;
}

void GifPictureKTZ_Left_set(REALobject self, intptr_t, RBInteger value) { picture_of(self)->left = value; }

RBInteger GifPictureKTZ_Top_get(REALobject self, intptr_t) {
    const GifPictureKtzData *picture = picture_of(self);
    return picture->record ? picture->record->top : picture->top;
}

void GifPictureKTZ_Top_set(REALobject self, intptr_t, RBInteger value) { picture_of(self)->top = value; }

RBInteger GifPictureKTZ_Width_get(REALobject self, intptr_t) {
    const GifPictureKtzData *picture = picture_of(self);
    return picture->record ? picture->record->width : picture->width;
}

void GifPictureKTZ_Width_set(REALobject self, intptr_t, RBInteger value) { picture_of(self)->width = value; }

RBInteger GifPictureKTZ_Height_get(REALobject self, intptr_t) {
    const GifPictureKtzData *picture = picture_of(self);
    return picture->record ? picture->record->height : picture->height;
}

void GifPictureKTZ_Height_set(REALobject self, intptr_t, RBInteger value) {
    picture_of(self)->height = value;
}

RBBoolean GifPictureKTZ_Interlace_get(REALobject self, intptr_t) {
    const GifPictureKtzData *picture = picture_of(self);
    return picture->record ? low_byte(picture->record->interlace) : picture->interlace;
}

void GifPictureKTZ_Interlace_set(REALobject self, intptr_t, RBBoolean value) {
    picture_of(self)->interlace = value;
}

RBBoolean GifPictureKTZ_Sorted_get(REALobject self, intptr_t) {
    const GifPictureKtzData *picture = picture_of(self);
    return picture->record ? low_byte(picture->record->sorted) : picture->sorted;
}

void GifPictureKTZ_Sorted_set(REALobject self, intptr_t, RBBoolean value) {
    picture_of(self)->sorted = value;
}

RBBoolean GifPictureKTZ_HasPalette_get(REALobject self, intptr_t) {
    const GifPictureKtzData *picture = picture_of(self);
    return low_byte(picture->record ? picture->record->has_cmap : picture->hasPalette);
}

void GifPictureKTZ_HasPalette_set(REALobject self, intptr_t, RBBoolean value) {
    picture_of(self)->hasPalette = value;
}

RBInteger GifPictureKTZ_PaletteDepth_get(REALobject self, intptr_t) {
    const GifPictureKtzData *picture = picture_of(self);
    return picture->record ? picture->record->cmap_depth : picture->paletteDepth;
}

void GifPictureKTZ_PaletteDepth_set(REALobject self, intptr_t, RBInteger value) {
    picture_of(self)->paletteDepth = value;
}

REALobject GifPictureKTZ_Palette_get(REALobject self, intptr_t) {
    const GifPictureKtzData *picture = picture_of(self);
    // An image without a local table still has an empty one: its view has Count 0.
    if (picture->record && picture->record->cmap) {
        REALobject view = new_view<GifPaletteKtzData>("GifPaletteKTZ", gif_palette_ktz_class,
                                                      picture->record->cmap, picture->owner);
        if (view) return view;
    }
    return share_object(picture->palette);
}

void GifPictureKTZ_Palette_set(REALobject self, intptr_t, REALobject value) {
    store_object(&picture_of(self)->palette, value);
}

REALmemoryBlock GifPictureKTZ_Data_get(REALobject self, intptr_t) {
    const GifPictureKtzData *picture = picture_of(self);
    // Own pixels win even on a view: the very block, so writing into it edits this picture.
    if (picture->data) return share_object(picture->data);
    if (picture->record) return record_pixels(picture->record);
    return nullptr;
}

void GifPictureKTZ_Data_set(REALobject self, intptr_t, REALmemoryBlock value) {
    store_object(&picture_of(self)->data, value);
}

// A row is given only when all of it lies inside the picture: 0 <= row < height, width >= 1,
// and, for own pixels, every one of its bytes inside the block. Compared as signed numbers, so
// a negative height or row gives nothing: an unsigned comparison let a row below zero through
// whenever the height was negative too, and its bytes came from before the block.
REALmemoryBlock GifPictureKTZ_PixelData(REALobject self, RBInteger row) {
    const GifPictureKtzData *picture = picture_of(self);
    if (row < 0) return nullptr;
    if (const GifPicture *record = picture->record) {
        // A view reads the record's rows and ignores its own data.
        if (row >= record->height || record->width < 1 || !record->rows || !record->rows[row]) return nullptr;
        return copy_to_memory_block(record->rows[row], record->width);
    }
    if (!picture->data || picture->width < 1 || row >= picture->height) return nullptr;
    const int64_t offset = static_cast<int64_t>(row) * picture->width;
    if (offset + picture->width > memoryBlockGetSize(picture->data)) return nullptr;
    return copy_own_pixels(picture->data, offset, picture->width);
}

REALmemoryBlock GifPictureKTZ_CopyData(REALobject self) {
    const GifPictureKtzData *picture = picture_of(self);
    // Own data is measured by the own Width and Height, also on a view.
    if (picture->data) {
        return copy_own_pixels(picture->data, 0, block_size(picture->width, picture->height));
    }
    return GifPictureKTZ_Data_get(self, 0);
}

REALobject GifPictureKTZ_Clone(REALobject self) {
    if (!self) return nullptr;
    REALobject copy = PluginNewInstance("GifPictureKTZ");
    if (!copy) return nullptr;
    const GifPictureKtzData *picture = picture_of(self);
    GifPictureKtzData *target = picture_of(copy);
    if (const GifPicture *record = picture->record) {
        target->top = record->top;
        target->left = record->left;
        target->width = record->width;
        target->height = record->height;
        target->sorted = low_byte(record->sorted);
        target->interlace = low_byte(record->interlace);
        target->paletteDepth = record->cmap_depth;
        target->hasPalette = record->has_cmap;
    } else {
        target->top = picture->top;
        target->left = picture->left;
        target->width = picture->width;
        target->height = picture->height;
        target->sorted = picture->sorted;
        target->interlace = picture->interlace;
        target->paletteDepth = picture->paletteDepth;
        target->hasPalette = picture->hasPalette;
    }
    target->data = GifPictureKTZ_CopyData(self);  // a new block, the clone's own reference
    REALobject palette = GifPictureKTZ_Palette_get(self, 0);
    target->palette = GifPaletteKTZ_Clone(palette);
    if (palette) REALUnlockObject(palette);
    return copy;
}
