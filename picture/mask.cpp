// Giving a rendered picture the mask of its transparent colour. The host offers no call that
// sets a mask's pixels, so the rendered mask is drawn into the picture's own mask picture
// through that picture's Graphics object.
#include "picture/render.h"
#include "plugin/frame.h"

namespace {

// Looked up by its exact declaration text, spaces included; the host matches it verbatim.
const char kDrawPictureDeclaration[] =
    "DrawPicture( p as Picture, x as Integer, y as Integer, dw as Integer, dh as Integer, "
    "sx as Integer, sy as Integer, sw as Integer, sh as Integer )";

typedef void (*DrawPictureFn)(REALgraphics graphics, REALpicture p, RBInteger x, RBInteger y, RBInteger dw,
                              RBInteger dh, RBInteger sx, RBInteger sy, RBInteger sw, RBInteger sh);

}  // namespace

void draw_picture_into(REALgraphics graphics, REALpicture picture, int32_t x, int32_t y, int32_t dw,
                       int32_t dh, int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
    if (!graphics || !picture) return;
    // Looked up on every call: the method belongs to the Graphics object's class, which the
    // plug-in does not keep.
    REALproc method = REALLoadObjectMethod(graphics, kDrawPictureDeclaration);
    if (!method) return;
    reinterpret_cast<DrawPictureFn>(method)(graphics, picture, x, y, dw, dh, sx, sy, sw, sh);
}

bool apply_mask(REALpicture picture, REALpicture mask, int32_t width, int32_t height) {
    if (width < 1 || height < 1 || !picture) return false;
    if (!mask) return true;
    REALpicture target = REALGetPictureMask(picture, true);
    if (!target) return false;
    REALgraphics graphics = pluginPictureGraphicsGetter(target);
    if (!graphics) {
        REALUnlockObject(target);
        return false;
    }
    draw_picture_into(graphics, mask, 0, 0, width, height, 0, 0, width, height);
    REALUnlockObject(graphics);
    REALUnlockObject(target);
    return true;
}

REALpicture first_image_with_mask(const Gif *gif) {
    const GifPicture *image = first_gif_image(gif);
    REALpicture picture = gif_image_to_picture(gif, image);
    if (!picture) return nullptr;
    // Built in every case: without a transparent colour the mask is all black, and the picture
    // still gets a mask picture of its own.
    REALpicture mask = render_mask(image, find_transparent_index(gif, image));
    // When the mask cannot be attached the picture is still worth returning as rendered.
    apply_mask(picture, mask, image->width, image->height);
    if (mask) REALUnlockObject(mask);
    return picture;
}
