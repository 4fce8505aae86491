// Every handler the registration tables name, with the exact C type its declaration implies.
// The tables (registry.cpp) are defined here in the frame; the script classes, the picture
// bridge and loading/saving define the handlers.
//
// Property getters take (self, param) and setters (self, param, value); param is the table's
// word 6, always 0.
#ifndef GIFKTZ_PLUGIN_HANDLERS_H
#define GIFKTZ_PLUGIN_HANDLERS_H

#include "interface.h"

// Marks the handler declarations; empty, so that a handler left undefined fails the
// plug-in's link instead of registering as null.
#define GIFKTZ_HANDLER

// GIFKTZ
GIFKTZ_HANDLER void GIFKTZ_destroy(REALobject self);
// Parameter types are part of a C++ function's linked name. A definition whose param has a type
// other than intptr_t is a separate overload, and this declaration stays undefined. No Count_set
// is declared, so the count is read-only through these handlers.
GIFKTZ_HANDLER RBInteger GIFKTZ_Count_get(REALobject self, intptr_t param);
GIFKTZ_HANDLER REALobject GIFKTZ_Screen_get(REALobject self, intptr_t param);
// The never-nil promise of instance_data covers self, not value: test value for nil before reading
// its instance data.
GIFKTZ_HANDLER void GIFKTZ_Screen_set(REALobject self, intptr_t param, REALobject value);
GIFKTZ_HANDLER REALstring GIFKTZ_Header_get(REALobject self, intptr_t param);
// A nil string has length 0 and null bytes in string_length and string_bytes. The bytes carry no
// terminator, so the length must bound any copy.
GIFKTZ_HANDLER void GIFKTZ_Header_set(REALobject self, intptr_t param, REALstring value);
GIFKTZ_HANDLER REALobject GIFKTZ_FirstBlock_get(REALobject self, intptr_t param);
// An indexed method, not a property: the second argument is the script's index where getters have
// param. list_item counts from 0 and gives nil outside the list, so with 3 items it finds 0 to 2.
GIFKTZ_HANDLER REALobject GIFKTZ_Block(REALobject self, RBInteger index);
GIFKTZ_HANDLER void GIFKTZ_Add(REALobject self, REALobject block);
GIFKTZ_HANDLER REALpicture GIFKTZ_MakeFirstPicture(REALobject self);
// For an image without a transparent colour find_transparent_index gives -1, which matches no
// pixel in render_mask, so such a mask is black throughout.
GIFKTZ_HANDLER REALpicture GIFKTZ_MakeFirstMask(REALobject self);
GIFKTZ_HANDLER REALpicture GIFKTZ_MakeFirstPictureWithMask(REALobject self);
GIFKTZ_HANDLER RBBoolean GIFKTZ_Print(REALobject self, REALfolderItem file);
// list_append takes a reference of its own. A copy that was made with one reference and then
// appended must have that first one given back, or it is never freed.
GIFKTZ_HANDLER REALobject GIFKTZ_Clone(REALobject self);

// GifPictureKTZ
GIFKTZ_HANDLER void GifPictureKTZ_destroy(REALobject self);
GIFKTZ_HANDLER RBInteger GifPictureKTZ_Left_get(REALobject self, intptr_t param);
GIFKTZ_HANDLER void GifPictureKTZ_Left_set(REALobject self, intptr_t param, RBInteger value);
GIFKTZ_HANDLER RBInteger GifPictureKTZ_Top_get(REALobject self, intptr_t param);
GIFKTZ_HANDLER void GifPictureKTZ_Top_set(REALobject self, intptr_t param, RBInteger value);
GIFKTZ_HANDLER RBInteger GifPictureKTZ_Width_get(REALobject self, intptr_t param);
GIFKTZ_HANDLER void GifPictureKTZ_Width_set(REALobject self, intptr_t param, RBInteger value);
GIFKTZ_HANDLER RBInteger GifPictureKTZ_Height_get(REALobject self, intptr_t param);
GIFKTZ_HANDLER void GifPictureKTZ_Height_set(REALobject self, intptr_t param, RBInteger value);
GIFKTZ_HANDLER RBBoolean GifPictureKTZ_Interlace_get(REALobject self, intptr_t param);
GIFKTZ_HANDLER void GifPictureKTZ_Interlace_set(REALobject self, intptr_t param, RBBoolean value);
GIFKTZ_HANDLER RBBoolean GifPictureKTZ_Sorted_get(REALobject self, intptr_t param);
GIFKTZ_HANDLER void GifPictureKTZ_Sorted_set(REALobject self, intptr_t param, RBBoolean value);
GIFKTZ_HANDLER RBBoolean GifPictureKTZ_HasPalette_get(REALobject self, intptr_t param);
// HasPalette, PaletteDepth and Palette have separate setters that a script can call in any order,
// so none may rely on another having run first.
GIFKTZ_HANDLER void GifPictureKTZ_HasPalette_set(REALobject self, intptr_t param, RBBoolean value);
GIFKTZ_HANDLER RBInteger GifPictureKTZ_PaletteDepth_get(REALobject self, intptr_t param);
GIFKTZ_HANDLER void GifPictureKTZ_PaletteDepth_set(REALobject self, intptr_t param, RBInteger value);
GIFKTZ_HANDLER REALobject GifPictureKTZ_Palette_get(REALobject self, intptr_t param);
// When a held object is replaced, lock the new one before unlocking the old. In the other order,
// assigning the object already held could free it before it is locked again.
GIFKTZ_HANDLER void GifPictureKTZ_Palette_set(REALobject self, intptr_t param, REALobject value);
GIFKTZ_HANDLER REALmemoryBlock GifPictureKTZ_Data_get(REALobject self, intptr_t param);
// memoryBlockGetPtr can give null and memoryBlockGetSize 0, so both need a check before bytes are
// read from the block.
GIFKTZ_HANDLER void GifPictureKTZ_Data_set(REALobject self, intptr_t param, REALmemoryBlock value);
// The row comes from the script and may be negative or past the last one; its range has to be
// checked before an offset is computed from it.
GIFKTZ_HANDLER REALmemoryBlock GifPictureKTZ_PixelData(REALobject self, RBInteger row);
GIFKTZ_HANDLER REALpicture GifPictureKTZ_MakePicture(REALobject self);
// No index is passed. find_transparent_index reads it from the block directly before the image and
// needs the Gif as well as the image, so the image alone is not enough for that look-up.
GIFKTZ_HANDLER REALpicture GifPictureKTZ_MakeMask(REALobject self);
// render_mask takes an int32_t. Where RBInteger is wider, check the range before converting:
// 4294967296 would turn into 0 and match real pixels instead of none.
GIFKTZ_HANDLER REALpicture GifPictureKTZ_MakeMaskWithIndex(REALobject self, RBInteger transparentColorIndex);
GIFKTZ_HANDLER REALobject GifPictureKTZ_Clone(REALobject self);
GIFKTZ_HANDLER REALmemoryBlock GifPictureKTZ_CopyData(REALobject self);

// GifDataKTZ
GIFKTZ_HANDLER void GifDataKTZ_destroy(REALobject self);
GIFKTZ_HANDLER RBInteger GifDataKTZ_Length_get(REALobject self, intptr_t param);
// build_string gives nil for zero bytes as well as when the host makes no string, so nil from it
// does not prove a failure.
GIFKTZ_HANDLER REALstring GifDataKTZ_DataString_get(REALobject self, intptr_t param);
GIFKTZ_HANDLER void GifDataKTZ_DataString_set(REALobject self, intptr_t param, REALstring value);
GIFKTZ_HANDLER REALmemoryBlock GifDataKTZ_DataMemory_get(REALobject self, intptr_t param);
GIFKTZ_HANDLER void GifDataKTZ_DataMemory_set(REALobject self, intptr_t param, REALmemoryBlock value);
GIFKTZ_HANDLER REALobject GifDataKTZ_Clone(REALobject self);

// GifBlockKTZ
GIFKTZ_HANDLER void GifBlockKTZ_destroy(REALobject self);
GIFKTZ_HANDLER RBInteger GifBlockKTZ_Intro_get(REALobject self, intptr_t param);
GIFKTZ_HANDLER void GifBlockKTZ_Intro_set(REALobject self, intptr_t param, RBInteger value);
GIFKTZ_HANDLER REALobject GifBlockKTZ_Extension_get(REALobject self, intptr_t param);
GIFKTZ_HANDLER void GifBlockKTZ_Extension_set(REALobject self, intptr_t param, REALobject value);
GIFKTZ_HANDLER REALobject GifBlockKTZ_Picture_get(REALobject self, intptr_t param);
// first_gif_image passes over blocks without a picture, so the first image need not be in the
// first block.
GIFKTZ_HANDLER void GifBlockKTZ_Picture_set(REALobject self, intptr_t param, REALobject value);
GIFKTZ_HANDLER REALobject GifBlockKTZ_Clone(REALobject self);

// GifScreenKTZ
GIFKTZ_HANDLER void GifScreenKTZ_destroy(REALobject self);
GIFKTZ_HANDLER RBInteger GifScreenKTZ_Width_get(REALobject self, intptr_t param);
GIFKTZ_HANDLER void GifScreenKTZ_Width_set(REALobject self, intptr_t param, RBInteger value);
GIFKTZ_HANDLER RBInteger GifScreenKTZ_Height_get(REALobject self, intptr_t param);
GIFKTZ_HANDLER void GifScreenKTZ_Height_set(REALobject self, intptr_t param, RBInteger value);
GIFKTZ_HANDLER RBBoolean GifScreenKTZ_HasPalette_get(REALobject self, intptr_t param);
GIFKTZ_HANDLER void GifScreenKTZ_HasPalette_set(REALobject self, intptr_t param, RBBoolean value);
GIFKTZ_HANDLER RBInteger GifScreenKTZ_ColorResolution_get(REALobject self, intptr_t param);
GIFKTZ_HANDLER void GifScreenKTZ_ColorResolution_set(REALobject self, intptr_t param, RBInteger value);
GIFKTZ_HANDLER RBBoolean GifScreenKTZ_Sorted_get(REALobject self, intptr_t param);
GIFKTZ_HANDLER void GifScreenKTZ_Sorted_set(REALobject self, intptr_t param, RBBoolean value);
GIFKTZ_HANDLER RBInteger GifScreenKTZ_PaletteDepth_get(REALobject self, intptr_t param);
GIFKTZ_HANDLER void GifScreenKTZ_PaletteDepth_set(REALobject self, intptr_t param, RBInteger value);
GIFKTZ_HANDLER REALobject GifScreenKTZ_Palette_get(REALobject self, intptr_t param);
// gif_image_to_picture falls back on the GIF's global table when the image has no local one; an
// image with its own table is not coloured from it.
GIFKTZ_HANDLER void GifScreenKTZ_Palette_set(REALobject self, intptr_t param, REALobject value);
GIFKTZ_HANDLER RBInteger GifScreenKTZ_BackgroundColor_get(REALobject self, intptr_t param);
GIFKTZ_HANDLER void GifScreenKTZ_BackgroundColor_set(REALobject self, intptr_t param, RBInteger value);
GIFKTZ_HANDLER RBInteger GifScreenKTZ_Aspect_get(REALobject self, intptr_t param);
GIFKTZ_HANDLER void GifScreenKTZ_Aspect_set(REALobject self, intptr_t param, RBInteger value);
GIFKTZ_HANDLER REALobject GifScreenKTZ_Clone(REALobject self);

// GifPaletteKTZ
GIFKTZ_HANDLER void GifPaletteKTZ_destroy(REALobject self);
GIFKTZ_HANDLER RBInteger GifPaletteKTZ_Count_get(REALobject self, intptr_t param);
GIFKTZ_HANDLER void GifPaletteKTZ_Count_set(REALobject self, intptr_t param, RBInteger value);
GIFKTZ_HANDLER RBColor GifPaletteKTZ_Value(REALobject self, RBInteger index);
// Has as many arguments as a property setter, but the second is the index, not param. Registered
// as a property it would receive param's 0 as the index.
GIFKTZ_HANDLER void GifPaletteKTZ_Value_set(REALobject self, RBInteger index, RBColor value);
GIFKTZ_HANDLER RBInteger GifPaletteKTZ_Blue(REALobject self, RBInteger index);
// Colour table entries run from 0 to 255 in rendering, while an RBInteger can hold values outside
// that range.
GIFKTZ_HANDLER void GifPaletteKTZ_Blue_set(REALobject self, RBInteger index, RBInteger value);
GIFKTZ_HANDLER RBInteger GifPaletteKTZ_Green(REALobject self, RBInteger index);
GIFKTZ_HANDLER void GifPaletteKTZ_Green_set(REALobject self, RBInteger index, RBInteger value);
GIFKTZ_HANDLER RBInteger GifPaletteKTZ_Red(REALobject self, RBInteger index);
GIFKTZ_HANDLER void GifPaletteKTZ_Red_set(REALobject self, RBInteger index, RBInteger value);
GIFKTZ_HANDLER REALobject GifPaletteKTZ_Clone(REALobject self);

// GifExtensionKTZ
GIFKTZ_HANDLER void GifExtensionKTZ_destroy(REALobject self);
GIFKTZ_HANDLER REALobject GifExtensionKTZ_FirstData_get(REALobject self, intptr_t param);
GIFKTZ_HANDLER RBInteger GifExtensionKTZ_Count_get(REALobject self, intptr_t param);
GIFKTZ_HANDLER RBInteger GifExtensionKTZ_Marker_get(REALobject self, intptr_t param);
GIFKTZ_HANDLER void GifExtensionKTZ_Marker_set(REALobject self, intptr_t param, RBInteger value);
// list_item walks on from its cursor, so ascending reads are cheap. Reading position 5 after
// position 9 starts again at the first node and takes 5 steps.
GIFKTZ_HANDLER REALobject GifExtensionKTZ_Data(REALobject self, RBInteger index);
// list_append refuses nil and returns false when memory runs out; with no return value here, the
// script cannot learn of either from the result.
GIFKTZ_HANDLER void GifExtensionKTZ_Add(REALobject self, REALobject data);
GIFKTZ_HANDLER REALobject GifExtensionKTZ_Clone(REALobject self);

// The FolderItem class extension.
GIFKTZ_HANDLER REALobject Folderitem_OpenAsGIFKTZ(REALfolderItem self);
GIFKTZ_HANDLER RBBoolean Folderitem_SaveAsGIFKTZ(REALfolderItem self, REALobject data);

// Global methods.
GIFKTZ_HANDLER REALpicture GifStringToPictureKTZ(REALstring data);
// The return type is not part of an ordinary function's linked name. Include this header where the
// handler is defined, so that the compiler rejects a different one.
GIFKTZ_HANDLER REALobject GifStringToGifKTZ(REALstring data);

#endif
