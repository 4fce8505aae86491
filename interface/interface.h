// What the plug-in and a host agree on: handle types, the layouts of the registration tables,
// the signatures of the host entry points, the host string record and the picture description.
//
// Both sides include this header and nothing else of each other. Tables are described in
// words: every pointer, handle and function address takes its natural size, integers that are
// 32-bit words stay int32_t, and the entries keep their order.
#ifndef GIFKTZ_INTERFACE_INTERFACE_H
#define GIFKTZ_INTERFACE_INTERFACE_H

#include <cstdint>

extern "C" {

// Opaque host handles. Memory blocks, pictures, Graphics and FolderItems are objects too: they
// are counted with REALLockObject / REALUnlockObject.
struct REALobjectStruct;
typedef REALobjectStruct *REALobject;
struct REALstringStruct;
typedef REALstringStruct *REALstring;
typedef REALobject REALmemoryBlock;
typedef REALobject REALpicture;
typedef REALobject REALgraphics;
typedef REALobject REALfolderItem;

// How script values cross the boundary.
typedef unsigned char RBBoolean;  // a Boolean: the low 8 bits
typedef uint32_t RBColor;         // 0x00RRGGBB
typedef int32_t RBInteger;

// Any handler, as stored in a table; the host calls it through the exact function type that its
// declaration describes.
typedef void (*REALproc)(void);

// Property entry (10 words).
struct REALproperty {
    const char *group;     // 0: null
    const char *name;      // 1
    const char *type;      // 2: "Integer", "Boolean", "String", "Memoryblock", a class name...
    int32_t flags;         // 3
    REALproc getter;       // 4: T getter(REALobject self, intptr_t param)
    REALproc setter;       // 5: void setter(REALobject self, intptr_t param, T value); null when read-only
    intptr_t param;        // 6: 0
    intptr_t reserved[3];  // 7 to 9: 0
};

// Method entry (4 words). A class method's handler takes the object first, a class extension
// method's the extended object first, a global method's only the declared arguments. The setter
// of a method takes the same arguments followed by the assigned value.
struct REALmethodDefinition {
    REALproc function;        // 0
    REALproc setterFunction;  // 1: null except for methods a script can assign to
    const char *declaration;  // 2: for example "Block(index as integer) as GifBlockKTZ"
    int32_t flags;            // 3
};

// Class definition (25 words); a class extension definition has the same layout.
struct REALclassDefinition {
    int32_t version;                      // 0: 9
    const char *name;                     // 1
    const char *superName;                // 2: null
    int32_t dataSize;                     // 3: bytes of instance data per object
    int32_t dataOffset;                   // 4: written by the host at registration
    void (*constructor)(REALobject);      // 5: null, instance data comes zero-filled
    void (*destructor)(REALobject);       // 6: called before the host frees an object
    REALproperty *properties;             // 7
    int32_t propertyCount;                // 8
    REALmethodDefinition *methods;        // 9
    int32_t methodCount;                  // 10
    intptr_t reserved[9];                 // 11 to 19: further host tables and counts, all 0
    int32_t flags;                        // 20: 4
    REALproperty *sharedProperties;       // 21
    int32_t sharedPropertyCount;          // 22
    REALmethodDefinition *sharedMethods;  // 23
    int32_t sharedMethodCount;            // 24
};

// A host string as the plug-in reads it: the text starts one byte after the address in word 1
// and is `length` bytes long (it need not be zero-terminated). The host may keep more after it.
struct REALstringRecord {
    intptr_t hostWord0;
    const char *textMinusOne;  // 1: the text begins at textMinusOne + 1
    intptr_t hostWord2;
    int32_t length;  // 3: bytes of text
};

// Text encodings a string can be marked with.
constexpr uint32_t kREALTextEncodingASCII = 0x0600;
constexpr uint32_t kREALTextEncodingUnknown = 0xFFFF;  // raw bytes

// What lockPictureDescription fills (seven words).
struct REALpictureDescription {
    int32_t kind;        // 0: 8 bitmap context, 4 GWorld, 10 true-colour image
    void *handle;        // 1: the native store
    int32_t width;       // 2: read for kind 10 only
    int32_t height;      // 3: read for kind 10 only
    intptr_t unused[3];  // 4 to 6
};

// Host entry points, by the exact name the resolver is asked for.
typedef void *(*REALResolver)(const char *entryName);

// One entry to a line, the name each is asked for in its column; the formatter leaves them.
// clang-format off
typedef void (*PluginRegisterClassFn)(REALclassDefinition *);                 // "PluginRegisterClass"
typedef REALstring (*REALBuildStringFn)(const char *bytes, int32_t length);   // "REALBuildString"
typedef void (*REALLockObjectFn)(REALobject);                                 // "REALLockObject"
typedef void (*REALUnlockObjectFn)(REALobject);                               // "REALUnlockObject"
typedef void (*REALLockStringFn)(REALstring);                                 // "REALLockString"
typedef void (*REALUnlockStringFn)(REALstring);                               // "REALUnlockString"
typedef void (*lockPictureDescriptionFn)(REALpicture, REALpictureDescription *);  // "lockPictureDescription"
typedef void (*unlockPictureDescriptionFn)(REALpicture);                      // "unlockPictureDescription"
typedef RBBoolean (*REALFSSpecFromFolderItemFn)(void *fsspec, REALfolderItem);  // "REALFSSpecFromFolderItem"
typedef RBBoolean (*REALFSRefFromFolderItemFn)(REALfolderItem, void *fsref, void *name);  // "REALFSRefFromFolderItem"
typedef REALproc (*REALLoadObjectMethodFn)(REALobject, const char *declaration);  // "REALLoadObjectMethod"
typedef void (*REALSetStringEncodingFn)(REALstring, uint32_t encoding);      // "REALSetStringEncoding"
typedef REALobject (*PluginNewInstanceFn)(const char *className);            // "PluginNewInstance"
typedef void (*PluginRegisterMethodFn)(REALmethodDefinition *);               // "PluginRegisterMethod"
typedef void (*PluginRegisterClassExtensionFn)(REALclassDefinition *);        // "PluginRegisterClassExtension"
typedef void (*REALPictureClearCacheFn)(REALpicture);                         // "REALPictureClearCache"
typedef REALgraphics (*pluginPictureGraphicsGetterFn)(REALpicture);           // "pluginPictureGraphicsGetter"
typedef REALpicture (*newPictureFn)(int32_t width, int32_t height, int32_t depth);  // "newPicture"
typedef REALmemoryBlock (*newMemoryBlockFn)(int32_t size);                    // "newMemoryBlock"
typedef void *(*memoryBlockGetPtrFn)(REALmemoryBlock);                        // "memoryBlockGetPtr"
typedef int32_t (*memoryBlockGetSizeFn)(REALmemoryBlock);                     // "memoryBlockGetSize"
typedef REALpicture (*REALGetPictureMaskFn)(REALpicture, RBBoolean create);   // "REALGetPictureMask"

// This build's own FolderItem entry: the item's file-system path as UTF-8, borrowed from the
// FolderItem (valid while it lives), or null. The item need not exist.
typedef const char *(*HostFolderItemPathFn)(REALfolderItem);                  // "HostFolderItemPath"

// Asked of the resolver once by REALPluginMain, not cached.
typedef void (*RegisterPluginVersionFn)(int32_t version);                     // "RegisterPluginVersion"
typedef double (*REALGetRBVersionFn)(void);                                   // "REALGetRBVersion"
// clang-format on

// The plug-in's one export.
typedef void (*REALPluginMainFn)(REALResolver resolver);

}  // extern "C"

// The largest screen GifAnimationKTZ composes: 2^25 pixels, 128 MiB at four bytes a pixel.
// Larger screens still report their size and timing; their frames are nil. (Here, so that the
// tool can say why before it asks.)
constexpr int64_t kAnimationMaxScreenPixels = int64_t(1) << 25;

// A handler of any shape as the untyped pointer the tables hold.
template <typename F>
REALproc proc(F *handler) {
    return reinterpret_cast<REALproc>(handler);
}

#endif
