// A picture's native store as the plug-in sees it: the test describes the picture through the
// host's own entry points (and, for a GWorld, locks its pixels), reads the raw memory, and lets
// go when the view goes out of scope. The calls it makes are recorded like the plug-in's, so a
// test checks picture_calls() before it opens a view.
#ifndef GIFKTZ_TESTS_PICTURE_NATIVE_ACCESS_H
#define GIFKTZ_TESTS_PICTURE_NATIVE_ACCESS_H

#include <cstdint>

#include "host/host.h"
#include "interface/interface.h"
#include "interface/native.h"

namespace picturetest {

class NativeView {
public:
    NativeView(host::Host &h, const host::Value &picture) : picture_(picture.object_handle()) {
        lock_ = reinterpret_cast<lockPictureDescriptionFn>(h.entry("lockPictureDescription"));
        unlock_ = reinterpret_cast<unlockPictureDescriptionFn>(h.entry("unlockPictureDescription"));
        if (!lock_ || !unlock_ || !picture_) return;
        REALpictureDescription d{};
        lock_(picture_, &d);
        locked_ = true;
        kind = d.kind;
        if (d.kind == kPictureKindBitmapContext && d.handle) {
            BitmapContext *c = static_cast<BitmapContext *>(d.handle);
            base = static_cast<const uint8_t *>(bitmap_context_data(c));
            row_bytes = bitmap_context_bytes_per_row(c);
        } else if (d.kind == kPictureKindGWorld && d.handle) {
            pixmap_ = gworld_pixmap(static_cast<GWorld *>(d.handle));
            if (pixmap_ && lock_pixels(pixmap_)) {
                base = static_cast<const uint8_t *>(pix_base_address(pixmap_));
                row_bytes = pix_row_bytes(pixmap_);
            } else {
                pixmap_ = nullptr;
            }
        } else if (d.kind == kPictureKindTrueColourImage && d.handle) {
            tpixels = static_cast<TrueColourImage *>(d.handle)->tpixels;
        }
    }
    ~NativeView() {
        if (locked_) unlock_(picture_);
        if (pixmap_) unlock_pixels(pixmap_);
    }
    NativeView(const NativeView &) = delete;
    NativeView &operator=(const NativeView &) = delete;

    int32_t kind = 0;
    const uint8_t *base = nullptr;      // kinds 8 and 4: the top row
    int32_t row_bytes = 0;              // kinds 8 and 4
    int32_t *const *tpixels = nullptr;  // kind 10: the row table

private:
    REALpicture picture_;
    lockPictureDescriptionFn lock_ = nullptr;
    unlockPictureDescriptionFn unlock_ = nullptr;
    bool locked_ = false;
    PixelMap *pixmap_ = nullptr;
};

}  // namespace picturetest

#endif
