// A Host's lifetime: loading a fresh instance of the plug-in, the one current Host, the values
// a program makes, looking inside them, counting them, and the records of what was asked.
#include "host.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "state.h"

namespace host {
namespace {

// Sets up and tears down the Host that the entry points act on, loads the plug-in for it, and
// answers questions about the values alive. The constructor makes its State current before it
// calls the plug-in's main, because main calls back into entry points that find the State only
// through need_state. Loading goes from plugin_in_memory to load_plugin, and a failure travels
// back as text that ends up in load_error. The destructor frees objects, then strings, then the
// library, and clears the globals last. The remaining methods make values or look a handle up in
// the State.
Host *g_host = nullptr;
// Points into g_host's own State. The two are set and cleared together.
State *g_state = nullptr;
// Only ever counts up, so a number is not reused and a Value left over from an earlier Host can be
// told from one of the current Host.
uint64_t g_generation = 0;

// Reads the plug-in file into a new anonymous memory file, so that every Host maps a fresh
// instance (its own inode) without leaving a copy anywhere on disk, even when the process is
// killed. -1 when the kernel has no memfd_create or the file cannot be read (*why says which).
int plugin_in_memory(const std::string &path, std::string *why) {
    int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *why = std::string("cannot read the plug-in ") + path + ": " + std::strerror(errno);
        // -2 makes load_plugin give up with *why filled in. The -1 below leaves *why alone,
        // because the file itself can still be mapped.
        return -2;
    }
    int fd = static_cast<int>(syscall(SYS_memfd_create, "gifktz-plugin", 1u /* MFD_CLOEXEC */));
    if (fd < 0) {
        close(in);
        return -1;
    }
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        bool failed = n < 0;
        // A write may take only part of the buffer. If 65536 bytes were read and the first write
        // takes 40000, the next offers the remaining 25536 from buffer + 40000. An interrupted
        // write is repeated from the same place.
        for (ssize_t done = 0; !failed && done < n;) {
            ssize_t w = write(fd, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            // A write of 0 bytes counts as a failure, since repeating it might never make
            // progress.
            if (w <= 0)
                failed = true;
            else
                done += w;
        }
        // The message is built before the two closes, which could change errno.
        if (failed) {
            *why = std::string("cannot read the plug-in ") + path + ": " + std::strerror(errno);
            close(in);
            close(fd);
            return -2;
        }
    }
    close(in);
    // The caller owns the descriptor. Its offset stands at the end, which does no harm: opening it
    // through /proc/self/fd starts again at 0.
    return fd;
}

// Maps the plug-in: from a memory copy when the system allows (a fresh instance per Host),
// else the file itself, which is fresh as long as the previous Host's dlclose unloaded it.
void *load_plugin(const std::string &path, std::string *why) {
    int fd = plugin_in_memory(path, why);
    if (fd == -2) return nullptr;
    void *library = nullptr;
    if (fd >= 0) {
        // dlopen takes a path, not a descriptor, so descriptor 5 is passed as "/proc/self/fd/5".
        std::string name = "/proc/self/fd/" + std::to_string(fd);
        // RTLD_NOW makes an unresolved function fail here instead of in the middle of a later
        // call. RTLD_LOCAL keeps the plug-in's symbols from resolving references in libraries
        // loaded later.
        library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        // The mapping stays valid without the descriptor, so it can be closed whether or not
        // dlopen succeeded.
        close(fd);
    }
    // Reached without a memory file, and also when the copy could not be loaded, for instance
    // where /proc is not mounted.
    if (!library) library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char *error = dlerror();
        *why = "cannot load the plug-in " + path + ": " + (error ? error : "?");
    }
    return library;
}

}  // namespace

// Never returns null, so callers use the result unchecked. It aborts because without a State there
// is no on_error to report to.
State *need_state(const char *what) {
    if (!g_state) {
        std::fprintf(stderr, "host: %s without a Host\n", what);
        std::abort();
    }
    return g_state;
}

// Unlike need_state, gives null when there is no Host, so the caller has to check.
State *current_state() { return g_state; }

// ---- Host ----

Host::Host(const Options &options, const std::string &plugin_path) : state_(std::make_unique<State>()) {
    // Set first, so that an error reported further down goes to the caller's on_error.
    state_->options = options;
    // The first Host gets 1, so the 0 in a default Value belongs to no Host.
    state_->generation = ++g_generation;
    // Global methods are kept as the methods of this one ClassInfo. It has to exist before main
    // runs, because entry_register_method adds to it.
    state_->globals = std::make_unique<ClassInfo>();
    state_->globals->name = "global";
    // If on_error returns, the new Host takes over as the current one.
    if (g_host) state_->error("a second Host was made while one exists");
    g_host = this;
    g_state = state_.get();
    if (plugin_path.empty()) return;

    std::string why;
    state_->library.reset(load_plugin(plugin_path, &why));
    // The library is tested first because glibc reads a null handle as RTLD_DEFAULT, and dlsym
    // would then search the whole process for the name.
    auto main = state_->library
                    ? reinterpret_cast<REALPluginMainFn>(dlsym(state_->library.get(), "REALPluginMain"))
                    : nullptr;
    if (state_->library && !main) why = "the plug-in " + plugin_path + " exports no REALPluginMain";
    if (!main) {
        // Kept whether or not it is reported, so a program that turns report_load_error off can
        // still read it. The Host stays usable for its own values.
        state_->load_error = why;
        if (options.report_load_error) state_->error(why);
        return;
    }
    main(&Guarded<decltype(&resolver), &resolver>::call);
    // Runs after main has returned, when the registrations made during it are in place, whatever
    // their order.
    state_->resolve_all();
}

Host::~Host() {
    // Whatever is still alive is freed without its destructor: the plug-in is about to go, and a
    // test has already asserted on what was left.
    while (!state_->objects.empty()) {
        // begin() is taken anew each round because freeing removes entries from the map. The loop
        // ends only because free_object takes out the one it is given.
        auto it = state_->objects.begin();
        state_->free_object(it->first, &it->second);
    }
    state_->strings.clear();
    // Unloaded while g_state is still set, so an entry point called from the plug-in's own
    // unloading code finds a State and need_state does not abort.
    state_->library.reset();
    // A Host that another has replaced as the current one leaves the globals alone.
    if (g_host == this) {
        g_host = nullptr;
        g_state = nullptr;
    }
}

void LibraryCloser::operator()(void *library) const { dlclose(library); }

// The path is fixed when this is compiled. Without the macro it is empty, which makes a Host
// without a plug-in.
std::string Host::default_plugin_path() {
#ifdef GIFKTZ_PLUGIN_PATH
    return GIFKTZ_PLUGIN_PATH;
#else
    return "";
#endif
}

Host *Host::current() { return g_host; }

const std::string &Host::load_error() const { return state_->load_error; }

bool Host::entry_threw() const { return state_->entry_threw; }

void note_entry_exception() noexcept {
    // Tests g_state directly, since need_state would abort when there is no Host.
    if (g_state) g_state->entry_threw = true;
}

void Host::fail(const std::string &entry, int count, int after) {
    static const char *creators[] = {"PluginNewInstance", "newMemoryBlock", "REALBuildString", "newPicture"};
    // A misspelt name would match no creation call and the planned failure would silently never
    // happen, so it is reported instead.
    for (const char *c : creators) {
        if (entry == c) {
            // Replaces an earlier plan for the same entry. The order is the reverse of the
            // parameters: fail("newPicture", 2, 1) stores {1, 2}, so one call succeeds and the
            // next two give nil.
            state_->failing[entry] = {after, count};
            return;
        }
    }
    state_->error("fail: \"" + entry + "\" is not a creation entry");
}

Value Host::new_object(const std::string &class_name) {
    ClassInfo *cls = state_->find_class(class_name);
    if (!cls) {
        state_->error("New " + class_name + ": no such class");
        return Value();
    }
    // The new object's first reference passes to the Value, so none is added here.
    return ValueAccess::adopt(
        Type::Object, state_->make_object(ObjectKind::Instance, cls->name, cls, cls->definition->dataSize));
}

Value Host::new_string(const std::string &bytes, uint32_t encoding) {
    REALstring s = state_->make_string(bytes.data(), static_cast<int32_t>(bytes.size()));
    // at() cannot miss, because make_string has just entered this handle in the map.
    state_->strings.at(s)->encoding = encoding;
    return ValueAccess::adopt(Type::String, s);
}

// Not subject to memory_block_limit or to planned failures, which are tested in
// entry_new_memory_block.
Value Host::new_memory_block(const std::string &bytes) {
    REALobject block = state_->make_memory_block(reinterpret_cast<const unsigned char *>(bytes.data()),
                                                 static_cast<int32_t>(bytes.size()));
    return ValueAccess::adopt(Type::Object, block);
}

Value Host::new_folder_item(const std::string &path) {
    // No registered class stands behind a FolderItem, hence the null class and the data size of 0.
    // The path is what entry_folder_item_path hands out.
    REALobject item = state_->make_object(ObjectKind::FolderItem, "FolderItem", nullptr, 0);
    state_->objects.at(item).path = path;
    return ValueAccess::adopt(Type::Object, item);
}

Value Host::adopt(REALobject object) {
    if (!object || !state_->object(object, "adopt")) return Value();
    return ValueAccess::adopt(Type::Object, object);
}

// ---- looking inside ----

std::string Host::string_bytes(const Value &string) const {
    // Nil reads as empty without an error, while a value of another type is reported.
    // string_encoding below reports nil as well.
    if (string.is_nil()) return std::string();
    if (string.type() != Type::String) {
        state_->error(std::string("string_bytes of a ") + type_name(string.type()) + " value");
        return std::string();
    }
    StringInfo *info = state_->string(string.string_handle(), "string_bytes");
    if (!info) return std::string();
    // The record points one byte before the text, so a string of length 3 occupies textMinusOne[1]
    // to textMinusOne[3]. Passing the length keeps zero bytes inside the string.
    return std::string(info->record->textMinusOne + 1, static_cast<size_t>(info->record->length));
}

uint32_t Host::string_encoding(const Value &string) const {
    if (string.type() != Type::String) {
        state_->error(std::string("string_encoding of a ") + type_name(string.type()) + " value");
        return 0;
    }
    StringInfo *info = state_->string(string.string_handle(), "string_encoding");
    return info ? info->encoding : 0;
}

std::string Host::memory_block_bytes(const Value &block) const {
    if (block.type() != Type::Object) {
        state_->error(std::string("memory_block_bytes of a ") + type_name(block.type()) + " value");
        return std::string();
    }
    ObjectInfo *info = state_->memory_block(block.object_handle(), "memory_block_bytes");
    if (!info) return std::string();
    // A copy, so later writes to the block do not show in it.
    return std::string(reinterpret_cast<const char *>(info->bytes.get()), static_cast<size_t>(info->size));
}

std::string Host::class_name(const Value &object) const {
    // Nil and plain values give an empty name without an error.
    if (object.type() != Type::Object) return std::string();
    ObjectInfo *info = state_->object(object.object_handle(), "class_name");
    return info ? info->class_name : std::string();
}

int Host::live_objects() const { return static_cast<int>(state_->objects.size()); }
int Host::live_strings() const { return static_cast<int>(state_->strings.size()); }
int Host::live_total() const { return live_objects() + live_strings(); }

// Searches the maps directly instead of through State::object or State::string, so a handle that
// is no longer alive gives 0.
int Host::references(const Value &value) const {
    if (value.type() == Type::Object) {
        auto it = state_->objects.find(value.object_handle());
        return it == state_->objects.end() ? 0 : it->second.refs;
    }
    if (value.type() == Type::String) {
        auto it = state_->strings.find(value.string_handle());
        return it == state_->strings.end() ? 0 : it->second->refs;
    }
    return 0;
}

const std::vector<std::string> &Host::lookups() const { return state_->lookups; }
const std::vector<Registration> &Host::registrations() const { return state_->registrations; }

const REALclassDefinition *Host::find_class(const std::string &name) const {
    ClassInfo *cls = state_->find_class(name);
    return cls ? cls->definition : nullptr;
}

const REALclassDefinition *Host::class_extension() const {
    // With several extensions registered, the first one in classes is returned.
    for (const auto &c : state_->classes)
        if (c->extension) return c->definition;
    return nullptr;
}

const std::vector<REALmethodDefinition *> &Host::global_methods() const { return state_->global_definitions; }
const std::vector<DrawCall> &Host::draw_calls() const { return state_->draw_calls; }
const std::vector<std::string> &Host::picture_calls() const { return state_->picture_calls; }
int32_t Host::plugin_version() const { return state_->plugin_version; }

}  // namespace host
