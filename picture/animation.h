// Frames as a viewer shows them: each image drawn onto the logical screen at its position, its
// transparent pixels leaving the screen as it was, then disposed of as its graphic control
// extension says (GIF89a, section 23). The one compositor of the project: the script class
// GifAnimationKTZ stands on it, and the tool reaches it through that class.
//
// Choices a viewer makes and this one makes too:
// - The screen starts transparent, and "restore to background" clears to transparent, as web
//   browsers do; the background colour index is not painted.
// - The graphic control extension in force is the last one since the previous image. GIF89a
//   (section 23) gives it to the next graphic rendering block, which a plain text extension
//   also is; but viewers draw no plain text and give the control to the image after it, and so
//   do ImageMagick, Pillow and gifsicle. So does this compositor: plain text is not drawn and
//   takes nothing.
// - Disposal values 4 to 7 are reserved; they act as "keep".
// - A logical screen of zero width or height is the smallest that holds every image.
// - An image without any colour table, or read without its pixels, draws nothing.
//
// Cost: taking the frames in order costs, per frame, the pixels its image covers (twice for
// "restore to previous": saved, then put back) plus the pictures handed out. A frame before the
// one composed last starts from the nearest kept state at or before it.
//
// Memory one animation holds, besides its frame table: the screen (4 bytes a pixel), the saved
// rectangle of "restore to previous" (at most the largest such image, clipped to the screen),
// and at most kAnimationKeptStates copies of the screen in kAnimationKeptBytes. Nothing is
// taken before the first frame is composed.
#ifndef GIFKTZ_PICTURE_ANIMATION_H
#define GIFKTZ_PICTURE_ANIMATION_H

#include <cstdint>

#include "codec/gif.h"
#include "interface/interface.h"

// Copies of the screen kept for going back: at most this many, in at most this many bytes.
constexpr int32_t kAnimationKeptStates = 256;
constexpr int64_t kAnimationKeptBytes = int64_t(1) << 26;

// One image block of the tree as a frame.
struct AnimationFrame {
    const GifPicture *image;    // borrowed from the tree
    const GifPalette *palette;  // borrowed: the local table, else the global one; null without either
    int32_t transparent;        // 0 to 255, or -1
    int32_t disposal;           // 0 to 7 as written
    int32_t delay;              // centiseconds
};

struct Animation {
    const Gif *gif;         // borrowed: the tree must outlive the animation
    int32_t width, height;  // the screen, grown to hold every image when zero
    int32_t frame_count;
    AnimationFrame *frames;  // owned: frame_count entries
    int32_t loop_count;      // 0 forever, N repeats, -1 without a looping block
    int32_t duration;        // centiseconds, the sum of the delays (at most INT32_MAX)

    uint32_t *screen;      // owned: width x height, 0 unpainted, else 0x01RRGGBB; null until used
    int32_t next;          // the screen holds the state before frame `next` is drawn
    uint32_t *saved;       // owned: the rectangle under a "restore to previous" frame
    int64_t saved_pixels;  // room in `saved`: the largest such rectangle
    int32_t stride;        // a state is kept before every stride-th frame; 0 keeps none
    int32_t kept_count;
    uint32_t **kept;  // owned, with every entry: kept[k] the state before frame (k + 1) x stride, or null
};

// The frames of `gif` (borrowed), or null when `gif` is null or the frame table cannot be had.
Animation *new_animation(const Gif *gif);
void del_animation(Animation *animation);

// Frame `index` composed into a new picture that carries its mask (white where nothing is
// painted); nil for an index out of range, a screen that is empty or above the limit, or when
// memory or the host's pictures run out.
REALpicture animation_frame(Animation *animation, int32_t index);

#endif
