// Fuzz target: the input is a script. Its bytes are read as a sequence of actions on the
// plug-in's classes through the host layer, the way a script drives them: make objects, set any
// property to any value (negative, huge, nil, objects of every class the declaration accepts),
// read properties, call any member with any arguments, Add, Clone, save to and open from
// temporary FolderItems, Print, render, drop. The members come from what the plug-in registered,
// so a class added later is driven too. After the last action every value is dropped and the
// host must hold no more than before; the host layer aborts on any misuse it detects, and the
// fuzz build runs under ASan and UBSan.
//
// The action language (every byte read past the end is 0, and reading stops there):
//
//   action   := op:byte operands
//   op % 8   0 new    class:byte slot:byte          New of class % classes (FolderItem: a path)
//            1 get    slot:byte member:byte to:byte  a property of the object in slot
//            2 set    slot:byte member:byte value    a settable property
//            3 call   slot:byte member:byte to:byte values   a method, one value per parameter
//            4 assign slot:byte member:byte values value     a method that a script assigns to
//            5 global member:byte to:byte values     a global method
//            6 drop   slot:byte
//            7 copy   from:byte to:byte
//   value    := kind-specific, see Script::value: integers from a table of edge values or four
//               raw bytes, strings from the input or one of two built-in GIFs, memory blocks
//               from the input, FolderItems of the scratch directory, objects from the slots.
//
// Slots are 8 script variables (slot % 8). An action whose slot holds nothing it can act on is
// skipped. So is Add or a Screen setter with a value on a loaded GIFKTZ: a view holds its
// GIFKTZ, so a loaded GIFKTZ that holds a view of itself (or of another loaded GIFKTZ that holds
// one of it) is a cycle of references, which a reference-counting host never frees, here as in
// a real one. Every cycle passes through such a call: the classes' other fields only ever point
// from a GIFKTZ to blocks, from blocks to pictures and extensions, from those to palettes and
// sub-blocks. Memory blocks are limited to 2^24 bytes by the host (newMemoryBlock gives nil above),
// so that a script setting Width and Height to 65535 and asking for CopyData stays small; the
// plug-in's answer to a nil block is part of what is driven.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "fuzz/scratch.h"
#include "host/declaration.h"
#include "host/host.h"

namespace {

using host::Host;
using host::Value;

constexpr int kSlots = 8;
constexpr int kMaxActions = 256;

[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "script_actions: %s\n", what.c_str());
    std::abort();
}

std::string lower(std::string s) {
    for (char &c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
}

// One member as a script sees it. A property is a declaration without parameters whose result
// is the property's type.
struct Member {
    std::string name;
    bool property = false;
    bool settable = false;  // property setter, or a method a script assigns to
    host::Declaration declaration;
};

struct ClassTable {
    std::string name;
    bool folder_item = false;  // the FolderItem class extension: objects made from paths
    std::vector<Member> properties, settable_properties, methods, assignable;
};

struct Tables {
    std::vector<ClassTable> classes;
    std::vector<Member> globals;
};

host::TypeRef type_of(const char *text) {
    host::TypeRef type;
    type.text = text ? text : "";
    if (!host::resolve_builtin_type(&type)) type.class_name = lower(type.text);
    return type;
}

void add_method(ClassTable *table, const REALmethodDefinition &definition) {
    Member m;
    std::string error;
    if (!host::parse_declaration(definition.declaration, &m.declaration, &error))
        fail("declaration: " + error);
    for (host::Parameter &p : m.declaration.params)
        if (!host::resolve_builtin_type(&p.type)) p.type.class_name = lower(p.type.text);
    if (m.declaration.has_result && !host::resolve_builtin_type(&m.declaration.result))
        m.declaration.result.class_name = lower(m.declaration.result.text);
    m.name = m.declaration.name;
    m.settable = definition.setterFunction != nullptr;
    table->methods.push_back(m);
    if (m.settable) table->assignable.push_back(m);
}

// The FolderItem extension comes first and the classes follow in the order registered, so that
// a class registered later takes the next number and the inputs found so far keep their meaning.
Tables read_tables(const Host &h) {
    Tables tables;
    if (const REALclassDefinition *extension = h.class_extension()) {
        ClassTable table;
        table.name = extension->name;
        table.folder_item = true;
        for (int32_t i = 0; i < extension->methodCount; i++) add_method(&table, extension->methods[i]);
        tables.classes.push_back(table);
    }
    for (const host::Registration &r : h.registrations()) {
        if (r.kind != host::Registration::Class) continue;
        const REALclassDefinition *definition = h.find_class(r.name);
        if (!definition) continue;
        ClassTable table;
        table.name = definition->name;
        for (int32_t i = 0; i < definition->propertyCount; i++) {
            const REALproperty &p = definition->properties[i];
            Member m;
            m.name = p.name;
            m.property = true;
            m.settable = p.setter != nullptr;
            m.declaration.name = p.name;
            m.declaration.has_result = true;
            m.declaration.result = type_of(p.type);
            table.properties.push_back(m);
            if (m.settable) table.settable_properties.push_back(m);
        }
        for (int32_t i = 0; i < definition->methodCount; i++) add_method(&table, definition->methods[i]);
        tables.classes.push_back(table);
    }
    ClassTable globals;
    for (const REALmethodDefinition *definition : h.global_methods()) add_method(&globals, *definition);
    tables.globals = globals.methods;
    if (tables.classes.empty() || tables.globals.empty()) fail("the plug-in registered nothing to drive");
    return tables;
}

Host &the_host() {
    // One host for the whole run; loading the plug-in for every input would dominate.
    static Host *host = [] {
        host::Options options;
        options.memory_block_limit = int64_t(1) << 24;
#ifdef GIFKTZ_FUZZ_PLUGIN_PATH
        return new Host(options, GIFKTZ_FUZZ_PLUGIN_PATH);
#else
        return new Host(options, Host::default_plugin_path());
#endif
    }();
    return *host;
}

const Tables &tables() {
    static const Tables t = read_tables(the_host());
    return t;
}

const std::string &scratch_dir() {
    static const std::string dir = make_fuzz_scratch_dir("gifktz-script");
    if (dir.empty()) fail("cannot make a scratch directory");
    return dir;
}

// Files a FolderItem may name: two GIFs, a dump, one in a folder that does not exist, and the
// scratch folder itself (which cannot be opened as a file).
std::string scratch_path(int n) {
    static const char *const names[] = {"/a.gif", "/b.gif", "/dump.txt", "/missing/c.gif", ""};
    return scratch_dir() + names[n % 5];
}

std::string hex_bytes(const char *hex) {
    std::string out;
    for (const char *p = hex; p[0] && p[1]; p += 2)
        out += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
    return out;
}

// Two GIFs a string value can be, so that scripts reach attached objects without having to
// spell a GIF: 2x2 with a global table and a graphic control extension; an animation with a
// NETSCAPE2.0 loop, graphic controls and a local table.
const std::string &builtin_gif(int n) {
    static const std::string gifs[] = {
        hex_bytes("474946383961020002008000004420823cfde621f90400000000002c0000000002000200000203440205003b"),
        hex_bytes("47494638396108000700f100001c2e2bb8569d806c1251dcc921ff0b4e45545343415045322e30"
                  "030100000021f90401000000002c000000000600050000020cdc209612c1e8003a2b2850000021f9"
                  "04050a0001002c0100010006000500814bb7565dc495db165ec1e274020d0c04a363933e8441a032"
                  "1746010021f90409140002002c020002000600050000020c8415821033f2ce73a106860a003b"),
    };
    return gifs[n % 2];
}

// Integers at the edges of what the members compare, multiply and index with.
const int32_t kIntegers[] = {
    0,
    1,
    2,
    3,
    4,
    -1,
    -2,
    -3,
    -64,
    5,
    7,
    8,
    9,
    255,
    256,
    257,
    4096,
    65535,
    65536,
    16777216,
    0x7FFFFFFF,
    INT32_MIN,
    INT32_MIN + 1,
    0x7FFFFFFE,
    0x40000000,
    -65536,
    0x2C,
    0x21,
    0xF9,
    0xFE,
    0xFF,
    0x3B,
    300,
    1 << 15,
    32767,
    46341,
    -46341,
    1 << 20,
};
constexpr int kIntegerCount = sizeof kIntegers / sizeof kIntegers[0];

struct Script {
    Script(Host &host, const Tables &tables, const uint8_t *bytes, size_t length)
        : h(host), t(tables), data(bytes), size(length) {}

    Host &h;
    const Tables &t;
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    Value slots[kSlots];
    // GIFKTZ objects that came from loading. Only the addresses are kept: one freed and reused
    // for a new object is dropped from here when that object appears.
    std::set<REALobject> loaded;

    void remember(const std::string &member, const Value &result) {
        if (result.type() != host::Type::Object || lower(h.class_name(result)) != "gifktz") return;
        if (member == "GifStringToGifKTZ" || member == "OpenAsGIFKTZ")
            loaded.insert(result.object_handle());
        else
            loaded.erase(result.object_handle());
    }
    // Whether storing `value` through `member` of `self` could tie a loaded GIFKTZ into a cycle.
    bool could_cycle(const ClassTable &c, const Value &self, const std::string &member,
                     const Value &value) const {
        return lower(c.name) == "gifktz" && (member == "Add" || member == "Screen") && !value.is_nil() &&
               loaded.count(self.object_handle()) > 0;
    }

    bool trace = std::getenv("GIFKTZ_SCRIPT_TRACE") != nullptr;  // each action on stderr

    void note(const std::string &what, const Value &result) {
        if (!trace) return;
        std::string shown = result.is_nil()                        ? "nil"
                            : result.type() == host::Type::Object  ? h.class_name(result)
                            : result.type() == host::Type::Integer ? std::to_string(result.as_integer())
                            : result.type() == host::Type::String  ? "string"
                                                                   : "value";
        std::fprintf(stderr, "  %s -> %s\n", what.c_str(), shown.c_str());
    }

    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    int32_t word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) v |= uint32_t(byte()) << (8 * i);
        return static_cast<int32_t>(v);
    }
    std::string bytes_from_input() {
        size_t n = byte();
        std::string out;
        while (n-- > 0 && more()) out += static_cast<char>(byte());
        return out;
    }
    Value &slot() { return slots[byte() % kSlots]; }

    const ClassTable *class_of(const Value &v) const {
        if (v.type() != host::Type::Object) return nullptr;
        std::string name = lower(h.class_name(v));
        for (const ClassTable &c : t.classes)
            if (lower(c.name) == name) return &c;
        return nullptr;
    }

    // A slot value of class `name`, chosen by `pick` among those that have it; nil when none.
    Value from_slots(const std::string &name, int pick) {
        std::vector<int> fitting;
        for (int i = 0; i < kSlots; i++)
            if (slots[i].type() == host::Type::Object && lower(h.class_name(slots[i])) == name)
                fitting.push_back(i);
        if (fitting.empty()) return Value();
        return slots[fitting[static_cast<size_t>(pick) % fitting.size()]];
    }

    Value value(const host::TypeRef &type) {
        uint8_t b = byte();
        if (!type.class_name.empty() || type.kind == host::Kind::Object) {
            std::string name = type.class_name;
            if (name == "memoryblock") {
                if (b % 3 == 1) return h.new_memory_block(bytes_from_input());
                return b % 3 == 0 ? Value() : from_slots(name, b / 3);
            }
            if (name == "folderitem") {
                if (b % 3 == 1) return h.new_folder_item(scratch_path(b / 3));
                return b % 3 == 0 ? Value() : from_slots(name, b / 3);
            }
            return b % 2 == 0 ? Value() : from_slots(name, b / 2);
        }
        switch (type.kind) {
            case host::Kind::Integer: return Value::integer(b < 0xF0 ? kIntegers[b % kIntegerCount] : word());
            case host::Kind::Boolean: return Value::boolean(b & 1);
            case host::Kind::Color: return Value::color(static_cast<uint32_t>(word()) & 0xFFFFFF);
            case host::Kind::String:
                switch (b % 4) {
                    case 0: return Value();
                    case 1: return h.new_string(bytes_from_input());
                    case 2: return h.new_string(builtin_gif(b / 4));
                    default:
                        for (int i = 0; i < kSlots; i++)
                            if (slots[(b / 4 + i) % kSlots].type() == host::Type::String)
                                return slots[(b / 4 + i) % kSlots];
                        return Value();
                }
            default: return Value();
        }
    }

    std::vector<Value> arguments(const Member &m) {
        std::vector<Value> args;
        for (const host::Parameter &p : m.declaration.params) args.push_back(value(p.type));
        return args;
    }

    void step() {
        switch (byte() % 8) {
            case 0: {  // new
                const ClassTable &c = t.classes[byte() % t.classes.size()];
                Value &to = slot();
                to = c.folder_item ? h.new_folder_item(scratch_path(byte())) : h.new_object(c.name);
                note("new " + c.name, to);
                remember("new", to);
                break;
            }
            case 1: {  // get
                Value &self = slot();
                const ClassTable *c = class_of(self);
                uint8_t pick = byte();
                Value &to = slot();
                if (!c || c->properties.empty()) break;
                Value result = h.get(self, c->properties[pick % c->properties.size()].name);
                note(c->name + "." + c->properties[pick % c->properties.size()].name, result);
                remember("get", result);
                to = result;
                break;
            }
            case 2: {  // set
                Value &self = slot();
                const ClassTable *c = class_of(self);
                uint8_t pick = byte();
                if (!c || c->settable_properties.empty()) break;
                const Member &m = c->settable_properties[pick % c->settable_properties.size()];
                Value v = value(m.declaration.result);
                if (could_cycle(*c, self, m.name, v)) break;
                h.set(self, m.name, v);
                note(c->name + "." + m.name + " = ", v);
                break;
            }
            case 3: {  // call
                Value self = slot();
                const ClassTable *c = class_of(self);
                uint8_t pick = byte();
                Value &to = slot();
                if (!c || c->methods.empty()) break;
                const Member &m = c->methods[pick % c->methods.size()];
                std::vector<Value> args = arguments(m);
                if (!args.empty() && could_cycle(*c, self, m.name, args[0])) break;
                Value result = h.call(self, m.name, args);
                note(c->name + "." + m.name + "(" + std::to_string(args.size()) + " arguments)", result);
                remember(m.name, result);
                if (m.declaration.has_result) to = result;
                break;
            }
            case 4: {  // assign
                Value self = slot();
                const ClassTable *c = class_of(self);
                uint8_t pick = byte();
                if (!c || c->assignable.empty()) break;
                const Member &m = c->assignable[pick % c->assignable.size()];
                std::vector<Value> args = arguments(m);
                Value v = value(m.declaration.result);
                h.assign(self, m.name, args, v);
                note(c->name + "." + m.name + "(...) = ", v);
                break;
            }
            case 5: {  // global
                const Member &m = t.globals[byte() % t.globals.size()];
                Value &to = slot();
                std::vector<Value> args = arguments(m);
                Value result = h.call_global(m.name, args);
                note(m.name, result);
                remember(m.name, result);
                if (m.declaration.has_result) to = result;
                break;
            }
            case 6: slot() = Value(); break;
            case 7: {
                Value from = slot();
                slot() = from;
                break;
            }
        }
    }
};

void remove_scratch_files() {
    for (int i = 0; i < 4; i++) std::remove(scratch_path(i).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Host &h = the_host();
    const Tables &t = tables();
    remove_scratch_files();  // what an input opens is what it saved itself
    const int before = h.live_total();
    {
        Script script{h, t, data, size};
        for (int n = 0; n < kMaxActions && script.more(); n++) script.step();
    }
    if (h.live_total() != before)
        fail("the host holds " + std::to_string(h.live_total() - before) + " values more than before");
    return 0;
}
