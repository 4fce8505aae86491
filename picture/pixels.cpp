// Host picture pixel access: a new 32-bit picture opened on the host's native store.
#include "picture/pixels.h"

#include "plugin/frame.h"

PixelPath pixel_path = PixelPath::undecided;

namespace {

// The picture was requested with depth 32; only this bitmap format is written directly.
bool is_writable_bitmap(BitmapContext *context) {
    return bitmap_context_bits_per_pixel(context) == 32 &&
           bitmap_context_alpha_info(context) == kBitmapAlphaNoneSkipFirst &&
           bitmap_context_bits_per_component(context) == 8;
}

// Undo a failed open: the description is unlocked before the picture is released.
template <typename Target>
void abandon(Target *target) {
    if (target->described) {
        target->described = 0;
        unlockPictureDescription(target->picture);
    }
    REALUnlockObject(target->picture);
    target->picture = nullptr;
}

// Steps shared by both opens: a new picture with its description locked.
template <typename Target>
bool create_described(Target *target, int32_t width, int32_t height) {
    *target = Target{};
    if (width < 1 || height < 1 || int64_t(width) * height > kMaxHostPicturePixels) return false;
    target->picture = newPicture(width, height, 32);
    if (!target->picture) return false;
    lockPictureDescription(target->picture, &target->description);
    target->described = 1;
    return true;
}

}  // namespace

bool open_direct_pixels(DirectPixels *target, int32_t width, int32_t height) {
    if (pixel_path == PixelPath::image) return false;
    if (!create_described(target, width, height)) return false;

    const int32_t kind = target->description.kind;
    if (kind == kPictureKindBitmapContext) {
        pixel_path = PixelPath::direct;
        BitmapContext *context = static_cast<BitmapContext *>(target->description.handle);
        // A context without pixel memory cannot be written through; it fails like one of an
        // unsupported format rather than being written at address zero.
        if (context && is_writable_bitmap(context) && bitmap_context_data(context)) {
            target->row_bytes = bitmap_context_bytes_per_row(context);
            target->pixel_bytes = 4;
            target->base = static_cast<uint8_t *>(bitmap_context_data(context));
            target->row = target->base;
            target->width = width;
            target->height = height;
            return true;
        }
    } else if (kind == kPictureKindGWorld) {
        pixel_path = PixelPath::direct;
        GWorld *gworld = static_cast<GWorld *>(target->description.handle);
        PixelMap *pixmap = gworld ? gworld_pixmap(gworld) : nullptr;
        if (pixmap && lock_pixels(pixmap)) {
            target->pixmap = pixmap;
            target->row_bytes = pix_row_bytes(pixmap);
            target->base = static_cast<uint8_t *>(pix_base_address(pixmap));
            target->row = target->base;
            if (target->base) {
                target->pixel_bytes = 4;
                target->gworld = gworld;
                target->width = width;
                target->height = height;
                return true;
            }
            unlock_pixels(pixmap);
            target->pixmap = nullptr;
            target->row_bytes = 0;
        }
    }
    abandon(target);
    return false;
}

bool open_image_pixels(ImagePixels *target, int32_t width, int32_t height) {
    if (pixel_path == PixelPath::direct) return false;
    if (!create_described(target, width, height)) return false;

    if (target->description.kind == kPictureKindTrueColourImage) {
        pixel_path = PixelPath::image;
        TrueColourImage *image = static_cast<TrueColourImage *>(target->description.handle);
        if (image && !image->pixels && image->trueColor && image->tpixels) {
            target->pixel_bytes = 4;
            target->row_index = 0;
            target->width = target->description.width;
            target->height = target->description.height;
            target->row_bytes = 4 * target->width;
            target->row_table = image->tpixels;
            target->row = target->row_table[0];
            return true;
        }
    }
    abandon(target);
    return false;
}

void next_image_row(ImagePixels *target) {
    target->row_index += 1;
    // After the last row there is no entry to fetch.
    target->row = target->row_index < target->height ? target->row_table[target->row_index] : nullptr;
}

REALpicture close_direct_pixels(DirectPixels *target) {
    REALpicture picture = target->picture;
    target->picture = nullptr;
    // The description goes first: the GWorld's pixels stay locked until the host no longer
    // holds them described.
    if (target->described) {
        unlockPictureDescription(picture);
        target->described = 0;
    }
    if (target->pixmap) {
        unlock_pixels(target->pixmap);
        target->pixmap = nullptr;
    }
    target->row = nullptr;
    target->base = nullptr;
    target->gworld = nullptr;
    REALPictureClearCache(picture);
    return picture;
}

REALpicture close_image_pixels(ImagePixels *target) {
    REALpicture picture = target->picture;
    if (target->described) {
        unlockPictureDescription(picture);
        target->described = 0;
    }
    target->picture = nullptr;
    target->row = nullptr;
    target->row_table = nullptr;
    REALPictureClearCache(picture);
    return picture;
}
