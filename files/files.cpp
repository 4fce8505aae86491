// The host gives a FolderItem's path ("HostFolderItemPath"); this file turns it into the path
// the plug-in opens: UTF-8 in decomposed form (form D), as the file systems the plug-in was
// made for store names, for an existing item or for a new one in an existing folder.
#include "files/files.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <utf8proc.h>

#include "plugin/host.h"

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

char *duplicate(const std::string &text) {
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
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
    return found(own) ? duplicate(own) : nullptr;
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
    std::string result;
    if (slash) {
        std::string parent(own, static_cast<size_t>(slash - own));
        if (parent.empty()) parent = "/";
        char *folder = existing_path(parent.c_str(), is_directory);
        if (!folder) {
            std::free(name);
            return nullptr;
        }
        result = folder;
        std::free(folder);
        if (result.back() != '/') result += '/';
    } else if (!is_directory(".")) {
        std::free(name);
        return nullptr;
    }
    result += name;
    std::free(name);
    return duplicate(result);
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
