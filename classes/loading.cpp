// Loading: GifStringToGifKTZ and FolderItem.OpenAsGIFKTZ read a tree and hand it to a new
// attached GIFKTZ, which owns it from then on.
#include "classes/loading.h"

#include <cstring>

#include "classes/handlers.h"
#include "classes/instances.h"
#include "files/files.h"
#include "plugin/frame.h"

namespace {

// The signature is compared exactly; the version characters after it are not examined.
Gif *accept_gif(Gif *gif) {
    if (std::strncmp(gif->header, "GIF", 3) != 0) {
        del_gif(gif);
        return nullptr;
    }
    return gif;
}

// A new attached GIFKTZ owning `gif`, or nil (the tree deleted) when the object cannot be made.
REALobject attach(Gif *gif) {
    if (!gif) return nullptr;
    REALobject object = PluginNewInstance("GIFKTZ");
    if (!object) {
        del_gif(gif);
        return nullptr;
    }
    instance_data<GifKtzData>(object, gif_ktz_class)->record = gif;
    return object;
}

}  // namespace

Gif *read_gif_from_string(REALstring string) {
    static const uint8_t empty[1] = {0};
    ByteSource source = {empty, 0, 0, nullptr};
    if (string) {
        const char *bytes = string_bytes(string);
        source.buffer = bytes ? reinterpret_cast<const uint8_t *>(bytes) : empty;
        source.size = bytes ? string_length(string) : 0;
    }
    Gif *gif = new_gif();
    if (!gif) return nullptr;
    read_gif(&source, gif);
    return accept_gif(gif);
}

Gif *read_gif_from_file(REALfolderItem item) {
    FILE *stream = open_folder_item_for_reading(item);
    if (!stream) return nullptr;
    Gif *gif = new_gif();
    if (!gif) {
        std::fclose(stream);
        return nullptr;
    }
    ByteSource source = {nullptr, 0, 0, stream};
    read_gif(&source, gif);
    std::fclose(stream);
    return accept_gif(gif);
}

REALobject GifStringToGifKTZ(REALstring data) { return attach(read_gif_from_string(data)); }

REALobject Folderitem_OpenAsGIFKTZ(REALfolderItem self) { return attach(read_gif_from_file(self)); }
