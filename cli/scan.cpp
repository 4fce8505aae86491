// The file's block structure, walked over its bytes (the grammar of GIF89a, appendix B).
//
// Loading reads zeros past the end of a file and keeps every block it began, so a loaded GIF
// looks the same whether or not the file ended early. The tool tells the two apart here, by
// walking the same grammar the reader walks (header, screen, global table, then blocks until
// the trailer) and noting where the bytes ran out. The walk counts blocks as the reader keeps
// them: a block cut off by the end of the file still counts, since the reader keeps it padded
// with zeros.
#include "tool.h"

namespace cli {

namespace {

struct Walker {
    const std::string &bytes;
    int64_t pos = 0;
    int64_t sub_blocks = 0;  // of extensions, counted as the reader stores them

    int64_t size() const { return static_cast<int64_t>(bytes.size()); }
    bool has(int64_t n) const { return pos + n <= size(); }
    uint8_t at(int64_t i) const { return static_cast<uint8_t>(bytes[static_cast<size_t>(i)]); }

    // Data sub-blocks through their zero count (GIF89a, section 15). False when the file ends
    // before the zero count.
    // With `count`, each sub-block begun is counted in `sub_blocks`.
    bool skip_sub_blocks(bool count = false) {
        for (;;) {
            if (!has(1)) return false;
            uint8_t n = at(pos++);
            if (n == 0) return true;
            if (count) sub_blocks++;
            if (!has(n)) return false;
            pos += n;
        }
    }
};

Scan ends_early(Scan scan, int64_t size, std::string where) {
    scan.end = ScanEnd::EndsEarly;
    scan.end_offset = size;
    scan.where = std::move(where);
    return scan;
}

}  // namespace

Scan scan_gif(const std::string &bytes) {
    Scan scan;
    Walker w{bytes};
    if (bytes.size() < 3 || bytes.compare(0, 3, "GIF") != 0) return scan;  // NotGif
    if (!w.has(6)) return ends_early(scan, w.size(), "in the header");
    w.pos = 6;
    if (!w.has(7)) return ends_early(scan, w.size(), "in the logical screen descriptor");
    uint8_t packed = w.at(10);
    w.pos = 13;
    if (packed & 0x80) {
        int64_t table = 3 * (int64_t(1) << ((packed & 7) + 1));
        if (!w.has(table)) return ends_early(scan, w.size(), "in the global colour table");
        w.pos += table;
    }
    for (;;) {
        if (!w.has(1))
            return ends_early(scan, w.size(),
                              scan.blocks == 0
                                  ? "before the first block, without a trailer"
                                  : "after block " + std::to_string(scan.blocks - 1) + ", without a trailer");
        int64_t start = w.pos;
        uint8_t intro = w.at(w.pos++);
        if (intro == 0x3B) {
            scan.end = ScanEnd::Trailer;
            scan.end_offset = start;
            scan.trailing = w.size() - w.pos;
            return scan;
        }
        std::string block = "block " + std::to_string(scan.blocks);
        if (intro == 0x2C) {
            Scan::Image image;
            image.block = scan.blocks;
            // The declared size, read as the reader reads it: zeros past the end of the file.
            auto u16_at = [&](int64_t i) -> int32_t {
                int32_t low = i < w.size() ? w.at(i) : 0, high = i + 1 < w.size() ? w.at(i + 1) : 0;
                return low | (high << 8);
            };
            image.width = u16_at(w.pos + 4);
            image.height = u16_at(w.pos + 6);
            scan.images.push_back(image);
            scan.blocks++;
            if (!w.has(9)) return ends_early(scan, w.size(), "in the image descriptor of " + block);
            uint8_t image_packed = w.at(w.pos + 8);
            w.pos += 9;
            if (image_packed & 0x80) {
                int64_t table = 3 * (int64_t(1) << ((image_packed & 7) + 1));
                if (!w.has(table)) return ends_early(scan, w.size(), "in the local colour table of " + block);
                w.pos += table;
            }
            if (!w.has(1) || (w.pos++, !w.skip_sub_blocks()))
                return ends_early(scan, w.size(), "in the image data of " + block);
        } else if (intro == 0x21) {
            scan.blocks++;
            const int64_t before = w.sub_blocks;
            bool whole = w.has(1) && (w.pos++, w.skip_sub_blocks(true));
            scan.sub_blocks += w.sub_blocks - before;
            if (!whole) return ends_early(scan, w.size(), "in the extension of " + block);
        } else {
            scan.end = ScanEnd::BadIntroducer;
            scan.end_offset = start;
            scan.bad_byte = intro;
            return scan;
        }
    }
}

}  // namespace cli
