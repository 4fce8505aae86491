// The probe module: the plug-in frame's own sources (entry function, entry-point cache, tables,
// host values) built into a second shared library with a few extra members and one extra
// export, so that the host values can be driven through a host exactly as the classes drive
// them. The probe is never the real plug-in: that one exports REALPluginMain only.
#ifndef GIFKTZ_TESTS_PLUGIN_PROBE_H
#define GIFKTZ_TESTS_PLUGIN_PROBE_H

#include "interface/interface.h"

extern "C" {

struct PluginProbe {
    // Registers, through the plug-in's own forwarding operations, the class "ProbeListKTZ"
    // (an object list in its instance data) and the global methods "ProbeBuildString",
    // "ProbeBuildStringOfLength" and "ProbeCopyToMemoryBlock". Call after REALPluginMain.
    void (*register_members)();
    // Calls every forwarding operation once, in the order of the entry-point cache, with null
    // and zero arguments; returns how many of them gave something other than their default.
    // Only meaningful while the host withholds every entry.
    int (*call_every_entry_point)();
    // The tables as the module holds them: seven classes in registration order, the FolderItem
    // extension, then the animation class registered after them; the global method table, and
    // the table of the global methods registered after it.
    REALclassDefinition *const *definitions;
    int definition_count;
    REALmethodDefinition *global_methods;
    int global_method_count;
    REALmethodDefinition *added_global_methods;
    int added_global_method_count;
};

// The probe's one extra export.
const PluginProbe *gifktz_plugin_probe();
typedef const PluginProbe *(*gifktz_plugin_probe_fn)();

}  // extern "C"

// Every forwarding operation's entry name, in the order call_every_entry_point calls them.
// clang-format off
inline const char *const kProbeEntryNames[] = {
    "PluginRegisterClass",      "REALBuildString",
    "REALLockObject",           "REALUnlockObject",
    "REALLockString",           "REALUnlockString",
    "lockPictureDescription",   "unlockPictureDescription",
    "REALFSSpecFromFolderItem", "REALFSRefFromFolderItem",
    "REALLoadObjectMethod",     "REALSetStringEncoding",
    "PluginNewInstance",        "PluginRegisterMethod",
    "PluginRegisterClassExtension", "REALPictureClearCache",
    "pluginPictureGraphicsGetter",  "newPicture",
    "newMemoryBlock",           "memoryBlockGetPtr",
    "memoryBlockGetSize",       "REALGetPictureMask",
    "HostFolderItemPath",
};
// clang-format on

#endif
