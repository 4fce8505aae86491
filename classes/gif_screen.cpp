// GifScreenKTZ: the logical screen descriptor, a view of the GifScreen of a loaded tree or a
// detached screen of its own.
#include "classes/handlers.h"
#include "classes/views.h"

namespace {

GifScreenKtzData *screen_of(REALobject self) {
    return instance_data<GifScreenKtzData>(self, gif_screen_ktz_class);
}

}  // namespace

// The record belongs to the tree of the GIFKTZ in owner, so it is cleared here, not deleted.
// Dropping owner may release the last reference to that GIFKTZ, whose destructor deletes the tree,
// so record must not be read after that step.
void GifScreenKTZ_destroy(REALobject self) {
    GifScreenKtzData *screen = screen_of(self);
    drop_object(&screen->owner);
    screen->record = nullptr;
    drop_object(&screen->palette);
}

// A view reads the loaded tree on each call and ignores its own field; a detached screen has a
// null record and answers from the field. The other number and flag getters choose their source
// the same way.
RBInteger GifScreenKTZ_Width_get(REALobject self, intptr_t) {
    const GifScreenKtzData *screen = screen_of(self);
    return screen->record ? screen->record->width : screen->width;
}

// Changes the object's own field, not the tree. With a record of width 320, setting 100 leaves
// Width at 320; on a detached screen Width becomes 100. The other number and flag setters work
// alike.
void GifScreenKTZ_Width_set(REALobject self, intptr_t, RBInteger value) { screen_of(self)->width = value; }

RBInteger GifScreenKTZ_Height_get(REALobject self, intptr_t) {
    const GifScreenKtzData *screen = screen_of(self);
    return screen->record ? screen->record->height : screen->height;
}

void GifScreenKTZ_Height_set(REALobject self, intptr_t, RBInteger value) { screen_of(self)->height = value; }

RBBoolean GifScreenKTZ_HasPalette_get(REALobject self, intptr_t) {
    const GifScreenKtzData *screen = screen_of(self);
    return low_byte(screen->record ? screen->record->has_cmap : screen->hasPalette);
}

void GifScreenKTZ_HasPalette_set(REALobject self, intptr_t, RBBoolean value) {
    screen_of(self)->hasPalette = value;
}

RBInteger GifScreenKTZ_ColorResolution_get(REALobject self, intptr_t) {
    const GifScreenKtzData *screen = screen_of(self);
    return screen->record ? screen->record->color_res : screen->colorResolution;
}

void GifScreenKTZ_ColorResolution_set(REALobject self, intptr_t, RBInteger value) {
    screen_of(self)->colorResolution = value;
}

RBBoolean GifScreenKTZ_Sorted_get(REALobject self, intptr_t) {
    const GifScreenKtzData *screen = screen_of(self);
    return screen->record ? low_byte(screen->record->sorted) : screen->sorted;
}

void GifScreenKTZ_Sorted_set(REALobject self, intptr_t, RBBoolean value) { screen_of(self)->sorted = value; }

RBInteger GifScreenKTZ_PaletteDepth_get(REALobject self, intptr_t) {
    const GifScreenKtzData *screen = screen_of(self);
    return screen->record ? screen->record->cmap_depth : screen->paletteDepth;
}

void GifScreenKTZ_PaletteDepth_set(REALobject self, intptr_t, RBInteger value) {
    screen_of(self)->paletteDepth = value;
}

REALobject GifScreenKTZ_Palette_get(REALobject self, intptr_t) {
    const GifScreenKtzData *screen = screen_of(self);
    // The record's table is viewed even when has_cmap is 0: the view then has no colours.
    if (screen->record && screen->record->cmap) {
        // The view's owner is the GIFKTZ, not this screen, so the tree outlives this screen for as
        // long as the palette view is held.
        REALobject view = new_view<GifPaletteKtzData>("GifPaletteKTZ", gif_palette_ktz_class,
                                                      screen->record->cmap, screen->owner);
        if (view) return view;
    }
    return share_object(screen->palette);
}

// HasPalette and PaletteDepth are left as they are, so a caller filling a detached screen sets
// them separately. On a view whose record has a table, the getter goes on returning that table.
void GifScreenKTZ_Palette_set(REALobject self, intptr_t, REALobject value) {
    store_object(&screen_of(self)->palette, value);
}

RBInteger GifScreenKTZ_BackgroundColor_get(REALobject self, intptr_t) {
    const GifScreenKtzData *screen = screen_of(self);
    return screen->record ? screen->record->bgcolour : screen->backgroundColor;
}

void GifScreenKTZ_BackgroundColor_set(REALobject self, intptr_t, RBInteger value) {
    screen_of(self)->backgroundColor = value;
}

RBInteger GifScreenKTZ_Aspect_get(REALobject self, intptr_t) {
    const GifScreenKtzData *screen = screen_of(self);
    return screen->record ? screen->record->aspect : screen->aspect;
}

void GifScreenKTZ_Aspect_set(REALobject self, intptr_t, RBInteger value) { screen_of(self)->aspect = value; }

// The copy is detached: its zero-filled record and owner stay null, so its setters take effect and
// it does not keep the source's GIFKTZ alive. A nil self gives nil, which GIFKTZ_Clone relies on
// when a GIF has no screen.
REALobject GifScreenKTZ_Clone(REALobject self) {
    if (!self) return nullptr;
    REALobject copy = PluginNewInstance("GifScreenKTZ");
    if (!copy) return nullptr;
    const GifScreenKtzData *screen = screen_of(self);
    GifScreenKtzData *target = screen_of(copy);
    // A view's own fields may hold zeros, or assigned values that its getters ignore, so the
    // record is copied instead.
    if (const GifScreen *record = screen->record) {
        target->width = record->width;
        target->height = record->height;
        target->colorResolution = record->color_res;
        target->hasPalette = record->has_cmap;
        target->sorted = low_byte(record->sorted);
        target->paletteDepth = record->cmap_depth;
        target->backgroundColor = record->bgcolour;
        target->aspect = record->aspect;
    } else {
        target->width = screen->width;
        target->height = screen->height;
        target->colorResolution = screen->colorResolution;
        target->hasPalette = screen->hasPalette;
        target->sorted = screen->sorted;
        target->paletteDepth = screen->paletteDepth;
        target->backgroundColor = screen->backgroundColor;
        target->aspect = screen->aspect;
    }
    // The getter covers both kinds of screen and yields a reference that has to be given back once
    // the clone is made.
    REALobject palette = GifScreenKTZ_Palette_get(self, 0);
    target->palette = GifPaletteKTZ_Clone(palette);  // the clone's own reference
    if (palette) REALUnlockObject(palette);
    return copy;
}
