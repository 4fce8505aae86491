// Host values the script classes share: reading host strings, building strings and memory
// blocks from bytes, and the object list a detached object keeps.
#include <cstdlib>
#include <cstring>

#include "plugin/host.h"

const char *string_bytes(REALstring string) {
    if (!string) return nullptr;
    const auto *record = reinterpret_cast<const REALstringRecord *>(string);
    return record->textMinusOne + 1;
}

int32_t string_length(REALstring string) {
    if (!string) return 0;
    return reinterpret_cast<const REALstringRecord *>(string)->length;
}

REALstring build_string(const void *bytes, int32_t length, uint32_t encoding) {
    // A zero length gives nil rather than an empty string: callers treat both as "no text".
    // A negative length is no text either; handing it on would ask the host to copy
    // a size it cannot represent.
    if (!bytes || length <= 0) return nullptr;
    REALstring string = REALBuildString(static_cast<const char *>(bytes), length);
    if (!string) return nullptr;
    REALSetStringEncoding(string, encoding);
    return string;
}

REALmemoryBlock copy_to_memory_block(const void *bytes, int32_t length) {
    if (!bytes || length < 1) return nullptr;
    REALmemoryBlock block = newMemoryBlock(length);
    if (!block) return nullptr;
    void *target = memoryBlockGetPtr(block);
    if (!target) {
        REALUnlockObject(block);
        return nullptr;
    }
    std::memcpy(target, bytes, static_cast<size_t>(length));
    return block;
}

bool list_append(ObjectList *list, REALobject object) {
    if (!object) return false;
    ObjectNode **link = list;
    while (*link) link = &(*link)->next;
    auto *node = static_cast<ObjectNode *>(std::calloc(1, sizeof(ObjectNode)));
    if (!node) return false;
    REALLockObject(object);
    node->object = object;
    *link = node;
    return true;
}

int32_t list_count(ObjectList list) {
    int32_t count = 0;
    for (ObjectNode *node = list; node; node = node->next) ++count;
    return count;
}

REALobject list_item(ObjectList list, int32_t position) {
    if (position < 0 || !list) return nullptr;
    ObjectNode *node = list;
    for (int32_t i = 0; i < position && node; ++i) node = node->next;
    if (!node) return nullptr;
    REALLockObject(node->object);
    return node->object;
}

void list_release(ObjectList *list) {
    while (*list) {
        ObjectNode *next = (*list)->next;
        REALUnlockObject((*list)->object);
        std::free(*list);
        *list = next;
    }
}
