// The instance data of the script classes (the seven of the GIF tree and GifAnimationKTZ), fields in their
// fixed order. The host hands each object's instance data zero-filled; there are no constructors, so every
// zero is a meaningful starting value (detached, empty, nil).
//
// View objects begin with `record` (borrowed from the tree of the GIFKTZ in `owner`; null when
// detached) and `owner` (one reference to that GIFKTZ). Every other reference field holds one
// reference that the destructor drops.
#ifndef GIFKTZ_CLASSES_INSTANCES_H
#define GIFKTZ_CLASSES_INSTANCES_H

#include "classes/registry.h"
#include "codec/gif.h"
#include "picture/animation.h"
#include "plugin/frame.h"

struct GifKtzData {
    Gif *record;        // owned: the loaded tree; null when detached
    ObjectList blocks;  // GifBlockKTZ references added with Add
    REALobject screen;  // owned reference to a GifScreenKTZ, or nil
    REALstring header;  // owned reference, or nil
};

struct GifPictureKtzData {
    GifPicture *record;  // borrowed from owner's tree
    REALobject owner;    // owned reference to the GIFKTZ
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
    uint8_t sorted;  // 0 or 1
    int32_t paletteDepth;
    uint8_t interlace;     // 0 or 1
    int32_t hasPalette;    // flag
    REALobject palette;    // owned reference to a GifPaletteKTZ, or nil
    REALmemoryBlock data;  // owned reference, or nil: width * height indices, rows top first
};

struct GifDataKtzData {
    GifData *record;   // borrowed from owner's tree
    REALobject owner;  // owned reference to the GIFKTZ
    REALstring data;   // owned reference, or nil: the bytes of a detached sub-block
};

struct GifBlockKtzData {
    GifBlock *record;  // borrowed from owner's tree
    REALobject owner;  // owned reference to the GIFKTZ
    int32_t intro;
    REALobject extension;  // owned reference to a GifExtensionKTZ, or nil
    REALobject picture;    // owned reference to a GifPictureKTZ, or nil
};

struct GifScreenKtzData {
    GifScreen *record;  // borrowed from owner's tree
    REALobject owner;   // owned reference to the GIFKTZ
    int32_t width;
    int32_t height;
    int32_t colorResolution;
    uint8_t sorted;  // 0 or 1
    int32_t paletteDepth;
    int32_t backgroundColor;
    int32_t hasPalette;  // flag
    int32_t aspect;
    REALobject palette;  // owned reference to a GifPaletteKTZ, or nil
};

struct GifPaletteKtzData {
    GifPalette *record;  // borrowed from owner's tree
    REALobject owner;    // owned reference to the GIFKTZ, or nil
    int32_t count;       // 0 to 256
    GifColour colours[256];
};

struct GifExtensionKtzData {
    GifExtension *record;  // borrowed from owner's tree
    REALobject owner;      // owned reference to the GIFKTZ
    int32_t marker;
    ObjectList dataList;  // GifDataKTZ references added with Add
};

// Not a view: it shows the tree of the loaded GIFKTZ in `owner`, or a tree of its own built from
// a detached one when it was made.
struct GifAnimationKtzData {
    REALobject owner;      // owned reference to the loaded GIFKTZ whose tree is shown, or nil
    Gif *tree;             // owned: the tree built from a detached GIFKTZ, or null
    Animation *animation;  // owned; null for an object made with New
};

#endif
