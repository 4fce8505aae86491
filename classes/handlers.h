// Every handler the registration tables name, with the exact C type its declaration implies.
// The tables (registry.cpp) name them; the script classes, their rendering members
// (rendering.cpp) and loading/saving define them. The plug-in links with --no-undefined, so a
// handler left undefined fails the build rather than registering as null.
//
// Property getters take (self, param) and setters (self, param, value); param is the table's
// word 6, always 0.
#ifndef GIFKTZ_CLASSES_HANDLERS_H
#define GIFKTZ_CLASSES_HANDLERS_H

#include "interface/interface.h"

// GIFKTZ
void GIFKTZ_destroy(REALobject self);
// For a loaded GIF this is the tree's block_count alone: a file of 3 blocks still gives 3 after
// Add. A detached GIF counts its own list.
RBInteger GIFKTZ_Count_get(REALobject self, intptr_t param);
// A loaded GIF with a screen gives a view of it; otherwise the screen last assigned is shared.
// Either way the caller has a reference to unlock.
REALobject GIFKTZ_Screen_get(REALobject self, intptr_t param);
void GIFKTZ_Screen_set(REALobject self, intptr_t param, REALobject value);
// From a loaded GIF this builds a new string of at most 6 characters, such as GIF89a, and ignores
// anything assigned through the setter.
REALstring GIFKTZ_Header_get(REALobject self, intptr_t param);
void GIFKTZ_Header_set(REALobject self, intptr_t param, REALstring value);
REALobject GIFKTZ_FirstBlock_get(REALobject self, intptr_t param);
// Index counts from 0. It is compared with the tree's count as unsigned, so -1 becomes 4294967295,
// misses the tree and falls through to the object's own list.
REALobject GIFKTZ_Block(REALobject self, RBInteger index);
// The list takes its own reference, so the caller still unlocks the one it holds; the loaded tree
// is not changed.
void GIFKTZ_Add(REALobject self, REALobject block);
REALpicture GIFKTZ_MakeFirstPicture(REALobject self);
REALpicture GIFKTZ_MakeFirstMask(REALobject self);
REALpicture GIFKTZ_MakeFirstPictureWithMask(REALobject self);
RBBoolean GIFKTZ_Print(REALobject self, REALfolderItem file);
// The clone is detached whatever the source. A block whose own clone comes back nil is skipped, so
// the result can hold fewer blocks than Count reported.
REALobject GIFKTZ_Clone(REALobject self);

// GifPictureKTZ
void GifPictureKTZ_destroy(REALobject self);
RBInteger GifPictureKTZ_Left_get(REALobject self, intptr_t param);
void GifPictureKTZ_Left_set(REALobject self, intptr_t param, RBInteger value);
RBInteger GifPictureKTZ_Top_get(REALobject self, intptr_t param);
void GifPictureKTZ_Top_set(REALobject self, intptr_t param, RBInteger value);
RBInteger GifPictureKTZ_Width_get(REALobject self, intptr_t param);
void GifPictureKTZ_Width_set(REALobject self, intptr_t param, RBInteger value);
RBInteger GifPictureKTZ_Height_get(REALobject self, intptr_t param);
void GifPictureKTZ_Height_set(REALobject self, intptr_t param, RBInteger value);
// GifPictureKtzData stores Interlace and Sorted as single bytes but HasPalette as a 32-bit flag,
// although all three travel as RBBoolean.
RBBoolean GifPictureKTZ_Interlace_get(REALobject self, intptr_t param);
void GifPictureKTZ_Interlace_set(REALobject self, intptr_t param, RBBoolean value);
RBBoolean GifPictureKTZ_Sorted_get(REALobject self, intptr_t param);
void GifPictureKTZ_Sorted_set(REALobject self, intptr_t param, RBBoolean value);
RBBoolean GifPictureKTZ_HasPalette_get(REALobject self, intptr_t param);
void GifPictureKTZ_HasPalette_set(REALobject self, intptr_t param, RBBoolean value);
RBInteger GifPictureKTZ_PaletteDepth_get(REALobject self, intptr_t param);
void GifPictureKTZ_PaletteDepth_set(REALobject self, intptr_t param, RBInteger value);
REALobject GifPictureKTZ_Palette_get(REALobject self, intptr_t param);
void GifPictureKTZ_Palette_set(REALobject self, intptr_t param, REALobject value);
// A detached picture keeps its pixel indices row by row from the top, width * height of them: a 4
// by 3 picture needs 12, and its last row starts at index 8.
REALmemoryBlock GifPictureKTZ_Data_get(REALobject self, intptr_t param);
void GifPictureKTZ_Data_set(REALobject self, intptr_t param, REALmemoryBlock value);
REALmemoryBlock GifPictureKTZ_PixelData(REALobject self, RBInteger row);
REALpicture GifPictureKTZ_MakePicture(REALobject self);
REALpicture GifPictureKTZ_MakeMask(REALobject self);
REALpicture GifPictureKTZ_MakeMaskWithIndex(REALobject self, RBInteger transparentColorIndex);
REALobject GifPictureKTZ_Clone(REALobject self);
REALmemoryBlock GifPictureKTZ_CopyData(REALobject self);

// GifDataKTZ
void GifDataKTZ_destroy(REALobject self);
// There is no setter, as the instance has no length field. Detached bytes sit in one string field,
// so DataString and DataMemory are two forms of the same content.
RBInteger GifDataKTZ_Length_get(REALobject self, intptr_t param);
REALstring GifDataKTZ_DataString_get(REALobject self, intptr_t param);
void GifDataKTZ_DataString_set(REALobject self, intptr_t param, REALstring value);
REALmemoryBlock GifDataKTZ_DataMemory_get(REALobject self, intptr_t param);
void GifDataKTZ_DataMemory_set(REALobject self, intptr_t param, REALmemoryBlock value);
REALobject GifDataKTZ_Clone(REALobject self);

// GifBlockKTZ
void GifBlockKTZ_destroy(REALobject self);
RBInteger GifBlockKTZ_Intro_get(REALobject self, intptr_t param);
void GifBlockKTZ_Intro_set(REALobject self, intptr_t param, RBInteger value);
REALobject GifBlockKTZ_Extension_get(REALobject self, intptr_t param);
void GifBlockKTZ_Extension_set(REALobject self, intptr_t param, REALobject value);
REALobject GifBlockKTZ_Picture_get(REALobject self, intptr_t param);
void GifBlockKTZ_Picture_set(REALobject self, intptr_t param, REALobject value);
// GIFKTZ_Clone passes on whatever Block returned without testing it, so nil has to be accepted
// here.
REALobject GifBlockKTZ_Clone(REALobject self);

// GifScreenKTZ
void GifScreenKTZ_destroy(REALobject self);
RBInteger GifScreenKTZ_Width_get(REALobject self, intptr_t param);
void GifScreenKTZ_Width_set(REALobject self, intptr_t param, RBInteger value);
RBInteger GifScreenKTZ_Height_get(REALobject self, intptr_t param);
void GifScreenKTZ_Height_set(REALobject self, intptr_t param, RBInteger value);
RBBoolean GifScreenKTZ_HasPalette_get(REALobject self, intptr_t param);
void GifScreenKTZ_HasPalette_set(REALobject self, intptr_t param, RBBoolean value);
RBInteger GifScreenKTZ_ColorResolution_get(REALobject self, intptr_t param);
void GifScreenKTZ_ColorResolution_set(REALobject self, intptr_t param, RBInteger value);
RBBoolean GifScreenKTZ_Sorted_get(REALobject self, intptr_t param);
void GifScreenKTZ_Sorted_set(REALobject self, intptr_t param, RBBoolean value);
RBInteger GifScreenKTZ_PaletteDepth_get(REALobject self, intptr_t param);
void GifScreenKTZ_PaletteDepth_set(REALobject self, intptr_t param, RBInteger value);
REALobject GifScreenKTZ_Palette_get(REALobject self, intptr_t param);
void GifScreenKTZ_Palette_set(REALobject self, intptr_t param, REALobject value);
RBInteger GifScreenKTZ_BackgroundColor_get(REALobject self, intptr_t param);
void GifScreenKTZ_BackgroundColor_set(REALobject self, intptr_t param, RBInteger value);
RBInteger GifScreenKTZ_Aspect_get(REALobject self, intptr_t param);
void GifScreenKTZ_Aspect_set(REALobject self, intptr_t param, RBInteger value);
REALobject GifScreenKTZ_Clone(REALobject self);

// GifPaletteKTZ
void GifPaletteKTZ_destroy(REALobject self);
// The count runs from 0 to 256, as the instance holds a fixed table of 256 colours; 255 is
// therefore the highest index with storage behind it.
RBInteger GifPaletteKTZ_Count_get(REALobject self, intptr_t param);
void GifPaletteKTZ_Count_set(REALobject self, intptr_t param, RBInteger value);
RBColor GifPaletteKTZ_Value(REALobject self, RBInteger index);
void GifPaletteKTZ_Value_set(REALobject self, RBInteger index, RBColor value);
RBInteger GifPaletteKTZ_Blue(REALobject self, RBInteger index);
void GifPaletteKTZ_Blue_set(REALobject self, RBInteger index, RBInteger value);
RBInteger GifPaletteKTZ_Green(REALobject self, RBInteger index);
void GifPaletteKTZ_Green_set(REALobject self, RBInteger index, RBInteger value);
RBInteger GifPaletteKTZ_Red(REALobject self, RBInteger index);
void GifPaletteKTZ_Red_set(REALobject self, RBInteger index, RBInteger value);
// GifScreenKTZ_Clone hands over its palette untested, so nil must be accepted, and the reference
// returned becomes the new screen's own.
REALobject GifPaletteKTZ_Clone(REALobject self);

// GifExtensionKTZ
void GifExtensionKTZ_destroy(REALobject self);
REALobject GifExtensionKTZ_FirstData_get(REALobject self, intptr_t param);
RBInteger GifExtensionKTZ_Count_get(REALobject self, intptr_t param);
RBInteger GifExtensionKTZ_Marker_get(REALobject self, intptr_t param);
void GifExtensionKTZ_Marker_set(REALobject self, intptr_t param, RBInteger value);
REALobject GifExtensionKTZ_Data(REALobject self, RBInteger index);
// Added sub-blocks are kept as references in dataList, apart from the record of a loaded tree.
void GifExtensionKTZ_Add(REALobject self, REALobject data);
REALobject GifExtensionKTZ_Clone(REALobject self);

// The FolderItem class extension.
REALobject Folderitem_OpenAsGIFKTZ(REALfolderItem self);
// As a class extension of FolderItem, the handler gets the file as self and the object to save as
// data.
RBBoolean Folderitem_SaveAsGIFKTZ(REALfolderItem self, REALobject data);

// GifAnimationKTZ
void GifAnimationKTZ_destroy(REALobject self);
// An object made with New has a null animation, so this and the members below have to cope with
// having nothing to show.
RBInteger GifAnimationKTZ_Width_get(REALobject self, intptr_t param);
RBInteger GifAnimationKTZ_Height_get(REALobject self, intptr_t param);
RBInteger GifAnimationKTZ_Count_get(REALobject self, intptr_t param);
RBInteger GifAnimationKTZ_LoopCount_get(REALobject self, intptr_t param);
RBInteger GifAnimationKTZ_Duration_get(REALobject self, intptr_t param);
REALpicture GifAnimationKTZ_Frame(REALobject self, RBInteger index);
RBInteger GifAnimationKTZ_Delay(REALobject self, RBInteger index);
RBInteger GifAnimationKTZ_Disposal(REALobject self, RBInteger index);

// Global methods.
REALpicture GifStringToPictureKTZ(REALstring data);
// The bytes must begin with GIF; the version after that is not checked, and truncated data still
// gives an object. The result owns the tree, and is nil when the signature differs or an
// allocation fails.
REALobject GifStringToGifKTZ(REALstring data);
// A loaded GIFKTZ is referenced and its own tree shown; for a detached one a tree is built at this
// moment and owned by the animation, so later changes to that GIFKTZ do not appear.
REALobject GifToAnimationKTZ(REALobject data);

#endif
