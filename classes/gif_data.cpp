// GifDataKTZ: one data sub-block of an extension, a view of a GifData in a loaded tree or a
// detached run of bytes held as a host string.
#include "classes/handlers.h"
#include "classes/views.h"

namespace {

GifDataKtzData *data_of(REALobject self) { return instance_data<GifDataKtzData>(self, gif_data_ktz_class); }

}  // namespace

void GifDataKTZ_destroy(REALobject self) {
    GifDataKtzData *data = data_of(self);
    drop_object(&data->owner);
    drop_string(&data->data);
    data->record = nullptr;
}

RBInteger GifDataKTZ_Length_get(REALobject self, intptr_t) {
    const GifDataKtzData *data = data_of(self);
    return data->record ? data->record->length : string_length(data->data);
}

REALstring GifDataKTZ_DataString_get(REALobject self, intptr_t) {
    const GifDataKtzData *data = data_of(self);
    if (data->record)
        return build_string(data->record->bytes, data->record->length, kREALTextEncodingUnknown);
    return share_string(data->data);
}

void GifDataKTZ_DataString_set(REALobject self, intptr_t, REALstring value) {
    store_string(&data_of(self)->data, value);  // the string itself, its encoding untouched
}

REALmemoryBlock GifDataKTZ_DataMemory_get(REALobject self, intptr_t) {
    const GifDataKtzData *data = data_of(self);
    if (data->record) return copy_to_memory_block(data->record->bytes, data->record->length);
    return copy_to_memory_block(string_bytes(data->data), string_length(data->data));
}

void GifDataKTZ_DataMemory_set(REALobject self, intptr_t, REALmemoryBlock value) {
    GifDataKtzData *data = data_of(self);
    drop_string(&data->data);
    if (!value) return;
    // The new string comes with the creator's reference, which the field keeps.
    data->data = build_string(memoryBlockGetPtr(value), memoryBlockGetSize(value), kREALTextEncodingUnknown);
}

REALobject GifDataKTZ_Clone(REALobject self) {
    if (!self) return nullptr;
    REALobject copy = PluginNewInstance("GifDataKTZ");
    if (!copy) return nullptr;
    const GifDataKtzData *data = data_of(self);
    GifDataKtzData *target = data_of(copy);
    // A detached sub-block shares its string with the clone; strings are never written in
    // place, so sharing is safe.
    if (data->record)
        target->data = build_string(data->record->bytes, data->record->length, kREALTextEncodingUnknown);
    else
        target->data = share_string(data->data);
    return copy;
}
