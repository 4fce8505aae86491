// One forwarding operation per host entry point. Each resolves its entry by name on first use
// and caches the address; a null answer is cached too but not trusted, so the next call asks
// again (a host may offer an entry later than the plug-in first looks for it).
#include "plugin/frame.h"

namespace {

// Slots in the order of the host's entry-point table, with this build's own entry last.
enum EntrySlot {
    kPluginRegisterClass,
    kREALBuildString,
    kREALLockObject,
    kREALUnlockObject,
    kREALLockString,
    kREALUnlockString,
    kLockPictureDescription,
    kUnlockPictureDescription,
    kREALFSSpecFromFolderItem,
    kREALFSRefFromFolderItem,
    kREALLoadObjectMethod,
    kREALSetStringEncoding,
    kPluginNewInstance,
    kPluginRegisterMethod,
    kPluginRegisterClassExtension,
    kREALPictureClearCache,
    kPluginPictureGraphicsGetter,
    kNewPicture,
    kNewMemoryBlock,
    kMemoryBlockGetPtr,
    kMemoryBlockGetSize,
    kREALGetPictureMask,
    kHostFolderItemPath,
    // Not an entry: being last, it equals the number of slots above it (0 to 22, so 23) and sizes
    // g_entries. A new slot must go above it, or its index would fall outside the array.
    kEntrySlotCount
};

// Static storage starts at null, which entry() takes as not yet resolved, so no set-up has to run
// first.
void *g_entries[kEntrySlotCount];  // borrowed addresses inside the host; null until resolved

// The slot, the name and Fn must describe the same entry. Nothing checks the match: a wrong one
// would cache a function under another's slot or call it through a foreign signature.
template <typename Fn>
Fn entry(EntrySlot slot, const char *name) {
    // A found address skips the resolver from then on. A call made before REALPluginMain has
    // stored the resolver leaves the slot null, so it does not spoil later calls.
    if (!g_entries[slot]) {
        REALResolver resolver = plugin_resolver();
        g_entries[slot] = resolver ? resolver(name) : nullptr;
    }
    return reinterpret_cast<Fn>(g_entries[slot]);
}

}  // namespace

void PluginRegisterClass(REALclassDefinition *definition) {
    if (auto fn = entry<PluginRegisterClassFn>(kPluginRegisterClass, "PluginRegisterClass")) fn(definition);
}

// The length travels separately, so the bytes need no terminator. A nil result makes build_string
// stop before it sets an encoding.
REALstring REALBuildString(const char *bytes, int32_t length) {
    auto fn = entry<REALBuildStringFn>(kREALBuildString, "REALBuildString");
    return fn ? fn(bytes, length) : nullptr;
}

// Adds a reference. list_append takes one for the node it stores and list_item one for its caller,
// and each must be given back through its own REALUnlockObject.
void REALLockObject(REALobject object) {
    if (auto fn = entry<REALLockObjectFn>(kREALLockObject, "REALLockObject")) fn(object);
}

void REALUnlockObject(REALobject object) {
    if (auto fn = entry<REALUnlockObjectFn>(kREALUnlockObject, "REALUnlockObject")) fn(object);
}

void REALLockString(REALstring string) {
    if (auto fn = entry<REALLockStringFn>(kREALLockString, "REALLockString")) fn(string);
}

void REALUnlockString(REALstring string) {
    if (auto fn = entry<REALUnlockStringFn>(kREALUnlockString, "REALUnlockString")) fn(string);
}

// Nothing is returned, and without the entry the description stays as the caller left it. A caller
// that wants to know whether it was filled has to clear it first.
void lockPictureDescription(REALpicture picture, REALpictureDescription *description) {
    if (auto fn = entry<lockPictureDescriptionFn>(kLockPictureDescription, "lockPictureDescription"))
        fn(picture, description);
}

void unlockPictureDescription(REALpicture picture) {
    if (auto fn = entry<unlockPictureDescriptionFn>(kUnlockPictureDescription, "unlockPictureDescription"))
        fn(picture);
}

// The two FolderItem conversions hand back a Boolean in a wider register on some hosts; only
// the low 8 bits are the answer.
RBBoolean REALFSSpecFromFolderItem(void *fsspec, REALfolderItem item) {
    auto fn = entry<REALFSSpecFromFolderItemFn>(kREALFSSpecFromFolderItem, "REALFSSpecFromFolderItem");
    // An answer of 0x0100 has a zero low byte and gives 0, while 0x0101 gives 1; testing the whole
    // value would take both for true.
    return fn ? static_cast<RBBoolean>(fn(fsspec, item) & 0xFF) : 0;
}

// The item comes first here and the target after it, the reverse of REALFSSpecFromFolderItem.
RBBoolean REALFSRefFromFolderItem(REALfolderItem item, void *fsref, void *name) {
    auto fn = entry<REALFSRefFromFolderItemFn>(kREALFSRefFromFolderItem, "REALFSRefFromFolderItem");
    return fn ? static_cast<RBBoolean>(fn(item, fsref, name) & 0xFF) : 0;
}

REALproc REALLoadObjectMethod(REALobject object, const char *declaration) {
    auto fn = entry<REALLoadObjectMethodFn>(kREALLoadObjectMethod, "REALLoadObjectMethod");
    return fn ? fn(object, declaration) : nullptr;
}

void REALSetStringEncoding(REALstring string, uint32_t encoding) {
    if (auto fn = entry<REALSetStringEncodingFn>(kREALSetStringEncoding, "REALSetStringEncoding"))
        fn(string, encoding);
}

// Check the result for nil before instance_data, which asserts a non-nil object and computes an
// address from it.
REALobject PluginNewInstance(const char *className) {
    auto fn = entry<PluginNewInstanceFn>(kPluginNewInstance, "PluginNewInstance");
    return fn ? fn(className) : nullptr;
}

void PluginRegisterMethod(REALmethodDefinition *definition) {
    if (auto fn = entry<PluginRegisterMethodFn>(kPluginRegisterMethod, "PluginRegisterMethod"))
        fn(definition);
}

// Takes the same table type as PluginRegisterClass, so the compiler cannot catch a mix-up;
// register_everything chooses between the two by the registration's kind.
void PluginRegisterClassExtension(REALclassDefinition *definition) {
    if (auto fn = entry<PluginRegisterClassExtensionFn>(kPluginRegisterClassExtension,
                                                        "PluginRegisterClassExtension"))
        fn(definition);
}

void REALPictureClearCache(REALpicture picture) {
    if (auto fn = entry<REALPictureClearCacheFn>(kREALPictureClearCache, "REALPictureClearCache"))
        fn(picture);
}

REALgraphics pluginPictureGraphicsGetter(REALpicture picture) {
    auto fn =
        entry<pluginPictureGraphicsGetterFn>(kPluginPictureGraphicsGetter, "pluginPictureGraphicsGetter");
    return fn ? fn(picture) : nullptr;
}

REALpicture newPicture(int32_t width, int32_t height, int32_t depth) {
    auto fn = entry<newPictureFn>(kNewPicture, "newPicture");
    return fn ? fn(width, height, depth) : nullptr;
}

REALmemoryBlock newMemoryBlock(int32_t size) {
    auto fn = entry<newMemoryBlockFn>(kNewMemoryBlock, "newMemoryBlock");
    return fn ? fn(size) : nullptr;
}

// Null can come from the host or from a missing entry. copy_to_memory_block treats both alike: it
// unlocks the new block and returns nil.
void *memoryBlockGetPtr(REALmemoryBlock block) {
    auto fn = entry<memoryBlockGetPtrFn>(kMemoryBlockGetPtr, "memoryBlockGetPtr");
    return fn ? fn(block) : nullptr;
}

// 0 can mean an empty block or a missing entry; the result alone does not tell which.
int32_t memoryBlockGetSize(REALmemoryBlock block) {
    auto fn = entry<memoryBlockGetSizeFn>(kMemoryBlockGetSize, "memoryBlockGetSize");
    return fn ? fn(block) : 0;
}

REALpicture REALGetPictureMask(REALpicture picture, RBBoolean create) {
    auto fn = entry<REALGetPictureMaskFn>(kREALGetPictureMask, "REALGetPictureMask");
    return fn ? fn(picture, create) : nullptr;
}

const char *HostFolderItemPath(REALfolderItem item) {
    auto fn = entry<HostFolderItemPathFn>(kHostFolderItemPath, "HostFolderItemPath");
    return fn ? fn(item) : nullptr;
}
