// Value: a script value holding one reference of its own to a host string or object.
#include <cstdio>
#include <cstdlib>

#include "state.h"

namespace host {

// Implements a counted handle type: copying a Value locks its string or object, destroying it
// unlocks, and moving hands the reference over without touching the count. Each handle carries the
// generation of the State it was adopted under, and locks and unlocks are skipped once that State
// is no longer the current one. The scalar readers check the type tag and report a mismatch
// through the State, or abort when there is none.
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

// Takes no lock: the caller's reference becomes the Value's own, and the destructor gives it up. A
// null handle yields nil whatever type was asked for.
Value ValueAccess::adopt(Type type, void *handle) {
    Value v;
    if (!handle) return v;
    v.type_ = type;
    v.handle_ = handle;
    State *st = current_state();
    v.generation_ = st ? st->generation : 0;
    return v;
}

namespace {

// The generation is compared before the handle is used, because a handle from an earlier Host may
// point at memory that is gone.
void value_lock(Type type, void *handle, uint64_t generation) {
    State *g_state = current_state();
    if (!handle || !g_state || generation != g_state->generation) return;
    if (type == Type::String) g_state->lock_string(static_cast<REALstring>(handle), "a copied Value");
    if (type == Type::Object) g_state->lock_object(static_cast<REALobject>(handle), "a copied Value");
}

// Makes the same tests as value_lock: a reference taken in generation 3 is simply dropped, not
// unlocked, when the current State is generation 4.
void value_unlock(Type type, void *handle, uint64_t generation) {
    State *g_state = current_state();
    if (!handle || !g_state || generation != g_state->generation) return;
    if (type == Type::String) g_state->unlock_string(static_cast<REALstring>(handle), "a released Value");
    if (type == Type::Object) g_state->unlock_object(static_cast<REALobject>(handle), "a released Value");
}

// Can return when a State exists, so callers must still have a result to give.
void value_error(const std::string &message) {
    if (State *st = current_state()) {
        st->error(message);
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
    // Leaves the source nil with a null handle, so its destructor unlocks nothing.
    other.type_ = Type::Nil;
    other.handle_ = nullptr;
}

Value &Value::operator=(const Value &other) {
    if (this == &other) return *this;
    // Locks before unlocking, so a handle both Values share goes from 2 references to 3 and back,
    // never down to 1.
    value_lock(other.type_, other.handle_, other.generation_);
    value_unlock(type_, handle_, generation_);
    type_ = other.type_;
    scalar_ = other.scalar_;
    handle_ = other.handle_;
    generation_ = other.generation_;
    return *this;
}

Value &Value::operator=(Value &&other) noexcept {
    // Without this test a self-move would release the handle and end as nil.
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
    // If the error handler returns, the stored scalar is still converted and returned.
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
    // A wrong type gives null without an error, and the handle is lent: no reference is added for
    // the caller.
    return type_ == Type::String ? static_cast<REALstring>(handle_) : nullptr;
}

REALobject Value::object_handle() const {
    return type_ == Type::Object ? static_cast<REALobject>(handle_) : nullptr;
}

bool Value::same(const Value &other) const {
    if (type_ != other.type_) return false;
    // Compares identity, not content: two separate strings with equal text are not the same.
    if (type_ == Type::String || type_ == Type::Object) return handle_ == other.handle_;
    return scalar_ == other.scalar_;
}

}  // namespace host
