// GIFKTZ: one whole GIF. Attached, it owns the record tree that loading read and hands out
// views into it; detached (New or Clone), it holds its own header, screen and block list, from
// which saving builds a tree. Print lives with saving, the MakeFirst* members with the picture
// bridge.
#include <cstring>

#include "classes/handlers.h"
#include "classes/views.h"

namespace {

GifKtzData *gif_of(REALobject self) { return instance_data<GifKtzData>(self, gif_ktz_class); }

// The tree's header text (before its terminating zero, at most 6 characters) as a new ASCII
// string; nil for an empty text.
REALstring header_string(const Gif *record) {
    return build_string(record->header, static_cast<int32_t>(strnlen(record->header, 6)),
                        kREALTextEncodingASCII);
}

}  // namespace

void GIFKTZ_destroy(REALobject self) {
    GifKtzData *gif = gif_of(self);
    if (gif->record) {
        del_gif(gif->record);
        gif->record = nullptr;
    }
    list_release(&gif->blocks);
    drop_object(&gif->screen);
    drop_string(&gif->header);
}

RBInteger GIFKTZ_Count_get(REALobject self, intptr_t) {
    const GifKtzData *gif = gif_of(self);
    return gif->record ? gif->record->block_count : list_count(&gif->blocks);
}

REALobject GIFKTZ_Block(REALobject self, RBInteger index) {
    GifKtzData *gif = gif_of(self);  // reading the list moves its cursor
    const Gif *record = gif->record;
    if (record && static_cast<uint32_t>(index) < static_cast<uint32_t>(record->block_count) &&
        record->block_array[index]) {
        REALobject view =
            new_view<GifBlockKtzData>("GifBlockKTZ", gif_block_ktz_class, record->block_array[index], self);
        if (view) return view;
    }
    // Blocks added to a loaded GIF are reached only at indices past the tree's blocks.
    return list_item(&gif->blocks, index);
}

REALobject GIFKTZ_FirstBlock_get(REALobject self, intptr_t) { return GIFKTZ_Block(self, 0); }

void GIFKTZ_Add(REALobject self, REALobject block) {
    list_append(&gif_of(self)->blocks, block);  // nil is refused by the list
}

REALobject GIFKTZ_Screen_get(REALobject self, intptr_t) {
    const GifKtzData *gif = gif_of(self);
    if (gif->record && gif->record->screen) {
        REALobject view =
            new_view<GifScreenKtzData>("GifScreenKTZ", gif_screen_ktz_class, gif->record->screen, self);
        if (view) return view;
    }
    return share_object(gif->screen);
}

void GIFKTZ_Screen_set(REALobject self, intptr_t, REALobject value) {
    store_object(&gif_of(self)->screen, value);
}

REALstring GIFKTZ_Header_get(REALobject self, intptr_t) {
    const GifKtzData *gif = gif_of(self);
    if (gif->record) return header_string(gif->record);
    return share_string(gif->header);
}

void GIFKTZ_Header_set(REALobject self, intptr_t, REALstring value) {
    store_string(&gif_of(self)->header, value);
}

REALobject GIFKTZ_Clone(REALobject self) {
    if (!self) return nullptr;
    REALobject copy = PluginNewInstance("GIFKTZ");
    if (!copy) return nullptr;
    const GifKtzData *gif = gif_of(self);
    GifKtzData *target = gif_of(copy);
    // A detached GIF shares its header string with its clone.
    target->header = gif->record ? header_string(gif->record) : share_string(gif->header);
    REALobject screen = GIFKTZ_Screen_get(self, 0);
    target->screen = GifScreenKTZ_Clone(screen);  // the clone's own reference
    if (screen) REALUnlockObject(screen);
    // Count leaves out blocks added to a loaded GIF, so they are not copied.
    int32_t n = GIFKTZ_Count_get(self, 0);
    for (int32_t i = 0; i < n; ++i) {
        REALobject block = GIFKTZ_Block(self, i);
        REALobject block_copy = GifBlockKTZ_Clone(block);
        if (block_copy) {
            list_append(&target->blocks, block_copy);
            REALUnlockObject(block_copy);
        }
        if (block) REALUnlockObject(block);
    }
    return copy;
}
