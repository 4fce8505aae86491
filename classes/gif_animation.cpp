// GifAnimationKTZ: a GIF's frames as a viewer shows them, with their delays and the loop count.
// Made by GifToAnimationKTZ from a GIFKTZ: a loaded one is shown from its own tree, which never
// changes and which the animation keeps alive; a detached one from the tree saving would write,
// built once when the animation is made (later edits are not seen). The compositing itself is
// picture/animation.
#include "classes/handlers.h"
#include "classes/saving.h"
#include "classes/views.h"

namespace {

GifAnimationKtzData *animation_of(REALobject self) {
    return instance_data<GifAnimationKtzData>(self, gif_animation_ktz_class);
}

// The frame at `index`, or null: also for an object made with New.
const AnimationFrame *frame_at(REALobject self, RBInteger index) {
    const Animation *a = animation_of(self)->animation;
    if (!a || index < 0 || index >= a->frame_count) return nullptr;
    return &a->frames[index];
}

}  // namespace

void GifAnimationKTZ_destroy(REALobject self) {
    GifAnimationKtzData *data = animation_of(self);
    // The animation borrows the tree, which the owner or the object itself holds.
    del_animation(data->animation);
    data->animation = nullptr;
    del_gif(data->tree);
    data->tree = nullptr;
    drop_object(&data->owner);
}

RBInteger GifAnimationKTZ_Width_get(REALobject self, intptr_t) {
    const Animation *a = animation_of(self)->animation;
    return a ? a->width : 0;
}

RBInteger GifAnimationKTZ_Height_get(REALobject self, intptr_t) {
    const Animation *a = animation_of(self)->animation;
    return a ? a->height : 0;
}

RBInteger GifAnimationKTZ_Count_get(REALobject self, intptr_t) {
    const Animation *a = animation_of(self)->animation;
    return a ? a->frame_count : 0;
}

RBInteger GifAnimationKTZ_LoopCount_get(REALobject self, intptr_t) {
    const Animation *a = animation_of(self)->animation;
    return a ? a->loop_count : -1;
}

RBInteger GifAnimationKTZ_Duration_get(REALobject self, intptr_t) {
    const Animation *a = animation_of(self)->animation;
    return a ? a->duration : 0;
}

REALpicture GifAnimationKTZ_Frame(REALobject self, RBInteger index) {
    return animation_frame(animation_of(self)->animation, index);
}

RBInteger GifAnimationKTZ_Delay(REALobject self, RBInteger index) {
    const AnimationFrame *f = frame_at(self, index);
    return f ? f->delay : 0;
}

RBInteger GifAnimationKTZ_Disposal(REALobject self, RBInteger index) {
    const AnimationFrame *f = frame_at(self, index);
    return f ? f->disposal : 0;
}

REALobject GifToAnimationKTZ(REALobject data) {
    if (!data) return nullptr;
    GifKtzData *gif = instance_data<GifKtzData>(data, gif_ktz_class);
    REALobject self = PluginNewInstance("GifAnimationKTZ");
    if (!self) return nullptr;
    GifAnimationKtzData *target = animation_of(self);
    const Gif *tree = gif->record;
    if (tree) {
        target->owner = share_object(data);
    } else {
        target->tree = build_tree(gif);
        tree = target->tree;
    }
    target->animation = new_animation(tree);
    if (!target->animation) {
        REALUnlockObject(self);  // its destructor gives back what was taken
        return nullptr;
    }
    return self;
}
