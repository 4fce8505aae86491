// The PNG writer of the host layer and the tool: Host::write_png and every PNG gifktz writes go
// through it.
#ifndef GIFKTZ_HOST_PNG_H
#define GIFKTZ_HOST_PNG_H

#include <string>

#include "host.h"

namespace host {

// Writes `image` to `path`. An image of at most 256 colours (every fully transparent pixel
// counted as one) is a palette PNG at the smallest bit depth that holds them, with tRNS for the
// entries that are not opaque; any other is 8-bit RGBA. False, with "has no pixels to write" or
// "cannot be written: why" in `*error`, when it has no pixels or the file cannot be written.
bool write_png_file(const std::string &path, const Rgba &image, std::string *error);

}  // namespace host

#endif
