// The probe module's extra members. Each one is a thin wrapper over one host value operation,
// so a test sees exactly what that operation hands the host and leaves behind.
#include "tests/plugin/probe.h"

#include <iterator>

#include "classes/registry.h"
#include "plugin/frame.h"

namespace {

struct ProbeListData {
    ObjectList list;  // the references the list owns
};

ProbeListData *list_data(REALobject self);

void ProbeList_destroy(REALobject self) { list_release(&list_data(self)->list); }

RBBoolean ProbeList_Append(REALobject self, REALobject item) {
    return list_append(&list_data(self)->list, item);
}

RBBoolean ProbeList_AppendNil(REALobject self) { return list_append(&list_data(self)->list, nullptr); }

RBInteger ProbeList_Count(REALobject self) { return list_count(&list_data(self)->list); }

REALobject ProbeList_Item(REALobject self, RBInteger position) {
    return list_item(&list_data(self)->list, position);
}

void ProbeList_Release(REALobject self) { list_release(&list_data(self)->list); }

// The bytes and length of `data`, marked with `encoding`.
REALstring ProbeBuildString(REALstring data, RBInteger encoding) {
    return build_string(string_bytes(data), string_length(data), static_cast<uint32_t>(encoding));
}

// Two fixed bytes, "AB", with a length the caller chooses (0 and negative lengths included).
REALstring ProbeBuildStringOfLength(RBInteger length) {
    static const char kBytes[] = "AB";
    return build_string(kBytes, length, kREALTextEncodingASCII);
}

// The first `length` bytes of `data` (a nil string gives a null pointer).
REALmemoryBlock ProbeCopyToMemoryBlock(REALstring data, RBInteger length) {
    return copy_to_memory_block(string_bytes(data), length);
}

// Columns: handler, setter, declaration, flags.
REALmethodDefinition probe_list_methods[] = {
    {proc(ProbeList_Append), nullptr, "Append(item as Memoryblock) as boolean", 4},
    {proc(ProbeList_AppendNil), nullptr, "AppendNil as boolean", 4},
    {proc(ProbeList_Count), nullptr, "Count as integer", 4},
    {proc(ProbeList_Item), nullptr, "Item(position as integer) as Memoryblock", 4},
    {proc(ProbeList_Release), nullptr, "Release", 4},
};

// Fields: version, name, superclass, instance data size, offset, constructor, destructor,
// properties, count, methods, count, further tables, class flags, shared tables and counts.
REALclassDefinition probe_list_class = {
    9,
    "ProbeListKTZ",
    nullptr,
    static_cast<int32_t>(sizeof(ProbeListData)),
    0,
    nullptr,
    ProbeList_destroy,
    nullptr,
    0,
    probe_list_methods,
    static_cast<int32_t>(std::size(probe_list_methods)),
    {},
    4,
    nullptr,
    0,
    nullptr,
    0,
};

ProbeListData *list_data(REALobject self) { return instance_data<ProbeListData>(self, probe_list_class); }

// Columns: handler, setter, declaration, flags.
// clang-format off
REALmethodDefinition probe_globals[] = {
    {proc(ProbeBuildString), nullptr, "ProbeBuildString(data as string, encoding as integer) as string", 4},
    {proc(ProbeBuildStringOfLength), nullptr, "ProbeBuildStringOfLength(length as integer) as string", 4},
    {proc(ProbeCopyToMemoryBlock), nullptr, "ProbeCopyToMemoryBlock(data as string, length as integer) as memoryblock",
     4},
};
// clang-format on

void register_members() {
    PluginRegisterClass(&probe_list_class);
    for (REALmethodDefinition &method : probe_globals) PluginRegisterMethod(&method);
}

int call_every_entry_point() {
    int answered = 0;
    PluginRegisterClass(nullptr);
    answered += REALBuildString(nullptr, 0) != nullptr;
    REALLockObject(nullptr);
    REALUnlockObject(nullptr);
    REALLockString(nullptr);
    REALUnlockString(nullptr);
    lockPictureDescription(nullptr, nullptr);
    unlockPictureDescription(nullptr);
    answered += REALFSSpecFromFolderItem(nullptr, nullptr) != 0;
    answered += REALFSRefFromFolderItem(nullptr, nullptr, nullptr) != 0;
    answered += REALLoadObjectMethod(nullptr, nullptr) != nullptr;
    REALSetStringEncoding(nullptr, 0);
    answered += PluginNewInstance(nullptr) != nullptr;
    PluginRegisterMethod(nullptr);
    PluginRegisterClassExtension(nullptr);
    REALPictureClearCache(nullptr);
    answered += pluginPictureGraphicsGetter(nullptr) != nullptr;
    answered += newPicture(0, 0, 32) != nullptr;
    answered += newMemoryBlock(0) != nullptr;
    answered += memoryBlockGetPtr(nullptr) != nullptr;
    answered += memoryBlockGetSize(nullptr) != 0;
    answered += REALGetPictureMask(nullptr, 1) != nullptr;
    answered += HostFolderItemPath(nullptr) != nullptr;
    return answered;
}

// clang-format off
REALclassDefinition *const kDefinitions[] = {
    &gif_ktz_class,        &gif_picture_ktz_class, &gif_data_ktz_class,      &gif_block_ktz_class,
    &gif_screen_ktz_class, &gif_palette_ktz_class, &gif_extension_ktz_class, &folderitem_class_extension,
    &gif_animation_ktz_class,
};
// clang-format on

const PluginProbe kProbe = {
    register_members,
    call_every_entry_point,
    kDefinitions,
    static_cast<int>(std::size(kDefinitions)),
    global_method_table,
    kGlobalMethodCount,
    animation_global_method_table,
    kAnimationGlobalMethodCount,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const PluginProbe *gifktz_plugin_probe() { return &kProbe; }
