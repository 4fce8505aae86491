// gifktz info: one record a line, in file order, as text or as one JSON document per file.
//
// Each record is built once as a list of parts, every part carrying its text form and its JSON
// form, so the two outputs cannot drift apart.
#include <cstdio>
#include <functional>

#include "tool.h"

namespace cli {

using host::Host;
using host::Value;

namespace {

struct Part {
    std::string text;  // "disposal keep"
    std::string json;  // "\"disposal\":\"keep\"", or empty when the part has no JSON member
};

struct Record {
    std::string kind;  // the first word of the text line
    std::vector<Part> parts;

    void add(std::string text, std::string json) { parts.push_back({std::move(text), std::move(json)}); }
    void number(const std::string &text_name, const std::string &json_name, int64_t v) {
        add(text_name + " " + std::to_string(v), "\"" + json_name + "\":" + std::to_string(v));
    }
    void flag(const std::string &text_name, const std::string &json_name, bool v) {
        add(text_name + (v ? " yes" : " no"), "\"" + json_name + "\":" + (v ? "true" : "false"));
    }
    std::string text_line() const {
        std::string line = kind;
        for (const Part &p : parts)
            if (!p.text.empty()) line += " " + p.text;
        return line;
    }
    std::string json_members() const {
        std::string out;
        for (const Part &p : parts) {
            if (p.json.empty()) continue;
            if (!out.empty()) out += ",";
            out += p.json;
        }
        return out;
    }
};

// Shown text is cut after this many characters; JSON carries the whole text.
constexpr size_t kTextLimit = 60;

std::string hex_byte(int32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(v) & 0xFFFFFFFFu);
    return text;
}

std::string joined(const std::vector<std::string> &data, size_t from) {
    std::string all;
    for (size_t i = from; i < data.size(); i++) all += data[i];
    return all;
}

void malformed(Record &r, const std::string &what) {
    r.add("malformed: " + what, "\"malformed\":" + json_string(what));
}

std::string short_sub_block(size_t have, size_t need) {
    return "sub-block of " + std::to_string(have) + " bytes, needs " + std::to_string(need);
}

// The loop count of one NETSCAPE2.0 (or ANIMEXTS1.0) block, as its own line shows it: sub-block
// 1 holds it in bytes 1 and 2, low byte first; 0 means forever. The count the whole GIF plays
// with is GifAnimationKTZ's (loop_count_of).
struct Loop {
    bool present = false;
    bool malformed = false;
    int32_t count = 0;
    size_t length = 0;
};

Loop loop_of(const ExtensionRecord &e) {
    Loop loop;
    for (size_t i = 1; i < e.data.size(); i++) {
        const std::string &d = e.data[i];
        if (d.empty() || static_cast<uint8_t>(d[0]) != 1) continue;
        loop.present = true;
        loop.length = d.size();
        if (d.size() < 3) {
            loop.malformed = true;
        } else {
            loop.count = static_cast<uint8_t>(d[1]) | (static_cast<uint8_t>(d[2]) << 8);
        }
        break;
    }
    return loop;
}

bool is_looping_application(const ExtensionRecord &e) {
    return e.marker == 0xFF && !e.data.empty() && (e.data[0] == "NETSCAPE2.0" || e.data[0] == "ANIMEXTS1.0");
}

std::string loop_text(const Loop &loop) {
    if (!loop.present) return "loop none (plays once)";
    if (loop.count == 0) return "loop forever";
    return "loop " + std::to_string(loop.count) + " (plays " + std::to_string(loop.count + 1) + " times)";
}

std::string loop_json(const Loop &loop) {
    return "\"loop\":" + (loop.present ? std::to_string(loop.count) : std::string("null"));
}

void describe_extension(Record &r, const ExtensionRecord &e) {
    r.add(hex_byte(e.marker), "\"label\":\"" + hex_byte(e.marker) + "\"");
    switch (e.marker) {
        case 0xF9: {  // GIF89a, section 23
            r.add("graphic-control", "\"kind\":\"graphic-control\"");
            GraphicControl gc = decode_graphic_control(e);
            if (!gc.present) {
                malformed(r, "no sub-block");
            } else if (gc.malformed) {
                malformed(r, short_sub_block(static_cast<size_t>(gc.length), 4));
            } else {
                r.add(std::string("disposal ") + disposal_name(gc.disposal) +
                          (gc.disposal > 3 ? " " + std::to_string(gc.disposal) : std::string()),
                      "\"disposal\":\"" + std::string(disposal_name(gc.disposal)) +
                          "\",\"disposal_method\":" + std::to_string(gc.disposal));
                r.add("delay " + seconds(gc.delay_cs) + "s", "\"delay\":" + seconds(gc.delay_cs));
                r.add("transparent " +
                          (gc.transparent < 0 ? std::string("none") : std::to_string(gc.transparent)),
                      "\"transparent\":" +
                          (gc.transparent < 0 ? std::string("null") : std::to_string(gc.transparent)));
                r.flag("user-input", "user_input", gc.user_input);
            }
            break;
        }
        case 0xFE: {  // GIF89a, section 24
            r.add("comment", "\"kind\":\"comment\"");
            std::string text = joined(e.data, 0);
            r.add(quoted_text(text, kTextLimit), "\"text\":" + json_string(text));
            r.number("length", "length", static_cast<int64_t>(text.size()));
            break;
        }
        case 0xFF: {  // GIF89a, section 26
            r.add("application", "\"kind\":\"application\"");
            if (e.data.empty()) {
                malformed(r, "no identifier sub-block");
                break;
            }
            if (e.data[0].size() != 11) {
                malformed(r, "identifier " + short_sub_block(e.data[0].size(), 11));
                break;
            }
            r.add(quoted_text(e.data[0], kTextLimit), "\"identifier\":" + json_string(e.data[0]));
            if (is_looping_application(e)) {
                Loop loop = loop_of(e);
                if (loop.malformed)
                    malformed(r, "loop " + short_sub_block(loop.length, 3));
                else
                    r.add(loop_text(loop), loop_json(loop));
            } else {
                r.number("length", "length", static_cast<int64_t>(joined(e.data, 1).size()));
            }
            break;
        }
        case 0x01: {  // GIF89a, section 25
            r.add("plain-text", "\"kind\":\"plain-text\"");
            if (e.data.empty()) {
                malformed(r, "no header sub-block");
                break;
            }
            const std::string &d = e.data[0];
            if (d.size() < 12) {
                malformed(r, short_sub_block(d.size(), 12));
                break;
            }
            auto u16 = [&](size_t i) {
                return static_cast<uint8_t>(d[i]) | (static_cast<uint8_t>(d[i + 1]) << 8);
            };
            auto u8 = [&](size_t i) { return static_cast<int>(static_cast<uint8_t>(d[i])); };
            r.add("grid " + std::to_string(u16(4)) + "x" + std::to_string(u16(6)) + "+" +
                      std::to_string(u16(0)) + "+" + std::to_string(u16(2)),
                  "\"grid_left\":" + std::to_string(u16(0)) + ",\"grid_top\":" + std::to_string(u16(2)) +
                      ",\"grid_width\":" + std::to_string(u16(4)) +
                      ",\"grid_height\":" + std::to_string(u16(6)));
            r.add("cell " + std::to_string(u8(8)) + "x" + std::to_string(u8(9)),
                  "\"cell_width\":" + std::to_string(u8(8)) + ",\"cell_height\":" + std::to_string(u8(9)));
            r.number("foreground", "foreground", u8(10));
            r.number("background", "background", u8(11));
            std::string text = joined(e.data, 1);
            r.add(quoted_text(text, kTextLimit), "\"text\":" + json_string(text));
            break;
        }
        default:
            r.add("unknown", "\"kind\":\"unknown\"");
            r.number("sub-blocks", "sub_blocks", static_cast<int64_t>(e.data.size()));
            r.number("length", "length", static_cast<int64_t>(joined(e.data, 0).size()));
            break;
    }
}

void describe_image(Record &r, const ImageRecord &im, int32_t number) {
    r.add("image " + std::to_string(number), "\"kind\":\"image\",\"image\":" + std::to_string(number));
    r.add(std::to_string(im.width) + "x" + std::to_string(im.height) + "+" + std::to_string(im.left) + "+" +
              std::to_string(im.top),
          "\"width\":" + std::to_string(im.width) + ",\"height\":" + std::to_string(im.height) +
              ",\"left\":" + std::to_string(im.left) + ",\"top\":" + std::to_string(im.top));
    r.flag("interlace", "interlace", im.interlace);
    if (im.has_local) {
        r.number("local-colour-table", "local_colour_table", im.local_count);
        r.flag("sorted", "sorted", im.sorted);
    } else {
        r.add("local-colour-table none", "\"local_colour_table\":0");
    }
}

// A file name in JSON: names are bytes, most often UTF-8; a name that is valid UTF-8 is given
// as its characters (so a reader sees "café.gif", not Latin-1 letters of its bytes), any other
// as json_string gives bytes.
bool valid_utf8(const std::string &s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        uint32_t v = n == 1 ? c : c & (0x7F >> n);
        for (size_t k = 1; k < n; k++) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            v = (v << 6) | (d & 0x3F);
        }
        static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (v < least[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

std::string json_name(const std::string &name) {
    if (!valid_utf8(name)) return json_string(name);
    std::string out = "\"";
    for (char byte : name) {
        const unsigned char c = static_cast<unsigned char>(byte);
        if (c < 0x80) {
            out += json_string(std::string(1, static_cast<char>(c))).substr(1, std::string::npos);
            out.pop_back();
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// What the brief form shows, worked out by describe() along the way.
struct Summary {
    int32_t images = 0;
    int64_t duration_cs = 0;
    std::string loop;  // loop_text
};

// The loop count viewers honour, as the plug-in's GifAnimationKTZ reads it (LoopCount: -1 when
// the GIF plays once). The animation is let go at once, so that its frame table and the walk's
// records are never held together. False, with a complaint, when it cannot be had.
bool loop_count_of(Host &host, const Input &input, int32_t *loop_count) {
    Value animation = host.call_global("GifToAnimationKTZ", {input.gif});
    if (animation.is_nil()) {
        complain(input.path, "could not be described (out of memory)");
        return false;
    }
    *loop_count = host.get(animation, "LoopCount").as_integer();
    return true;
}

// Each record goes to emit as soon as it is made, so that a GIF of millions of blocks costs
// the walk's records and not, besides them, every line of text or JSON at once.
void describe(const Input &input, const GifRecord &gif, int32_t loop_count, Summary *summary,
              const std::function<void(const Record &)> &emit) {
    Record file{"file", {}};
    file.add(shown_name(input.path), "\"file\":" + json_name(input.path));
    file.number("bytes", "bytes", static_cast<int64_t>(input.bytes.size()));
    emit(file);

    Record header{"header", {}};
    header.add(quoted_text(gif.header, 6), "\"header\":" + json_string(gif.header));
    emit(header);

    Record screen{"screen", {}};
    const ScreenRecord &s = gif.screen;
    screen.add(std::to_string(s.width) + "x" + std::to_string(s.height),
               "\"width\":" + std::to_string(s.width) + ",\"height\":" + std::to_string(s.height));
    screen.number("colour-resolution", "colour_resolution", s.color_resolution);
    screen.flag("sorted", "sorted", s.sorted);
    if (s.has_global && s.background >= 0 && s.background < static_cast<int32_t>(s.colours.size()))
        screen.add("background " + std::to_string(s.background) + " " +
                       hex_colour(s.colours[static_cast<size_t>(s.background)]),
                   "\"background\":" + std::to_string(s.background) + ",\"background_colour\":\"" +
                       hex_colour(s.colours[static_cast<size_t>(s.background)]) + "\"");
    else
        screen.add("background " + std::to_string(s.background),
                   "\"background\":" + std::to_string(s.background) + ",\"background_colour\":null");
    screen.number("aspect", "aspect", s.aspect);
    if (s.has_global)
        screen.number("global-colour-table", "global_colour_table", static_cast<int64_t>(s.colours.size()));
    else
        screen.add("global-colour-table none", "\"global_colour_table\":0");
    emit(screen);

    int32_t images = 0, extensions = 0;
    Loop loop;
    loop.present = loop_count >= 0;
    loop.count = loop.present ? loop_count : 0;
    // The duration: each image shows for the delay of the graphic control extension in force
    // for it, the last one since the previous image (a plain text block takes it with it).
    // Summed here rather than taken from GifAnimationKTZ's Duration, which gives the control
    // past a plain text block to the image after it, as viewers do, and stops at 2^31 - 1.
    int64_t duration_cs = 0;
    GraphicControl control;
    for (size_t i = 0; i < gif.blocks.size(); i++) {
        const BlockRecord &b = gif.blocks[i];
        if (b.has_extension && b.extension.marker == 0xF9) control = decode_graphic_control(b.extension);
        if (b.has_extension && b.extension.marker == 0x01) control = GraphicControl();
        if (b.has_image) {
            if (!control.malformed) duration_cs += control.delay_cs;
            control = GraphicControl();
        }
        Record r{"block", {}};
        r.number("", "index", static_cast<int64_t>(i));
        r.parts.back().text = std::to_string(i);
        r.add(hex_byte(b.intro), "\"introducer\":\"" + hex_byte(b.intro) + "\"");
        if (b.has_image) describe_image(r, b.image, images++);
        if (b.has_extension) {
            extensions++;
            describe_extension(r, b.extension);
        }
        if (!b.has_image && !b.has_extension) r.add("empty", "\"kind\":\"empty\"");
        emit(r);
    }

    Record end{"end", {}};
    const Scan &scan = input.scan;
    switch (scan.end) {
        case ScanEnd::Trailer:
            end.add("trailer at byte " + std::to_string(scan.end_offset),
                    "\"kind\":\"trailer\",\"offset\":" + std::to_string(scan.end_offset));
            end.number("trailing", "trailing", scan.trailing);
            break;
        case ScanEnd::EndsEarly:
            end.add("early after " + std::to_string(scan.end_offset) + " bytes " + scan.where,
                    "\"kind\":\"early\",\"offset\":" + std::to_string(scan.end_offset) +
                        ",\"where\":" + json_string(scan.where));
            break;
        case ScanEnd::BadIntroducer:
            end.add("bad-block at byte " + std::to_string(scan.end_offset) + " " + hex_byte(scan.bad_byte),
                    "\"kind\":\"bad-block\",\"offset\":" + std::to_string(scan.end_offset) + ",\"byte\":\"" +
                        hex_byte(scan.bad_byte) + "\"");
            break;
        case ScanEnd::NotGif: break;
    }
    emit(end);

    Record total{"total", {}};
    total.number("blocks", "blocks", static_cast<int64_t>(gif.blocks.size()));
    total.number("images", "images", images);
    total.number("extensions", "extensions", extensions);
    total.add(loop_text(loop), loop_json(loop));
    total.add("duration " + seconds(duration_cs) + "s", "\"duration\":" + seconds(duration_cs));
    emit(total);
    summary->images = images;
    summary->duration_cs = duration_cs;
    summary->loop = loop_text(loop);
}

// One file's JSON object, written as its records come: file and header are top-level members;
// screen, end and total objects; the blocks an array, closed before the end's object.
struct JsonStream {
    bool first = true;
    bool in_blocks = false;
    void put(const Record &r) {
        std::string members = r.json_members();
        if (r.kind == "block") {
            std::printf("%s{%s}", in_blocks ? "," : ",\"blocks\":[", members.c_str());
            in_blocks = true;
            return;
        }
        if (r.kind == "end") {
            std::printf("%s],\"end\":{%s}", in_blocks ? "" : ",\"blocks\":[", members.c_str());
            in_blocks = false;
            return;
        }
        if (r.kind == "file" || r.kind == "header")
            std::printf("%s%s", first ? "{" : ",", members.c_str());
        else
            std::printf("%s\"%s\":{%s}", first ? "{" : ",", r.kind.c_str(), members.c_str());
        first = false;
    }
};

std::string brief_line(const Input &input, const GifRecord &gif, const Summary &summary) {
    return shown_name(input.path) + " " + shown_name(gif.header) + " " + std::to_string(gif.screen.width) +
           "x" + std::to_string(gif.screen.height) + " images " + std::to_string(summary.images) +
           " duration " + seconds(summary.duration_cs) + "s " + summary.loop + " bytes " +
           std::to_string(input.bytes.size());
}

}  // namespace

int run_info(Host &host, const Args &args) {
    enum {
        Text,
        Brief,
        Json,
        JsonLines
    } form = args.flags.count("--brief")        ? Brief
             : args.flags.count("--json")       ? Json
             : args.flags.count("--json-lines") ? JsonLines
                                                : Text;
    // --json on several files is one array; on one file, that file's object.
    bool array = form == Json && args.operands.size() > 1;
    if (array) std::printf("[\n");
    int status = kExitOk;
    bool first = true;
    for (const std::string &path : args.operands) {
        // What is said about the file goes into its JSON record too.
        std::vector<std::string> said;
        if (form == Json || form == JsonLines) settings().capture = &said;
        Input input;
        bool damaged = false;
        bool loaded = load_input(host, path, &input, &damaged);
        int32_t loop_count = -1;
        if (loaded) loaded = loop_count_of(host, input, &loop_count);
        settings().capture = nullptr;
        if (!loaded || damaged) status = kExitFailed;
        if (!loaded) {
            if (form == Text || form == Brief) continue;
            std::string json = "{\"file\":" + json_name(path) +
                               ",\"error\":" + json_string(said.empty() ? "" : said.back()) + "}";
            std::printf("%s%s%s", array && !first ? ",\n" : "", json.c_str(), array ? "" : "\n");
        } else {
            Summary summary;
            GifRecord gif = walk_gif(host, input.gif);
            if (form == Brief) {
                describe(input, gif, loop_count, &summary, [](const Record &) {});
                std::printf("%s\n", brief_line(input, gif, summary).c_str());
            } else if (form == Text) {
                if (!first) std::printf("\n");
                describe(input, gif, loop_count, &summary,
                         [](const Record &r) { std::printf("%s\n", r.text_line().c_str()); });
            } else {
                if (array && !first) std::printf(",\n");
                JsonStream stream;
                describe(input, gif, loop_count, &summary, [&stream](const Record &r) { stream.put(r); });
                std::string warnings;
                for (const std::string &w : said) warnings += (warnings.empty() ? "" : ",") + json_string(w);
                std::printf(",\"warnings\":[%s]}%s", warnings.c_str(), array ? "" : "\n");
            }
        }
        first = false;
        std::fflush(stdout);
    }
    if (array) std::printf("\n]\n");
    return status;
}

}  // namespace cli
