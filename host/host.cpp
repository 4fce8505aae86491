// The host layer's core: loading the plug-in, the resolver and the entry points for objects,
// strings, memory blocks, FolderItems and registration, reference counting, and script calls
// by member name.
#include "host.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "dispatch.h"
#include "state.h"

namespace host {
namespace {

Host *g_host = nullptr;
State *g_state = nullptr;
uint64_t g_generation = 0;

State *need_state(const char *what) {
    if (!g_state) {
        std::fprintf(stderr, "host: %s without a Host\n", what);
        std::abort();
    }
    return g_state;
}

// ---- entry points the plug-in resolves by name ----

void entry_register_class(REALclassDefinition *definition) {
    State *st = need_state("PluginRegisterClass");
    if (!definition || !definition->name) {
        st->error("PluginRegisterClass: null definition or class name");
        return;
    }
    st->registrations.push_back({Registration::Class, definition->name, definition->flags});
    st->register_class(definition, false);
}

void entry_register_class_extension(REALclassDefinition *definition) {
    State *st = need_state("PluginRegisterClassExtension");
    if (!definition || !definition->name) {
        st->error("PluginRegisterClassExtension: null definition or class name");
        return;
    }
    st->registrations.push_back({Registration::ClassExtension, definition->name, definition->flags});
    st->register_class(definition, true);
}

void entry_register_method(REALmethodDefinition *definition) {
    State *st = need_state("PluginRegisterMethod");
    if (!definition || !definition->declaration) {
        st->error("PluginRegisterMethod: null definition or declaration");
        return;
    }
    st->registrations.push_back({Registration::GlobalMethod, definition->declaration, definition->flags});
    st->global_definitions.push_back(definition);
    ClassInfo::Method m{definition, {}};
    std::string why;
    if (!parse_declaration(definition->declaration, &m.declaration, &why)) {
        st->error("PluginRegisterMethod: malformed declaration: " + why);
        return;
    }
    if (static_cast<int>(m.declaration.params.size()) > kMaxDeclaredArgs) {
        st->error("PluginRegisterMethod: more parameters than this host layer calls: " + m.declaration.text);
        return;
    }
    st->globals->methods.push_back(m);
}

REALstring entry_build_string(const char *bytes, int32_t length) {
    State *st = need_state("REALBuildString");
    if (st->should_fail("REALBuildString")) return nullptr;
    if (length < 0) return nullptr;
    if (!bytes && length > 0) {
        st->error("REALBuildString: null bytes with length " + std::to_string(length));
        return nullptr;
    }
    return st->make_string(bytes, length);
}

void entry_lock_object(REALobject object) {
    if (object) need_state("REALLockObject")->lock_object(object, "REALLockObject");
}

void entry_unlock_object(REALobject object) {
    if (object) need_state("REALUnlockObject")->unlock_object(object, "REALUnlockObject");
}

void entry_lock_string(REALstring string) {
    if (string) need_state("REALLockString")->lock_string(string, "REALLockString");
}

void entry_unlock_string(REALstring string) {
    if (string) need_state("REALUnlockString")->unlock_string(string, "REALUnlockString");
}

// There is no File Manager here: these conversions never fill anything. "HostFolderItemPath"
// is this build's way from a FolderItem to its path.
RBBoolean entry_fsspec_from_folder_item(void *, REALfolderItem item) {
    if (item) need_state("REALFSSpecFromFolderItem")->object(item, "REALFSSpecFromFolderItem");
    return 0;
}

RBBoolean entry_fsref_from_folder_item(REALfolderItem item, void *, void *) {
    if (item) need_state("REALFSRefFromFolderItem")->object(item, "REALFSRefFromFolderItem");
    return 0;
}

const char *entry_folder_item_path(REALfolderItem item) {
    State *st = need_state("HostFolderItemPath");
    if (!item) return nullptr;
    ObjectInfo *info = st->object(item, "HostFolderItemPath");
    if (!info) return nullptr;
    if (info->kind != ObjectKind::FolderItem) {
        st->error("HostFolderItemPath: the object is a " + info->class_name + ", not a FolderItem");
        return nullptr;
    }
    return info->path.c_str();
}

void entry_set_string_encoding(REALstring string, uint32_t encoding) {
    State *st = need_state("REALSetStringEncoding");
    if (!string) return;
    if (StringInfo *info = st->string(string, "REALSetStringEncoding")) info->encoding = encoding;
}

REALobject entry_new_instance(const char *class_name) {
    State *st = need_state("PluginNewInstance");
    if (st->should_fail("PluginNewInstance")) return nullptr;
    if (!class_name) {
        st->error("PluginNewInstance: null class name");
        return nullptr;
    }
    ClassInfo *cls = st->find_class(class_name);
    if (!cls) {
        st->error(std::string("PluginNewInstance: no registered class \"") + class_name + "\"");
        return nullptr;
    }
    return st->make_object(ObjectKind::Instance, cls->name, cls, cls->definition->dataSize);
}

REALmemoryBlock entry_new_memory_block(int32_t size) {
    State *st = need_state("newMemoryBlock");
    if (st->should_fail("newMemoryBlock")) return nullptr;
    if (size < 0) return nullptr;
    REALobject block = st->make_object(ObjectKind::MemoryBlock, "MemoryBlock", nullptr, 0);
    ObjectInfo *info = st->objects.at(block);
    info->bytes = static_cast<unsigned char *>(std::calloc(size > 0 ? size : 1, 1));
    info->size = size;
    return block;
}

ObjectInfo *memory_block(REALmemoryBlock block, const char *context) {
    State *st = need_state(context);
    if (!block) return nullptr;
    ObjectInfo *info = st->object(block, context);
    if (info && info->kind != ObjectKind::MemoryBlock) {
        st->error(std::string(context) + ": the object is a " + info->class_name + ", not a MemoryBlock");
        return nullptr;
    }
    return info;
}

void *entry_memory_block_ptr(REALmemoryBlock block) {
    ObjectInfo *info = memory_block(block, "memoryBlockGetPtr");
    return info ? info->bytes : nullptr;
}

int32_t entry_memory_block_size(REALmemoryBlock block) {
    ObjectInfo *info = memory_block(block, "memoryBlockGetSize");
    return info ? info->size : 0;
}

void entry_register_plugin_version(int32_t version) {
    need_state("RegisterPluginVersion")->plugin_version = version;
}

double entry_get_version() {
    State *st = need_state("REALGetRBVersion");
    return st->options.version ? *st->options.version : 0.0;
}

template <typename F>
void *address(F f) {
    return reinterpret_cast<void *>(f);
}

void *core_entry(const std::string &name) {
    struct Entry {
        const char *name;
        void *address;
    };
    static const Entry entries[] = {
        {"PluginRegisterClass", address(&entry_register_class)},
        {"REALBuildString", address(&entry_build_string)},
        {"REALLockObject", address(&entry_lock_object)},
        {"REALUnlockObject", address(&entry_unlock_object)},
        {"REALLockString", address(&entry_lock_string)},
        {"REALUnlockString", address(&entry_unlock_string)},
        {"REALFSSpecFromFolderItem", address(&entry_fsspec_from_folder_item)},
        {"REALFSRefFromFolderItem", address(&entry_fsref_from_folder_item)},
        {"REALSetStringEncoding", address(&entry_set_string_encoding)},
        {"PluginNewInstance", address(&entry_new_instance)},
        {"PluginRegisterMethod", address(&entry_register_method)},
        {"PluginRegisterClassExtension", address(&entry_register_class_extension)},
        {"newMemoryBlock", address(&entry_new_memory_block)},
        {"memoryBlockGetPtr", address(&entry_memory_block_ptr)},
        {"memoryBlockGetSize", address(&entry_memory_block_size)},
        {"HostFolderItemPath", address(&entry_folder_item_path)},
        {"RegisterPluginVersion", address(&entry_register_plugin_version)},
    };
    for (const Entry &e : entries)
        if (name == e.name) return e.address;
    return nullptr;
}

// The resolver handed to REALPluginMain: every look-up is recorded, withheld names answer
// null, and "REALGetRBVersion" exists only on a host set up with a version.
void *resolve(const char *name) {
    State *st = need_state("the resolver");
    if (!name) {
        st->error("resolver asked with a null name");
        return nullptr;
    }
    st->lookups.push_back(name);
    const std::string n = name;
    if (st->options.withheld.count(n)) return nullptr;
    if (n == "REALGetRBVersion") return st->options.version ? address(&entry_get_version) : nullptr;
    if (void *a = core_entry(n)) return a;
    return picture_entry(n);
}

bool copy_file(const std::string &from, const std::string &to) {
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    return static_cast<bool>(out);
}

const char *type_name(Type t) {
    switch (t) {
    case Type::Nil: return "nil";
    case Type::Integer: return "Integer";
    case Type::Boolean: return "Boolean";
    case Type::Color: return "Color";
    case Type::String: return "String";
    case Type::Object: return "Object";
    }
    return "?";
}

}  // namespace

State *current_state() { return g_state; }

std::string lower(const std::string &text) {
    std::string out = text;
    for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

Value ValueAccess::adopt(Type type, void *handle) {
    Value v;
    if (!handle) return v;
    v.type_ = type;
    v.handle_ = handle;
    v.generation_ = g_state ? g_state->generation : 0;
    return v;
}

// ---- State ----

void Host::State::error(const std::string &message) const {
    if (options.on_error) {
        options.on_error(message);
        return;
    }
    std::fprintf(stderr, "host: %s\n", message.c_str());
    std::abort();
}

bool Host::State::should_fail(const std::string &entry) {
    auto it = failing.find(entry);
    if (it == failing.end()) return false;
    FailPlan &plan = it->second;
    if (plan.after > 0) {
        plan.after--;
        return false;
    }
    if (plan.count > 0) {
        plan.count--;
        return true;
    }
    return false;
}

ObjectInfo *Host::State::object(const void *handle, const char *context) const {
    auto it = objects.find(handle);
    if (it == objects.end()) {
        if (strings.count(handle))
            error(std::string(context) + ": a string was passed where an object belongs");
        else if (dead.count(handle))
            error(std::string(context) + ": use of an object that was already freed (released once too often?)");
        else
            error(std::string(context) + ": not an object of this host");
        return nullptr;
    }
    uint64_t canary;
    std::memcpy(&canary, it->second->block, sizeof canary);
    if (canary != kObjectCanary)
        error(std::string(context) + ": the header of a " + it->second->class_name +
              " object was overwritten (instance data written without the registered offset?)");
    return it->second;
}

StringInfo *Host::State::string(const void *handle, const char *context) const {
    auto it = strings.find(handle);
    if (it == strings.end()) {
        if (objects.count(handle))
            error(std::string(context) + ": an object was passed where a string belongs");
        else if (dead.count(handle))
            error(std::string(context) + ": use of a string that was already freed (released once too often?)");
        else
            error(std::string(context) + ": not a string of this host");
        return nullptr;
    }
    return it->second;
}

REALobject Host::State::make_object(ObjectKind kind, const std::string &class_name, ClassInfo *cls, int32_t data_size) {
    ObjectInfo *info = new ObjectInfo;
    info->kind = kind;
    info->cls = cls;
    info->class_name = class_name;
    info->block = static_cast<char *>(std::calloc(kDataOffset + (data_size > 0 ? data_size : 0), 1));
    std::memcpy(info->block, &kObjectCanary, sizeof kObjectCanary);
    objects[info->block] = info;
    dead.erase(info->block);
    return reinterpret_cast<REALobject>(info->block);
}

REALstring Host::State::make_string(const char *bytes, int32_t length) {
    StringInfo *info = new StringInfo;
    info->text = static_cast<char *>(std::malloc(static_cast<size_t>(length) + 2));
    info->text[0] = 0;
    if (length > 0) std::memcpy(info->text + 1, bytes, length);
    info->text[length + 1] = 0;
    info->record = static_cast<REALstringRecord *>(std::calloc(1, sizeof(REALstringRecord)));
    info->record->textMinusOne = info->text;
    info->record->length = length;
    strings[info->record] = info;
    dead.erase(info->record);
    return reinterpret_cast<REALstring>(info->record);
}

void Host::State::lock_object(REALobject object, const char *context) {
    ObjectInfo *info = this->object(object, context);
    if (!info) return;
    if (info->refs < 1) {
        error(std::string(context) + ": a " + info->class_name + " object gained a reference while it was being destroyed");
        return;
    }
    info->refs++;
}

void Host::State::unlock_object(REALobject object, const char *context) {
    ObjectInfo *info = this->object(object, context);
    if (!info) return;
    if (info->refs < 1) {
        error(std::string(context) + ": a " + info->class_name + " object released while it was being destroyed");
        return;
    }
    if (--info->refs == 0) destroy_object(object, info);
}

void Host::State::lock_string(REALstring string, const char *context) {
    if (StringInfo *info = this->string(string, context)) info->refs++;
}

void Host::State::unlock_string(REALstring string, const char *context) {
    StringInfo *info = this->string(string, context);
    if (!info) return;
    if (--info->refs > 0) return;
    strings.erase(string);
    dead.insert(string);
    std::free(info->text);
    std::free(info->record);
    delete info;
}

void Host::State::destroy_object(const void *handle, ObjectInfo *info) {
    if (info->kind == ObjectKind::Instance && info->cls && info->cls->definition->destructor)
        info->cls->definition->destructor(reinterpret_cast<REALobject>(const_cast<void *>(handle)));
    if (info->kind == ObjectKind::Picture) {
        PictureInfo *p = info->picture.get();
        if (p->descriptions_locked > 0) error("a Picture was freed while its description was locked");
        if (p->pixels_locked > 0) error("a Picture was freed while its GWorld pixels were locked");
        if (REALobject mask = p->mask) {
            p->mask = nullptr;
            unlock_object(mask, "the mask of a freed Picture");
        }
    }
    if (info->kind == ObjectKind::Graphics && info->target) {
        REALobject target = info->target;
        info->target = nullptr;
        unlock_object(target, "the picture of a freed Graphics");
    }
    free_object(handle, info);
}

void Host::State::free_object(const void *handle, ObjectInfo *info) {
    objects.erase(handle);
    dead.insert(handle);
    if (info->picture) free_picture(info->picture.get());
    std::free(info->bytes);
    std::free(info->block);
    delete info;
}

ClassInfo *Host::State::find_class(const std::string &name) const {
    const std::string n = lower(name);
    for (const auto &c : classes)
        if (!c->extension && lower(c->name) == n) return c.get();
    return nullptr;
}

ClassInfo *Host::State::register_class(REALclassDefinition *definition, bool extension) {
    const std::string what = extension ? "PluginRegisterClassExtension" : "PluginRegisterClass";
    if (!extension && find_class(definition->name)) {
        error(what + ": class \"" + definition->name + "\" registered twice");
        return nullptr;
    }
    if (definition->dataSize < 0) {
        error(what + ": negative instance data size for \"" + definition->name + "\"");
        return nullptr;
    }
    auto cls = std::make_unique<ClassInfo>();
    cls->definition = definition;
    cls->name = definition->name;
    cls->extension = extension;
    if (!extension) definition->dataOffset = kDataOffset;
    const std::string where = std::string(" of \"") + definition->name + "\"";
    if (definition->propertyCount > 0 && !definition->properties)
        error(what + ": property count without a property table" + where);
    else
        for (int32_t i = 0; i < definition->propertyCount; i++) {
            REALproperty *p = &definition->properties[i];
            if (!p->name || !p->type) {
                error(what + ": property " + std::to_string(i) + where + " has no name or type");
                continue;
            }
            ClassInfo::Property prop{p, {}};
            prop.type.text = p->type;
            bool word = !prop.type.text.empty();
            for (char c : prop.type.text) word = word && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
            if (!word) {
                error(what + ": property \"" + p->name + "\"" + where + " has a malformed type \"" + p->type + "\"");
                continue;
            }
            resolve_builtin_type(&prop.type);
            cls->properties.push_back(prop);
        }
    if (definition->methodCount > 0 && !definition->methods)
        error(what + ": method count without a method table" + where);
    else
        for (int32_t i = 0; i < definition->methodCount; i++) {
            REALmethodDefinition *m = &definition->methods[i];
            ClassInfo::Method method{m, {}};
            std::string why;
            if (!m->declaration) {
                error(what + ": method " + std::to_string(i) + where + " has no declaration");
                continue;
            }
            if (!parse_declaration(m->declaration, &method.declaration, &why)) {
                error(what + ": malformed declaration" + where + ": " + why);
                continue;
            }
            if (static_cast<int>(method.declaration.params.size()) > kMaxDeclaredArgs) {
                error(what + ": more parameters than this host layer calls: " + method.declaration.text);
                continue;
            }
            cls->methods.push_back(method);
        }
    classes.push_back(std::move(cls));
    return classes.back().get();
}

bool Host::State::resolve(TypeRef *type, const std::string &context) const {
    if (type->resolved || resolve_builtin_type(type)) return true;
    if (ClassInfo *cls = find_class(type->text)) {
        type->resolved = true;
        type->kind = Kind::Object;
        type->class_name = lower(cls->name);
        return true;
    }
    error(context + ": unknown type \"" + type->text + "\"");
    return false;
}

// Every type a declaration names must be known once registration is over: classes may name
// classes registered after them, so names are checked only then.
void Host::State::resolve_all() {
    auto all = [&](ClassInfo &cls) {
        for (auto &p : cls.properties) resolve(&p.type, "property \"" + cls.name + "." + p.entry->name + "\"");
        for (auto &m : cls.methods) {
            for (auto &param : m.declaration.params) resolve(&param.type, "\"" + m.declaration.text + "\"");
            if (m.declaration.has_result) resolve(&m.declaration.result, "\"" + m.declaration.text + "\"");
        }
    };
    for (auto &c : classes) all(*c);
    all(*globals);
}

// ---- Value ----

namespace {

void value_lock(Type type, void *handle, uint64_t generation) {
    if (!handle || !g_state || generation != g_state->generation) return;
    if (type == Type::String) g_state->lock_string(static_cast<REALstring>(handle), "a copied Value");
    if (type == Type::Object) g_state->lock_object(static_cast<REALobject>(handle), "a copied Value");
}

void value_unlock(Type type, void *handle, uint64_t generation) {
    if (!handle || !g_state || generation != g_state->generation) return;
    if (type == Type::String) g_state->unlock_string(static_cast<REALstring>(handle), "a released Value");
    if (type == Type::Object) g_state->unlock_object(static_cast<REALobject>(handle), "a released Value");
}

void value_error(const std::string &message) {
    if (g_state) {
        g_state->error(message);
        return;
    }
    std::fprintf(stderr, "host: %s\n", message.c_str());
    std::abort();
}

}  // namespace

Value Value::integer(int32_t v) {
    Value x;
    x.type_ = Type::Integer;
    x.scalar_ = v;
    return x;
}

Value Value::boolean(bool v) {
    Value x;
    x.type_ = Type::Boolean;
    x.scalar_ = v ? 1 : 0;
    return x;
}

Value Value::color(uint32_t rgb) {
    Value x;
    x.type_ = Type::Color;
    x.scalar_ = rgb;
    return x;
}

Value::Value(const Value &other)
    : type_(other.type_), scalar_(other.scalar_), handle_(other.handle_), generation_(other.generation_) {
    value_lock(type_, handle_, generation_);
}

Value::Value(Value &&other) noexcept
    : type_(other.type_), scalar_(other.scalar_), handle_(other.handle_), generation_(other.generation_) {
    other.type_ = Type::Nil;
    other.handle_ = nullptr;
}

Value &Value::operator=(const Value &other) {
    if (this == &other) return *this;
    value_lock(other.type_, other.handle_, other.generation_);
    value_unlock(type_, handle_, generation_);
    type_ = other.type_;
    scalar_ = other.scalar_;
    handle_ = other.handle_;
    generation_ = other.generation_;
    return *this;
}

Value &Value::operator=(Value &&other) noexcept {
    if (this == &other) return *this;
    value_unlock(type_, handle_, generation_);
    type_ = other.type_;
    scalar_ = other.scalar_;
    handle_ = other.handle_;
    generation_ = other.generation_;
    other.type_ = Type::Nil;
    other.handle_ = nullptr;
    return *this;
}

Value::~Value() { value_unlock(type_, handle_, generation_); }

int32_t Value::as_integer() const {
    if (type_ != Type::Integer) value_error(std::string("as_integer of a ") + type_name(type_) + " value");
    return static_cast<int32_t>(scalar_);
}

bool Value::as_boolean() const {
    if (type_ != Type::Boolean) value_error(std::string("as_boolean of a ") + type_name(type_) + " value");
    return scalar_ != 0;
}

uint32_t Value::as_color() const {
    if (type_ != Type::Color) value_error(std::string("as_color of a ") + type_name(type_) + " value");
    return static_cast<uint32_t>(scalar_);
}

REALstring Value::string_handle() const {
    return type_ == Type::String ? static_cast<REALstring>(handle_) : nullptr;
}

REALobject Value::object_handle() const {
    return type_ == Type::Object ? static_cast<REALobject>(handle_) : nullptr;
}

bool Value::same(const Value &other) const {
    if (type_ != other.type_) return false;
    if (type_ == Type::String || type_ == Type::Object) return handle_ == other.handle_;
    return scalar_ == other.scalar_;
}

// ---- Host ----

Host::Host(const Options &options, const std::string &plugin_path) : state_(new State) {
    state_->options = options;
    state_->generation = ++g_generation;
    state_->globals = std::make_unique<ClassInfo>();
    state_->globals->name = "global";
    if (g_host) state_->error("a second Host was made while one exists");
    g_host = this;
    g_state = state_;
    if (plugin_path.empty()) return;

    // A fresh copy for every Host, so that the plug-in's process-wide state starts empty.
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/gifktz-plugin-XXXXXX.so";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    int fd = mkstemps(name.data(), 3);
    if (fd < 0) {
        state_->error("cannot make a temporary copy of the plug-in " + plugin_path);
        return;
    }
    close(fd);
    state_->plugin_copy = name.data();
    if (!copy_file(plugin_path, state_->plugin_copy)) {
        state_->error("cannot read the plug-in " + plugin_path);
        return;
    }
    state_->library = dlopen(state_->plugin_copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!state_->library) {
        const char *why = dlerror();
        state_->error("cannot load the plug-in " + plugin_path + ": " + (why ? why : "?"));
        return;
    }
    auto main = reinterpret_cast<REALPluginMainFn>(dlsym(state_->library, "REALPluginMain"));
    if (!main) {
        state_->error("the plug-in " + plugin_path + " exports no REALPluginMain");
        return;
    }
    main(&resolve);
    state_->resolve_all();
}

Host::~Host() {
    // Whatever is still alive is freed without its destructor: the plug-in is about to go, and a
    // test has already asserted on what was left.
    while (!state_->objects.empty()) {
        auto it = state_->objects.begin();
        state_->free_object(it->first, it->second);
    }
    for (auto &s : state_->strings) {
        std::free(s.second->text);
        std::free(s.second->record);
        delete s.second;
    }
    state_->strings.clear();
    if (state_->library) dlclose(state_->library);
    if (!state_->plugin_copy.empty()) std::remove(state_->plugin_copy.c_str());
    if (g_host == this) {
        g_host = nullptr;
        g_state = nullptr;
    }
    delete state_;
}

std::string Host::default_plugin_path() {
#ifdef GIFKTZ_PLUGIN_PATH
    return GIFKTZ_PLUGIN_PATH;
#else
    return "";
#endif
}

Host *Host::current() { return g_host; }

void *Host::entry(const std::string &name) const {
    if (name == "REALGetRBVersion") return address(&entry_get_version);
    if (void *a = core_entry(name)) return a;
    return picture_entry(name);
}

void Host::fail(const std::string &entry, int count, int after) {
    static const char *creators[] = {"PluginNewInstance", "newMemoryBlock", "REALBuildString", "newPicture"};
    for (const char *c : creators) {
        if (entry == c) {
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
    return ValueAccess::adopt(Type::Object, state_->make_object(ObjectKind::Instance, cls->name, cls, cls->definition->dataSize));
}

Value Host::new_string(const std::string &bytes, uint32_t encoding) {
    REALstring s = state_->make_string(bytes.data(), static_cast<int32_t>(bytes.size()));
    state_->strings.at(s)->encoding = encoding;
    return ValueAccess::adopt(Type::String, s);
}

Value Host::new_memory_block(const std::string &bytes) {
    REALobject block = state_->make_object(ObjectKind::MemoryBlock, "MemoryBlock", nullptr, 0);
    ObjectInfo *info = state_->objects.at(block);
    info->bytes = static_cast<unsigned char *>(std::calloc(bytes.size() + 1, 1));
    std::memcpy(info->bytes, bytes.data(), bytes.size());
    info->size = static_cast<int32_t>(bytes.size());
    return ValueAccess::adopt(Type::Object, block);
}

Value Host::new_folder_item(const std::string &path) {
    REALobject item = state_->make_object(ObjectKind::FolderItem, "FolderItem", nullptr, 0);
    state_->objects.at(item)->path = path;
    return ValueAccess::adopt(Type::Object, item);
}

Value Host::adopt(REALobject object) {
    if (!object || !state_->object(object, "adopt")) return Value();
    return ValueAccess::adopt(Type::Object, object);
}

// ---- calls by member name ----

namespace {

// Does `v` fit a declared type? Nil fits String and every object type.
bool fits(State *st, const Value &v, const TypeRef &type) {
    switch (type.kind) {
    case Kind::Integer: return v.type() == Type::Integer;
    case Kind::Boolean: return v.type() == Type::Boolean;
    case Kind::Color: return v.type() == Type::Color;
    case Kind::String: return v.type() == Type::String || v.is_nil();
    case Kind::Object: {
        if (v.is_nil()) return true;
        if (v.type() != Type::Object) return false;
        auto it = st->objects.find(v.object_handle());
        return it != st->objects.end() && lower(it->second->class_name) == type.class_name;
    }
    }
    return false;
}

Slot slot_of(const Value &v, Kind kind) {
    Slot s;
    s.p = 0;
    switch (kind) {
    case Kind::Integer: s.i = v.as_integer(); break;
    case Kind::Boolean: s.b = v.as_boolean() ? 1 : 0; break;
    case Kind::Color: s.c = v.as_color(); break;
    case Kind::String: s.s = v.string_handle(); break;
    case Kind::Object: s.o = v.object_handle(); break;
    }
    return s;
}

std::string describe(State *st, const Value &v) {
    if (v.type() == Type::Object) {
        auto it = st->objects.find(v.object_handle());
        return it != st->objects.end() ? it->second->class_name : std::string("dead object");
    }
    return type_name(v.type());
}

std::string describe_args(State *st, const std::vector<Value> &args) {
    std::string out = "(";
    for (size_t i = 0; i < args.size(); i++) out += (i ? ", " : "") + describe(st, args[i]);
    return out + ")";
}

// The result of a handler, taking over the reference that came with it.
Value result_value(State *st, const Slot &out, const TypeRef &type, const std::string &member) {
    switch (type.kind) {
    case Kind::Integer: return Value::integer(out.i);
    case Kind::Boolean: return Value::boolean(out.b != 0);
    case Kind::Color: return Value::color(out.c);
    case Kind::String:
        if (out.s && !st->string(out.s, member.c_str())) return Value();
        return ValueAccess::adopt(Type::String, out.s);
    case Kind::Object: {
        if (!out.o) return Value();
        ObjectInfo *info = st->object(out.o, member.c_str());
        if (!info) return Value();
        if (lower(info->class_name) != type.class_name)
            st->error(member + " returned a " + info->class_name + " where its declaration says " + type.text);
        return ValueAccess::adopt(Type::Object, out.o);
    }
    }
    return Value();
}

ObjectInfo *self_of(State *st, const Value &object, const std::string &member) {
    if (object.type() != Type::Object) {
        st->error(member + " on a " + std::string(type_name(object.type())) + " value, not an object");
        return nullptr;
    }
    return st->object(object.object_handle(), member.c_str());
}

const ClassInfo::Property *find_property(State *st, ObjectInfo *info, const std::string &name) {
    if (info->kind == ObjectKind::Instance && info->cls)
        for (const auto &p : info->cls->properties)
            if (lower(p.entry->name) == lower(name)) return &p;
    st->error(info->class_name + " has no property \"" + name + "\"");
    return nullptr;
}

// The methods a call on `info` can reach: its class's own, or the class extensions of a
// built-in class (FolderItem).
std::vector<const ClassInfo::Method *> methods_of(State *st, ObjectInfo *info, const std::string &name) {
    std::vector<const ClassInfo::Method *> out;
    auto add = [&](const ClassInfo &cls) {
        for (const auto &m : cls.methods)
            if (lower(m.declaration.name) == lower(name)) out.push_back(&m);
    };
    if (info->kind == ObjectKind::Instance && info->cls) {
        add(*info->cls);
    } else {
        for (const auto &c : st->classes)
            if (c->extension && lower(c->name) == lower(info->class_name)) add(*c);
    }
    return out;
}

// Chooses the overload whose parameters the arguments fit; `value` (assignment) must fit the
// result type too.
const ClassInfo::Method *choose(State *st, const std::vector<const ClassInfo::Method *> &candidates,
                                const std::vector<Value> &args, const Value *value, const std::string &what) {
    std::vector<const ClassInfo::Method *> fitting;
    for (const ClassInfo::Method *m : candidates) {
        const Declaration &d = m->declaration;
        if (d.params.size() != args.size()) continue;
        bool ok = true;
        for (size_t i = 0; i < args.size() && ok; i++) ok = st->resolve(const_cast<TypeRef *>(&d.params[i].type), d.text) && fits(st, args[i], d.params[i].type);
        if (ok && value) ok = d.has_result && st->resolve(const_cast<TypeRef *>(&d.result), d.text) && fits(st, *value, d.result);
        if (ok && d.has_result) ok = st->resolve(const_cast<TypeRef *>(&d.result), d.text);
        if (ok) fitting.push_back(m);
    }
    if (fitting.size() == 1) return fitting[0];
    if (fitting.empty()) {
        std::string known;
        for (const ClassInfo::Method *m : candidates) known += std::string("\n  ") + m->declaration.text;
        st->error(what + describe_args(st, args) + (value ? " = " + describe(st, *value) : std::string()) +
                  ": no declaration fits" + (known.empty() ? std::string(" (no member of that name)") : ":" + known));
    } else {
        st->error(what + describe_args(st, args) + ": more than one declaration fits");
    }
    return nullptr;
}

}  // namespace

Value Host::get(const Value &object, const std::string &property) {
    State *st = state_;
    ObjectInfo *info = self_of(st, object, "get " + property);
    if (!info) return Value();
    const ClassInfo::Property *p = find_property(st, info, property);
    if (!p) return Value();
    const std::string member = info->class_name + "." + p->entry->name;
    if (!st->resolve(const_cast<TypeRef *>(&p->type), member)) return Value();
    if (!p->entry->getter) {
        st->error(member + ": the getter handler is null");
        return Value();
    }
    Slot args[2];
    args[0].o = object.object_handle();
    args[1].p = p->entry->param;
    Slot out;
    out.p = 0;
    invoke_accessor(p->entry->getter, true, p->type.kind, nullptr, 0, args, &out);
    return result_value(st, out, p->type, member);
}

void Host::set(const Value &object, const std::string &property, const Value &value) {
    State *st = state_;
    ObjectInfo *info = self_of(st, object, "set " + property);
    if (!info) return;
    const ClassInfo::Property *p = find_property(st, info, property);
    if (!p) return;
    const std::string member = info->class_name + "." + p->entry->name;
    if (!st->resolve(const_cast<TypeRef *>(&p->type), member)) return;
    if (!p->entry->setter) {
        st->error(member + " is read-only: no setter handler");
        return;
    }
    if (!fits(st, value, p->type)) {
        st->error(member + " = " + describe(st, value) + ": the property is " + p->type.text);
        return;
    }
    Slot args[3];
    args[0].o = object.object_handle();
    args[1].p = p->entry->param;
    args[2] = slot_of(value, p->type.kind);
    const Kind kinds[1] = {p->type.kind};
    invoke_accessor(p->entry->setter, false, Kind::Integer, kinds, 1, args, nullptr);
}

Value Host::call(const Value &object, const std::string &method, const std::vector<Value> &args) {
    State *st = state_;
    ObjectInfo *info = self_of(st, object, "call " + method);
    if (!info) return Value();
    const std::string what = info->class_name + "." + method;
    const ClassInfo::Method *m = choose(st, methods_of(st, info, method), args, nullptr, what);
    if (!m) return Value();
    const Declaration &d = m->declaration;
    if (!m->entry->function) {
        st->error("\"" + d.text + "\" of " + info->class_name + ": the handler is null");
        return Value();
    }
    Slot slots[kMaxDeclaredArgs + 2];
    Kind kinds[kMaxDeclaredArgs + 1];
    slots[0].o = object.object_handle();
    for (size_t i = 0; i < args.size(); i++) {
        kinds[i] = d.params[i].type.kind;
        slots[i + 1] = slot_of(args[i], kinds[i]);
    }
    Slot out;
    out.p = 0;
    invoke_method(m->entry->function, d.has_result, d.result.kind, kinds, static_cast<int>(args.size()), slots, &out);
    return d.has_result ? result_value(st, out, d.result, what) : Value();
}

void Host::assign(const Value &object, const std::string &method, const std::vector<Value> &args, const Value &value) {
    State *st = state_;
    ObjectInfo *info = self_of(st, object, "assign " + method);
    if (!info) return;
    const std::string what = info->class_name + "." + method;
    const ClassInfo::Method *m = choose(st, methods_of(st, info, method), args, &value, what);
    if (!m) return;
    const Declaration &d = m->declaration;
    if (!m->entry->setterFunction) {
        st->error("\"" + d.text + "\" of " + info->class_name + " cannot be assigned to: no setter handler");
        return;
    }
    Slot slots[kMaxDeclaredArgs + 2];
    Kind kinds[kMaxDeclaredArgs + 1];
    slots[0].o = object.object_handle();
    for (size_t i = 0; i < args.size(); i++) {
        kinds[i] = d.params[i].type.kind;
        slots[i + 1] = slot_of(args[i], kinds[i]);
    }
    kinds[args.size()] = d.result.kind;
    slots[args.size() + 1] = slot_of(value, d.result.kind);
    invoke_method(m->entry->setterFunction, false, Kind::Integer, kinds, static_cast<int>(args.size()) + 1, slots, nullptr);
}

Value Host::call_global(const std::string &method, const std::vector<Value> &args) {
    State *st = state_;
    std::vector<const ClassInfo::Method *> candidates;
    for (const auto &m : st->globals->methods)
        if (lower(m.declaration.name) == lower(method)) candidates.push_back(&m);
    const ClassInfo::Method *m = choose(st, candidates, args, nullptr, method);
    if (!m) return Value();
    const Declaration &d = m->declaration;
    if (!m->entry->function) {
        st->error("\"" + d.text + "\": the handler is null");
        return Value();
    }
    Slot slots[kMaxDeclaredArgs + 1];
    Kind kinds[kMaxDeclaredArgs + 1];
    for (size_t i = 0; i < args.size(); i++) {
        kinds[i] = d.params[i].type.kind;
        slots[i] = slot_of(args[i], kinds[i]);
    }
    Slot out;
    out.p = 0;
    invoke_global(m->entry->function, d.has_result, d.result.kind, kinds, static_cast<int>(args.size()), slots, &out);
    return d.has_result ? result_value(st, out, d.result, method) : Value();
}

// ---- looking inside ----

std::string Host::string_bytes(const Value &string) const {
    if (string.is_nil()) return std::string();
    if (string.type() != Type::String) {
        state_->error(std::string("string_bytes of a ") + type_name(string.type()) + " value");
        return std::string();
    }
    StringInfo *info = state_->string(string.string_handle(), "string_bytes");
    if (!info) return std::string();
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
    ObjectInfo *info = memory_block(block.object_handle(), "memory_block_bytes");
    if (!info) return std::string();
    return std::string(reinterpret_cast<const char *>(info->bytes), static_cast<size_t>(info->size));
}

std::string Host::class_name(const Value &object) const {
    if (object.type() != Type::Object) return std::string();
    ObjectInfo *info = state_->object(object.object_handle(), "class_name");
    return info ? info->class_name : std::string();
}

int Host::live_objects() const { return static_cast<int>(state_->objects.size()); }
int Host::live_strings() const { return static_cast<int>(state_->strings.size()); }
int Host::live_total() const { return live_objects() + live_strings(); }

int Host::references(const Value &value) const {
    if (value.type() == Type::Object) {
        auto it = state_->objects.find(value.object_handle());
        return it == state_->objects.end() ? 0 : it->second->refs;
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
    for (const auto &c : state_->classes)
        if (c->extension) return c->definition;
    return nullptr;
}

const std::vector<REALmethodDefinition *> &Host::global_methods() const { return state_->global_definitions; }
const std::vector<DrawCall> &Host::draw_calls() const { return state_->draw_calls; }
const std::vector<std::string> &Host::picture_calls() const { return state_->picture_calls; }
int32_t Host::plugin_version() const { return state_->plugin_version; }

}  // namespace host
