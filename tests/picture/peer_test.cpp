// Rendering against a peer on the corpora: for every file giflib reads whole, the colours
// of MakeFirstPicture equal giflib's rows of the first image looked up in the same colour table
// (local, else global), and the mask of MakeFirstPictureWithMask is white exactly at the pixels
// of the transparent index of the extension directly before that image.
#include <gif_lib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/picture/support.h"
#include "tests/support/support.h"

namespace {

using namespace picturetest;
using host::PictureStore;
namespace fs = std::filesystem;

struct PeerImage {
    int width = 0, height = 0;
    bool has_table = false;
    std::vector<uint32_t> colours;  // through the table; black past its end
    std::vector<uint8_t> indices;
    int transparent = -1;
};

// The sub-blocks of the last extension giflib kept before the first image, read for the
// transparent flag: the first of at least four bytes with an odd byte 0 gives its byte 3.
int transparent_from(const SavedImage &image) {
    int start = -1;
    for (int i = 0; i < image.ExtensionBlockCount; ++i)
        if (image.ExtensionBlocks[i].Function != CONTINUE_EXT_FUNC_CODE) start = i;
    if (start < 0) return -1;
    for (int i = start; i < image.ExtensionBlockCount; ++i) {
        const ExtensionBlock &b = image.ExtensionBlocks[i];
        if (b.ByteCount >= 4 && (b.Bytes[0] & 1)) return b.Bytes[3];
    }
    return -1;
}

// False when giflib does not read the file through to the end.
bool peer_first_image(const std::string &path, PeerImage *out) {
    int error = 0;
    GifFileType *gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) return false;
    bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount >= 1;
    if (ok) {
        const SavedImage &image = gif->SavedImages[0];
        out->width = image.ImageDesc.Width;
        out->height = image.ImageDesc.Height;
        const ColorMapObject *table = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        out->has_table = table && table->ColorCount >= 1;
        const size_t n = static_cast<size_t>(out->width) * static_cast<size_t>(out->height);
        out->indices.assign(image.RasterBits, image.RasterBits + n);
        for (uint8_t i : out->indices) {
            uint32_t c = 0;
            if (out->has_table && i < table->ColorCount)
                c = uint32_t(table->Colors[i].Red) << 16 | uint32_t(table->Colors[i].Green) << 8 |
                    table->Colors[i].Blue;
            out->colours.push_back(c);
        }
        out->transparent = transparent_from(image);
    }
    DGifCloseFile(gif, &error);
    return ok;
}

// Where two pixel lists first differ, for a message that points at the fault.
std::string first_difference(const std::vector<uint32_t> &got, const std::vector<uint32_t> &want, int width) {
    if (got.size() != want.size())
        return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i]) {
            std::ostringstream s;
            s << "pixel " << i % static_cast<size_t>(width) << "," << i / static_cast<size_t>(width) << ": 0x"
              << std::hex << got[i] << " against 0x" << want[i];
            return s.str();
        }
    return "";
}

class Peer : public ::testing::TestWithParam<PictureStore> {};

TEST_P(Peer, FirstImageColoursAndMask) {
    Host h(options_for(GetParam()));
    int compared = 0, refused = 0, without_table = 0, with_transparency = 0;
    for (const std::string &path : support::corpus_gifs()) {
        SCOPED_TRACE(support::corpus_name(path));
        PeerImage peer;
        if (!peer_first_image(path, &peer)) {
            ++refused;
            continue;
        }
        {
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(support::read_file(path, &bytes));
            Value gif = load(h, std::string(bytes.begin(), bytes.end()));
            ASSERT_FALSE(gif.is_nil());
            Value picture = h.call(gif, "MakeFirstPicture");
            if (!peer.has_table) {
                ++without_table;
                EXPECT_TRUE(picture.is_nil()) << "a first image without any colour table gives no picture";
                continue;
            }
            if (peer.width < 1 || peer.height < 1) {
                EXPECT_TRUE(picture.is_nil());
                continue;
            }
            ASSERT_FALSE(picture.is_nil());
            host::PictureData colours = h.picture_data(picture);
            ASSERT_EQ(colours.width, peer.width);
            ASSERT_EQ(colours.height, peer.height);
            EXPECT_EQ(first_difference(colours.rgb, peer.colours, peer.width), "") << "MakeFirstPicture";

            host::PictureData with_mask = h.picture_data(h.call(gif, "MakeFirstPictureWithMask"));
            EXPECT_EQ(first_difference(with_mask.rgb, peer.colours, peer.width), "")
                << "MakeFirstPictureWithMask";
            ASSERT_TRUE(with_mask.has_mask);
            EXPECT_EQ(first_difference(with_mask.mask_rgb, expected_mask(peer.indices, peer.transparent),
                                       peer.width),
                      "")
                << "mask of index " << peer.transparent;
            if (peer.transparent >= 0) ++with_transparency;
            ++compared;
        }
        ASSERT_EQ(h.live_total(), 0) << "values left alive after this file";
    }
    std::printf(
        "[ %s ] %d files compared (%d with a transparent index), %d without a colour table, %d refused by "
        "giflib\n",
        store_name(GetParam()), compared, with_transparency, without_table, refused);
    EXPECT_GT(compared, 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, Peer,
                         ::testing::Values(PictureStore::BitmapContext, PictureStore::GWorld,
                                           PictureStore::TrueColourImage),
                         [](const ::testing::TestParamInfo<PictureStore> &instance) {
                             return store_name(instance.param);
                         });

// The hand-made fixtures of the other picture tests mean what they say only if a peer reads
// them back: giflib decodes the builder's uncompressed LZW to the very indices given, for code
// sizes 2, 3 and 8.
TEST(Fixtures, GiflibReadsTheBuilderOutput) {
    const std::vector<std::vector<uint8_t>> images = {
        {0, 1, 2, 3, 3, 2, 1, 0},
        {0, 1, 2, 3, 4, 5, 6, 7},
        {0, 255, 128, 7, 200, 1, 9, 77},
    };
    for (const auto &indices : images) {
        const std::string path = ::testing::TempDir() + "fixture.gif";
        {
            std::ofstream out(path, std::ios::binary);
            out << gifbytes::Gif(4, 2, {0, 0xFFFFFF})
                       .control(0x01, 3)
                       .comment("c")
                       .image(4, 2, indices)
                       .bytes();
        }
        PeerImage peer;
        ASSERT_TRUE(peer_first_image(path, &peer));
        EXPECT_EQ(peer.indices, indices);
        EXPECT_EQ(peer.transparent, -1) << "the comment stands between the control extension and the image";
        fs::remove(path);
    }
}

}  // namespace
