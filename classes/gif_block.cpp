// GifBlockKTZ: one block of the stream, a view of a GifBlock in a loaded tree or a detached
// block holding its own introducer, extension and picture.
#include "classes/handlers.h"
#include "classes/views.h"

namespace {

GifBlockKtzData *block_of(REALobject self) {
    return instance_data<GifBlockKtzData>(self, gif_block_ktz_class);
}

}  // namespace

// Gives back the references this object holds. The record belongs to the tree that the owner
// keeps, so it is only forgotten, not deleted.
void GifBlockKTZ_destroy(REALobject self) {
    GifBlockKtzData *block = block_of(self);
    drop_object(&block->owner);
    drop_object(&block->picture);
    drop_object(&block->extension);
    block->record = nullptr;
}

RBInteger GifBlockKTZ_Intro_get(REALobject self, intptr_t) {
    const GifBlockKtzData *block = block_of(self);
    return block->record ? block->record->intro : block->intro;
}

// Writes the object's own field only. While a record is attached, the getter goes on answering
// from the record.
void GifBlockKTZ_Intro_set(REALobject self, intptr_t, RBInteger value) { block_of(self)->intro = value; }

// Prefers a new view of the record's extension, which is given the same owner as this block. With
// no record, no extension in it, or no view to be had, it falls back to the own object, which may
// be null. A non-null result carries a reference the caller must release, as Clone does.
REALobject GifBlockKTZ_Extension_get(REALobject self, intptr_t) {
    const GifBlockKtzData *block = block_of(self);
    if (block->record && block->record->extension) {
        REALobject view = new_view<GifExtensionKtzData>("GifExtensionKTZ", gif_extension_ktz_class,
                                                        block->record->extension, block->owner);
        if (view) return view;
    }
    return share_object(block->extension);
}

void GifBlockKTZ_Extension_set(REALobject self, intptr_t, REALobject value) {
    store_object(&block_of(self)->extension, value);
}

REALobject GifBlockKTZ_Picture_get(REALobject self, intptr_t) {
    const GifBlockKtzData *block = block_of(self);
    if (block->record && block->record->picture) {
        REALobject view = new_view<GifPictureKtzData>("GifPictureKTZ", gif_picture_ktz_class,
                                                      block->record->picture, block->owner);
        if (view) return view;
    }
    return share_object(block->picture);
}

void GifBlockKTZ_Picture_set(REALobject self, intptr_t, REALobject value) {
    store_object(&block_of(self)->picture, value);
}

// Makes a detached deep copy: the new block gets neither record nor owner, so it does not depend
// on the loaded tree.
REALobject GifBlockKTZ_Clone(REALobject self) {
    if (!self) return nullptr;
    REALobject copy = PluginNewInstance("GifBlockKTZ");
    if (!copy) return nullptr;
    const GifBlockKtzData *block = block_of(self);
    GifBlockKtzData *target = block_of(copy);
    target->intro = block->record ? block->record->intro : block->intro;
    // Going through the getter serves views and detached blocks alike. A null extension passes
    // through Clone as null, and the getter's reference is released only after the copy is made.
    REALobject extension = GifBlockKTZ_Extension_get(self, 0);
    target->extension = GifExtensionKTZ_Clone(extension);  // the clone's own reference
    if (extension) REALUnlockObject(extension);
    REALobject picture = GifBlockKTZ_Picture_get(self, 0);
    target->picture = GifPictureKTZ_Clone(picture);
    if (picture) REALUnlockObject(picture);
    return copy;
}
