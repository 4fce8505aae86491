// The script members that render: GifPictureKTZ.MakePicture and both MakeMask,
// GIFKTZ.MakeFirstPicture, MakeFirstMask and MakeFirstPictureWithMask, and the global
// GifStringToPictureKTZ. Each is a thin entry over the renderers; all work on records only, so a
// detached object gives nil.
#include "classes/handlers.h"
#include "classes/instances.h"
#include "classes/loading.h"
#include "picture/render.h"
#include "plugin/frame.h"

namespace {

// The tree that a view's owner holds, or null when there is no owner or it holds none.
const Gif *owner_gif(REALobject owner) {
    return owner ? instance_data<GifKtzData>(owner, gif_ktz_class)->record : nullptr;
}

const GifPictureKtzData *picture_data(REALobject self) {
    return instance_data<GifPictureKtzData>(self, gif_picture_ktz_class);
}

const Gif *gif_data(REALobject self) { return instance_data<GifKtzData>(self, gif_ktz_class)->record; }

}  // namespace

REALpicture GifPictureKTZ_MakePicture(REALobject self) {
    const GifPictureKtzData *data = picture_data(self);
    if (!data->record) return nullptr;
    return gif_image_to_picture(owner_gif(data->owner), data->record);
}

REALpicture GifPictureKTZ_MakeMask(REALobject self) {
    const GifPictureKtzData *data = picture_data(self);
    if (!data->record) return nullptr;
    return render_mask(data->record, find_transparent_index(owner_gif(data->owner), data->record));
}

REALpicture GifPictureKTZ_MakeMaskWithIndex(REALobject self, RBInteger transparentColorIndex) {
    const GifPictureKtzData *data = picture_data(self);
    if (!data->record) return nullptr;
    return render_mask(data->record, transparentColorIndex);
}

REALpicture GIFKTZ_MakeFirstPicture(REALobject self) {
    const Gif *gif = gif_data(self);
    return gif_image_to_picture(gif, first_gif_image(gif));
}

REALpicture GIFKTZ_MakeFirstMask(REALobject self) {
    const Gif *gif = gif_data(self);
    const GifPicture *image = first_gif_image(gif);
    return render_mask(image, find_transparent_index(gif, image));
}

REALpicture GIFKTZ_MakeFirstPictureWithMask(REALobject self) { return first_image_with_mask(gif_data(self)); }

REALpicture GifStringToPictureKTZ(REALstring data) {
    Gif *gif = read_gif_from_string(data);
    if (!gif) return nullptr;
    // The records live only for this call; the picture and its mask picture carry everything.
    REALpicture picture = first_image_with_mask(gif);
    del_gif(gif);
    return picture;
}
