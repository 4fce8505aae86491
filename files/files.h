// FolderItem to file path, and opening the file a FolderItem names as a binary stdio stream.
#ifndef GIFKTZ_FILES_FILES_H
#define GIFKTZ_FILES_FILES_H

#include <cstdio>

#include "interface/interface.h"

// The item's path as zero-terminated UTF-8 in normalisation form D, owned by the caller
// (release with free), or null when no path can be had. For an item that does not exist yet,
// the path of its existing parent folder with the leaf name appended.
char *folder_item_to_path(REALfolderItem item);

// An open stream ("rb" / "wb": truncated or created), closed by the caller with fclose; null
// for nil, for an item without a path, or when fopen fails.
FILE *open_folder_item_for_reading(REALfolderItem item);
FILE *open_folder_item_for_writing(REALfolderItem item);

#endif
