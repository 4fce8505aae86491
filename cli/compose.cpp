// Frames as a viewer shows them: each image drawn onto the logical screen at its position, its
// transparent pixels leaving the screen as it was, then disposed of as its graphic control
// extension says (GIF89a, section 23).
//
// Choices a viewer makes and this tool makes too:
// - The screen starts transparent, and "restore to background" clears to transparent, as web
//   browsers do; the background colour index is not painted.
// - The graphic control extension in force is the last one since the previous image (its
//   scope is the next graphic rendering block). A plain text extension is such a block too: it
//   takes the graphic control extension with it, and is not drawn.
// - Disposal values 4 to 7 are reserved; they are treated as "keep".
// - A logical screen of zero width or height is taken to be the smallest that holds every image.
#include <algorithm>

#include "tool.h"

namespace cli {

using host::Host;
using host::Value;

namespace {

bool mask_is_transparent(uint32_t mask_rgb) { return (mask_rgb & 0xFF) >= 0x80; }

struct Rect {
    int64_t x0, y0, x1, y1;  // x1, y1 exclusive; clipped to the canvas
};

Rect clip(const Rgba &canvas, const ImageRecord &im) {
    Rect r{im.left, im.top, int64_t(im.left) + im.width, int64_t(im.top) + im.height};
    if (r.x0 < 0) r.x0 = 0;
    if (r.y0 < 0) r.y0 = 0;
    if (r.x1 > canvas.width) r.x1 = canvas.width;
    if (r.y1 > canvas.height) r.y1 = canvas.height;
    if (r.x1 < r.x0) r.x1 = r.x0;
    if (r.y1 < r.y0) r.y1 = r.y0;
    return r;
}

}  // namespace

Rgba picture_rgba(Host &host, const Value &picture, const Value *mask) {
    host::PictureData colour = host.picture_data(picture);
    Rgba out;
    out.width = colour.width;
    out.height = colour.height;
    size_t n = static_cast<size_t>(colour.width) * static_cast<size_t>(colour.height);
    std::vector<uint32_t> mask_rgb;
    if (mask && !mask->is_nil())
        mask_rgb = host.picture_data(*mask).rgb;
    else if (colour.has_mask)
        mask_rgb = colour.mask_rgb;
    out.pixels.resize(n * 4);
    for (size_t i = 0; i < n; i++) {
        uint32_t c = colour.rgb[i];
        out.pixels[i * 4 + 0] = static_cast<uint8_t>(c >> 16);
        out.pixels[i * 4 + 1] = static_cast<uint8_t>(c >> 8);
        out.pixels[i * 4 + 2] = static_cast<uint8_t>(c);
        out.pixels[i * 4 + 3] = (i < mask_rgb.size() && mask_is_transparent(mask_rgb[i])) ? 0 : 255;
    }
    return out;
}

bool compose_frames(Host &host, const Input &input, const GifRecord &record,
                    bool (*emit)(const Frame &frame, void *context), void *context, bool *warned) {
    int64_t width = record.screen.width, height = record.screen.height;
    if (width < 1 || height < 1) {
        width = height = 0;
        for (const BlockRecord &b : record.blocks) {
            if (!b.has_image) continue;
            width = std::max(width, int64_t(b.image.left) + b.image.width);
            height = std::max(height, int64_t(b.image.top) + b.image.height);
        }
    }
    if (width < 1 || height < 1) {
        complain(input.path, "the logical screen is empty and no image has pixels; nothing to draw");
        return false;
    }
    if (width > kMaxCanvasPixels / height) {
        complain(input.path, "the logical screen of " + std::to_string(width) + "x" + std::to_string(height) +
                                 " is too large to draw (the limit is " + std::to_string(kMaxCanvasPixels) +
                                 " pixels)");
        return false;
    }

    Frame frame;
    Rgba &canvas = frame.canvas;
    canvas.width = static_cast<int32_t>(width);
    canvas.height = static_cast<int32_t>(height);
    canvas.pixels.assign(static_cast<size_t>(width * height) * 4, 0);

    GraphicControl control;  // in force for the next image
    int32_t number = 0;
    for (size_t i = 0; i < record.blocks.size(); i++) {
        const BlockRecord &b = record.blocks[i];
        if (b.has_extension && b.extension.marker == 0xF9) control = decode_graphic_control(b.extension);
        if (b.has_extension && b.extension.marker == 0x01) control = GraphicControl();
        if (!b.has_image) continue;

        const ImageRecord &im = b.image;
        int32_t transparent = control.malformed ? -1 : control.transparent;
        int32_t disposal = control.malformed ? 0 : control.disposal;
        control = GraphicControl();

        std::vector<uint8_t> before;
        if (disposal == 3) before = canvas.pixels;

        Value block = host.call(input.gif, "Block", {Value::integer(static_cast<int32_t>(i))});
        Value picture = block.is_nil() ? Value() : host.get(block, "Picture");
        if (!picture.is_nil() && im.width > 0 && im.height > 0) {
            Value colour = host.call(picture, "MakePicture");
            if (colour.is_nil()) {
                complain(input.path, why_no_picture(record, im, number, true) + "; not drawn");
                *warned = true;
            } else {
                Value mask;
                if (transparent >= 0) mask = host.call(picture, "MakeMask", {Value::integer(transparent)});
                Rgba pixels = picture_rgba(host, colour, transparent >= 0 ? &mask : nullptr);
                Rect r = clip(canvas, im);
                for (int64_t y = r.y0; y < r.y1; y++) {
                    for (int64_t x = r.x0; x < r.x1; x++) {
                        int64_t sx = x - im.left, sy = y - im.top;
                        if (sx >= pixels.width || sy >= pixels.height) continue;
                        const uint8_t *src = &pixels.pixels[static_cast<size_t>(sy * pixels.width + sx) * 4];
                        if (src[3] == 0) continue;
                        uint8_t *dst = &canvas.pixels[static_cast<size_t>(y * width + x) * 4];
                        dst[0] = src[0];
                        dst[1] = src[1];
                        dst[2] = src[2];
                        dst[3] = 255;
                    }
                }
            }
        }

        frame.image = number++;
        if (!emit(frame, context)) return false;

        if (disposal == 2) {
            Rect r = clip(canvas, im);
            for (int64_t y = r.y0; y < r.y1; y++)
                for (int64_t x = r.x0; x < r.x1; x++)
                    for (int c = 0; c < 4; c++) canvas.pixels[static_cast<size_t>(y * width + x) * 4 + c] = 0;
        } else if (disposal == 3) {
            canvas.pixels.swap(before);
        }
    }
    return true;
}

}  // namespace cli
