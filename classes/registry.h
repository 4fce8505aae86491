// The registration tables (registry.cpp): the class definitions a class's code needs to find
// the instance data of its objects, and the tables registered with them.
#ifndef GIFKTZ_CLASSES_REGISTRY_H
#define GIFKTZ_CLASSES_REGISTRY_H

#include "interface/interface.h"

extern REALclassDefinition gif_ktz_class;
extern REALclassDefinition gif_picture_ktz_class;
extern REALclassDefinition gif_data_ktz_class;
extern REALclassDefinition gif_block_ktz_class;
extern REALclassDefinition gif_screen_ktz_class;
extern REALclassDefinition gif_palette_ktz_class;
extern REALclassDefinition gif_extension_ktz_class;
// The FolderItem class extension and the global methods.
extern REALclassDefinition folderitem_class_extension;
constexpr int32_t kGlobalMethodCount = 2;
extern REALmethodDefinition global_method_table[kGlobalMethodCount];
// Added beside the tables above and registered after all of them: the animation class and the
// global function that makes one.
extern REALclassDefinition gif_animation_ktz_class;
constexpr int32_t kAnimationGlobalMethodCount = 1;
extern REALmethodDefinition animation_global_method_table[kAnimationGlobalMethodCount];

#endif
