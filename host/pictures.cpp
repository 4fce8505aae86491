// Host pictures on the three native stores, their masks, Graphics objects with DrawPicture,
// reading their pixels back, as they are and as RGBA with their masks, and writing them as PNG.
#include <gd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "png.h"
#include "state.h"

namespace host {
namespace {

// Rows of the direct stores are longer than their pixels, as a real context's often are, so a
// writer that steps 4 x width bytes from row to row puts its pixels in the wrong place.
constexpr int32_t kBitmapRowPadding = 12;
// Added to every GWorld row: at width 10 a row takes 4 * 10 + 16 = 56 bytes, where a bitmap row
// takes 52, so a stride worked out for one store does not fit the other.
constexpr int32_t kGWorldRowPadding = 16;
// Core Graphics' alpha information for "alpha last, premultiplied": a format the plug-in does
// not write.
constexpr int32_t kBitmapAlphaPremultipliedLast = 1;
// Pictures larger than this many pixels are refused like a failing allocation.
constexpr int64_t kMaxPicturePixels = int64_t(1) << 26;

// entry_load_object_method compares requests with this text by strcmp, so one changed space is
// enough to get null. The nine parameters stand in the order graphics_draw_picture takes them
// after its Graphics handle.
constexpr char kDrawPictureDeclaration[] =
    "DrawPicture( p as Picture, x as Integer, y as Integer, dw as Integer, dh as Integer, sx as Integer, "
    "sy as Integer, sw as Integer, sh as Integer )";

// The pointer is borrowed from the object's record and is good only until that object is freed.
// Null means the error has already been reported, so callers just return.
PictureInfo *picture_of(State *st, const void *handle, const char *context) {
    ObjectInfo *info = st->object(handle, context);
    if (!info) return nullptr;
    if (info->kind != ObjectKind::Picture) {
        st->error(std::string(context) + ": the object is a " + info->class_name + ", not a Picture");
        return nullptr;
    }
    return info->picture.get();
}

// Kind-10 pixels are read and written through libgd itself, so a plug-in that put them anywhere
// but in the real record's rows is caught. The top byte, libgd's alpha, is not colour.
uint32_t read_pixel(const PictureInfo *p, int32_t x, int32_t y) {
    if (p->image) return static_cast<uint32_t>(gdImageGetTrueColorPixel(p->image.get(), x, y)) & 0xFFFFFFu;
    // The direct stores are not range-checked here, so callers keep x and y inside the picture.
    // With a row_bytes of 52, pixel (2, 1) starts at byte 52 + 8 = 60.
    const unsigned char *px = p->pixels.get() + static_cast<size_t>(y) * static_cast<size_t>(p->row_bytes) +
                              4 * static_cast<size_t>(x);
    // Byte 0 is skipped; bytes 0x12, 0x34, 0x56 after it give 0x123456, the same form the libgd
    // branch returns.
    return uint32_t(px[1]) << 16 | uint32_t(px[2]) << 8 | px[3];
}

// Takes 0xRRGGBB, as read_pixel returns it, whatever the store. In a true colour image the cleared
// top byte is libgd's alpha 0, which is opaque. In a palette image gdImageColorResolve adds the
// colour while there is room, so a colour read back can differ from the one written once the
// palette is full.
void write_pixel(PictureInfo *p, int32_t x, int32_t y, uint32_t rgb) {
    if (p->image) {
        // A palette image keeps the index of its nearest colour.
        const int colour =
            gdImageTrueColor(p->image.get())
                ? static_cast<int>(rgb & 0xFFFFFFu)
                : gdImageColorResolve(p->image.get(), rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
        gdImageSetPixel(p->image.get(), x, y, colour);
        return;
    }
    unsigned char *px = p->pixels.get() + static_cast<size_t>(y) * static_cast<size_t>(p->row_bytes) +
                        4 * static_cast<size_t>(x);
    px[0] = 0;
    px[1] = static_cast<unsigned char>(rgb >> 16);
    px[2] = static_cast<unsigned char>(rgb >> 8);
    px[3] = static_cast<unsigned char>(rgb);
}

// Steps back from the pixmap member to the PictureInfo around it. That works only for the address
// of the member itself; a copy of the PixelMap has no PictureInfo around it.
PictureInfo *from_pixmap(PixelMap *map) {
    return reinterpret_cast<PictureInfo *>(reinterpret_cast<char *>(map) - offsetof(PictureInfo, pixmap));
}

// Locks nest: each call adds one to pixels_locked, and the base address, null until the first
// lock, is set to the same buffer each time.
bool gworld_lock_pixels(PixelMap *map) {
    State *st = need_state("LockPixels");
    st->picture_calls.push_back("LockPixels");
    PictureInfo *p = from_pixmap(map);
    p->pixels_locked++;
    map->base_address = p->pixels.get();
    return true;
}

void gworld_unlock_pixels(PixelMap *map) {
    State *st = need_state("UnlockPixels");
    st->picture_calls.push_back("UnlockPixels");
    PictureInfo *p = from_pixmap(map);
    if (p->pixels_locked < 1) {
        st->error("UnlockPixels on a pixel map that is not locked");
        return;
    }
    // Only the last unlock takes the address away: after two locks and one unlock the count is 1
    // and the pixels can still be reached.
    if (--p->pixels_locked == 0) map->base_address = nullptr;
}

REALpicture entry_new_picture(int32_t width, int32_t height, int32_t depth) {
    State *st = need_state("newPicture");
    st->picture_calls.push_back("newPicture " + std::to_string(width) + "x" + std::to_string(height));
    // Asked after the call is recorded, so a planned failure still shows in picture_calls, and
    // before the depth check, so the plan advances whatever the depth.
    if (st->should_fail("newPicture")) return nullptr;
    if (depth != 32) {
        st->error("newPicture with depth " + std::to_string(depth) +
                  ": this host makes 32-bit pictures only");
        return nullptr;
    }
    return st->make_picture(width, height, false);
}

// Fills the caller's struct with pointers into the picture's own record, so they last no longer
// than the picture. Each successful call needs one unlockPictureDescription; destroy_object
// reports a picture freed with the count above zero.
void entry_lock_picture_description(REALpicture picture, REALpictureDescription *description) {
    State *st = need_state("lockPictureDescription");
    st->picture_calls.push_back("lockPictureDescription");
    PictureInfo *p = picture_of(st, picture, "lockPictureDescription");
    if (!p) return;
    if (!description) {
        st->error("lockPictureDescription with a null description");
        return;
    }
    // Cleared before the switch, so a field that is not set below reads as zero rather than as
    // what the caller's memory held.
    std::memset(description, 0, sizeof *description);
    switch (p->store) {
        case PictureStore::BitmapContext:
        case PictureStore::UnsupportedBitmapContext:
            // Both bitmap stores report the same kind; they differ only in the context's
            // alpha_info, which the reader has to check for itself.
            description->kind = kPictureKindBitmapContext;
            description->handle = &p->context;
            break;
        case PictureStore::GWorld:
            description->kind = kPictureKindGWorld;
            // This leads to the pixels by way of the pixmap, whose base address stays null until
            // its lock_pixels is called.
            description->handle = &p->gworld;
            break;
        case PictureStore::TrueColourImage:
        case PictureStore::UnsupportedPaletteImage:
            // The palette image is announced as a true colour one too, so only the image's own
            // fields tell the two apart.
            description->kind = kPictureKindTrueColourImage;
            description->handle = p->image.get();
            break;
    }
    description->width = p->width;
    description->height = p->height;
    // Counted only on success: a call that ended in an error above leaves nothing to unlock.
    p->descriptions_locked++;
}

void entry_unlock_picture_description(REALpicture picture) {
    State *st = need_state("unlockPictureDescription");
    st->picture_calls.push_back("unlockPictureDescription");
    PictureInfo *p = picture_of(st, picture, "unlockPictureDescription");
    if (!p) return;
    if (p->descriptions_locked < 1) {
        st->error("unlockPictureDescription on a picture whose description is not locked");
        return;
    }
    p->descriptions_locked--;
}

void entry_picture_clear_cache(REALpicture picture) {
    State *st = need_state("REALPictureClearCache");
    st->picture_calls.push_back("REALPictureClearCache");
    // The result is dropped; the lookup is made for its check, which reports a dead handle or an
    // object that is not a Picture.
    picture_of(st, picture, "REALPictureClearCache");
}

REALpicture entry_get_picture_mask(REALpicture picture, RBBoolean create) {
    State *st = need_state("REALGetPictureMask");
    st->picture_calls.push_back("REALGetPictureMask");
    PictureInfo *p = picture_of(st, picture, "REALGetPictureMask");
    if (!p) return nullptr;
    // The mask is made on the first request with create set, and later calls return that same
    // object. Without create, a missing mask is a plain null and no error.
    if (!p->mask) {
        if (!create) return nullptr;
        // make_picture adds to the objects table, but p stays good: it points at the PictureInfo
        // itself, which the table's record only owns through a pointer.
        p->mask = st->make_picture(p->width, p->height, true);  // the picture's own reference
        if (!p->mask) return nullptr;
    }
    st->lock_object(p->mask, "REALGetPictureMask");  // the caller's reference
    return p->mask;
}

REALgraphics entry_picture_graphics(REALpicture picture) {
    State *st = need_state("pluginPictureGraphicsGetter");
    st->picture_calls.push_back("pluginPictureGraphicsGetter");
    if (!picture_of(st, picture, "pluginPictureGraphicsGetter")) return nullptr;
    REALobject g = st->make_object(ObjectKind::Graphics, "Graphics", nullptr, 0);
    // The Graphics holds a reference to its picture, so the picture outlives a caller that
    // releases it first. destroy_object gives the reference back when the Graphics is freed.
    st->lock_object(picture, "pluginPictureGraphicsGetter");
    st->objects.at(g).target = picture;
    return g;
}

// Graphics.DrawPicture: the source rectangle of p drawn into the destination rectangle of the
// Graphics' picture, scaled to nearest neighbour, clipped to both pictures.
void graphics_draw_picture(REALgraphics graphics, REALpicture picture, int32_t x, int32_t y, int32_t dw,
                           int32_t dh, int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
    State *st = need_state("DrawPicture");
    // Recorded before any check, so draw_calls also holds the calls that end up drawing nothing.
    st->draw_calls.push_back({graphics, picture, x, y, dw, dh, sx, sy, sw, sh});
    ObjectInfo *g = st->object(graphics, "DrawPicture");
    if (!g) return;
    if (g->kind != ObjectKind::Graphics) {
        st->error("DrawPicture on a " + g->class_name + ", not a Graphics");
        return;
    }
    // A null picture draws nothing and is no error, unlike a dead or wrong handle, which
    // picture_of reports.
    if (!picture) return;
    PictureInfo *src = picture_of(st, picture, "DrawPicture");
    PictureInfo *dst = picture_of(st, g->target, "DrawPicture target");
    // The size checks also keep dh and dw, the divisors below, from being zero.
    if (!src || !dst || dw < 1 || dh < 1 || sw < 1 || sh < 1) return;
    for (int32_t j = 0; j < dh; j++) {
        // Added in 64 bits, so a y near the int32_t limit runs past the picture and is clipped
        // instead of overflowing.
        const int64_t ty = int64_t(y) + j;
        // The division rounds down: 2 source rows drawn into 4 give source rows 0, 0, 1, 1. The
        // 64-bit product keeps j * sh from overflowing.
        const int64_t fy = sy + int64_t(j) * sh / dh;
        if (ty < 0 || ty >= dst->height || fy < 0 || fy >= src->height) continue;
        for (int32_t i = 0; i < dw; i++) {
            const int64_t tx = int64_t(x) + i;
            const int64_t fx = sx + int64_t(i) * sw / dw;
            if (tx < 0 || tx >= dst->width || fx < 0 || fx >= src->width) continue;
            // Plain replacement of the colour: the masks of both pictures are neither read nor
            // changed. Both casts fit, since the coordinates were checked against the pictures'
            // sizes.
            write_pixel(dst, int32_t(tx), int32_t(ty), read_pixel(src, int32_t(fx), int32_t(fy)));
        }
    }
}

REALproc entry_load_object_method(REALobject object, const char *declaration) {
    State *st = need_state("REALLoadObjectMethod");
    ObjectInfo *info = st->object(object, "REALLoadObjectMethod");
    if (!info || !declaration) return nullptr;
    // Any other declaration, or an object of another kind, gets null without an error. The caller
    // must cast the pointer back to the signature of graphics_draw_picture before calling it.
    if (info->kind == ObjectKind::Graphics && std::strcmp(declaration, kDrawPictureDeclaration) == 0)
        return reinterpret_cast<REALproc>(HOST_GUARDED_ENTRY(graphics_draw_picture));
    return nullptr;
}

}  // namespace

void *picture_entry(const std::string &name) {
    // A picture entry point is found by its exact name here, so a new one needs its own row.
    static const EntryAddress entries[] = {
        {"newPicture", HOST_GUARDED_ENTRY(entry_new_picture)},
        {"lockPictureDescription", HOST_GUARDED_ENTRY(entry_lock_picture_description)},
        {"unlockPictureDescription", HOST_GUARDED_ENTRY(entry_unlock_picture_description)},
        {"REALPictureClearCache", HOST_GUARDED_ENTRY(entry_picture_clear_cache)},
        {"REALGetPictureMask", HOST_GUARDED_ENTRY(entry_get_picture_mask)},
        {"pluginPictureGraphicsGetter", HOST_GUARDED_ENTRY(entry_picture_graphics)},
        {"REALLoadObjectMethod", HOST_GUARDED_ENTRY(entry_load_object_method)},
    };
    return find_entry(entries, name);
}

// A new picture starts white; a new mask starts black, every pixel opaque.
REALpicture Host::State::make_picture(int32_t width, int32_t height, bool mask) {
    // Multiplied in 64 bits so that a huge size cannot wrap to a small one. 8192 x 8192 is exactly
    // 2^26 pixels and passes; 8193 x 8192 is refused.
    if (width < 1 || height < 1 || int64_t(width) * height > kMaxPicturePixels) return nullptr;
    auto p = std::make_unique<PictureInfo>();
    p->width = width;
    p->height = height;
    p->store = options.pictures;
    switch (p->store) {
        case PictureStore::BitmapContext:
        case PictureStore::UnsupportedBitmapContext:
            // The pixel limit bounds this too: width is at most 2^26, so 4 * width is at most 2^28
            // and fits an int32_t.
            p->row_bytes = 4 * width + kBitmapRowPadding;
            p->pixels.reset(
                new unsigned char[static_cast<size_t>(p->row_bytes) * static_cast<size_t>(height)]());
            p->context.data = p->pixels.get();
            p->context.bytes_per_row = p->row_bytes;
            p->context.bits_per_component = 8;
            p->context.bits_per_pixel = 32;
            p->context.alpha_info = p->store == PictureStore::BitmapContext ? kBitmapAlphaNoneSkipFirst
                                                                            : kBitmapAlphaPremultipliedLast;
            break;
        case PictureStore::GWorld:
            p->row_bytes = 4 * width + kGWorldRowPadding;
            p->pixels.reset(
                new unsigned char[static_cast<size_t>(p->row_bytes) * static_cast<size_t>(height)]());
            p->pixmap.lock_pixels = &Guarded<decltype(&gworld_lock_pixels), &gworld_lock_pixels>::call;
            p->pixmap.unlock_pixels = &Guarded<decltype(&gworld_unlock_pixels), &gworld_unlock_pixels>::call;
            p->pixmap.row_bytes = p->row_bytes;
            p->pixmap.base_address = nullptr;  // set while locked
            // This points into the PictureInfo itself, which is safe to keep because only the
            // unique_ptr moves into the object's record below, never the struct.
            p->gworld.pixmap = &p->pixmap;
            break;
        case PictureStore::TrueColourImage:
            // A real libgd image, as a libgd host hands out: the plug-in finds its fields at
            // libgd's own offsets or fails. Without blending a pixel set is the pixel stored.
            p->image.reset(gdImageCreateTrueColor(width, height));
            // Thrown before make_object runs, so p frees what was built and no handle is left
            // without a picture.
            if (!p->image) throw std::bad_alloc();
            gdImageAlphaBlending(p->image.get(), 0);
            break;
        case PictureStore::UnsupportedPaletteImage:
            p->image.reset(gdImageCreate(width, height));
            if (!p->image) throw std::bad_alloc();
            break;
    }
    // Filled through write_pixel so that one loop serves every store. In the direct stores the row
    // padding is not touched and keeps the zeros of its allocation.
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) write_pixel(p.get(), x, y, mask ? 0x000000u : 0xFFFFFFu);
    // The object is made last, once the picture is complete, and the record then takes ownership
    // of it.
    REALobject handle = make_object(ObjectKind::Picture, "Picture", nullptr, 0);
    objects.at(handle).picture = std::move(p);
    return handle;
}

// libgd allocated the image and its rows, so only gdImageDestroy frees them all.
void GdImageDestroyer::operator()(gdImageStruct *image) const { gdImageDestroy(image); }

// A picture has either a pixel buffer or a libgd image; resetting the one it lacks does nothing.
// free_object calls this just before it erases the record.
void Host::State::free_picture(PictureInfo *p) {
    p->pixels.reset();
    p->image.reset();
}

// Copies the pixels out without row padding, so pixel (x, y) is at rgb[y * width + x] for every
// store. A value that is not a Picture is reported and gives a PictureData with nothing filled in.
PictureData Host::picture_data(const Value &picture) const {
    PictureData out;
    if (picture.type() != Type::Object) {
        state_->error("picture_data of a value that is not a Picture");
        return out;
    }
    PictureInfo *p = picture_of(state_.get(), picture.object_handle(), "picture_data");
    if (!p) return out;
    out.width = p->width;
    out.height = p->height;
    out.rgb.reserve(static_cast<size_t>(p->width) * static_cast<size_t>(p->height));
    for (int32_t y = 0; y < p->height; y++)
        for (int32_t x = 0; x < p->width; x++) out.rgb.push_back(read_pixel(p, x, y));
    // Reads the mask field directly instead of going through entry_get_picture_mask, so looking at
    // a picture neither creates a mask nor changes a reference count.
    if (p->mask) {
        PictureInfo *m = picture_of(state_.get(), p->mask, "picture_data mask");
        if (m) {
            out.has_mask = true;
            out.mask_rgb.reserve(static_cast<size_t>(m->width) * static_cast<size_t>(m->height));
            for (int32_t y = 0; y < m->height; y++)
                for (int32_t x = 0; x < m->width; x++) out.mask_rgb.push_back(read_pixel(m, x, y));
        }
    }
    return out;
}

Rgba Host::picture_rgba(const Value &picture, const Value *mask) const {
    const PictureData colour = picture_data(picture);
    PictureData given;
    const std::vector<uint32_t> *alpha_from = nullptr;
    // A mask passed in takes the place of the picture's own. If its size differs it is ignored and
    // the result is opaque; the picture's own mask is not used instead.
    if (mask && !mask->is_nil()) {
        given = picture_data(*mask);
        if (given.width == colour.width && given.height == colour.height) alpha_from = &given.rgb;
    } else if (colour.has_mask && colour.mask_rgb.size() == colour.rgb.size()) {
        alpha_from = &colour.mask_rgb;  // made with the picture's size
    }
    Rgba out;
    out.width = colour.width;
    out.height = colour.height;
    out.pixels.resize(colour.rgb.size() * 4);
    for (size_t i = 0; i < colour.rgb.size(); i++) {
        const uint32_t c = colour.rgb[i];
        unsigned char *px = &out.pixels[4 * i];
        px[0] = static_cast<unsigned char>(c >> 16);
        px[1] = static_cast<unsigned char>(c >> 8);
        px[2] = static_cast<unsigned char>(c);
        unsigned alpha = 255;
        if (alpha_from) {
            const uint32_t m = (*alpha_from)[i];
            // The mask's brightness is turned round: black gives 255, opaque, white gives 0, and
            // 0x808080 gives 255 - 128 = 127. The colour bytes are not multiplied by it.
            alpha = 255 - ((m >> 16 & 0xFF) + (m >> 8 & 0xFF) + (m & 0xFF)) / 3;
        }
        px[3] = static_cast<unsigned char>(alpha);
    }
    return out;
}

bool Host::write_png(const Value &picture, const std::string &path, std::string *error) const {
    std::string why;
    // Looked up in the table directly, so a dead handle comes back as a message to the caller
    // rather than going through State::error, which can abort.
    if (picture.type() != Type::Object || !state_->objects.count(picture.object_handle()))
        why = "not a live picture";
    else if (write_png_file(path, picture_rgba(picture), &why))
        return true;
    if (error) *error = why;
    return false;
}

}  // namespace host
