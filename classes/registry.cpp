// The registration tables: every class, property, method and global function the host is told
// about. Plain data; REALPluginMain translates the flags words once and hands the tables over,
// and the host writes word 4 (the instance data offset) of each class definition.
//
// Handlers come from handlers.h. The plug-in links with --no-undefined, so a handler
// declared there and defined nowhere fails the build: every handler named here exists, and the
// only nulls are the getters and setters that a read-only or write-only property has not.
#include "classes/registry.h"

#include <iterator>

#include "classes/handlers.h"
#include "classes/instances.h"
#include "plugin/frame.h"

namespace {

// Host flag 4 on an ordinary entry; the marker that becomes 0x40000 + 4 on new hosts for the
// methods that return a Picture; 0 on the few entries older scripts relied on without it.
constexpr int32_t kFlags = 4;
constexpr int32_t kPictureResult = 0x40000;
constexpr int32_t kNoFlags = 0;

constexpr int32_t kDefinitionVersion = 9;
constexpr int32_t kClassFlags = 4;

// The tables keep one entry to a line, in their columns, so that they read as the host's tables
// do; the formatter leaves them as written.
// clang-format off

// ---- GIFKTZ ----

// Columns: group, name, type, flags, getter, setter, param, reserved.
REALproperty gifktz_properties[] = {
    {nullptr, "Count", "Integer", kNoFlags, proc(GIFKTZ_Count_get), nullptr, 0, {}},
    {nullptr, "Screen", "GifScreenKTZ", kNoFlags, proc(GIFKTZ_Screen_get), proc(GIFKTZ_Screen_set), 0, {}},
    {nullptr, "Header", "String", kNoFlags, proc(GIFKTZ_Header_get), proc(GIFKTZ_Header_set), 0, {}},
    {nullptr, "FirstBlock", "GifBlockKTZ", kNoFlags, proc(GIFKTZ_FirstBlock_get), nullptr, 0, {}},
};

// Columns: handler, setter, declaration, flags.
REALmethodDefinition gifktz_methods[] = {
    {proc(GIFKTZ_Block), nullptr, "Block(index as integer) as GifBlockKTZ", kFlags},
    {proc(GIFKTZ_Add), nullptr, "Add(block as GifBlockKTZ)", kFlags},
    {proc(GIFKTZ_MakeFirstPicture), nullptr, "MakeFirstPicture as picture", kPictureResult},
    {proc(GIFKTZ_MakeFirstMask), nullptr, "MakeFirstMask as picture", kPictureResult},
    {proc(GIFKTZ_MakeFirstPictureWithMask), nullptr, "MakeFirstPictureWithMask as picture", kPictureResult},
    {proc(GIFKTZ_Print), nullptr, "Print(file as folderitem) as boolean", kFlags},
    {proc(GIFKTZ_Clone), nullptr, "Clone as GIFKTZ", kFlags},
};

static_assert(std::size(gifktz_properties) == 4, "GIFKTZ has four properties");
static_assert(std::size(gifktz_methods) == 7, "GIFKTZ has seven methods");

// ---- GifPictureKTZ ----

// Columns: group, name, type, flags, getter, setter, param, reserved.
REALproperty gif_picture_properties[] = {
    {nullptr, "Left", "Integer", kFlags, proc(GifPictureKTZ_Left_get), proc(GifPictureKTZ_Left_set), 0, {}},
    {nullptr, "Top", "Integer", kFlags, proc(GifPictureKTZ_Top_get), proc(GifPictureKTZ_Top_set), 0, {}},
    {nullptr, "Width", "Integer", kFlags, proc(GifPictureKTZ_Width_get), proc(GifPictureKTZ_Width_set), 0, {}},
    {nullptr, "Height", "Integer", kFlags, proc(GifPictureKTZ_Height_get), proc(GifPictureKTZ_Height_set), 0, {}},
    {nullptr, "Interlace", "Boolean", kFlags, proc(GifPictureKTZ_Interlace_get), proc(GifPictureKTZ_Interlace_set),
     0, {}},
    {nullptr, "Sorted", "Boolean", kFlags, proc(GifPictureKTZ_Sorted_get), proc(GifPictureKTZ_Sorted_set), 0, {}},
    {nullptr, "HasPalette", "Boolean", kFlags, proc(GifPictureKTZ_HasPalette_get),
     proc(GifPictureKTZ_HasPalette_set), 0, {}},
    {nullptr, "PaletteDepth", "Integer", kFlags, proc(GifPictureKTZ_PaletteDepth_get),
     proc(GifPictureKTZ_PaletteDepth_set), 0, {}},
    {nullptr, "Palette", "GifPaletteKTZ", kFlags, proc(GifPictureKTZ_Palette_get), proc(GifPictureKTZ_Palette_set),
     0, {}},
    {nullptr, "Data", "Memoryblock", kFlags, proc(GifPictureKTZ_Data_get), proc(GifPictureKTZ_Data_set), 0, {}},
};

// Columns: handler, setter, declaration, flags. The two MakeMask entries are overloads; the
// host tells them apart by their parameters.
REALmethodDefinition gif_picture_methods[] = {
    {proc(GifPictureKTZ_PixelData), nullptr, "PixelData(row as integer) as memoryblock", kFlags},
    {proc(GifPictureKTZ_MakePicture), nullptr, "MakePicture as picture", kPictureResult},
    {proc(GifPictureKTZ_MakeMask), nullptr, "MakeMask as picture", kPictureResult},
    {proc(GifPictureKTZ_MakeMaskWithIndex), nullptr, "MakeMask(TransparentColorIndex as integer) as picture",
     kPictureResult},
    {proc(GifPictureKTZ_Clone), nullptr, "Clone as GifPictureKTZ", kFlags},
    {proc(GifPictureKTZ_CopyData), nullptr, "CopyData as memoryblock", kFlags},
};

static_assert(std::size(gif_picture_properties) == 10, "GifPictureKTZ has ten properties");
static_assert(std::size(gif_picture_methods) == 6, "GifPictureKTZ has six methods");

// ---- GifDataKTZ ----

// Columns: group, name, type, flags, getter, setter, param, reserved.
REALproperty gif_data_properties[] = {
    {nullptr, "Length", "Integer", kFlags, proc(GifDataKTZ_Length_get), nullptr, 0, {}},
    {nullptr, "DataString", "String", kFlags, proc(GifDataKTZ_DataString_get), proc(GifDataKTZ_DataString_set), 0,
     {}},
    {nullptr, "DataMemory", "Memoryblock", kFlags, proc(GifDataKTZ_DataMemory_get), proc(GifDataKTZ_DataMemory_set),
     0, {}},
};

// Columns: handler, setter, declaration, flags.
REALmethodDefinition gif_data_methods[] = {
    {proc(GifDataKTZ_Clone), nullptr, "Clone as GifDataKTZ", kFlags},
};

static_assert(std::size(gif_data_properties) == 3, "GifDataKTZ has three properties");
static_assert(std::size(gif_data_methods) == 1, "GifDataKTZ has one method");

// ---- GifBlockKTZ ----

// Columns: group, name, type, flags, getter, setter, param, reserved.
REALproperty gif_block_properties[] = {
    {nullptr, "Intro", "Integer", kFlags, proc(GifBlockKTZ_Intro_get), proc(GifBlockKTZ_Intro_set), 0, {}},
    {nullptr, "Extension", "GifExtensionKTZ", kFlags, proc(GifBlockKTZ_Extension_get), proc(GifBlockKTZ_Extension_set),
     0, {}},
    {nullptr, "Picture", "GifPictureKTZ", kFlags, proc(GifBlockKTZ_Picture_get), proc(GifBlockKTZ_Picture_set), 0, {}},
};

// Columns: handler, setter, declaration, flags.
REALmethodDefinition gif_block_methods[] = {
    {proc(GifBlockKTZ_Clone), nullptr, "Clone as GifBlockKTZ", kFlags},
};

static_assert(std::size(gif_block_properties) == 3, "GifBlockKTZ has three properties");
static_assert(std::size(gif_block_methods) == 1, "GifBlockKTZ has one method");

// ---- GifScreenKTZ ----

// Columns: group, name, type, flags, getter, setter, param, reserved.
REALproperty gif_screen_properties[] = {
    {nullptr, "Width", "Integer", kFlags, proc(GifScreenKTZ_Width_get), proc(GifScreenKTZ_Width_set), 0, {}},
    {nullptr, "Height", "Integer", kFlags, proc(GifScreenKTZ_Height_get), proc(GifScreenKTZ_Height_set), 0, {}},
    {nullptr, "HasPalette", "Boolean", kFlags, proc(GifScreenKTZ_HasPalette_get), proc(GifScreenKTZ_HasPalette_set),
     0, {}},
    {nullptr, "ColorResolution", "Integer", kFlags, proc(GifScreenKTZ_ColorResolution_get),
     proc(GifScreenKTZ_ColorResolution_set), 0, {}},
    {nullptr, "Sorted", "Boolean", kFlags, proc(GifScreenKTZ_Sorted_get), proc(GifScreenKTZ_Sorted_set), 0, {}},
    {nullptr, "PaletteDepth", "Integer", kFlags, proc(GifScreenKTZ_PaletteDepth_get),
     proc(GifScreenKTZ_PaletteDepth_set), 0, {}},
    {nullptr, "Palette", "GifPaletteKTZ", kFlags, proc(GifScreenKTZ_Palette_get), proc(GifScreenKTZ_Palette_set), 0,
     {}},
    {nullptr, "BackgroundColor", "Integer", kFlags, proc(GifScreenKTZ_BackgroundColor_get),
     proc(GifScreenKTZ_BackgroundColor_set), 0, {}},
    {nullptr, "Aspect", "Integer", kFlags, proc(GifScreenKTZ_Aspect_get), proc(GifScreenKTZ_Aspect_set), 0, {}},
};

// Columns: handler, setter, declaration, flags.
REALmethodDefinition gif_screen_methods[] = {
    {proc(GifScreenKTZ_Clone), nullptr, "Clone as GifScreenKTZ", kFlags},
};

static_assert(std::size(gif_screen_properties) == 9, "GifScreenKTZ has nine properties");
static_assert(std::size(gif_screen_methods) == 1, "GifScreenKTZ has one method");

// ---- GifPaletteKTZ ----

// Columns: group, name, type, flags, getter, setter, param, reserved.
REALproperty gif_palette_properties[] = {
    {nullptr, "Count", "Integer", kNoFlags, proc(GifPaletteKTZ_Count_get), proc(GifPaletteKTZ_Count_set), 0, {}},
};

// Columns: handler, setter, declaration, flags. The colour methods are assignable:
// palette.Red(i) = v calls the setter.
REALmethodDefinition gif_palette_methods[] = {
    {proc(GifPaletteKTZ_Value), proc(GifPaletteKTZ_Value_set), "Value(index as integer) as color", kFlags},
    {proc(GifPaletteKTZ_Blue), proc(GifPaletteKTZ_Blue_set), "Blue(index as integer) as integer", kFlags},
    {proc(GifPaletteKTZ_Green), proc(GifPaletteKTZ_Green_set), "Green(index as integer) as integer", kFlags},
    {proc(GifPaletteKTZ_Red), proc(GifPaletteKTZ_Red_set), "Red(index as integer) as integer", kFlags},
    {proc(GifPaletteKTZ_Clone), nullptr, "Clone as GifPaletteKTZ", kFlags},
};

static_assert(std::size(gif_palette_properties) == 1, "GifPaletteKTZ has one property");
static_assert(std::size(gif_palette_methods) == 5, "GifPaletteKTZ has five methods");

// ---- GifExtensionKTZ ----

// Columns: group, name, type, flags, getter, setter, param, reserved.
REALproperty gif_extension_properties[] = {
    {nullptr, "FirstData", "GifDataKTZ", kFlags, proc(GifExtensionKTZ_FirstData_get), nullptr, 0, {}},
    {nullptr, "Count", "Integer", kFlags, proc(GifExtensionKTZ_Count_get), nullptr, 0, {}},
    {nullptr, "Marker", "Integer", kFlags, proc(GifExtensionKTZ_Marker_get), proc(GifExtensionKTZ_Marker_set), 0, {}},
};

// Columns: handler, setter, declaration, flags.
REALmethodDefinition gif_extension_methods[] = {
    {proc(GifExtensionKTZ_Data), nullptr, "Data(index as integer) as GifDataKTZ", kFlags},
    {proc(GifExtensionKTZ_Add), nullptr, "Add(data as GifDataKTZ)", kFlags},
    {proc(GifExtensionKTZ_Clone), nullptr, "Clone as GifExtensionKTZ", kFlags},
};

static_assert(std::size(gif_extension_properties) == 3, "GifExtensionKTZ has three properties");
static_assert(std::size(gif_extension_methods) == 3, "GifExtensionKTZ has three methods");

// ---- FolderItem class extension ----

// Columns: handler, setter, declaration, flags. The handler takes the FolderItem first.
REALmethodDefinition folderitem_methods[] = {
    {proc(Folderitem_OpenAsGIFKTZ), nullptr, "OpenAsGIFKTZ as GIFKTZ", kFlags},
    {proc(Folderitem_SaveAsGIFKTZ), nullptr, "SaveAsGIFKTZ(data as GIFKTZ) as boolean", kFlags},
};

static_assert(std::size(folderitem_methods) == 2, "the FolderItem extension has two methods");

// ---- GifAnimationKTZ ----

// Columns: group, name, type, flags, getter, setter, param, reserved.
REALproperty gif_animation_properties[] = {
    {nullptr, "Width", "Integer", kFlags, proc(GifAnimationKTZ_Width_get), nullptr, 0, {}},
    {nullptr, "Height", "Integer", kFlags, proc(GifAnimationKTZ_Height_get), nullptr, 0, {}},
    {nullptr, "Count", "Integer", kFlags, proc(GifAnimationKTZ_Count_get), nullptr, 0, {}},
    {nullptr, "LoopCount", "Integer", kFlags, proc(GifAnimationKTZ_LoopCount_get), nullptr, 0, {}},
    {nullptr, "Duration", "Integer", kFlags, proc(GifAnimationKTZ_Duration_get), nullptr, 0, {}},
};

// Columns: handler, setter, declaration, flags.
REALmethodDefinition gif_animation_methods[] = {
    {proc(GifAnimationKTZ_Frame), nullptr, "Frame(index as integer) as picture", kPictureResult},
    {proc(GifAnimationKTZ_Delay), nullptr, "Delay(index as integer) as integer", kFlags},
    {proc(GifAnimationKTZ_Disposal), nullptr, "Disposal(index as integer) as integer", kFlags},
};

static_assert(std::size(gif_animation_properties) == 5, "GifAnimationKTZ has five properties");
static_assert(std::size(gif_animation_methods) == 3, "GifAnimationKTZ has three methods");

template <typename T, size_t N>
constexpr int32_t count_of(T (&)[N]) {
    return static_cast<int32_t>(N);
}

}  // namespace

// ---- Class definitions, in registration order ----
// Fields: version, name, superclass, instance data size, instance data offset (the host writes
// it), constructor, destructor, properties, property count, methods, method count, further
// host tables, class flags, shared properties, count, shared methods, count.

REALclassDefinition gif_ktz_class = {
    kDefinitionVersion, "GIFKTZ", nullptr, static_cast<int32_t>(sizeof(GifKtzData)), 0,
    nullptr, GIFKTZ_destroy,
    gifktz_properties, count_of(gifktz_properties),
    gifktz_methods, count_of(gifktz_methods),
    {}, kClassFlags, nullptr, 0, nullptr, 0,
};

REALclassDefinition gif_picture_ktz_class = {
    kDefinitionVersion, "GifPictureKTZ", nullptr, static_cast<int32_t>(sizeof(GifPictureKtzData)), 0,
    nullptr, GifPictureKTZ_destroy,
    gif_picture_properties, count_of(gif_picture_properties),
    gif_picture_methods, count_of(gif_picture_methods),
    {}, kClassFlags, nullptr, 0, nullptr, 0,
};

REALclassDefinition gif_data_ktz_class = {
    kDefinitionVersion, "GifDataKTZ", nullptr, static_cast<int32_t>(sizeof(GifDataKtzData)), 0,
    nullptr, GifDataKTZ_destroy,
    gif_data_properties, count_of(gif_data_properties),
    gif_data_methods, count_of(gif_data_methods),
    {}, kClassFlags, nullptr, 0, nullptr, 0,
};

REALclassDefinition gif_block_ktz_class = {
    kDefinitionVersion, "GifBlockKTZ", nullptr, static_cast<int32_t>(sizeof(GifBlockKtzData)), 0,
    nullptr, GifBlockKTZ_destroy,
    gif_block_properties, count_of(gif_block_properties),
    gif_block_methods, count_of(gif_block_methods),
    {}, kClassFlags, nullptr, 0, nullptr, 0,
};

REALclassDefinition gif_screen_ktz_class = {
    kDefinitionVersion, "GifScreenKTZ", nullptr, static_cast<int32_t>(sizeof(GifScreenKtzData)), 0,
    nullptr, GifScreenKTZ_destroy,
    gif_screen_properties, count_of(gif_screen_properties),
    gif_screen_methods, count_of(gif_screen_methods),
    {}, kClassFlags, nullptr, 0, nullptr, 0,
};

REALclassDefinition gif_palette_ktz_class = {
    kDefinitionVersion, "GifPaletteKTZ", nullptr, static_cast<int32_t>(sizeof(GifPaletteKtzData)), 0,
    nullptr, GifPaletteKTZ_destroy,
    gif_palette_properties, count_of(gif_palette_properties),
    gif_palette_methods, count_of(gif_palette_methods),
    {}, kClassFlags, nullptr, 0, nullptr, 0,
};

REALclassDefinition gif_extension_ktz_class = {
    kDefinitionVersion, "GifExtensionKTZ", nullptr, static_cast<int32_t>(sizeof(GifExtensionKtzData)), 0,
    nullptr, GifExtensionKTZ_destroy,
    gif_extension_properties, count_of(gif_extension_properties),
    gif_extension_methods, count_of(gif_extension_methods),
    {}, kClassFlags, nullptr, 0, nullptr, 0,
};

// "Folderitem" is spelled as the host expects it; no instance data, no destructor.
REALclassDefinition folderitem_class_extension = {
    kDefinitionVersion, "Folderitem", nullptr, 0, 0,
    nullptr, nullptr,
    nullptr, 0,
    folderitem_methods, count_of(folderitem_methods),
    {}, kClassFlags, nullptr, 0, nullptr, 0,
};

REALclassDefinition gif_animation_ktz_class = {
    kDefinitionVersion, "GifAnimationKTZ", nullptr, static_cast<int32_t>(sizeof(GifAnimationKtzData)), 0,
    nullptr, GifAnimationKTZ_destroy,
    gif_animation_properties, count_of(gif_animation_properties),
    gif_animation_methods, count_of(gif_animation_methods),
    {}, kClassFlags, nullptr, 0, nullptr, 0,
};

// ---- Global methods, in registration order ----
// Columns: handler, setter, declaration, flags.
REALmethodDefinition global_method_table[kGlobalMethodCount] = {
    {proc(GifStringToPictureKTZ), nullptr, "GifStringToPictureKTZ(data as string) as Picture", kPictureResult},
    {proc(GifStringToGifKTZ), nullptr, "GifStringToGifKTZ(data as string) as GIFKTZ", kFlags},
};

// Registered after the table above.
REALmethodDefinition animation_global_method_table[kAnimationGlobalMethodCount] = {
    {proc(GifToAnimationKTZ), nullptr, "GifToAnimationKTZ(data as GIFKTZ) as GifAnimationKTZ", kFlags},
};

// ---- What REALPluginMain registers, in order ----
// Registration order is part of what the host sees. The animation class and its global
// function come after everything else, which a host that knows only the first tables sees
// exactly as before.
namespace {

const PluginRegistration kRegistrations[] = {
    {PluginRegistration::kClass, &gif_ktz_class, nullptr},
    {PluginRegistration::kClass, &gif_picture_ktz_class, nullptr},
    {PluginRegistration::kClass, &gif_data_ktz_class, nullptr},
    {PluginRegistration::kClass, &gif_block_ktz_class, nullptr},
    {PluginRegistration::kClass, &gif_screen_ktz_class, nullptr},
    {PluginRegistration::kClass, &gif_palette_ktz_class, nullptr},
    {PluginRegistration::kClass, &gif_extension_ktz_class, nullptr},
    {PluginRegistration::kClassExtension, &folderitem_class_extension, nullptr},
    {PluginRegistration::kGlobalMethod, nullptr, &global_method_table[0]},
    {PluginRegistration::kGlobalMethod, nullptr, &global_method_table[1]},
    {PluginRegistration::kClass, &gif_animation_ktz_class, nullptr},
    {PluginRegistration::kGlobalMethod, nullptr, &animation_global_method_table[0]},
};
static_assert(kGlobalMethodCount == 2 && kAnimationGlobalMethodCount == 1,
              "every global method has its entry in kRegistrations");

}  // namespace

// clang-format on

const PluginRegistration *plugin_registrations(int32_t *count) {
    *count = count_of(kRegistrations);
    return kRegistrations;
}
