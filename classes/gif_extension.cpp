// GifExtensionKTZ: one extension, a view of a GifExtension in a loaded tree or a detached
// label with a list of GifDataKTZ sub-blocks.
#include "classes/handlers.h"
#include "classes/views.h"

namespace {

GifExtensionKtzData *extension_of(REALobject self) {
    return instance_data<GifExtensionKtzData>(self, gif_extension_ktz_class);
}

}  // namespace

// The record is borrowed from the owner's tree and is only cleared, while the list of added
// sub-blocks is this object's own and is released here.
void GifExtensionKTZ_destroy(REALobject self) {
    GifExtensionKtzData *extension = extension_of(self);
    drop_object(&extension->owner);
    extension->record = nullptr;
    list_release(&extension->dataList);
}

RBInteger GifExtensionKTZ_Marker_get(REALobject self, intptr_t) {
    const GifExtensionKtzData *extension = extension_of(self);
    return extension->record ? extension->record->marker : extension->marker;
}

void GifExtensionKTZ_Marker_set(REALobject self, intptr_t, RBInteger value) {
    extension_of(self)->marker = value;
}

// On a view only the record's sub-blocks are counted, not those added to the object's list.
RBInteger GifExtensionKTZ_Count_get(REALobject self, intptr_t) {
    const GifExtensionKtzData *extension = extension_of(self);
    return extension->record ? extension->record->data_count : list_count(&extension->dataList);
}

REALobject GifExtensionKTZ_Data(REALobject self, RBInteger index) {
    GifExtensionKtzData *extension = extension_of(self);  // reading the list moves its cursor
    const GifExtension *record = extension->record;
    // The unsigned comparison rejects negative indices along with those too high: -1 turns into
    // 4294967295, which no count reaches. An empty slot in the array also falls through to the
    // list.
    if (record && static_cast<uint32_t>(index) < static_cast<uint32_t>(record->data_count) &&
        record->data_array[index]) {
        REALobject view = new_view<GifDataKtzData>("GifDataKTZ", gif_data_ktz_class,
                                                   record->data_array[index], extension->owner);
        if (view) return view;
    }
    // Sub-blocks added to a view are reached only at indices the record does not cover.
    return list_item(&extension->dataList, index);
}

REALobject GifExtensionKTZ_FirstData_get(REALobject self, intptr_t) { return GifExtensionKTZ_Data(self, 0); }

void GifExtensionKTZ_Add(REALobject self, REALobject data) {
    list_append(&extension_of(self)->dataList, data);  // nil is refused by the list
}

// Builds a detached extension whose sub-blocks are clones too. The loop runs to Count, so cloning
// a view takes as many entries as the record has and leaves out those added beyond them.
REALobject GifExtensionKTZ_Clone(REALobject self) {
    if (!self) return nullptr;
    REALobject copy = PluginNewInstance("GifExtensionKTZ");
    if (!copy) return nullptr;
    const GifExtensionKtzData *extension = extension_of(self);
    GifExtensionKtzData *target = extension_of(copy);
    target->marker = extension->record ? extension->record->marker : extension->marker;
    int32_t n = GifExtensionKTZ_Count_get(self, 0);
    for (int32_t i = 0; i < n; ++i) {
        REALobject data = GifExtensionKTZ_Data(self, i);
        REALobject data_copy = GifDataKTZ_Clone(data);
        // Cloning gives null for a missing sub-block or a failed allocation. Such an entry is
        // skipped, so the copy can be shorter than the source.
        if (data_copy) {
            list_append(&target->dataList, data_copy);
            // The list keeps a reference of its own, so the one from Clone is released here.
            REALUnlockObject(data_copy);
        }
        // Data hands out a reference on each call, and it is released even when the clone failed.
        if (data) REALUnlockObject(data);
    }
    return copy;
}
