// Calling a handler through the exact function type its declaration describes. The argument
// and result kinds are known only at run time, so the call is generated for every combination
// of the five kinds up to a fixed number of declared arguments, and chosen by a switch.
#ifndef GIFKTZ_HOST_DISPATCH_H
#define GIFKTZ_HOST_DISPATCH_H

#include <cstdint>
#include <type_traits>
#include <utility>

#include "../interface/interface.h"
#include "declaration.h"

namespace host {

// One argument or result word.
union Slot {
    RBInteger i;
    RBBoolean b;
    RBColor c;
    REALstring s;
    REALobject o;
    intptr_t p;
};

// Declared arguments a method may take (its setter takes one more, the value). The registered
// tables need at most one; each more multiplies the generated calls by six.
constexpr int kMaxDeclaredArgs = 2;

// Chosen by type in one template: on i386 intptr_t is RBInteger's own type, so separate
// specialisations for the two would collide.
template <typename T>
T take(const Slot &s) {
    if constexpr (std::is_same_v<T, RBInteger>)
        return s.i;
    else if constexpr (std::is_same_v<T, intptr_t>)
        return s.p;
    else if constexpr (std::is_same_v<T, RBBoolean>)
        return s.b;
    else if constexpr (std::is_same_v<T, RBColor>)
        return s.c;
    else if constexpr (std::is_same_v<T, REALstring>)
        return s.s;
    else {
        static_assert(std::is_same_v<T, REALobject>, "a kind without a slot member");
        return s.o;
    }
}

inline void put(Slot *s, RBInteger v) { s->i = v; }
inline void put(Slot *s, RBBoolean v) { s->b = v; }
inline void put(Slot *s, RBColor v) { s->c = v; }
inline void put(Slot *s, REALstring v) { s->s = v; }
inline void put(Slot *s, REALobject v) { s->o = v; }

template <typename R, typename... A, size_t... I>
void invoke_exact(REALproc fn, const Slot *args, Slot *out, std::index_sequence<I...>) {
    auto f = reinterpret_cast<R (*)(A...)>(fn);
    if constexpr (std::is_void_v<R>) {
        f(take<A>(args[I])...);
    } else {
        put(out, f(take<A>(args[I])...));
    }
}

// A... are the C types chosen so far (the fixed leading ones first); `kinds` the declared
// kinds still to choose, `n` of them.
template <int Left, typename R, typename... A>
void invoke_kinds(REALproc fn, const Kind *kinds, int n, const Slot *args, Slot *out) {
    if (n == 0) {
        invoke_exact<R, A...>(fn, args, out, std::index_sequence_for<A...>{});
        return;
    }
    if constexpr (Left > 0) {
        switch (kinds[0]) {
            case Kind::Integer:
                return invoke_kinds<Left - 1, R, A..., RBInteger>(fn, kinds + 1, n - 1, args, out);
            case Kind::Boolean:
                return invoke_kinds<Left - 1, R, A..., RBBoolean>(fn, kinds + 1, n - 1, args, out);
            case Kind::Color:
                return invoke_kinds<Left - 1, R, A..., RBColor>(fn, kinds + 1, n - 1, args, out);
            case Kind::String:
                return invoke_kinds<Left - 1, R, A..., REALstring>(fn, kinds + 1, n - 1, args, out);
            case Kind::Object:
                return invoke_kinds<Left - 1, R, A..., REALobject>(fn, kinds + 1, n - 1, args, out);
        }
    }
}

// Calls `fn` as R(P..., declared...), R chosen by `result` (void when !has_result). The caller
// has checked that n <= Left.
template <int Left, typename... P>
void invoke(REALproc fn, bool has_result, Kind result, const Kind *kinds, int n, const Slot *args,
            Slot *out) {
    if (!has_result) return invoke_kinds<Left, void, P...>(fn, kinds, n, args, out);
    switch (result) {
        case Kind::Integer: return invoke_kinds<Left, RBInteger, P...>(fn, kinds, n, args, out);
        case Kind::Boolean: return invoke_kinds<Left, RBBoolean, P...>(fn, kinds, n, args, out);
        case Kind::Color: return invoke_kinds<Left, RBColor, P...>(fn, kinds, n, args, out);
        case Kind::String: return invoke_kinds<Left, REALstring, P...>(fn, kinds, n, args, out);
        case Kind::Object: return invoke_kinds<Left, REALobject, P...>(fn, kinds, n, args, out);
    }
}

// The three shapes of handler: a property accessor R(self, param[, value]), a method or
// extension method R(self, args...), a global method R(args...). Explicitly instantiated in
// dispatch.cpp so the large set of calls is compiled once.
void invoke_accessor(REALproc fn, bool has_result, Kind result, const Kind *kinds, int n, const Slot *args,
                     Slot *out);
void invoke_method(REALproc fn, bool has_result, Kind result, const Kind *kinds, int n, const Slot *args,
                   Slot *out);
void invoke_global(REALproc fn, bool has_result, Kind result, const Kind *kinds, int n, const Slot *args,
                   Slot *out);

}  // namespace host

#endif
