// Host values the script classes share: reading host strings, building strings and memory
// blocks from bytes, and the object list a detached object keeps.
#include <cstdlib>
#include <cstring>

#include "plugin/frame.h"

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
    ObjectChain *chain = *list;
    if (!chain) {
        chain = static_cast<ObjectChain *>(std::calloc(1, sizeof(ObjectChain)));
        if (!chain) return false;
    }
    auto *node = static_cast<ObjectNode *>(std::calloc(1, sizeof(ObjectNode)));
    if (!node) {
        if (!*list) std::free(chain);
        return false;
    }
    REALLockObject(object);
    node->object = object;
    if (chain->last) {
        chain->last->next = node;
    } else {
        chain->first = node;
    }
    chain->last = node;
    ++chain->count;
    *list = chain;
    return true;
}

int32_t list_count(const ObjectList *list) { return *list ? (*list)->count : 0; }

REALobject list_item(ObjectList *list, int32_t position) {
    ObjectChain *chain = *list;
    if (!chain || position < 0 || position >= chain->count) return nullptr;
    ObjectNode *node = chain->first;
    int32_t at = 0;
    if (chain->cursor && chain->cursor_position <= position) {
        node = chain->cursor;
        at = chain->cursor_position;
    }
    for (; at < position; ++at) node = node->next;
    chain->cursor = node;
    chain->cursor_position = position;
    REALLockObject(node->object);
    return node->object;
}

void list_release(ObjectList *list) {
    ObjectChain *chain = *list;
    *list = nullptr;
    if (!chain) return;
    ObjectNode *node = chain->first;
    std::free(chain);
    while (node) {
        ObjectNode *next = node->next;
        REALUnlockObject(node->object);
        std::free(node);
        node = next;
    }
}
