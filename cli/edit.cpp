// gifktz edit: loop count, delays, comments, stripped extensions and interlacing, changed as a
// script changes them: Clone the loaded GIF, change the detached objects, gather the blocks in
// a new GIFKTZ and save it with SaveAsGIFKTZ.
#include <cstdio>

#include "tool.h"

namespace cli {

using host::Host;
using host::Value;

namespace {

constexpr int32_t kGraphicControl = 0xF9, kComment = 0xFE, kApplication = 0xFF;

std::string u16(int32_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

Value new_data(Host &host, const std::string &bytes) {
    Value data = host.new_object("GifDataKTZ");
    host.set(data, "DataString", host.new_string(bytes));
    return data;
}

// A new extension block; its sub-blocks are `bytes` in pieces of at most 255.
Value new_extension_block(Host &host, int32_t marker, const std::vector<std::string> &sub_blocks) {
    Value extension = host.new_object("GifExtensionKTZ");
    host.set(extension, "Marker", Value::integer(marker));
    for (const std::string &d : sub_blocks) host.call(extension, "Add", {new_data(host, d)});
    Value block = host.new_object("GifBlockKTZ");
    host.set(block, "Intro", Value::integer(0x21));
    host.set(block, "Extension", extension);
    return block;
}

std::vector<std::string> pieces(const std::string &text) {
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size(); at += 255) out.push_back(text.substr(at, 255));
    return out;
}

std::string loop_sub_block(int32_t count) { return "\x01" + u16(count); }

// A looping block's sub-blocks with its loop sub-block (the first whose first byte is 1) set to
// `count`, or one put right after the identifier when it has none.
std::vector<std::string> with_loop_count(std::vector<std::string> data, int32_t count) {
    for (size_t j = 1; j < data.size(); j++) {
        if (!data[j].empty() && data[j][0] == 1) {
            data[j] = loop_sub_block(count);
            return data;
        }
    }
    data.insert(data.begin() + 1, loop_sub_block(count));
    return data;
}

// What each block of the clone is, read once through its members.
struct Item {
    Value block;
    Value extension;  // nil for an image
    int32_t marker = -1;
    bool image = false;
    std::vector<std::string> data;  // the extension's sub-blocks
};

Item read_item(Host &host, const Value &block) {
    Item item;
    item.block = block;
    item.extension = host.get(block, "Extension");
    item.image = !host.get(block, "Picture").is_nil();
    if (!item.extension.is_nil()) {
        item.marker = host.get(item.extension, "Marker").as_integer();
        int32_t n = host.get(item.extension, "Count").as_integer();
        for (int32_t j = 0; j < n; j++) {
            Value d = host.call(item.extension, "Data", {Value::integer(j)});
            Value text = d.is_nil() ? Value() : host.get(d, "DataString");
            item.data.push_back(text.is_nil() ? std::string() : host.string_bytes(text));
        }
    }
    return item;
}

bool is_looping(const Item &item) {
    return item.marker == kApplication && !item.data.empty() &&
           (item.data[0] == "NETSCAPE2.0" || item.data[0] == "ANIMEXTS1.0");
}

bool stripped(const Item &item, const std::vector<std::string> &strip) {
    if (item.marker < 0) return false;
    for (const std::string &what : strip) {
        if (what == "comments" && item.marker == kComment) return true;
        if (what == "application" && item.marker == kApplication) return true;
        if (what == "all-extensions" && item.marker != kGraphicControl) return true;
    }
    return false;
}

}  // namespace

int run_edit(Host &host, const Args &args) {
    const std::string &path = args.operands[0];
    const std::string &target = args.operands[1];
    auto list = [&](const char *name) {
        auto it = args.lists.find(name);
        return it == args.lists.end() ? std::vector<std::string>() : it->second;
    };
    std::vector<std::string> strip = list("--strip"), comments = list("--comment"), delays = list("--delay");

    Input input;
    bool damaged = false;
    if (!load_input(host, path, &input, &damaged)) return kExitFailed;
    // An edit saves a Clone: of a GIF loaded without all it holds, that would lose data.
    if (input.lost) {
        complain(target, "not written: the loaded GIF lacks what is named above");
        return kExitFailed;
    }
    if (!clone_fits(input, "edit")) return kExitFailed;
    Progress progress(path, "editing", 0);
    if (input.bytes.size() >= kLongWorkBytes) progress.step(0);
    Value clone = host.call(input.gif, "Clone");
    if (clone.is_nil()) {
        complain(path, "could not be copied into script objects");
        return kExitFailed;
    }

    std::vector<Item> items;
    int32_t count = host.get(clone, "Count").as_integer();
    int32_t images = 0;
    for (int32_t i = 0; i < count; i++) {
        Value block = host.call(clone, "Block", {Value::integer(i)});
        if (block.is_nil()) continue;
        Item item = read_item(host, block);
        if (item.image) images++;
        if (!stripped(item, strip)) items.push_back(item);
    }

    // Delays: one for every frame, then those for single frames.
    std::vector<int32_t> delay(static_cast<size_t>(images), -1);
    for (const std::string &d : delays) {
        size_t eq = d.find('=');
        int32_t cs =
            static_cast<int32_t>(std::stol(eq == std::string::npos ? d : d.substr(eq + 1)));  // checked
        if (eq == std::string::npos) {
            for (int32_t &v : delay) v = cs;
            continue;
        }
        long frame = std::stol(d.substr(0, eq));
        if (frame >= images) {
            complain(path, "--delay " + d + ": frame " + std::to_string(frame) + " is out of range (it has " +
                               std::to_string(images) + " frames)");
            return kExitFailed;
        }
        delay[static_cast<size_t>(frame)] = cs;
    }

    std::vector<Value> out;
    auto loop = args.values.find("--loop");
    bool loop_set = false;
    int32_t loop_count = 0;
    if (loop != args.values.end() && loop->second != "none") {
        loop_count = loop->second == "forever" ? 0 : static_cast<int32_t>(std::stol(loop->second));
        loop_set = true;
    }
    // The first looping block is the one viewers honour: it gets the count below; without one,
    // a new one leads the stream.
    bool has_looping = false;
    for (const Item &item : items) has_looping = has_looping || is_looping(item);
    if (loop_set && !has_looping)
        out.push_back(new_extension_block(host, kApplication, {"NETSCAPE2.0", loop_sub_block(loop_count)}));
    for (const std::string &text : comments) out.push_back(new_extension_block(host, kComment, pieces(text)));

    bool first_loop = true;
    int32_t frame = 0;
    Item *control = nullptr;  // the graphic control extension in force for the next image
    for (size_t i = 0; i < items.size(); i++) {
        Item &item = items[i];
        if (is_looping(item) && loop != args.values.end()) {
            if (loop->second == "none") continue;  // plays once: no looping block at all
            if (first_loop) {
                first_loop = false;
                out.push_back(
                    new_extension_block(host, kApplication, with_loop_count(item.data, loop_count)));
                continue;
            }
        }
        if (item.marker == kGraphicControl) control = &item;
        if (item.marker == 0x01) control = nullptr;  // a plain text block takes the control with it
        if (item.image) {
            int32_t cs = delay[static_cast<size_t>(frame)];
            if (cs >= 0) {
                std::string d = control && !control->data.empty() && control->data[0].size() >= 4
                                    ? control->data[0]
                                    : std::string("\x00\x00\x00\x00", 4);
                d.replace(1, 2, u16(cs));
                if (control && !control->data.empty()) {
                    // Change the sub-block of the clone's own extension, in place in the list.
                    Value data = host.call(control->extension, "Data", {Value::integer(0)});
                    host.set(data, "DataString", host.new_string(d));
                } else {
                    // No graphic control extension (or one without a sub-block): a new one just
                    // before the image.
                    if (control) {
                        for (size_t k = out.size(); k-- > 0;) {
                            if (out[k].same(control->block)) {
                                out.erase(out.begin() + static_cast<std::ptrdiff_t>(k));
                                break;
                            }
                        }
                    }
                    out.push_back(new_extension_block(host, kGraphicControl, {d}));
                }
            }
            if (args.values.count("--interlace"))
                host.set(host.get(item.block, "Picture"), "Interlace",
                         Value::boolean(args.values.at("--interlace") == "on"));
            control = nullptr;
            frame++;
        }
        out.push_back(item.block);
    }

    Value gif = host.new_object("GIFKTZ");
    Value header = host.get(clone, "Header");
    // Extensions belong to GIF89a; a GIF87a file that keeps or gains one is marked so.
    bool extensions = false;
    for (const Value &b : out) extensions = extensions || !host.get(b, "Extension").is_nil();
    if (extensions && !header.is_nil() && host.string_bytes(header) == "GIF87a")
        header = host.new_string("GIF89a");
    host.set(gif, "Header", header);
    host.set(gif, "Screen", host.get(clone, "Screen"));
    for (const Value &b : out) host.call(gif, "Add", {b});

    if (!save_gif(host, target, gif)) return kExitFailed;
    return damaged ? kExitFailed : kExitOk;
}

}  // namespace cli
