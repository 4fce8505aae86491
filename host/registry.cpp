// The registry: classes as the plug-in registers them, the live objects and strings with their
// reference counts, and the checks every handle passes on its way in.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "dispatch.h"
#include "state.h"

namespace host {

// With a handler installed this returns, so code after a call must still leave the state sound,
// mostly by returning null or skipping the entry. Without one the process ends here.
void Host::State::error(const std::string &message) const {
    if (options.on_error) {
        options.on_error(message);
        return;
    }
    std::fprintf(stderr, "host: %s\n", message.c_str());
    std::abort();
}

// Marks a slot whose handle was removed. It is not null, so searches go on past it, and no
// allocated block or record has the address 1.
const void *const HandleSet::kErased = reinterpret_cast<const void *>(uintptr_t(1));

// The shift drops low address bits that alignment leaves at zero, the multiplication spreads the
// rest, and the slot is taken from higher bits of the product. The final mask needs a table size
// that is a power of two, and a table that is not empty.
size_t HandleSet::home_of(const void *handle) const {
    uint64_t mixed = (uint64_t(reinterpret_cast<uintptr_t>(handle)) >> 4) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(mixed >> 20) & (slots_.size() - 1);
}

// Returns the slot that holds the handle or, if it is absent, the null slot that ends its run.
// Erased slots are stepped over, and the search wraps from the last slot to the first. It ends
// because insert keeps at least a quarter of the slots null.
size_t HandleSet::slot_of(const void *handle) const {
    const size_t mask = slots_.size() - 1;
    size_t i = home_of(handle);
    while (slots_[i] && slots_[i] != handle) i = (i + 1) & mask;
    return i;
}

bool HandleSet::contains(const void *handle) const {
    // The emptiness test comes first because slot_of has no slot to look at before the first
    // insert.
    return !slots_.empty() && slots_[slot_of(handle)] == handle;
}

void HandleSet::insert(const void *handle) {
    // used_ counts live and erased slots alike, since both lengthen a search. With 64 slots the
    // table grows when used_ is already 48: 4 * 49 = 196 is more than 192. An empty table always
    // grows here.
    if (4 * (used_ + 1) > 3 * slots_.size()) grow();
    const size_t mask = slots_.size() - 1;
    size_t i = home_of(handle);
    size_t erased = SIZE_MAX;
    // The run is searched to its end before an erased slot is reused, because the handle may sit
    // further along and would otherwise be stored twice.
    for (; slots_[i]; i = (i + 1) & mask) {
        if (slots_[i] == handle) return;
        if (slots_[i] == kErased && erased == SIZE_MAX) erased = i;
    }
    if (erased != SIZE_MAX) {
        slots_[erased] = handle;  // the run stays as long as it was
        return;
    }
    slots_[i] = handle;
    used_++;
}

// If two handles share home slot 5, the second sits in slot 6. Setting slot 5 to null would end
// the search there and lose the second, so the slot gets the marker instead.
void HandleSet::erase(const void *handle) {
    if (slots_.empty()) return;
    size_t i = slot_of(handle);
    if (slots_[i] == handle) slots_[i] = kErased;  // still counted in used_: it ends no run
}

// Rebuilds the table from the live handles alone, which is what clears the erased slots. 48 live
// handles need 4 * 49 = 196 slots and get 256; with only 10 still live, 64 are enough.
void HandleSet::grow() {
    std::vector<const void *> old;
    old.swap(slots_);
    size_t live = 0;
    for (const void *h : old) live += h && h != kErased;
    // Four slots a live handle at least: a quarter full, so that many releases and reuses pass
    // before the erased slots fill it again.
    size_t size = 64;
    while (size < 4 * (live + 1)) size *= 2;
    slots_.assign(size, nullptr);
    used_ = 0;
    for (const void *h : old)
        if (h && h != kErased) {
            // The handles are distinct and the new table has no erased slots, so slot_of gives the
            // free slot for each one.
            slots_[slot_of(h)] = h;
            used_++;
        }
}

// Changes the plan as it answers, so an entry must ask once per call. With after = 2 and count =
// 1, two calls pass, the third fails and the later ones pass again.
bool Host::State::should_fail(const char *entry) {
    if (failing.empty()) return false;  // the usual case, asked on every allocating entry call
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

// Turns a handle into its record by looking up the address, without reading through it until it is
// known to be live. A handle that is not live is sorted into string, freed or unknown for the
// message, and null is returned if the handler comes back.
ObjectInfo *Host::State::object(const void *handle, const char *context) const {
    auto it = objects.find(handle);
    if (it == objects.end()) {
        if (strings.count(handle))
            error(std::string(context) + ": a string was passed where an object belongs");
        else if (dead.contains(handle))
            error(std::string(context) +
                  ": use of an object that was already freed (released once too often?)");
        else
            error(std::string(context) + ": not an object of this host");
        return nullptr;
    }
    uint64_t canary;
    // make_object puts this value at the very start of the block, ahead of the instance data. When
    // it is damaged the error is reported and the record still returned, since the record lives
    // outside the block.
    std::memcpy(&canary, it->second.block.get(), sizeof canary);
    if (canary != kObjectCanary)
        error(std::string(context) + ": the header of a " + it->second.class_name +
              " object was overwritten (instance data written without the registered offset?)");
    return const_cast<ObjectInfo *>(&it->second);  // the record is the caller's to change
}

// Does for strings what object() does for objects, with the tables swapped, but without a header
// check.
StringInfo *Host::State::string(const void *handle, const char *context) const {
    auto it = strings.find(handle);
    if (it == strings.end()) {
        if (objects.count(handle))
            error(std::string(context) + ": an object was passed where a string belongs");
        else if (dead.contains(handle))
            error(std::string(context) +
                  ": use of a string that was already freed (released once too often?)");
        else
            error(std::string(context) + ": not a string of this host");
        return nullptr;
    }
    return it->second.get();
}

REALobject Host::State::make_object(ObjectKind kind, const std::string &class_name, ClassInfo *cls,
                                    int32_t data_size) {
    // The block is zeroed, so instance data starts as zeros; a data size of zero or less leaves
    // just the header.
    std::unique_ptr<char[]> block(
        new char[static_cast<size_t>(kDataOffset) + static_cast<size_t>(data_size > 0 ? data_size : 0)]());
    std::memcpy(block.get(), &kObjectCanary, sizeof kObjectCanary);
    // The block's address is the handle. It is taken before the block moves into the record, and
    // the move does not change it.
    char *handle = block.get();
    ObjectInfo info;
    info.kind = kind;
    info.cls = cls;
    info.class_name = class_name;
    info.block = std::move(block);
    objects.emplace(handle, std::move(info));  // moves nothing out of `info` if it throws
    // The allocator may hand out the address of something freed earlier; from here on it is live
    // again, so it leaves the set of dead handles.
    dead.erase(handle);
    return reinterpret_cast<REALobject>(handle);
}

REALobject Host::State::make_memory_block(const unsigned char *bytes, int32_t size) {
    // Size 0 still gets one byte, so the block has a real address. Without source bytes the
    // contents stay zero.
    std::unique_ptr<unsigned char[]> memory(new unsigned char[size > 0 ? static_cast<size_t>(size) : 1]());
    if (bytes && size > 0) std::memcpy(memory.get(), bytes, static_cast<size_t>(size));
    REALobject block = make_object(ObjectKind::MemoryBlock, "MemoryBlock", nullptr, 0);
    ObjectInfo *info = &objects.at(block);
    info->bytes = std::move(memory);
    info->size = size;
    return block;
}

REALstring Host::State::make_string(const char *bytes, int32_t length) {
    auto info = std::make_unique<StringInfo>();
    // Two bytes more than the text: one before it and a zero after it. For "abc" the buffer is 0,
    // a, b, c, 0, and textMinusOne points at the first 0, so character n is at index n counted
    // from 1.
    info->text.reset(new char[static_cast<size_t>(length) + 2]());
    if (length > 0) std::memcpy(info->text.get() + 1, bytes, static_cast<size_t>(length));
    info->record = std::make_unique<REALstringRecord>();
    info->record->textMinusOne = info->text.get();
    info->record->length = length;
    // The handle is the address of the record, not of the text, and stays the same when info moves
    // into the table.
    REALstringRecord *handle = info->record.get();
    strings.emplace(handle, std::move(info));
    dead.erase(handle);
    return reinterpret_cast<REALstring>(handle);
}

void Host::State::lock_object(REALobject object, const char *context) {
    ObjectInfo *info = this->object(object, context);
    if (!info) return;
    // The count is zero while destroy_object runs, with the record still in the table. A
    // destructor that tries to keep its own object alive ends up here.
    if (info->refs < 1) {
        error(std::string(context) + ": a " + info->class_name +
              " object gained a reference while it was being destroyed");
        return;
    }
    info->refs++;
}

void Host::State::unlock_object(REALobject object, const char *context) {
    ObjectInfo *info = this->object(object, context);
    if (!info) return;
    if (info->refs < 1) {
        error(std::string(context) + ": a " + info->class_name +
              " object released while it was being destroyed");
        return;
    }
    // destroy_object erases the record, so info must not be used after this line.
    if (--info->refs == 0) destroy_object(object, info);
}

void Host::State::lock_string(REALstring string, const char *context) {
    if (StringInfo *info = this->string(string, context)) info->refs++;
}

void Host::State::unlock_string(REALstring string, const char *context) {
    StringInfo *info = this->string(string, context);
    if (!info) return;
    if (--info->refs > 0) return;
    // The handle is noted as dead before the record goes, so a later use is reported as a freed
    // string and not as an unknown one.
    dead.insert(string);
    strings.erase(string);
}

// Runs once the count has reached zero, with the record still in the table, so the plug-in's
// destructor can look up its object and reach its data. What the object holds is released next,
// and the record goes last.
void Host::State::destroy_object(const void *handle, ObjectInfo *info) {
    if (info->kind == ObjectKind::Instance && info->cls && info->cls->definition->destructor)
        info->cls->definition->destructor(reinterpret_cast<REALobject>(const_cast<void *>(handle)));
    if (info->kind == ObjectKind::Picture) {
        PictureInfo *p = info->picture.get();
        // These two checks only report; if the handler returns, the picture is freed all the same.
        if (p->descriptions_locked > 0) error("a Picture was freed while its description was locked");
        if (p->pixels_locked > 0) error("a Picture was freed while its GWorld pixels were locked");
        if (REALobject mask = p->mask) {
            // Cleared before the release, so the record no longer names a mask that may be gone.
            // The mask itself lives on if someone else still holds a reference.
            p->mask = nullptr;
            unlock_object(mask, "the mask of a freed Picture");
        }
    }
    if (info->kind == ObjectKind::Graphics && info->target) {
        REALobject target = info->target;
        info->target = nullptr;
        // This can be the last reference, in which case the picture, and perhaps its mask, are
        // destroyed inside this call.
        unlock_object(target, "the picture of a freed Graphics");
    }
    free_object(handle, info);
}

void Host::State::free_object(const void *handle, ObjectInfo *info) {
    dead.insert(handle);
    if (info->picture) free_picture(info->picture.get());
    objects.erase(handle);  // frees the info and its memory
}

// A memory block by its handle: null for null, else a live MemoryBlock or an error and null.
ObjectInfo *Host::State::memory_block(const void *block, const char *context) const {
    if (!block) return nullptr;
    ObjectInfo *info = object(block, context);
    // A null info was already reported by object(), so only the wrong kind adds an error here.
    if (info && info->kind != ObjectKind::MemoryBlock) {
        error(std::string(context) + ": the object is a " + info->class_name + ", not a MemoryBlock");
        return nullptr;
    }
    return info;
}

// Extensions are passed over, so a class counts as found only if it was registered as a class
// itself. The pointer stays good while more classes are added, because the list holds pointers to
// them.
ClassInfo *Host::State::find_class(const std::string &name) const {
    for (const auto &c : classes)
        if (!c->extension && same_name(c->name, name)) return c.get();
    return nullptr;
}

// Null is returned only for a duplicate class or a negative data size. A faulty property or method
// is reported and left out, and the class is registered without it. The definition is kept by
// pointer, not copied, so it must outlive the registry's use of it.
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
    // Written back into the plug-in's own definition: it tells the plug-in how far past the handle
    // its instance data starts. An extension's definition is left as it was.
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
            // A type is one word of letters, digits and underscores: "Integer" passes, "My Type"
            // and an empty string do not. The cast matters because isalnum is undefined for
            // negative char values.
            bool word = !prop.type.text.empty();
            for (char c : prop.type.text)
                word = word && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
            if (!word) {
                error(what + ": property \"" + p->name + "\"" + where + " has a malformed type \"" + p->type +
                      "\"");
                continue;
            }
            // The result is not checked: a name that is not built in may be a class registered
            // later, and resolve_all settles it.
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
            // Parsed into a record of its own that joins the class only after every check, so a
            // failed parse leaves nothing half filled in the method list.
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
    // Returns at once for a type that was settled at registration, so calling this again does no
    // harm.
    if (type->resolved || resolve_builtin_type(type)) return true;
    if (ClassInfo *cls = find_class(type->text)) {
        type->resolved = true;
        type->kind = Kind::Object;
        // The class name is stored in lower case, whatever case the declaration or the class
        // itself used.
        type->class_name = lower(cls->name);
        return true;
    }
    error(context + ": unknown type \"" + type->text + "\"");
    return false;
}

// Every type a declaration names must be known once registration is over: classes may name
// classes registered after them, so names are checked only then.
void Host::State::resolve_all() {
    // The results of resolve are ignored, so with a handler that returns, one pass reports every
    // unknown type and not just the first.
    auto all = [&](ClassInfo &cls) {
        for (auto &p : cls.properties)
            resolve(&p.type, "property \"" + cls.name + "." + p.entry->name + "\"");
        for (auto &m : cls.methods) {
            for (auto &param : m.declaration.params) resolve(&param.type, "\"" + m.declaration.text + "\"");
            // A method without a result has no type to look up, and asking would report an unknown
            // one.
            if (m.declaration.has_result) resolve(&m.declaration.result, "\"" + m.declaration.text + "\"");
        }
    };
    for (auto &c : classes) all(*c);
    // The globals are kept apart from the class list, so they need a pass of their own.
    all(*globals);
}

}  // namespace host
