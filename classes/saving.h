// The tree a detached GIFKTZ stands for, built from the own fields of its objects (never their
// records): what saving and printing write, and what an animation of it shows.
#ifndef GIFKTZ_CLASSES_SAVING_H
#define GIFKTZ_CLASSES_SAVING_H

#include "classes/instances.h"

// A new tree owned by the caller (delete it with del_gif); null when new_gif fails.
Gif *build_tree(GifKtzData *source);  // reading its lists moves their cursors

#endif
