// The host gives a FolderItem's path ("HostFolderItemPath"); this file turns it into the path
// the plug-in opens: UTF-8 in decomposed form (form D), as the file systems the plug-in was
// made for store names, for an existing item or for a new one in an existing folder.
#include "files/files.h"

#include <sys/stat.h>
#include <utf8proc.h>

#include <cstdlib>
#include <cstring>

#include "plugin/frame.h"

namespace {

bool exists(const char *path) {
    struct stat status;
    return stat(path, &status) == 0;
}

bool is_directory(const char *path) {
    struct stat status;
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

// A new malloc'ed form D copy of `text`, or null when it is not valid UTF-8.
char *decompose(const char *text) {
    return reinterpret_cast<char *>(utf8proc_NFD(reinterpret_cast<const utf8proc_uint8_t *>(text)));
}

// Paths are built in malloc'ed memory, never in std::string: a failed allocation must come
// back as null, not as an exception thrown into the host (and nothing else in the plug-in needs
// the C++ runtime's exception machinery).

// A new zero-terminated copy of the first `length` bytes of `text`, or null.
char *copy_of(const char *text, size_t length) {
    char *copy = static_cast<char *>(std::malloc(length + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

// "folder/name", without a second slash after a folder that ends in one; or null.
char *joined(const char *folder, const char *name) {
    const size_t folder_length = std::strlen(folder);
    const size_t slash = folder[folder_length - 1] == '/' ? 0 : 1;
    const size_t name_length = std::strlen(name);
    char *path = static_cast<char *>(std::malloc(folder_length + slash + name_length + 1));
    if (!path) return nullptr;
    std::memcpy(path, folder, folder_length);
    if (slash) path[folder_length] = '/';
    std::memcpy(path + folder_length + slash, name, name_length + 1);
    return path;
}

// The path by which an existing item (or folder) is opened: its decomposed path when that names
// one, whatever bytes the item was asked for by. A file system that compares names byte for
// byte finds a name stored precomposed only under its own bytes, so when the decomposed path
// names nothing the item's own path is used; otherwise such a file could never be opened. Null
// when neither names an item of the wanted kind.
char *existing_path(const char *own, bool (*found)(const char *)) {
    char *decomposed = decompose(own);
    if (decomposed && found(decomposed)) return decomposed;
    std::free(decomposed);
    return found(own) ? copy_of(own, std::strlen(own)) : nullptr;
}

}  // namespace

char *folder_item_to_path(REALfolderItem item) {
    if (!item) return nullptr;
    const char *own = HostFolderItemPath(item);  // borrowed from the FolderItem
    if (!own || !*own) return nullptr;
    if (char *path = existing_path(own, exists)) return path;

    // A new item: its folder must exist, and the leaf name is decomposed as the file system
    // would store it.
    const char *slash = std::strrchr(own, '/');
    const char *leaf = slash ? slash + 1 : own;
    if (!*leaf) return nullptr;  // a folder path that names nothing
    char *name = decompose(leaf);
    if (!name) return nullptr;
    char *path = nullptr;
    if (slash) {
        // The folder is everything before the last slash: "/" for an item at the root.
        char *parent = copy_of(own, slash == own ? 1 : static_cast<size_t>(slash - own));
        char *folder = parent ? existing_path(parent, is_directory) : nullptr;
        if (folder) path = joined(folder, name);
        std::free(folder);
        std::free(parent);
    } else if (is_directory(".")) {
        path = name;  // relative to the working folder
        name = nullptr;
    }
    std::free(name);
    return path;
}

namespace {

FILE *open_folder_item(REALfolderItem item, const char *mode) {
    if (!item) return nullptr;
    char *path = folder_item_to_path(item);
    if (!path) return nullptr;
    FILE *stream = std::fopen(path, mode);
    std::free(path);
    return stream;
}

}  // namespace

FILE *open_folder_item_for_reading(REALfolderItem item) { return open_folder_item(item, "rb"); }

FILE *open_folder_item_for_writing(REALfolderItem item) { return open_folder_item(item, "wb"); }
