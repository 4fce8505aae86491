// GifPaletteKTZ: one colour table, either a view of a GifPalette in a loaded tree or a
// detached table of its own. Colours are read per index: an index the viewed table covers comes
// from the record, any other from the object's own 256 entries, which every setter writes.
#include "classes/handlers.h"
#include "classes/views.h"

namespace {

GifPaletteKtzData *palette_of(REALobject self) {
    return instance_data<GifPaletteKtzData>(self, gif_palette_ktz_class);
}

// The entry `index` reads: the record's when it covers the index (compared unsigned, so a
// negative index never does), else the own entry at the index modulo 256.
const GifColour &colour_at(const GifPaletteKtzData *palette, RBInteger index) {
    const GifPalette *record = palette->record;
    if (record && record->colours && static_cast<uint32_t>(index) < static_cast<uint32_t>(record->length)) {
        return record->colours[index];
    }
    return palette->colours[index & 0xFF];
}

GifColour &own_colour(GifPaletteKtzData *palette, RBInteger index) { return palette->colours[index & 0xFF]; }

}  // namespace

void GifPaletteKTZ_destroy(REALobject self) {
    GifPaletteKtzData *palette = palette_of(self);
    drop_object(&palette->owner);
    palette->record = nullptr;
}

RBInteger GifPaletteKTZ_Count_get(REALobject self, intptr_t) {
    const GifPaletteKtzData *palette = palette_of(self);
    return palette->record ? palette->record->length : palette->count;
}

void GifPaletteKTZ_Count_set(REALobject self, intptr_t, RBInteger value) {
    // A colour table holds at most 256 entries; anything else, negative values included, is
    // not a count and leaves the old one.
    if (static_cast<uint32_t>(value) <= 256) palette_of(self)->count = value;
}

RBColor GifPaletteKTZ_Value(REALobject self, RBInteger index) {
    const GifColour &colour = colour_at(palette_of(self), index);
    return (static_cast<RBColor>(colour.red) << 16) | (static_cast<RBColor>(colour.green) << 8) | colour.blue;
}

void GifPaletteKTZ_Value_set(REALobject self, RBInteger index, RBColor value) {
    GifColour &colour = own_colour(palette_of(self), index);
    colour.red = static_cast<uint8_t>(value >> 16);
    colour.green = static_cast<uint8_t>(value >> 8);
    colour.blue = static_cast<uint8_t>(value);
}

RBInteger GifPaletteKTZ_Red(REALobject self, RBInteger index) {
    return colour_at(palette_of(self), index).red;
}

void GifPaletteKTZ_Red_set(REALobject self, RBInteger index, RBInteger value) {
    own_colour(palette_of(self), index).red = static_cast<uint8_t>(value);
}

RBInteger GifPaletteKTZ_Green(REALobject self, RBInteger index) {
    return colour_at(palette_of(self), index).green;
}

void GifPaletteKTZ_Green_set(REALobject self, RBInteger index, RBInteger value) {
    own_colour(palette_of(self), index).green = static_cast<uint8_t>(value);
}

RBInteger GifPaletteKTZ_Blue(REALobject self, RBInteger index) {
    return colour_at(palette_of(self), index).blue;
}

void GifPaletteKTZ_Blue_set(REALobject self, RBInteger index, RBInteger value) {
    own_colour(palette_of(self), index).blue = static_cast<uint8_t>(value);
}

REALobject GifPaletteKTZ_Clone(REALobject self) {
    if (!self) return nullptr;
    REALobject copy = PluginNewInstance("GifPaletteKTZ");
    if (!copy) return nullptr;
    const GifPaletteKtzData *palette = palette_of(self);
    GifPaletteKtzData *target = palette_of(copy);
    // An attached palette copies only the record's entries; own entries written past the
    // record's length stay behind.
    const GifColour *source = palette->colours;
    int32_t n = palette->count;
    if (palette->record) {
        source = palette->record->colours;
        n = palette->record->length;
    }
    if (n > 256) n = 256;
    if (n < 0 || !source) n = 0;
    target->count = n;
    for (int32_t i = 0; i < n; ++i) target->colours[i] = source[i];
    return copy;
}
