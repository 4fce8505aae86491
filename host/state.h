// The host layer's inside: what it keeps per class, per object, per string and per picture, and
// the one State behind a Host. Shared by the sources of host/ only.
#ifndef GIFKTZ_HOST_STATE_H
#define GIFKTZ_HOST_STATE_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "../picture/native.h"
#include "declaration.h"
#include "host.h"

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

struct PictureInfo {
    int32_t width = 0;
    int32_t height = 0;
    PictureStore store = PictureStore::BitmapContext;
    unsigned char *pixels = nullptr;  // owned: kind 8 and 4 pixel memory, rows of row_bytes
    int32_t row_bytes = 0;
    BitmapContext context{};      // kind 8
    PixelMap pixmap{};            // kind 4
    GWorld gworld{};              // kind 4
    int pixels_locked = 0;        // kind 4: LockPixels without UnlockPixels
    TrueColourImage *image = nullptr;  // owned: kind 10
    int32_t **rows = nullptr;          // owned: kind 10 row table, each row owned
    int descriptions_locked = 0;
    REALobject mask = nullptr;  // owned reference, or null
};

struct ObjectInfo {
    ObjectKind kind = ObjectKind::Instance;
    int32_t refs = 1;
    char *block = nullptr;  // owned: the handle's memory, canary then instance data
    ClassInfo *cls = nullptr;  // borrowed, Instance only
    std::string class_name;
    // MemoryBlock
    unsigned char *bytes = nullptr;  // owned
    int32_t size = 0;
    // Picture
    std::unique_ptr<PictureInfo> picture;
    // Graphics: one reference to the picture it draws into
    REALobject target = nullptr;
    // FolderItem
    std::string path;
};

struct StringInfo {
    REALstringRecord *record = nullptr;  // owned: the handle
    char *text = nullptr;                // owned: one byte before the text, then the text, then 0
    int32_t refs = 1;
    uint32_t encoding = kREALTextEncodingUnknown;
};

struct FailPlan {
    int after = 0;
    int count = 0;
};

struct Host::State {
    Options options;
    std::string plugin_copy;   // the fresh copy of the plug-in file, removed at the end
    void *library = nullptr;   // owned dlopen handle
    uint64_t generation = 0;

    std::vector<std::unique_ptr<ClassInfo>> classes;
    std::unique_ptr<ClassInfo> globals;  // the global methods, as a class without a definition
    std::vector<REALmethodDefinition *> global_definitions;

    std::unordered_map<const void *, ObjectInfo *> objects;  // owned infos, by handle
    std::unordered_map<const void *, StringInfo *> strings;  // owned infos, by handle
    // Handles that were released for good and not handed out again since: using one is
    // reported as use of a dead value rather than of an unknown one.
    std::unordered_set<const void *> dead;

    std::map<std::string, FailPlan> failing;
    std::vector<std::string> lookups;
    std::vector<Registration> registrations;
    std::vector<DrawCall> draw_calls;
    std::vector<std::string> picture_calls;
    int32_t plugin_version = 0;

    // Reports a misuse through on_error, or prints it and aborts.
    void error(const std::string &message) const;
    bool should_fail(const std::string &entry);

    ObjectInfo *object(const void *handle, const char *context) const;  // live, or error + null
    StringInfo *string(const void *handle, const char *context) const;
    REALobject make_object(ObjectKind kind, const std::string &class_name, ClassInfo *cls, int32_t data_size);
    REALstring make_string(const char *bytes, int32_t length);
    void lock_object(REALobject object, const char *context);
    void unlock_object(REALobject object, const char *context);
    void lock_string(REALstring string, const char *context);
    void unlock_string(REALstring string, const char *context);
    void destroy_object(const void *handle, ObjectInfo *info);
    void free_object(const void *handle, ObjectInfo *info);  // memory only, no destructor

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

// The address of a picture, mask or Graphics entry point by its name, or null (pictures.cpp).
void *picture_entry(const std::string &name);

// Making and reading Values from inside the host layer.
struct ValueAccess {
    // A String or Object Value taking over one reference the caller owns; nil for a null handle.
    static Value adopt(Type type, void *handle);
    static void *handle(const Value &v) { return v.handle_; }
    static uint64_t generation(const Value &v) { return v.generation_; }
};

// Lower-case copy, for case-insensitive names.
std::string lower(const std::string &text);

}  // namespace host

#endif
