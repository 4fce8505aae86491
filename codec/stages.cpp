// The codec's own fast stages (see stages.h).
#include "codec/stages.h"

const GifStages gif_fast_stages = {read_gif_image_data, write_gif_image_data, print_gif_palette,
                                   print_gif_rows};
