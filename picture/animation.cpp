// The compositor: frames of a tree, the screen they are drawn on, and the states kept on the way.
#include "picture/animation.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "picture/pixels.h"
#include "picture/render.h"
#include "plugin/frame.h"

namespace {

constexpr uint32_t kPainted = 0x01000000u;  // a screen pixel's mark; 0 is a pixel nothing painted
constexpr int32_t kDisposalBackground = 2;
constexpr int32_t kDisposalPrevious = 3;

// The graphic control extension's first sub-block (GIF89a, section 23) as it applies to the next
// image. A sub-block under the four bytes it must hold carries nothing reliably: the image then
// has no transparency, no disposal and no delay.
void read_control(const GifExtension *extension, AnimationFrame *control) {
    *control = AnimationFrame{nullptr, nullptr, -1, 0, 0};
    if (extension->data_count < 1 || !extension->data_array) return;
    const GifData *data = extension->data_array[0];
    if (!data || !data->bytes || data->length < 4) return;
    const uint8_t *b = data->bytes;
    control->disposal = (b[0] >> 2) & 7;
    control->delay = b[1] | (b[2] << 8);
    control->transparent = (b[0] & 1) ? b[3] : -1;
}

bool is_looping_application(const GifExtension *extension) {
    if (extension->marker != 0xFF || extension->data_count < 2 || !extension->data_array) return false;
    const GifData *id = extension->data_array[0];
    if (!id || !id->bytes || id->length != 11) return false;
    return std::memcmp(id->bytes, "NETSCAPE2.0", 11) == 0 || std::memcmp(id->bytes, "ANIMEXTS1.0", 11) == 0;
}

// The loop count of a looping application block: the first later sub-block whose byte 0 is 1
// holds it in bytes 1 and 2, low byte first. -1 when there is none or it is short.
int32_t loop_count_of(const GifExtension *extension) {
    for (int32_t i = 1; i < extension->data_count; ++i) {
        const GifData *d = extension->data_array[i];
        if (!d || !d->bytes || d->length < 1 || d->bytes[0] != 1) continue;
        return d->length < 3 ? -1 : d->bytes[1] | (d->bytes[2] << 8);
    }
    return -1;
}

bool usable(const GifPalette *palette) { return palette && palette->length >= 1 && palette->colours; }

struct Rect {
    int32_t x0, y0, x1, y1;  // x1, y1 exclusive; empty when x0 == x1 or y0 == y1
};

// The part of the image that lies on the screen.
Rect on_screen(const Animation *a, const GifPicture *image) {
    int64_t x0 = image->left, y0 = image->top;
    int64_t x1 = x0 + (image->width > 0 ? image->width : 0),
            y1 = y0 + (image->height > 0 ? image->height : 0);
    auto clamp = [](int64_t v, int32_t limit) {
        return static_cast<int32_t>(v < 0 ? 0 : v > limit ? limit : v);
    };
    Rect r{clamp(x0, a->width), clamp(y0, a->height), clamp(x1, a->width), clamp(y1, a->height)};
    if (r.x1 < r.x0) r.x1 = r.x0;
    if (r.y1 < r.y0) r.y1 = r.y0;
    return r;
}

int64_t area(const Rect &r) { return int64_t(r.x1 - r.x0) * (r.y1 - r.y0); }

size_t screen_bytes(const Animation *a) {
    return static_cast<size_t>(a->width) * static_cast<size_t>(a->height) * sizeof(uint32_t);
}

void copy_rect(uint32_t *to, int64_t to_stride, const uint32_t *from, int64_t from_stride, const Rect &r) {
    const size_t row = static_cast<size_t>(r.x1 - r.x0) * sizeof(uint32_t);
    for (int32_t y = 0; y < r.y1 - r.y0; ++y) std::memcpy(to + y * to_stride, from + y * from_stride, row);
}

// The screen's pixel at (x, y), both within the screen.
uint32_t *screen_at(const Animation *a, int32_t x, int32_t y) {
    return a->screen + static_cast<size_t>(y) * static_cast<size_t>(a->width) + static_cast<size_t>(x);
}

// Draws frame i onto the screen, first saving what it covers when it is to be restored.
void draw(Animation *a, int32_t i) {
    const AnimationFrame &f = a->frames[i];
    const GifPicture *image = f.image;
    const Rect r = on_screen(a, image);
    if (area(r) == 0) return;
    uint32_t *corner = screen_at(a, r.x0, r.y0);
    if (f.disposal == kDisposalPrevious) copy_rect(a->saved, r.x1 - r.x0, corner, a->width, r);
    if (!f.palette || !image->rows) return;

    // Entry 0 marks the transparent index: painted pixels always carry kPainted. Indices the
    // table does not cover are black, as the renderer colours them.
    uint32_t table[kColourTableSize];
    for (int32_t c = 0; c < kColourTableSize; ++c) {
        const GifColour *colour = c < f.palette->length ? &f.palette->colours[c] : nullptr;
        table[c] = kPainted |
                   (colour ? uint32_t(colour->red) << 16 | uint32_t(colour->green) << 8 | colour->blue : 0);
    }
    if (f.transparent >= 0) table[f.transparent] = 0;

    for (int32_t y = r.y0; y < r.y1; ++y) {
        const uint8_t *source = image->rows[y - image->top];
        if (!source) continue;
        source += r.x0 - image->left;
        uint32_t *target = screen_at(a, r.x0, y);
        for (int32_t x = 0; x < r.x1 - r.x0; ++x) {
            const uint32_t v = table[source[x]];
            if (v) target[x] = v;
        }
    }
}

void dispose(Animation *a, int32_t i) {
    const AnimationFrame &f = a->frames[i];
    const Rect r = on_screen(a, f.image);
    if (area(r) == 0) return;
    uint32_t *corner = screen_at(a, r.x0, r.y0);
    if (f.disposal == kDisposalBackground) {
        for (int32_t y = 0; y < r.y1 - r.y0; ++y)
            std::memset(corner + static_cast<size_t>(y) * static_cast<size_t>(a->width), 0,
                        static_cast<size_t>(r.x1 - r.x0) * sizeof(uint32_t));
    } else if (f.disposal == kDisposalPrevious) {
        copy_rect(corner, a->width, a->saved, r.x1 - r.x0, r);
    }
}

// The screen, the saved rectangle and the table of kept states, taken at the first frame.
bool prepare(Animation *a) {
    if (a->screen) return true;
    a->screen = static_cast<uint32_t *>(std::calloc(screen_bytes(a), 1));
    if (a->saved_pixels > 0)
        a->saved =
            static_cast<uint32_t *>(std::malloc(static_cast<size_t>(a->saved_pixels) * sizeof(uint32_t)));
    if (a->kept_count > 0)
        a->kept =
            static_cast<uint32_t **>(std::calloc(static_cast<size_t>(a->kept_count), sizeof(uint32_t *)));
    if (!a->screen || (a->saved_pixels > 0 && !a->saved) || (a->kept_count > 0 && !a->kept)) {
        std::free(a->screen);
        std::free(a->saved);
        std::free(a->kept);
        a->screen = a->saved = nullptr;
        a->kept = nullptr;
        return false;
    }
    a->next = 0;
    return true;
}

// Frame `next` has been drawn and disposed of: the screen is the state before the next one, which
// is kept when it is one of the kept states and not yet kept. Each is kept once, so frames in
// order pay for at most kept_count copies in all; a state that cannot be kept for want of memory
// is simply not kept.
void passed(Animation *a) {
    a->next++;
    if (a->stride < 1 || a->next % a->stride != 0) return;
    const int32_t k = a->next / a->stride - 1;
    if (k >= a->kept_count || a->kept[k]) return;
    a->kept[k] = static_cast<uint32_t *>(std::malloc(screen_bytes(a)));
    if (a->kept[k]) std::memcpy(a->kept[k], a->screen, screen_bytes(a));
}

// Brings the screen to the state before frame `index` is drawn, from the nearest state at or
// before it: the screen itself, a kept state, or the empty screen.
void go_to(Animation *a, int32_t index) {
    int32_t from = a->next <= index ? a->next : 0;
    int32_t best = -1;
    for (int32_t k = 0; k < a->kept_count; ++k) {
        const int32_t at = (k + 1) * a->stride;
        if (at > index) break;
        if (a->kept[k] && at > from) best = k;
    }
    if (best >= 0) {
        std::memcpy(a->screen, a->kept[best], screen_bytes(a));
        a->next = (best + 1) * a->stride;
    } else if (a->next > index) {
        std::memset(a->screen, 0, screen_bytes(a));
        a->next = 0;
    }
    while (a->next < index) {
        draw(a, a->next);
        dispose(a, a->next);
        passed(a);
    }
}

}  // namespace

Animation *new_animation(const Gif *gif) {
    if (!gif) return nullptr;
    Animation *a = static_cast<Animation *>(std::calloc(1, sizeof(Animation)));
    if (!a) return nullptr;
    a->gif = gif;
    a->loop_count = -1;
    int32_t images = 0;
    for (int32_t i = 0; gif->block_array && i < gif->block_count; ++i)
        if (gif->block_array[i] && gif->block_array[i]->picture) images++;
    if (images > 0) {
        a->frames =
            static_cast<AnimationFrame *>(std::calloc(static_cast<size_t>(images), sizeof(AnimationFrame)));
        if (!a->frames) {
            std::free(a);
            return nullptr;
        }
    }

    const GifPalette *global = gif->screen && usable(gif->screen->cmap) ? gif->screen->cmap : nullptr;
    AnimationFrame control{nullptr, nullptr, -1, 0, 0};  // in force for the next image
    bool loop_seen = false;
    int64_t duration = 0, box_width = 0, box_height = 0;
    for (int32_t i = 0; gif->block_array && i < gif->block_count; ++i) {
        const GifBlock *block = gif->block_array[i];
        if (!block) continue;
        if (const GifExtension *e = block->extension) {
            if (e->marker == 0xF9) read_control(e, &control);
            // The first looping block that carries a count is the one viewers honour.
            if (!loop_seen && is_looping_application(e) && loop_count_of(e) >= 0) {
                a->loop_count = loop_count_of(e);
                loop_seen = true;
            }
        }
        if (!block->picture) continue;
        AnimationFrame &f = a->frames[a->frame_count++];
        f = control;
        f.image = block->picture;
        f.palette = usable(block->picture->cmap) ? block->picture->cmap : global;
        control = AnimationFrame{nullptr, nullptr, -1, 0, 0};
        duration += f.delay;
        box_width = std::max<int64_t>(box_width, int64_t(f.image->left) + std::max(f.image->width, 0));
        box_height = std::max<int64_t>(box_height, int64_t(f.image->top) + std::max(f.image->height, 0));
    }
    a->duration = duration > INT32_MAX ? INT32_MAX : static_cast<int32_t>(duration);
    if (gif->screen && gif->screen->width > 0 && gif->screen->height > 0) {
        a->width = gif->screen->width;
        a->height = gif->screen->height;
    } else {
        a->width = static_cast<int32_t>(std::min<int64_t>(box_width, INT32_MAX));
        a->height = static_cast<int32_t>(std::min<int64_t>(box_height, INT32_MAX));
    }
    if (a->width < 1 || a->height < 1 || int64_t(a->width) * a->height > kAnimationMaxScreenPixels) return a;

    for (int32_t i = 0; i < a->frame_count; ++i)
        if (a->frames[i].disposal == kDisposalPrevious)
            a->saved_pixels = std::max(a->saved_pixels, area(on_screen(a, a->frames[i].image)));
    const int64_t bytes = int64_t(a->width) * a->height * int64_t(sizeof(uint32_t));
    const int64_t keep = std::min<int64_t>(kAnimationKeptStates, kAnimationKeptBytes / bytes);
    if (keep > 0 && a->frame_count > 1) {
        // States before frames stride, 2 x stride, ...: at most `keep` of them, spread evenly.
        a->stride = static_cast<int32_t>((a->frame_count + keep) / (keep + 1));
        a->kept_count = static_cast<int32_t>(std::min<int64_t>(keep, (a->frame_count - 1) / a->stride));
    }
    return a;
}

void del_animation(Animation *a) {
    if (!a) return;
    for (int32_t k = 0; a->kept && k < a->kept_count; ++k) std::free(a->kept[k]);
    std::free(a->kept);
    std::free(a->saved);
    std::free(a->screen);
    std::free(a->frames);
    std::free(a);
}

REALpicture animation_frame(Animation *a, int32_t index) {
    if (!a || index < 0 || index >= a->frame_count) return nullptr;
    if (a->width < 1 || a->height < 1 || int64_t(a->width) * a->height > kAnimationMaxScreenPixels)
        return nullptr;
    if (!prepare(a)) return nullptr;
    go_to(a, index);
    draw(a, index);
    const uint32_t *screen = a->screen;
    const int32_t width = a->width;
    REALpicture picture = write_new_picture(a->width, a->height, [screen, width](int32_t y) {
        const uint32_t *row = screen + static_cast<size_t>(y) * static_cast<size_t>(width);
        return [row](int32_t x) {
            const uint32_t v = row[x];
            return Rgb{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        };
    });
    REALpicture mask =
        picture ? write_new_picture(a->width, a->height,
                                    [screen, width](int32_t y) {
                                        const uint32_t *row =
                                            screen + static_cast<size_t>(y) * static_cast<size_t>(width);
                                        return [row](int32_t x) {
                                            const uint8_t v = row[x] ? 0 : 255;
                                            return Rgb{v, v, v};
                                        };
                                    })
                : nullptr;
    dispose(a, index);
    passed(a);
    if (!picture) return nullptr;
    // A frame whose mask cannot be made or attached is not the frame: without it every pixel
    // nothing painted would show as black.
    const bool masked = mask && apply_mask(picture, mask, a->width, a->height);
    if (mask) REALUnlockObject(mask);
    if (!masked) {
        REALUnlockObject(picture);
        return nullptr;
    }
    return picture;
}
