// The host layer's inside: what it keeps per class, per object, per string and per picture, and
// the one State behind a Host. Shared by the sources of host/ only.
#ifndef GIFKTZ_HOST_STATE_H
#define GIFKTZ_HOST_STATE_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "../interface/native.h"
#include "declaration.h"
#include "host.h"

struct gdImageStruct;  // libgd's image record (gd.h)

namespace host {

// Where the instance data of every object begins. Deliberately not 0: the first words of each
// object hold a canary, so a plug-in that ignores word 4 of its definition overwrites the canary
// and is caught at its next entry call.
constexpr int32_t kDataOffset = 32;
constexpr uint64_t kObjectCanary = 0x6f626a6563744b54ull;  // "TKtcejbo"

enum class ObjectKind { Instance, MemoryBlock, Picture, Graphics, FolderItem };

struct ClassInfo {
    REALclassDefinition *definition;  // borrowed: the plug-in's static table
    std::string name;
    bool extension = false;
    struct Property {
        REALproperty *entry;  // borrowed
        TypeRef type;
    };
    struct Method {
        REALmethodDefinition *entry;  // borrowed
        Declaration declaration;
    };
    std::vector<Property> properties;
    std::vector<Method> methods;
};

struct GdImageDestroyer {
    void operator()(gdImageStruct *image) const;  // gdImageDestroy
};

struct PictureInfo {
    int32_t width = 0;
    int32_t height = 0;
    PictureStore store = PictureStore::BitmapContext;
    std::unique_ptr<unsigned char[]> pixels;  // kind 8 and 4 pixel memory, rows of row_bytes
    int32_t row_bytes = 0;
    BitmapContext context{};                                 // kind 8
    PixelMap pixmap{};                                       // kind 4
    GWorld gworld{};                                         // kind 4
    int pixels_locked = 0;                                   // kind 4: LockPixels without UnlockPixels
    std::unique_ptr<gdImageStruct, GdImageDestroyer> image;  // kind 10: a libgd image
    int descriptions_locked = 0;
    REALobject mask = nullptr;  // owned reference, or null
};

struct ObjectInfo {
    ObjectKind kind = ObjectKind::Instance;
    int32_t refs = 1;
    std::unique_ptr<char[]> block;  // the handle's memory, canary then instance data
    ClassInfo *cls = nullptr;       // borrowed, Instance only
    std::string class_name;
    // MemoryBlock
    std::unique_ptr<unsigned char[]> bytes;
    int32_t size = 0;
    // Picture
    std::unique_ptr<PictureInfo> picture;
    // Graphics: one reference to the picture it draws into
    REALobject target = nullptr;
    // FolderItem
    std::string path;
};

struct StringInfo {
    std::unique_ptr<REALstringRecord> record;  // the handle
    std::unique_ptr<char[]> text;              // one byte before the text, then the text, then 0
    int32_t refs = 1;
    uint32_t encoding = kREALTextEncodingUnknown;
};

struct FailPlan {
    int after = 0;
    int count = 0;
};

// A set of handles that allocates only when it grows: open addressing over a power-of-two table,
// erased slots marked as such until the next growth. A handle goes in on every release and out
// again when malloc hands its address out anew, which is most objects in a loop of loads.
class HandleSet {
public:
    bool contains(const void *handle) const;
    void insert(const void *handle);
    void erase(const void *handle);

private:
    static const void *const kErased;          // never a handle: handles are aligned
    size_t home_of(const void *handle) const;  // the slot its run starts at
    size_t slot_of(const void *handle) const;  // where `handle` is, or the empty slot that ends its run
    void grow();
    std::vector<const void *> slots_;  // null: empty
    size_t used_ = 0;                  // slots holding a handle or kErased
};

struct LibraryCloser {
    void operator()(void *library) const;  // dlclose
};

struct Host::State {
    Options options;
    std::unique_ptr<void, LibraryCloser> library;  // the dlopen handle
    std::string load_error;                        // why the plug-in was not loaded; empty when it was
    bool entry_threw = false;  // an entry point caught an exception (out of memory) and answered nil
    uint64_t generation = 0;

    std::vector<std::unique_ptr<ClassInfo>> classes;
    std::unique_ptr<ClassInfo> globals;  // the global methods, as a class without a definition
    std::vector<REALmethodDefinition *> global_definitions;
    // The overloads of a global method by the name as a caller spells it (calls.cpp); emptied
    // whenever a global method is registered.
    std::unordered_map<std::string, std::vector<const ClassInfo::Method *>> global_overloads;

    std::unordered_map<const void *, ObjectInfo> objects;  // by handle; nodes keep their place
    std::unordered_map<const void *, std::unique_ptr<StringInfo>> strings;  // by handle
    // Handles that were released for good and not handed out again since: using one is
    // reported as use of a dead value rather than of an unknown one.
    HandleSet dead;

    std::map<std::string, FailPlan> failing;
    std::vector<std::string> lookups;
    std::vector<Registration> registrations;
    std::vector<DrawCall> draw_calls;
    std::vector<std::string> picture_calls;
    int32_t plugin_version = 0;

    // Reports a misuse through on_error, or prints it and aborts.
    void error(const std::string &message) const;
    bool should_fail(const char *entry);

    ObjectInfo *object(const void *handle, const char *context) const;  // live, or error + null
    StringInfo *string(const void *handle, const char *context) const;
    ObjectInfo *memory_block(const void *handle, const char *context) const;  // null for null
    REALobject make_object(ObjectKind kind, const std::string &class_name, ClassInfo *cls, int32_t data_size);
    REALstring make_string(const char *bytes, int32_t length);
    void lock_object(REALobject object, const char *context);
    void unlock_object(REALobject object, const char *context);
    void lock_string(REALstring string, const char *context);
    void unlock_string(REALstring string, const char *context);
    void destroy_object(const void *handle, ObjectInfo *info);
    void free_object(const void *handle, ObjectInfo *info);  // memory only, no destructor
    // A memory block of `size` zero bytes, made before its object so that a failed allocation
    // (thrown, like every allocation of the host layer) leaves nothing half made.
    REALobject make_memory_block(const unsigned char *bytes, int32_t size);

    ClassInfo *find_class(const std::string &name) const;  // case-insensitive
    ClassInfo *register_class(REALclassDefinition *definition, bool extension);
    // Resolves a type text to a kind; false (and an error) for an unknown type.
    bool resolve(TypeRef *type, const std::string &context) const;
    void resolve_all();

    // Pictures (pictures.cpp).
    REALpicture make_picture(int32_t width, int32_t height, bool mask);
    void free_picture(PictureInfo *picture);
};

using State = Host::State;

State *current_state();  // the State of the Host that exists now, or null
// The same, for an entry point the plug-in called: a call without a Host is printed and aborts.
State *need_state(const char *what);

// One row of a name-to-entry table, and the look-up every table uses: null for an unknown name.
struct EntryAddress {
    const char *name;
    void *address;
};

template <size_t N>
void *find_entry(const EntryAddress (&table)[N], const std::string &name) {
    for (const EntryAddress &e : table)
        if (name == e.name) return e.address;
    return nullptr;
}

// The resolver handed to REALPluginMain (entries.cpp).
void *resolver(const char *name);

// The address of a picture, mask or Graphics entry point by its name, or null (pictures.cpp).
void *picture_entry(const std::string &name);

const char *type_name(Type t);  // "nil", "Integer", ...

// Making and reading Values from inside the host layer.
struct ValueAccess {
    // A String or Object Value taking over one reference the caller owns; nil for a null handle.
    static Value adopt(Type type, void *handle);
    static void *handle(const Value &v) { return v.handle_; }
    static uint64_t generation(const Value &v) { return v.generation_; }
};

// An entry point as the plug-in calls it: nothing thrown in the host layer may unwind through
// the plug-in's frames, so an exception (an allocation that failed) becomes the entry's nil,
// null, 0 or false, and is noted on the State.
void note_entry_exception() noexcept;

template <typename F, F f>
struct Guarded;

template <typename R, typename... A, R (*f)(A...)>
struct Guarded<R (*)(A...), f> {
    static R call(A... args) noexcept {
        try {
            return f(args...);
        } catch (...) {
            note_entry_exception();
            return R();
        }
    }
};

// The address of entry `f` as the plug-in receives it.
#define HOST_GUARDED_ENTRY(f) reinterpret_cast<void *>(&::host::Guarded<decltype(&f), &f>::call)

}  // namespace host

#endif
