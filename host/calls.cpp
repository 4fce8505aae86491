// Calls by member name: properties, methods, assignments and global methods, chosen among their
// overloads by the arguments and checked against their declarations.
#include <string>
#include <vector>

#include "dispatch.h"
#include "state.h"

namespace host {
namespace {

// Does `v` fit a declared type? Nil fits String and every object type.
bool fits(State *st, const Value &v, const TypeRef &type) {
    // Callers resolve the type first, since the switch trusts type.kind and an unresolved TypeRef
    // still says Integer. Kinds must match exactly: nothing is converted, so a Boolean does not
    // fit an Integer.
    switch (type.kind) {
        case Kind::Integer: return v.type() == Type::Integer;
        case Kind::Boolean: return v.type() == Type::Boolean;
        case Kind::Color: return v.type() == Type::Color;
        case Kind::String: return v.type() == Type::String || v.is_nil();
        case Kind::Object: {
            if (v.is_nil()) return true;
            if (v.type() != Type::Object) return false;
            // Looked up directly in st->objects, so a handle that is no longer registered just
            // does not fit, and choose can go on to the next overload. The class must be the
            // declared one by name; no parent class is considered.
            auto it = st->objects.find(v.object_handle());
            return it != st->objects.end() && same_name(it->second.class_name, type.class_name);
        }
    }
    return false;
}

// Packs a value as the given kind. The value must already have passed fits for that type, because
// the switch goes by kind and does not look at what v holds.
Slot slot_of(const Value &v, Kind kind) {
    Slot s;
    // Gives the slot a defined value even if no case matches.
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

// The arguments as the declaration passes them: their slots from slots[0] on, and their kinds.
void put_args(const Declaration &d, const std::vector<Value> &args, Slot *slots, Kind *kinds) {
    // args and d.params run in step, so their counts must be equal; choose has checked that. Kinds
    // are read from the declaration rather than the value, so a nil argument still travels as the
    // String or Object its parameter declares.
    for (size_t i = 0; i < args.size(); i++) {
        kinds[i] = d.params[i].type.kind;
        slots[i] = slot_of(args[i], kinds[i]);
    }
}

// Names a value for error texts: an object by its class, other values by their type. An object
// that is no longer registered is named as such instead of failing while a message is being built.
std::string describe(State *st, const Value &v) {
    if (v.type() == Type::Object) {
        auto it = st->objects.find(v.object_handle());
        return it != st->objects.end() ? it->second.class_name : std::string("dead object");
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
            // A non-null handle that the lookup rejects is not adopted and gives an empty Value. A
            // null string skips the lookup and is still adopted as a String, unlike a null object
            // below, which becomes an empty Value.
            if (out.s && !st->string(out.s, member.c_str())) return Value();
            return ValueAccess::adopt(Type::String, out.s);
        case Kind::Object: {
            if (!out.o) return Value();
            ObjectInfo *info = st->object(out.o, member.c_str());
            if (!info) return Value();
            // A wrong class is reported, but the object is adopted all the same, because the
            // handler's reference has to end up with an owner.
            if (!same_name(info->class_name, type.class_name))
                st->error(member + " returned a " + info->class_name + " where its declaration says " +
                          type.text);
            return ValueAccess::adopt(Type::Object, out.o);
        }
    }
    return Value();
}

// Finds the receiver of a member call. On null the error needs no further report, so callers just
// return.
ObjectInfo *self_of(State *st, const Value &object, const std::string &member) {
    if (object.type() != Type::Object) {
        st->error(member + " on a " + std::string(type_name(object.type())) + " value, not an object");
        return nullptr;
    }
    return st->object(object.object_handle(), member.c_str());
}

// Returns a pointer into the class's own property list, or null after an error. Objects that are
// not instances of a registered class have no properties here.
const ClassInfo::Property *find_property(State *st, ObjectInfo *info, const std::string &name) {
    if (info->kind == ObjectKind::Instance && info->cls)
        for (const auto &p : info->cls->properties)
            if (same_name(p.entry->name, name)) return &p;
    st->error(info->class_name + " has no property \"" + name + "\"");
    return nullptr;
}

// The methods a call on `info` can reach: its class's own, or the class extensions of a
// built-in class (FolderItem).
std::vector<const ClassInfo::Method *> methods_of(State *st, ObjectInfo *info, const std::string &name) {
    // Filters by name only; choose compares the arguments. An empty list is not an error here, as
    // choose reports it together with the arguments.
    std::vector<const ClassInfo::Method *> out;
    auto add = [&](const ClassInfo &cls) {
        for (const auto &m : cls.methods)
            if (same_name(m.declaration.name, name)) out.push_back(&m);
    };
    if (info->kind == ObjectKind::Instance && info->cls) {
        add(*info->cls);
    } else {
        // Several extension classes may extend the same built-in class, so the overloads of all of
        // them are collected and compete in choose.
        for (const auto &c : st->classes)
            if (c->extension && same_name(c->name, info->class_name)) add(*c);
    }
    return out;
}

// Chooses the overload whose parameters the arguments fit; `value` (assignment) must fit the
// result type too.
const ClassInfo::Method *choose(State *st, const std::vector<const ClassInfo::Method *> &candidates,
                                const std::vector<Value> &args, const Value *value, const std::string &what) {
    // Exactly one candidate must fit; there is no ranking. With Load(f as FolderItem) and Load(s
    // as String), a nil argument fits both, so fitting ends at 2 and the call is refused, while an
    // Integer fits neither and lists both declarations.
    const ClassInfo::Method *chosen = nullptr;
    int fitting = 0;
    for (const ClassInfo::Method *m : candidates) {
        const Declaration &d = m->declaration;
        if (d.params.size() != args.size()) continue;
        bool ok = true;
        // Each type is resolved before fits reads its kind. Otherwise a class name not yet looked
        // up would still carry the default Kind::Integer and accept an integer. The const_cast
        // lets resolve fill in the registered declaration.
        for (size_t i = 0; i < args.size() && ok; i++)
            ok = st->resolve(const_cast<TypeRef *>(&d.params[i].type), d.text) &&
                 fits(st, args[i], d.params[i].type);
        if (ok && value)
            ok = d.has_result && st->resolve(const_cast<TypeRef *>(&d.result), d.text) &&
                 fits(st, *value, d.result);
        // The result type does not affect a plain call's choice, but it must be resolved because
        // the caller passes d.result.kind to the handler call.
        if (ok && d.has_result) ok = st->resolve(const_cast<TypeRef *>(&d.result), d.text);
        // Keeps the first match but goes on counting, so that a second match is noticed.
        if (ok && fitting++ == 0) chosen = m;
    }
    if (fitting == 1) return chosen;
    if (fitting == 0) {
        std::string known;
        for (const ClassInfo::Method *m : candidates) known += std::string("\n  ") + m->declaration.text;
        st->error(what + describe_args(st, args) + (value ? " = " + describe(st, *value) : std::string()) +
                  ": no declaration fits" +
                  (known.empty() ? std::string(" (no member of that name)") : ":" + known));
    } else {
        st->error(what + describe_args(st, args) + ": more than one declaration fits");
    }
    return nullptr;
}

}  // namespace

// Finds the object, then its property, resolves the type and runs the getter. A failure at any of
// these steps is reported and gives an empty Value.
Value Host::get(const Value &object, const std::string &property) {
    State *st = state_.get();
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
    // A getter receives the object and the entry's param, which lets one handler serve several
    // properties. Both are leading slots outside the counted arguments, hence the null kinds and
    // the count of 0.
    Slot args[2];
    args[0].o = object.object_handle();
    args[1].p = p->entry->param;
    Slot out;
    out.p = 0;
    invoke_accessor(p->entry->getter, true, p->type.kind, nullptr, 0, args, &out);
    return result_value(st, out, p->type, member);
}

void Host::set(const Value &object, const std::string &property, const Value &value) {
    State *st = state_.get();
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
    // Checked before packing, since slot_of would read the value as the property's kind whatever
    // it holds.
    if (!fits(st, value, p->type)) {
        st->error(member + " = " + describe(st, value) + ": the property is " + p->type.text);
        return;
    }
    // The same two leading slots as for a getter, then the new value, which is the one counted
    // argument and so the one entry in kinds.
    Slot args[3];
    args[0].o = object.object_handle();
    args[1].p = p->entry->param;
    args[2] = slot_of(value, p->type.kind);
    const Kind kinds[1] = {p->type.kind};
    invoke_accessor(p->entry->setter, false, Kind::Integer, kinds, 1, args, nullptr);
}

Value Host::call(const Value &object, const std::string &method, const std::vector<Value> &args) {
    State *st = state_.get();
    ObjectInfo *info = self_of(st, object, "call " + method);
    if (!info) return Value();
    const std::string what = info->class_name + "." + method;
    // The candidate vector is a temporary, but m points into the registered class and stays usable
    // after it is gone.
    const ClassInfo::Method *m = choose(st, methods_of(st, info, method), args, nullptr, what);
    if (!m) return Value();
    const Declaration &d = m->declaration;
    if (!m->entry->function) {
        st->error("\"" + d.text + "\" of " + info->class_name + ": the handler is null");
        return Value();
    }
    // The object takes slots[0] and the arguments follow from slots[1], while kinds describes the
    // arguments alone. So kinds[i] belongs to slots[i + 1].
    Slot slots[kMaxDeclaredArgs + 2];
    Kind kinds[kMaxDeclaredArgs + 1];
    slots[0].o = object.object_handle();
    put_args(d, args, slots + 1, kinds);
    Slot out;
    out.p = 0;
    invoke_method(m->entry->function, d.has_result, d.result.kind, kinds, static_cast<int>(args.size()),
                  slots, &out);
    return d.has_result ? result_value(st, out, d.result, what) : Value();
}

void Host::assign(const Value &object, const std::string &method, const std::vector<Value> &args,
                  const Value &value) {
    State *st = state_.get();
    ObjectInfo *info = self_of(st, object, "assign " + method);
    if (!info) return;
    const std::string what = info->class_name + "." + method;
    // Passing the value makes choose demand a declared result that it fits, so overloads that
    // differ only in result type can be told apart here, though not in call.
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
    put_args(d, args, slots + 1, kinds);
    // The assigned value goes last, as one more argument of the result's kind. With two arguments,
    // slots[0] is the object, slots[1] and slots[2] the arguments and slots[3] the value; kinds[2]
    // is its kind and the count is 3.
    kinds[args.size()] = d.result.kind;
    slots[args.size() + 1] = slot_of(value, d.result.kind);
    invoke_method(m->entry->setterFunction, false, Kind::Integer, kinds, static_cast<int>(args.size()) + 1,
                  slots, nullptr);
}

Value Host::call_global(const std::string &method, const std::vector<Value> &args) {
    State *st = state_.get();
    // The overloads of a name are gathered once per spelling, not on every call.
    auto known = st->global_overloads.find(method);
    // The key is the caller's exact spelling, so "Load" and "load" get separate entries with the
    // same candidates. An unknown name is stored too, with an empty list. The stored pointers
    // refer to elements of st->globals->methods, which must stay in place while the entries are in
    // use.
    if (known == st->global_overloads.end()) {
        std::vector<const ClassInfo::Method *> candidates;
        for (const auto &m : st->globals->methods)
            if (same_name(m.declaration.name, method)) candidates.push_back(&m);
        known = st->global_overloads.emplace(method, std::move(candidates)).first;
    }
    const ClassInfo::Method *m = choose(st, known->second, args, nullptr, method);
    if (!m) return Value();
    const Declaration &d = m->declaration;
    if (!m->entry->function) {
        st->error("\"" + d.text + "\": the handler is null");
        return Value();
    }
    // There is no receiver, so the arguments start at slots[0] and slots and kinds share their
    // indexes.
    Slot slots[kMaxDeclaredArgs + 1];
    Kind kinds[kMaxDeclaredArgs + 1];
    put_args(d, args, slots, kinds);
    Slot out;
    out.p = 0;
    invoke_global(m->entry->function, d.has_result, d.result.kind, kinds, static_cast<int>(args.size()),
                  slots, &out);
    return d.has_result ? result_value(st, out, d.result, method) : Value();
}

}  // namespace host
