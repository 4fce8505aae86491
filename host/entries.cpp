// The entry points the plug-in resolves by name for registration, objects, strings, memory
// blocks and FolderItems, and the resolver that hands them out.
#include <string>

#include "dispatch.h"
#include "state.h"

namespace host {
namespace {

// Serves the calls a plug-in makes back into its host: registering classes and methods, making and
// counting references to values, and reading memory blocks and folder items. The plug-in gets each
// address by name from resolver, which tries core_entry first and then picture_entry. The entries
// are free functions without a Host argument, so they find the State they share through
// need_state. Misuse is reported through State::error, and the entry then still returns null or
// does nothing, because an on_error callback may return.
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
    // Logged before register_class runs, so the record keeps the order of the calls. The true
    // below is what sets an extension apart from a class registered by entry_register_class.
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
    // Added before the declaration is parsed, so Host::global_methods() also lists a definition
    // that is rejected below. Only one that parses and can be called reaches globals->methods.
    st->global_definitions.push_back(definition);
    ClassInfo::Method m{definition, {}};
    std::string why;
    if (!parse_declaration(definition->declaration, &m.declaration, &why)) {
        st->error("PluginRegisterMethod: malformed declaration: " + why);
        return;
    }
    // With kMaxDeclaredArgs at 2, a declaration with three parameters is turned away here.
    // invoke_kinds returns without calling the handler when more kinds remain than it has levels
    // left, so the excess has to be caught at registration.
    if (static_cast<int>(m.declaration.params.size()) > kMaxDeclaredArgs) {
        st->error("PluginRegisterMethod: more parameters than this host layer calls: " + m.declaration.text);
        return;
    }
    st->globals->methods.push_back(m);
    // Whatever was gathered here so far was gathered without the new method, so it is emptied on
    // each registration.
    st->global_overloads.clear();
}

REALstring entry_build_string(const char *bytes, int32_t length) {
    State *st = need_state("REALBuildString");
    // Asked before the arguments are looked at, so a failure planned with Host::fail answers nil
    // without an error, even for arguments that would be reported below.
    if (st->should_fail("REALBuildString")) return nullptr;
    // A negative length gives nil and no error, unlike null bytes with a positive length. Null
    // bytes with length 0 pass both checks and go on to make_string.
    if (length < 0) return nullptr;
    if (!bytes && length > 0) {
        st->error("REALBuildString: null bytes with length " + std::to_string(length));
        return nullptr;
    }
    return st->make_string(bytes, length);
}

// Null is skipped before need_state is reached, so locking nil does nothing, even with no Host.
// The three lock and unlock entries below follow the same rule.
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
    // The result is dropped: the look-up is made only for the check on the handle, under this
    // entry's name. The answer is 0 either way.
    if (item) need_state("REALFSSpecFromFolderItem")->object(item, "REALFSSpecFromFolderItem");
    return 0;
}

RBBoolean entry_fsref_from_folder_item(REALfolderItem item, void *, void *) {
    if (item) need_state("REALFSRefFromFolderItem")->object(item, "REALFSRefFromFolderItem");
    return 0;
}

// The pointer returned is into the item's own ObjectInfo, not a copy, so it holds only while the
// item is alive and its path is unchanged.
const char *entry_folder_item_path(REALfolderItem item) {
    State *st = need_state("HostFolderItemPath");
    if (!item) return nullptr;
    ObjectInfo *info = st->object(item, "HostFolderItemPath");
    if (!info) return nullptr;
    // Objects of every kind share ObjectInfo, so without this check another kind would answer with
    // its own path member instead of an error.
    if (info->kind != ObjectKind::FolderItem) {
        st->error("HostFolderItemPath: the object is a " + info->class_name + ", not a FolderItem");
        return nullptr;
    }
    return info->path.c_str();
}

void entry_set_string_encoding(REALstring string, uint32_t encoding) {
    State *st = need_state("REALSetStringEncoding");
    if (!string) return;
    // The encoding belongs to the string's record, so every holder of this handle sees the change.
    // The bytes are not converted.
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
    // The instance gets the registered name and the data size from the class definition.
    // Host::new_object makes the same call without asking should_fail first.
    return st->make_object(ObjectKind::Instance, cls->name, cls, cls->definition->dataSize);
}

REALmemoryBlock entry_new_memory_block(int32_t size) {
    State *st = need_state("newMemoryBlock");
    if (st->should_fail("newMemoryBlock")) return nullptr;
    if (size < 0) return nullptr;
    // With a limit of 1000, a block of 1000 bytes is made and one of 1001 gives nil. A limit of 0
    // still allows an empty block, and a negative limit switches the test off.
    if (st->options.memory_block_limit >= 0 && size > st->options.memory_block_limit) return nullptr;
    return st->make_memory_block(nullptr, size);
}

// Hands out the block's own storage, so writes through the pointer change the block, and the
// pointer must not be used once the block is freed. Null when the look-up fails.
void *entry_memory_block_ptr(REALmemoryBlock block) {
    ObjectInfo *info = need_state("memoryBlockGetPtr")->memory_block(block, "memoryBlockGetPtr");
    return info ? info->bytes.get() : nullptr;
}

// 0 means either an empty block or a failed look-up.
int32_t entry_memory_block_size(REALmemoryBlock block) {
    ObjectInfo *info = need_state("memoryBlockGetSize")->memory_block(block, "memoryBlockGetSize");
    return info ? info->size : 0;
}

void entry_register_plugin_version(int32_t version) {
    need_state("RegisterPluginVersion")->plugin_version = version;
}

// The 0.0 is reachable only through Host::entry, which gives this address even on a host without a
// version.
double entry_get_version() {
    State *st = need_state("REALGetRBVersion");
    return st->options.version ? *st->options.version : 0.0;
}

// Answers null for a name not in the table, which sends both callers on to picture_entry.
// "REALGetRBVersion" is left out because the callers treat it differently: resolver hides it on a
// host without a version, Host::entry does not.
void *core_entry(const std::string &name) {
    static const EntryAddress entries[] = {
        {"PluginRegisterClass", HOST_GUARDED_ENTRY(entry_register_class)},
        {"REALBuildString", HOST_GUARDED_ENTRY(entry_build_string)},
        {"REALLockObject", HOST_GUARDED_ENTRY(entry_lock_object)},
        {"REALUnlockObject", HOST_GUARDED_ENTRY(entry_unlock_object)},
        {"REALLockString", HOST_GUARDED_ENTRY(entry_lock_string)},
        {"REALUnlockString", HOST_GUARDED_ENTRY(entry_unlock_string)},
        {"REALFSSpecFromFolderItem", HOST_GUARDED_ENTRY(entry_fsspec_from_folder_item)},
        {"REALFSRefFromFolderItem", HOST_GUARDED_ENTRY(entry_fsref_from_folder_item)},
        {"REALSetStringEncoding", HOST_GUARDED_ENTRY(entry_set_string_encoding)},
        {"PluginNewInstance", HOST_GUARDED_ENTRY(entry_new_instance)},
        {"PluginRegisterMethod", HOST_GUARDED_ENTRY(entry_register_method)},
        {"PluginRegisterClassExtension", HOST_GUARDED_ENTRY(entry_register_class_extension)},
        {"newMemoryBlock", HOST_GUARDED_ENTRY(entry_new_memory_block)},
        {"memoryBlockGetPtr", HOST_GUARDED_ENTRY(entry_memory_block_ptr)},
        {"memoryBlockGetSize", HOST_GUARDED_ENTRY(entry_memory_block_size)},
        {"HostFolderItemPath", HOST_GUARDED_ENTRY(entry_folder_item_path)},
        {"RegisterPluginVersion", HOST_GUARDED_ENTRY(entry_register_plugin_version)},
    };
    return find_entry(entries, name);
}

}  // namespace

// The resolver handed to REALPluginMain: every look-up is recorded, withheld names answer
// null, and "REALGetRBVersion" exists only on a host set up with a version.
void *resolver(const char *name) {
    State *st = need_state("the resolver");
    if (!name) {
        st->error("resolver asked with a null name");
        return nullptr;
    }
    // Recorded before any test, so withheld and unknown names show up in lookups() too.
    st->lookups.push_back(name);
    const std::string n = name;
    // Comes before the version test, so "REALGetRBVersion" can be withheld even when a version is
    // set.
    if (st->options.withheld.count(n)) return nullptr;
    if (n == "REALGetRBVersion") return st->options.version ? HOST_GUARDED_ENTRY(entry_get_version) : nullptr;
    if (void *a = core_entry(n)) return a;
    return picture_entry(n);
}

// The address is not tied to this Host: a call through it acts on whichever State is current at
// that moment.
void *Host::entry(const std::string &name) const {
    if (name == "REALGetRBVersion") return HOST_GUARDED_ENTRY(entry_get_version);
    if (void *a = core_entry(name)) return a;
    return picture_entry(name);
}

}  // namespace host
