// A small plug-in for testing the host layer on its own: one class "Thing" with a member of
// every handler shape the host calls (property of each kind, methods with and without
// arguments, an overload pair, a method with a setter, a null handler), a FolderItem
// extension and global methods. Built a second time with TEST_PLUGIN_MALFORMED, when it also
// registers declarations the host must reject.
#include <cstring>

#include "interface/interface.h"

namespace {

// Set at the top of REALPluginMain. Every call into the host goes through it, so no code here may
// use host_entry before the plug-in has been started.
REALResolver g_resolve = nullptr;
// Counts destructor runs and is never reset, so a test that reads 0 after an earlier release knows
// it is talking to a newly loaded plug-in.
int g_destroyed = 0;
RBInteger g_version = -1;  // the host version x 1000, -1 when the host tells none

// Looks the name up again on each call and casts the answer unchecked, so F must be the type that
// belongs to the name. A null answer comes back as null, which REALPluginMain uses to skip a step
// the host does not offer.
template <typename F>
F host_entry(const char *name) {
    return reinterpret_cast<F>(g_resolve(name));
}

// The data the host keeps for each instance; make_thing_class reports its size. The code counts on
// it starting zero-filled: the destructor and the setters take a null name or child to mean that
// no reference is held.
struct ThingData {
    RBInteger count;
    RBBoolean flag;
    RBColor tint;
    REALstring name;   // owned reference or null
    REALobject child;  // owned reference or null
    // The handlers index this with i & 3, so the length has to stay 4 unless the mask changes with
    // it.
    RBColor picks[4];
};

// The host gets the address of this global and writes dataOffset into it, and data() reads that
// field on each call. Registering a temporary copy instead would leave the offset here at 0.
REALclassDefinition thing_class;

// Valid only after the class has been registered; until then the offset is 0 and the result would
// be the start of the object itself.
ThingData *data(REALobject self) {
    return reinterpret_cast<ThingData *>(reinterpret_cast<char *>(self) + thing_class.dataOffset);
}

// Gives back the references that the two setters took. Without this, the name and child of a freed
// Thing would stay in the host's count of live values.
void Thing_destroy(REALobject self) {
    ThingData *d = data(self);
    if (d->name) host_entry<REALUnlockStringFn>("REALUnlockString")(d->name);
    if (d->child) host_entry<REALUnlockObjectFn>("REALUnlockObject")(d->child);
    g_destroyed++;
}

RBInteger Thing_Count_get(REALobject self, intptr_t) { return data(self)->count; }
void Thing_Count_set(REALobject self, intptr_t, RBInteger v) { data(self)->count = v; }
RBBoolean Thing_Flag_get(REALobject self, intptr_t) { return data(self)->flag; }
void Thing_Flag_set(REALobject self, intptr_t, RBBoolean v) { data(self)->flag = v; }
RBColor Thing_Tint_get(REALobject self, intptr_t) { return data(self)->tint; }
void Thing_Tint_set(REALobject self, intptr_t, RBColor v) { data(self)->tint = v; }
// The caller receives a reference of its own, so one is added before returning; the field keeps
// the one it had. A name held by the field and one caller therefore counts 2.
REALstring Thing_Name_get(REALobject self, intptr_t) {
    REALstring s = data(self)->name;
    if (s) host_entry<REALLockStringFn>("REALLockString")(s);
    return s;
}
// Locks the new string before unlocking the old one. If both are the same string and the field
// holds its last reference, the other order would free it just before it is stored. Null clears
// the field.
void Thing_Name_set(REALobject self, intptr_t, REALstring v) {
    ThingData *d = data(self);
    if (v) host_entry<REALLockStringFn>("REALLockString")(v);
    if (d->name) host_entry<REALUnlockStringFn>("REALUnlockString")(d->name);
    d->name = v;
}
REALobject Thing_Child_get(REALobject self, intptr_t) {
    REALobject o = data(self)->child;
    if (o) host_entry<REALLockObjectFn>("REALLockObject")(o);
    return o;
}
// Keeps the same order as Thing_Name_set, for the same reason: setting the current child again
// must not free it on the way.
void Thing_Child_set(REALobject self, intptr_t, REALobject v) {
    ThingData *d = data(self);
    if (v) host_entry<REALLockObjectFn>("REALLockObject")(v);
    if (d->child) host_entry<REALUnlockObjectFn>("REALUnlockObject")(d->child);
    d->child = v;
}
RBInteger Thing_Fixed_get(REALobject, intptr_t) { return 42; }

RBInteger Thing_Add(REALobject, RBInteger a, RBInteger b) { return a + b; }
// The argument is only lent, while a result is handed over with a reference, so one has to be
// added here. Null passes straight through.
REALobject Thing_Same(REALobject, REALobject t) {
    if (t) host_entry<REALLockObjectFn>("REALLockObject")(t);
    return t;
}
// Reads the string record directly: textMinusOne points one byte before the text, hence the + 1.
// The length goes along, so zero bytes inside the text survive, and a null string is built as an
// empty one.
REALstring Thing_Echo(REALobject, REALstring s) {
    const REALstringRecord *r = reinterpret_cast<const REALstringRecord *>(s);
    return host_entry<REALBuildStringFn>("REALBuildString")(r ? r->textMinusOne + 1 : "", r ? r->length : 0);
}
// The mask folds any index into 0 to 3, so 5 reads slot 1 and -1 reads slot 3.
RBColor Thing_Pick(REALobject self, RBInteger i) { return data(self)->picks[i & 3]; }
void Thing_Pick_set(REALobject self, RBInteger i, RBColor v) { data(self)->picks[i & 3] = v; }
// One half of the overload pair: Mask without an argument gives -1, while Mask(5) reaches
// Thing_Mask1 and gives 105, so the result shows which handler ran.
RBInteger Thing_Mask0(REALobject) { return -1; }
RBInteger Thing_Mask1(REALobject, RBInteger i) { return 100 + i; }
REALobject Thing_Spawn(REALobject) { return host_entry<PluginNewInstanceFn>("PluginNewInstance")("Thing"); }
// Hands back a memory block where the declaration promises a Thing.
REALobject Thing_Wrong(REALobject) { return host_entry<newMemoryBlockFn>("newMemoryBlock")(4); }
// Drops a reference it was only lent: the host must catch the release that follows.
void Thing_Drop(REALobject, REALobject t) { host_entry<REALUnlockObjectFn>("REALUnlockObject")(t); }
void Thing_DropString(REALobject, REALstring s) { host_entry<REALUnlockStringFn>("REALUnlockString")(s); }
// Writes its instance data as if the offset were 0, over the host's header.
void Thing_Scribble(REALobject self) { std::memset(self, 0x5a, 8); }

// A null setter makes Fixed read-only, and Missing has neither handler, so reading it must end in
// a reported error rather than a call.
REALproperty thing_properties[] = {
    {nullptr, "Count", "Integer", 4, proc(&Thing_Count_get), proc(&Thing_Count_set), 0, {0, 0, 0}},
    {nullptr, "Flag", "boolean", 4, proc(&Thing_Flag_get), proc(&Thing_Flag_set), 0, {0, 0, 0}},
    {nullptr, "Tint", "Color", 4, proc(&Thing_Tint_get), proc(&Thing_Tint_set), 0, {0, 0, 0}},
    {nullptr, "Name", "String", 4, proc(&Thing_Name_get), proc(&Thing_Name_set), 0, {0, 0, 0}},
    {nullptr, "Child", "Thing", 4, proc(&Thing_Child_get), proc(&Thing_Child_set), 0, {0, 0, 0}},
    {nullptr, "Fixed", "Integer", 0, proc(&Thing_Fixed_get), nullptr, 0, {0, 0, 0}},
    {nullptr, "Missing", "Integer", 4, nullptr, nullptr, 0, {0, 0, 0}},
};

// Spacing and letter case vary on purpose between rows, so the host's parser has to cope with
// both. The second handler of Pick receives the index and then the assigned value.
REALmethodDefinition thing_methods[] = {
    {proc(&Thing_Add), nullptr, "Add(a as integer, b as Integer) as integer", 4},
    {proc(&Thing_Same), nullptr, "Same( t as thing ) as Thing", 4},
    {proc(&Thing_Echo), nullptr, "Echo(s as String) as string", 4},
    {proc(&Thing_Pick), proc(&Thing_Pick_set), "Pick(index as integer) as color", 4},
    {proc(&Thing_Mask0), nullptr, "Mask as integer", 0x40000},
    {proc(&Thing_Mask1), nullptr, "Mask(i as integer) as integer", 0x40000},
    {proc(&Thing_Spawn), nullptr, "Spawn as Thing", 4},
    {proc(&Thing_Wrong), nullptr, "Wrong as Thing", 4},
    {proc(&Thing_Drop), nullptr, "Drop(t as Thing)", 4},
    {proc(&Thing_DropString), nullptr, "DropString(s as string)", 4},
    {proc(&Thing_Scribble), nullptr, "Scribble", 4},
    {nullptr, nullptr, "Nothing as integer", 4},
};

// Zeroes the whole record first, so fields not set below read as null or 0. The counts come from
// the tables, so a new row needs no change here.
REALclassDefinition make_thing_class() {
    REALclassDefinition c;
    std::memset(&c, 0, sizeof c);
    c.version = 9;
    c.name = "Thing";
    c.dataSize = sizeof(ThingData);
    c.destructor = &Thing_destroy;
    c.properties = thing_properties;
    c.propertyCount = sizeof thing_properties / sizeof thing_properties[0];
    c.methods = thing_methods;
    c.methodCount = sizeof thing_methods / sizeof thing_methods[0];
    c.flags = 4;
    return c;
}

// A null path gives -1, which keeps it apart from an empty path with length 0.
RBInteger Folder_PathLength(REALfolderItem self) {
    const char *path = host_entry<HostFolderItemPathFn>("HostFolderItemPath")(self);
    return path ? static_cast<RBInteger>(std::strlen(path)) : -1;
}
RBBoolean Folder_Exists(REALfolderItem self, RBBoolean want) { return self && want; }

REALmethodDefinition folder_methods[] = {
    {proc(&Folder_PathLength), nullptr, "PathLength as integer", 4},
    {proc(&Folder_Exists), nullptr, "Exists(want as boolean) as boolean", 4},
};
REALclassDefinition folder_extension;

RBInteger Global_Destroyed() { return g_destroyed; }
RBInteger Global_Version() { return g_version; }
// Thing_Name_set takes its own reference, so the caller's stays with the caller. The lower-case
// class name relies on the host ignoring case.
REALobject Global_MakeThing(REALstring name) {
    REALobject t = host_entry<PluginNewInstanceFn>("PluginNewInstance")("thing");
    if (t) Thing_Name_set(t, 0, name);
    return t;
}
// Fills the block with letters from 'a' up, using the size the host reports; size 3 gives "abc". A
// refused creation is returned as null.
REALmemoryBlock Global_Block(RBInteger size) {
    REALmemoryBlock b = host_entry<newMemoryBlockFn>("newMemoryBlock")(size);
    if (b) {
        unsigned char *p =
            static_cast<unsigned char *>(host_entry<memoryBlockGetPtrFn>("memoryBlockGetPtr")(b));
        int32_t n = host_entry<memoryBlockGetSizeFn>("memoryBlockGetSize")(b);
        for (int32_t i = 0; i < n; i++) p[i] = static_cast<unsigned char>('a' + i);
    }
    return b;
}

// The malformed build adds one parameter without "as" and one of an unknown type. Both carry a
// working handler, so only the text gives the host a reason to reject them.
REALmethodDefinition global_methods[] = {
    {proc(&Global_Destroyed), nullptr, "Destroyed as integer", 4},
    {proc(&Global_Version), nullptr, "Version as integer", 4},
    {proc(&Global_MakeThing), nullptr, "MakeThing(name as string) as Thing", 4},
    {proc(&Global_Block), nullptr, "Block(size as integer) as MemoryBlock", 4},
#ifdef TEST_PLUGIN_MALFORMED
    {proc(&Global_Destroyed), nullptr, "Broken(x integer) as integer", 4},
    {proc(&Global_Destroyed), nullptr, "Unknown(x as Gadget) as integer", 4},
#endif
};

}  // namespace

// The tests check the order of these steps: the two version lookups come first, then the class,
// the extension and the global methods are registered.
extern "C" __attribute__((visibility("default"))) void REALPluginMain(REALResolver resolver) {
    g_resolve = resolver;
    if (auto version = host_entry<RegisterPluginVersionFn>("RegisterPluginVersion")) version(9);
    if (auto version = host_entry<REALGetRBVersionFn>("REALGetRBVersion"))
        g_version = static_cast<RBInteger>(version() * 1000 + 0.5);
    thing_class = make_thing_class();
    std::memset(&folder_extension, 0, sizeof folder_extension);
    folder_extension.version = 9;
    folder_extension.name = "Folderitem";
    folder_extension.methods = folder_methods;
    // Written out by hand, so it must follow the number of rows in folder_methods.
    folder_extension.methodCount = 2;
    folder_extension.flags = 4;
    if (auto reg = host_entry<PluginRegisterClassFn>("PluginRegisterClass")) reg(&thing_class);
    if (auto ext = host_entry<PluginRegisterClassExtensionFn>("PluginRegisterClassExtension"))
        ext(&folder_extension);
    if (auto method = host_entry<PluginRegisterMethodFn>("PluginRegisterMethod"))
        for (REALmethodDefinition &m : global_methods) method(&m);
}
