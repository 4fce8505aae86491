// Reading a GIF from the bytes of a host string or from the file a FolderItem names.
#ifndef GIFKTZ_CLASSES_LOADING_H
#define GIFKTZ_CLASSES_LOADING_H

#include "codec/gif.h"
#include "interface/interface.h"

// A new tree owned by the caller (delete it with del_gif), or null when the bytes do not begin
// with "GIF", the file cannot be opened, or the tree cannot be allocated. Truncated or damaged
// data still gives a tree: the reader reads zeros past the end.
Gif *read_gif_from_string(REALstring string);
Gif *read_gif_from_file(REALfolderItem item);

#endif
