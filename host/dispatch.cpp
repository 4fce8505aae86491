/*
 * Forwards handler calls to the invoke template, fixing the leading argument types: object and
 * intptr_t for accessors, object for methods, none for globals. Leading slots are not counted in
 * n.
 */
#include "dispatch.h"

namespace host {

void invoke_accessor(REALproc fn, bool has_result, Kind result, const Kind *kinds, int n, const Slot *args,
                     Slot *out) {
    invoke<1, REALobject, intptr_t>(fn, has_result, result, kinds, n, args, out);
}

void invoke_method(REALproc fn, bool has_result, Kind result, const Kind *kinds, int n, const Slot *args,
                   Slot *out) {
    // The extra 1 covers an assigned value after the declared arguments.
    invoke<kMaxDeclaredArgs + 1, REALobject>(fn, has_result, result, kinds, n, args, out);
}

void invoke_global(REALproc fn, bool has_result, Kind result, const Kind *kinds, int n, const Slot *args,
                   Slot *out) {
    invoke<kMaxDeclaredArgs + 1>(fn, has_result, result, kinds, n, args, out);
}

}  // namespace host
