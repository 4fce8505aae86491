// The host layer: loads the plug-in as the scripting host would, serves every entry point it
// resolves, owns the objects, strings, memory blocks, pictures, Graphics objects and FolderItems
// it hands out, and lets a program call script members by name. It is a test instrument first:
// it counts every live value, can withhold entry points and fail creation calls on request, and
// records what it was asked.
//
// One Host exists at a time in a process. Each Host loads a fresh instance of the plug-in, so
// the plug-in's process-wide state (entry-point cache, host version, pixel path) starts empty:
// a copy in an anonymous memory file, so nothing is written to disk.
#ifndef GIFKTZ_HOST_HOST_H
#define GIFKTZ_HOST_HOST_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../interface/interface.h"

namespace host {

class Host;

// The native store behind every picture this host makes.
enum class PictureStore {
    BitmapContext,             // kind 8: 32 bits a pixel, 8 a component, first byte skipped, padded rows
    GWorld,                    // kind 4: a pixel map with lock/unlock, row bytes and base address
    TrueColourImage,           // kind 10: a libgd true-colour image (gdImageCreateTrueColor)
    UnsupportedBitmapContext,  // kind 8 of a format the plug-in must refuse
    UnsupportedPaletteImage,   // kind 10, a libgd palette image (gdImageCreate): refused too
};

struct Options {
    std::optional<double> version = 2012.0;  // nullopt: no "REALGetRBVersion" at all
    std::set<std::string> withheld;          // entry names the resolver answers null for
    PictureStore pictures = PictureStore::BitmapContext;
    // newMemoryBlock gives nil for a larger size, as a host short of memory would; -1: no limit.
    // Lets a fuzz target drive scripts that ask for blocks of any size without using it all.
    int64_t memory_block_limit = -1;
    // Called for every misuse the host detects (an over-release, a call that does not match a
    // declaration, a null handler called, ...). Default: print to stderr and abort.
    std::function<void(const std::string &)> on_error;
    // Whether a plug-in that cannot be loaded is reported through on_error too; a program that
    // says so itself reads Host::load_error() instead.
    bool report_load_error = true;
};

enum class Type { Nil, Integer, Boolean, Color, String, Object };

// A script value. A String or Object value holds one reference of its own (copying adds one,
// destruction drops it), so a test that lets all its Values go leaves nothing alive.
class Value {
public:
    Value() = default;  // nil
    static Value integer(int32_t v);
    static Value boolean(bool v);
    static Value color(uint32_t rgb);  // 0x00RRGGBB
    Value(const Value &other);
    Value(Value &&other) noexcept;
    Value &operator=(const Value &other);
    Value &operator=(Value &&other) noexcept;
    ~Value();

    Type type() const { return type_; }
    bool is_nil() const { return type_ == Type::Nil; }
    int32_t as_integer() const;           // Integer (aborts through on_error otherwise)
    bool as_boolean() const;              // Boolean
    uint32_t as_color() const;            // Color
    REALstring string_handle() const;     // String, else null
    REALobject object_handle() const;     // Object, else null
    bool same(const Value &other) const;  // the same host value (identity)

private:
    friend class Host;
    friend struct ValueAccess;
    Type type_ = Type::Nil;
    int64_t scalar_ = 0;
    void *handle_ = nullptr;
    uint64_t generation_ = 0;  // the Host the reference belongs to; a Value outliving it holds none
};

// Pixels of a host picture: RGB rows top first, plus its mask picture if it has one.
struct PictureData {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> rgb;  // width * height entries, 0x00RRGGBB, rows top first
    bool has_mask = false;
    std::vector<uint32_t> mask_rgb;  // the mask picture's pixels when has_mask
};

// RGBA rows, 4 bytes a pixel, top row first.
struct Rgba {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};

struct Registration {
    enum Kind { Class, ClassExtension, GlobalMethod } kind;
    std::string name;  // class name, or the global method's declaration
    int32_t flags;     // the definition's or the method's flags word as handed over
};

struct DrawCall {  // one Graphics.DrawPicture call
    REALobject graphics;
    REALobject picture;
    int32_t x, y, dw, dh, sx, sy, sw, sh;
};

class Host {
public:
    // An empty plugin_path makes a host without a plug-in: its own values, pictures and PNG
    // export work, and nothing is registered.
    explicit Host(const Options &options = Options(), const std::string &plugin_path = default_plugin_path());
    ~Host();
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    static std::string default_plugin_path();  // the plug-in built beside this host layer
    static Host *current();

    // Why the plug-in was not loaded ("cannot read the plug-in PATH: ..."); empty when it was
    // or when none was asked for.
    const std::string &load_error() const;
    // Whether an entry point, called by the plug-in, ran out of memory and answered nil.
    bool entry_threw() const;

    // The address of an entry point as this host serves it (withheld ones included), without
    // recording a look-up: lets a test act as the plug-in. Null for an unknown name.
    void *entry(const std::string &name) const;

    // Make the next `count` calls of a creation entry ("PluginNewInstance", "newMemoryBlock",
    // "REALBuildString", "newPicture") fail with nil, after letting `after` calls succeed.
    void fail(const std::string &entry, int count = 1, int after = 0);

    // Values a script makes.
    Value new_object(const std::string &class_name);  // New ClassName
    Value new_string(const std::string &bytes, uint32_t encoding = kREALTextEncodingUnknown);
    Value new_memory_block(const std::string &bytes);
    Value new_folder_item(const std::string &path);
    // A Value for an object handle that came with a reference the caller owns (one a test
    // obtained through entry()); the Value takes that reference over. Nil for null.
    Value adopt(REALobject object);

    // Script members by name, checked against their declarations.
    Value get(const Value &object, const std::string &property);
    void set(const Value &object, const std::string &property, const Value &value);
    // A class method, or a class extension method on a FolderItem; overloads are told apart
    // by the arguments.
    Value call(const Value &object, const std::string &method, const std::vector<Value> &args = {});
    // Assigning to a method that has a setter: object.Method(args) = value.
    void assign(const Value &object, const std::string &method, const std::vector<Value> &args,
                const Value &value);
    Value call_global(const std::string &method, const std::vector<Value> &args);

    // Looking inside values.
    std::string string_bytes(const Value &string) const;
    uint32_t string_encoding(const Value &string) const;
    std::string memory_block_bytes(const Value &block) const;
    std::string class_name(const Value &object) const;  // "GIFKTZ", "MemoryBlock", "Picture", ...
    PictureData picture_data(const Value &picture) const;
    // The picture's colours with `mask` as alpha; when `mask` is null or nil, the picture's own
    // mask. The one rule from mask to alpha: alpha is 255 minus the mask pixel's grey level, the
    // mean of its red, green and blue (rounded down). So black shows the pixel, white hides it,
    // and a grey (which a script may draw into a mask) is partly transparent; the plug-in's own
    // masks are black and white only. Without a mask, or with one of another size than the
    // picture, every pixel is opaque.
    Rgba picture_rgba(const Value &picture, const Value *mask = nullptr) const;
    // Writes picture_rgba(picture) with write_png_file (host/png.h).
    bool write_png(const Value &picture, const std::string &path, std::string *error = nullptr) const;

    // Counting: values alive now, by kind and in all.
    int live_objects() const;
    int live_strings() const;
    int live_total() const;
    int references(const Value &value) const;  // the host's count of references to the value

    // Records of what the plug-in asked.
    const std::vector<std::string> &lookups() const;                       // resolver look-ups, in order
    const std::vector<Registration> &registrations() const;                // in order
    const REALclassDefinition *find_class(const std::string &name) const;  // as registered
    const REALclassDefinition *class_extension() const;
    const std::vector<REALmethodDefinition *> &global_methods() const;
    const std::vector<DrawCall> &draw_calls() const;
    // Every picture-related entry call in order, e.g. "newPicture 2x1", "lockPictureDescription",
    // "unlockPictureDescription", "LockPixels", "UnlockPixels", "REALPictureClearCache".
    const std::vector<std::string> &picture_calls() const;
    int32_t plugin_version() const;  // what "RegisterPluginVersion" was called with, 0 if not

    struct State;  // the host layer's inside, declared in host/state.h

private:
    std::unique_ptr<State> state_;
    friend class Value;
};

}  // namespace host

#endif
