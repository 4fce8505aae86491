// Small helpers every script class shares: storing host references in instance fields and
// making view objects that point into the tree of a loaded GIFKTZ.
#ifndef GIFKTZ_CLASSES_VIEWS_H
#define GIFKTZ_CLASSES_VIEWS_H

#include "classes/instances.h"
#include "plugin/frame.h"

// Replaces the reference held in *field with one to `value` (borrowed from the caller; nil
// clears). The new value is locked before the old one is dropped, so storing the value already
// held never frees it on the way.
inline void store_object(REALobject *field, REALobject value) {
    if (value) REALLockObject(value);
    REALobject old = *field;
    *field = value;
    if (old) REALUnlockObject(old);
}

inline void store_string(REALstring *field, REALstring value) {
    if (value) REALLockString(value);
    REALstring old = *field;
    *field = value;
    if (old) REALUnlockString(old);
}

// Drops the reference held in *field and clears it.
inline void drop_object(REALobject *field) {
    REALobject old = *field;
    *field = nullptr;
    if (old) REALUnlockObject(old);
}

inline void drop_string(REALstring *field) {
    REALstring old = *field;
    *field = nullptr;
    if (old) REALUnlockString(old);
}

// A stored value handed to the host: the caller receives a reference of its own.
inline REALobject share_object(REALobject value) {
    if (value) REALLockObject(value);
    return value;
}

inline REALstring share_string(REALstring value) {
    if (value) REALLockString(value);
    return value;
}

// A new view of `record` in the tree owned by the GIFKTZ `owner`: an object of class
// `class_name` whose instance data T begins with `record` and `owner`. The view holds one
// reference to `owner`. Nil when the host cannot make the object.
template <typename T, typename R>
REALobject new_view(const char *class_name, const REALclassDefinition &definition, R *record,
                    REALobject owner) {
    REALobject view = PluginNewInstance(class_name);
    if (!view) return nullptr;
    T *data = instance_data<T>(view, definition);
    data->record = record;
    data->owner = share_object(owner);
    return view;
}

// Booleans cross the boundary as the low byte of the stored value.
inline RBBoolean low_byte(int32_t value) { return static_cast<RBBoolean>(value & 0xFF); }

#endif
