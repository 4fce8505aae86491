// Frames as a viewer shows them, composed by the plug-in's GifAnimationKTZ exactly as a script
// that plays the GIF gets them; the tool only checks the screen and the amount it would write
// first, and names the images that draw nothing.
#include "tool.h"

namespace cli {

using host::Host;
using host::Value;

namespace {

std::string count_text(int64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); i++) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace

int64_t composite_pixel_limit(int64_t input_bytes) {
    return kCompositePixelsFloor + kCompositePixelsPerInputByte * input_bytes;
}

bool compose_frames(Host &host, const Input &input, const GifRecord &record, int32_t first, int32_t last,
                    int64_t max_pixels, bool (*emit)(const Frame &frame, void *context), void *context,
                    bool *warned) {
    Value animation = host.call_global("GifToAnimationKTZ", {input.gif});
    if (animation.is_nil()) {
        complain(input.path, "could not be composed (out of memory)");
        return false;
    }
    const int64_t width = host.get(animation, "Width").as_integer();
    const int64_t height = host.get(animation, "Height").as_integer();
    const int32_t count = host.get(animation, "Count").as_integer();
    if (width < 1 || height < 1) {
        complain(input.path, "the logical screen is empty and no image has pixels; nothing to draw");
        return false;
    }
    if (width * height > kAnimationMaxScreenPixels) {
        complain(input.path, "the logical screen of " + std::to_string(width) + "x" + std::to_string(height) +
                                 " is too large to draw (the limit is " +
                                 std::to_string(kAnimationMaxScreenPixels) + " pixels)");
        return false;
    }
    if (last >= count) last = count - 1;
    // Checked before anything is written: a few hundred bytes can describe thousands of frames
    // on a screen of millions of pixels.
    const int64_t total = width * height * (last >= first ? int64_t(last) - first + 1 : 0);
    if (total > max_pixels) {
        complain(input.path, std::to_string(last - first + 1) + " frames of " + std::to_string(width) + "x" +
                                 std::to_string(height) + " would write " + count_text(total) +
                                 " pixels, more than the limit of " + count_text(max_pixels) +
                                 "; --max-pixels N raises it");
        return false;
    }

    std::vector<size_t> image_blocks;
    for (size_t b = 0; b < record.blocks.size(); b++)
        if (record.blocks[b].has_image) image_blocks.push_back(b);
    // Every image up to the last frame shows in it, so each is named when it draws nothing. An
    // image without pixels draws nothing and is no fault; one without colours, or read without
    // its rows (over the reader's pixel budget), is one.
    for (int32_t i = 0; i <= last && i < static_cast<int32_t>(image_blocks.size()); i++) {
        const ImageRecord &im = record.blocks[image_blocks[static_cast<size_t>(i)]].image;
        if (im.width < 1 || im.height < 1) continue;
        bool drawn = has_colour_table(record, im);
        if (drawn) {
            Value block =
                host.call(input.gif, "Block",
                          {Value::integer(static_cast<int32_t>(image_blocks[static_cast<size_t>(i)]))});
            Value image = block.is_nil() ? Value() : host.get(block, "Picture");
            drawn = !image.is_nil() && !host.call(image, "PixelData", {Value::integer(0)}).is_nil();
        }
        if (!drawn) {
            warn(input.path, why_no_picture(record, im, i, true) + "; not drawn");
            *warned = true;
        }
    }
    for (int32_t i = first; i <= last; i++) {
        // Each frame from the animation's nearest kept state: frames before `first` are not
        // written, and not all composed.
        Value picture = host.call(animation, "Frame", {Value::integer(i)});
        if (picture.is_nil()) {
            complain(input.path, "frame " + std::to_string(i) + " could not be composed (out of memory)");
            return false;
        }
        Frame frame;
        frame.image = i;
        frame.canvas = host.picture_rgba(picture);
        if (!emit(frame, context)) return false;
    }
    return true;
}

}  // namespace cli
