// The plug-in frame: the entry function, the cached host entry points, what is registered and
// the host value helpers. Everything in the plug-in reaches the host
// through this header.
#ifndef GIFKTZ_PLUGIN_FRAME_H
#define GIFKTZ_PLUGIN_FRAME_H

#include <cassert>

#include "interface/interface.h"

// The one exported symbol.
extern "C" __attribute__((visibility("default"))) void REALPluginMain(REALResolver resolver);

// Process-wide values kept from REALPluginMain.
REALResolver plugin_resolver();
double host_version();  // 0 when the host has no "REALGetRBVersion"

// One forwarding operation per host entry point. Each resolves its entry by name on first use,
// caches the address, asks again after a null answer, and returns the entry's default (nil,
// null, 0, false, or nothing) while the host lacks it.
void PluginRegisterClass(REALclassDefinition *definition);
REALstring REALBuildString(const char *bytes, int32_t length);
void REALLockObject(REALobject object);
void REALUnlockObject(REALobject object);
void REALLockString(REALstring string);
void REALUnlockString(REALstring string);
void lockPictureDescription(REALpicture picture, REALpictureDescription *description);
void unlockPictureDescription(REALpicture picture);
RBBoolean REALFSSpecFromFolderItem(void *fsspec, REALfolderItem item);
RBBoolean REALFSRefFromFolderItem(REALfolderItem item, void *fsref, void *name);
REALproc REALLoadObjectMethod(REALobject object, const char *declaration);
void REALSetStringEncoding(REALstring string, uint32_t encoding);
REALobject PluginNewInstance(const char *className);
void PluginRegisterMethod(REALmethodDefinition *definition);
void PluginRegisterClassExtension(REALclassDefinition *definition);
void REALPictureClearCache(REALpicture picture);
REALgraphics pluginPictureGraphicsGetter(REALpicture picture);
REALpicture newPicture(int32_t width, int32_t height, int32_t depth);
REALmemoryBlock newMemoryBlock(int32_t size);
void *memoryBlockGetPtr(REALmemoryBlock block);
int32_t memoryBlockGetSize(REALmemoryBlock block);
REALpicture REALGetPictureMask(REALpicture picture, RBBoolean create);
const char *HostFolderItemPath(REALfolderItem item);

// What REALPluginMain hands the host, in order: the layer that defines the classes supplies
// the list (plugin_registrations), so the frame registers tables it does not know. Each entry
// is one table; its flags words are translated for the host before the first is registered.
struct PluginRegistration {
    enum Kind { kClass, kClassExtension, kGlobalMethod } kind;
    REALclassDefinition *definition;  // borrowed, for kClass and kClassExtension
    REALmethodDefinition *method;     // borrowed, for kGlobalMethod
};
// The list and its length; the entries live for the life of the process.
const PluginRegistration *plugin_registrations(int32_t *count);

// The instance data of `object`, an object of class `definition`; never null, because `object`
// is never nil: the host calls a member only on an object (a call on nil is the script's own
// error, raised before the plug-in is reached), and every other object the plug-in reads is
// one it made or has checked for nil first. The sanitizer build asserts it.
template <typename T>
T *instance_data(REALobject object, const REALclassDefinition &definition) {
    assert(object);
    return reinterpret_cast<T *>(reinterpret_cast<char *>(object) + definition.dataOffset);
}

// Host string contents: the bytes (not zero-terminated) and their number; nil has none.
const char *string_bytes(REALstring string);
int32_t string_length(REALstring string);

// A new host string of `length` bytes marked with `encoding`, owned by the caller; nil for no
// bytes or when the host gives none.
REALstring build_string(const void *bytes, int32_t length, uint32_t encoding);
// A new memory block holding a copy of `length` bytes, owned by the caller; nil for none.
REALmemoryBlock copy_to_memory_block(const void *bytes, int32_t length);

// Object list: a chain of object references that the list owns, in the order appended.
// Appending and reading the items in order cost the same for every item, however long the
// list: the list keeps its last node and its length, and a cursor at the item read last, from
// which a read at or after it walks on (a read before it starts again at the first node).
// Blocks and sub-blocks added by hand or by Clone reach the hundreds of thousands.
// The list itself is one word in the instance data, as the host's data sizes expect: the
// bookkeeping lives in a record made with the first item.
struct ObjectNode {
    ObjectNode *next;   // owned
    REALobject object;  // one reference, owned; never nil
};
struct ObjectChain {
    ObjectNode *first;        // owned, with the chain; never null
    ObjectNode *last;         // borrowed: the chain's last node
    int32_t count;            // nodes in the chain
    int32_t cursor_position;  // the position of `cursor`
    ObjectNode *cursor;       // borrowed: the node read last, or null
};
typedef ObjectChain *ObjectList;  // owned: null while the list is empty

bool list_append(ObjectList *list, REALobject object);
int32_t list_count(const ObjectList *list);
REALobject list_item(ObjectList *list, int32_t position);  // a reference for the caller, or nil
void list_release(ObjectList *list);

#endif
