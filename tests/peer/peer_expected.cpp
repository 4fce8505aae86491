// Writes giflib's reading of every GIF below a folder beside it, as NAME.gif.expected, and the
// folder's INDEX.tsv: the same records the shared corpus carries, so that the corpus tests check
// the peer-made set exactly as they check the shared one. giflib is the only reader used here
// (tests/support/giflib_walk.h); nothing of the project's codec is linked.
//
//   peer_expected DIR
//
// Expected file, one "key: value" line each, records in stream order:
//   file, bytes, file-sha256
//   giflib-open: ok | error CODE
//   screen: width= height= colour-resolution= background= aspect= global-colour-table=ENTRIES
//   extension: label=0xLL sub-blocks= bytes= [disposal= user-input= transparent= delay=
//              transparent-index= for a graphic control extension | identifier= for an
//              application extension]
//   image N: width= height= left= top= interlace= local-colour-table=ENTRIES decoded=complete
//            sha256=<width*height colour indices, display order>
//   images: N
//   giflib-slurp: ok | error CODE
//   scan: the features of the file as giflib read it (the INDEX.tsv column)
// INDEX.tsv: one row per GIF: path bytes images decoded-states giflib-slurp pillow-open
// pillow-load scan, as the shared corpus's (the Pillow columns are "-").
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/giflib_walk.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;

namespace {

std::string hex2(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
    return text;
}

std::string identifier(const std::vector<uint8_t> &bytes) {
    std::string out;
    for (uint8_t c : bytes) {
        if (c >= 0x21 && c < 0x7F) {
            out += char(c);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        }
    }
    return out;
}

int table_depth(int entries) {
    int depth = 0;
    while ((1 << depth) < entries) depth++;
    return depth;
}

// The features the peer-made set promises to cover, as giflib saw them.
std::set<std::string> features_of(const std::vector<uint8_t> &bytes, const giflib_walk::Reading &r) {
    std::set<std::string> f;
    if (!r.opened) {
        bool signature = bytes.size() >= 3 && bytes[0] == 'G' && bytes[1] == 'I' && bytes[2] == 'F';
        f.insert(signature ? "truncated" : "not-gif");
        return f;
    }
    f.insert(bytes.size() >= 6 && bytes[4] == '7' ? "gif87a" : "gif89a");
    if (!r.ok) f.insert("truncated");
    if (r.ok && r.consumed < bytes.size()) f.insert("trailing-data");
    if (r.global_colours) {
        f.insert("global-colour-table");
        f.insert("table-depth-" + std::to_string(table_depth(r.global_colours)));
    }
    int images = 0;
    for (const giflib_walk::Record &record : r.records) {
        if (record.is_image) {
            const giflib_walk::Image &im = record.image;
            images++;
            if (im.interlace) f.insert("interlaced");
            if (im.local_colours) {
                f.insert("local-colour-table");
                f.insert("table-depth-" + std::to_string(table_depth(im.local_colours)));
            }
            if (im.left + im.width > r.width || im.top + im.height > r.height)
                f.insert("frame-outside-screen");
            if (im.left || im.top || im.width < r.width || im.height < r.height)
                f.insert("frame-inside-screen");
            continue;
        }
        const giflib_walk::Extension &e = record.extension;
        if (e.label == 0xF9 && e.first.size() == 4) {
            f.insert("disposal-" + std::to_string((e.first[0] >> 2) & 7));
            if (e.first[0] & 1) f.insert("transparency");
        } else if (e.label == 0xFE) {
            f.insert("comment");
        } else if (e.label == 0x01) {
            f.insert("plain-text");
        } else if (e.label == 0xFF) {
            f.insert("application");
            std::string id(e.first.begin(), e.first.end());
            if (id == "NETSCAPE2.0" || id == "ANIMEXTS1.0") f.insert("loop-extension");
        }
    }
    if (images >= 2) f.insert("animation");
    return f;
}

struct Row {
    std::string path;
    size_t bytes;
    int images;
    std::string decoded, slurp, scan;
};

Row describe(const fs::path &file, const std::string &relative) {
    std::vector<uint8_t> bytes;
    support::read_file(file.string(), &bytes);
    giflib_walk::Reading r = giflib_walk::read(bytes);
    std::ostringstream out;
    out << "# giflib's reading of this file, written by tests/peer/peer_expected.cpp\n";
    out << "file: " << file.filename().string() << "\n";
    out << "bytes: " << bytes.size() << "\n";
    out << "file-sha256: " << support::sha256_hex(bytes.data(), bytes.size()) << "\n";
    Row row{relative, bytes.size(), 0, "", "", ""};
    if (!r.opened) {
        out << "giflib-open: error " << r.error << "\n";
    } else {
        out << "giflib-open: ok\n";
        out << "screen: width=" << r.width << " height=" << r.height
            << " colour-resolution=" << r.colour_resolution << " background=" << r.background
            << " aspect=" << r.aspect << " global-colour-table=" << r.global_colours << "\n";
        for (const giflib_walk::Record &record : r.records) {
            if (record.is_image) {
                const giflib_walk::Image &im = record.image;
                out << "image " << row.images << ": width=" << im.width << " height=" << im.height
                    << " left=" << im.left << " top=" << im.top << " interlace=" << im.interlace
                    << " local-colour-table=" << im.local_colours
                    << " decoded=complete sha256=" << support::sha256_hex(im.pixels.data(), im.pixels.size())
                    << "\n";
                row.decoded += (row.images ? "," : "") + std::string("complete");
                row.images++;
                continue;
            }
            const giflib_walk::Extension &e = record.extension;
            out << "extension: label=" << hex2(e.label) << " sub-blocks=" << e.sub_blocks
                << " bytes=" << e.bytes;
            if (e.label == 0xF9 && e.first.size() == 4) {
                const std::vector<uint8_t> &g = e.first;
                out << " disposal=" << ((g[0] >> 2) & 7) << " user-input=" << ((g[0] >> 1) & 1)
                    << " transparent=" << (g[0] & 1) << " delay=" << (g[1] | g[2] << 8)
                    << " transparent-index=" << int(g[3]);
            } else if (e.label == 0xFF && !e.first.empty()) {
                out << " identifier=" << identifier(e.first);
            }
            out << "\n";
        }
        out << "images: " << row.images << "\n";
    }
    row.slurp = r.ok ? "ok" : "error " + std::to_string(r.error);
    out << "giflib-slurp: " << row.slurp << "\n";
    for (const std::string &feature : features_of(bytes, r))
        row.scan += (row.scan.empty() ? "" : " ") + feature;
    out << "scan: " << row.scan << "\n";
    if (row.decoded.empty()) row.decoded = "-";
    std::ofstream(file.string() + ".expected") << out.str();
    return row;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: peer_expected DIR\n");
        return 2;
    }
    const fs::path root = argv[1];
    std::vector<fs::path> gifs;
    for (const auto &entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().extension() == ".gif") gifs.push_back(entry.path());
    std::sort(gifs.begin(), gifs.end());
    std::ofstream index((root / "INDEX.tsv").string());
    index << "# giflib; one row per GIF; columns: path bytes images decoded-states giflib-slurp pillow-open "
             "pillow-load scan\n";
    int failed = 0;
    for (const fs::path &gif : gifs) {
        Row row = describe(gif, fs::relative(gif, root).generic_string());
        if (row.slurp != "ok") failed++;
        index << row.path << "\t" << row.bytes << "\t" << row.images << "\t" << row.decoded << "\t"
              << row.slurp << "\t-\t-\t" << row.scan << "\n";
    }
    std::printf("peer_expected: %zu GIFs in %s, giflib fails on %d\n", gifs.size(), root.string().c_str(),
                failed);
    return gifs.empty() ? 1 : 0;
}
