// gifktz: commands, options, help and the exit status.
//
// Every option lives in one table; the parser, the help texts and the checks all read it.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "tool.h"

#ifndef GIFKTZ_VERSION
#define GIFKTZ_VERSION "unknown"
#endif

namespace {

using cli::Args;

struct OptionSpec {
    const char *command;  // the command it belongs to; nullptr for every command
    const char *name;     // long name, "--image"
    char short_name;      // 'o', or 0
    const char *value;    // placeholder of its value ("N"); nullptr for a flag
    const char *help;
};

const OptionSpec kOptions[] = {
    // command, name, short, value, help
    {nullptr, "--help", 'h', nullptr, "show this help and exit"},
    {"info", "--json", 0, nullptr, "one JSON document per file, each on one line"},
    {"dump", "--output", 'o', "OUT", "write the dump to OUT instead of standard output"},
    {"render", "--output", 'o', "OUT.png", "the PNG to write (required)"},
    {"render", "--image", 0, "N", "render image N, counting image blocks from 0 (default 0)"},
    {"render", "--mask", 0, nullptr, "write the mask: white where the transparent colour is, black elsewhere"},
    {"render", "--transparent", 0, nullptr, "write the colours with the mask as alpha"},
    {"frames", "--output", 'o', "DIR", "the directory for NNN.png, made when missing (required)"},
    {"frames", "--composite", 0, nullptr, "each frame as a viewer shows it, on the logical screen"},
    {"copy", "--rebuild", 0, nullptr, "save a detached Clone, rebuilt from script objects"},
};

using Runner = int (*)(host::Host &, const Args &);

struct CommandSpec {
    const char *name;
    const char *operands;  // for the usage line
    int min_operands;
    int max_operands;      // -1: any number
    const char *required;  // a long option that must be given, or nullptr
    const char *exclusive[2];  // two flags that exclude each other, or nullptrs
    Runner run;
    const char *summary;
    const char *details;
};

const CommandSpec kCommands[] = {
    {"info", "FILE...", 1, -1, nullptr, {nullptr, nullptr}, cli::run_info,
     "describe each GIF: header, logical screen, one line per block, totals",
     "Records, one a line, in file order: file, header, screen, one block line per block, end\n"
     "(where the stream ends: the trailer, the end of the file, or a byte that starts no block)\n"
     "and total. Sizes are WxH, positions +X+Y, colours #RRGGBB, delays in seconds. Loop counts\n"
     "are those of the NETSCAPE2.0 block: 0 loops forever, N repeats N times, none plays once.\n"
     "A sub-block too short for the fields it should hold is shown as malformed.\n"},
    {"dump", "FILE", 1, 1, nullptr, {nullptr, nullptr}, cli::run_dump,
     "write the text dump of the loaded GIF (the Print member)",
     "Every field, colour table entry and pixel of the tree the plug-in loaded.\n"},
    {"render", "FILE -o OUT.png", 1, 1, "--output", {"--mask", "--transparent"}, cli::run_render,
     "write one image as a PNG",
     "Image 0 through MakeFirstPicture, MakeFirstMask or MakeFirstPictureWithMask; image N\n"
     "through MakePicture or MakeMask. The transparent colour is the one the graphic control\n"
     "extension directly before the image names.\n"},
    {"frames", "FILE -o DIR", 1, 1, "--output", {nullptr, nullptr}, cli::run_frames,
     "write every image as DIR/NNN.png",
     "Without --composite, each image at its own size, its transparent colour as alpha. With\n"
     "--composite, the frames a viewer shows: each image drawn at its position onto the logical\n"
     "screen, which starts transparent; transparent pixels leave the screen as it was; after each\n"
     "frame the image is disposed of as its graphic control extension says (none and keep leave\n"
     "it, background clears its rectangle to transparent, previous restores what was there).\n"},
    {"copy", "IN OUT", 2, 2, nullptr, {nullptr, nullptr}, cli::run_copy,
     "load IN and save it as OUT",
     "Saves the loaded GIF as it was read. With --rebuild, saves a detached Clone instead, whose\n"
     "tree is built anew from the script objects.\n"},
};

const char kExitCodes[] =
    "Exit status:\n"
    "  0  done\n"
    "  1  an operation failed (a file that cannot be read or written, not a GIF, an image out\n"
    "     of range), or an input is damaged: it ends early or stops at a byte that starts no\n"
    "     block. A damaged input is still used as the plug-in loads it, with a warning.\n"
    "  2  wrong usage\n"
    "  3  the tool's own fault (host values left alive)\n"
    "Diagnostics go to standard error as \"gifktz: FILE: what is wrong\". Outputs are written\n"
    "beside their target and renamed into place, so a failed run leaves no partial file.\n";

const CommandSpec *find_command(const std::string &name) {
    for (const CommandSpec &c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

bool applies(const OptionSpec &o, const CommandSpec *c) {
    return o.command == nullptr || (c && std::strcmp(o.command, c->name) == 0);
}

void print_main_help(FILE *out) {
    std::fprintf(out, "Usage: gifktz COMMAND [OPTIONS] FILE...\n"
                      "       gifktz COMMAND --help\n"
                      "       gifktz --version\n\n"
                      "Reads GIF files through the gifktz plug-in, as a script would.\n\nCommands:\n");
    for (const CommandSpec &c : kCommands) std::fprintf(out, "  %-7s %s\n", c.name, c.summary);
    std::fprintf(out, "\n%s", kExitCodes);
}

void print_command_help(const CommandSpec &c) {
    std::string summary = c.summary;
    summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
    std::printf("Usage: gifktz %s %s [OPTIONS]\n\n%s.\n\n%s\nOptions:\n", c.name, c.operands, summary.c_str(),
                c.details);
    for (const OptionSpec &o : kOptions) {
        if (!applies(o, &c)) continue;
        std::string left = o.short_name ? std::string("-") + o.short_name + ", " : std::string("    ");
        left += o.name;
        if (o.value) left += std::string(" ") + o.value;
        std::printf("  %-22s %s\n", left.c_str(), o.help);
    }
    std::printf("\n%s", kExitCodes);
}

int usage_error(const std::string &what, const CommandSpec *c) {
    cli::complain("", what + (c ? " (see gifktz " + std::string(c->name) + " --help)" : " (see gifktz --help)"));
    return cli::kExitUsage;
}

const OptionSpec *find_option(const CommandSpec *c, const std::string &name, char short_name) {
    for (const OptionSpec &o : kOptions) {
        if (!applies(o, c)) continue;
        if (short_name ? o.short_name == short_name : name == o.name) return &o;
    }
    return nullptr;
}

bool is_count(const std::string &s) {
    if (s.empty() || s.size() > 9) return false;
    for (char ch : s)
        if (ch < '0' || ch > '9') return false;
    return true;
}

// Returns -1 when parsing succeeded, else the exit status; *help is set for --help.
int parse(const CommandSpec *c, int argc, char **argv, int first, Args *args, bool *help) {
    bool options_done = false;
    for (int i = first; i < argc; i++) {
        std::string a = argv[i];
        if (options_done || a == "-" || a.empty() || a[0] != '-') {
            args->operands.push_back(a);
            continue;
        }
        if (a == "--") {
            options_done = true;
            continue;
        }
        const OptionSpec *o = nullptr;
        std::string value;
        bool has_value = false;
        if (a[1] == '-') {
            size_t eq = a.find('=');
            o = find_option(c, a.substr(0, eq), 0);
            if (eq != std::string::npos) {
                value = a.substr(eq + 1);
                has_value = true;
            }
        } else {
            o = find_option(c, "", a[1]);
            if (a.size() > 2) {
                value = a.substr(2);
                has_value = true;
            }
        }
        if (!o) return usage_error("unknown option " + a, c);
        if (std::strcmp(o->name, "--help") == 0) {
            *help = true;
            return -1;
        }
        if (o->value) {
            if (!has_value) {
                if (i + 1 >= argc) return usage_error(std::string(o->name) + " needs a value " + o->value, c);
                value = argv[++i];
            }
            if (std::strcmp(o->name, "--image") == 0 && !is_count(value))
                return usage_error("--image needs a number from 0, not \"" + value + "\"", c);
            if (value.empty()) return usage_error(std::string(o->name) + " needs a value " + o->value, c);
            args->values[o->name] = value;
        } else {
            if (has_value) return usage_error(std::string(o->name) + " takes no value", c);
            args->flags.insert(o->name);
        }
    }
    int n = static_cast<int>(args->operands.size());
    if (n < c->min_operands) return usage_error(std::string(c->name) + " needs " + c->operands, c);
    if (c->max_operands >= 0 && n > c->max_operands)
        return usage_error(std::string("too many operands for ") + c->name + ": " + args->operands[c->max_operands], c);
    if (c->required && !args->values.count(c->required))
        return usage_error(std::string(c->name) + " needs " + c->required, c);
    if (c->exclusive[0] && args->flags.count(c->exclusive[0]) && args->flags.count(c->exclusive[1]))
        return usage_error(std::string(c->exclusive[0]) + " and " + c->exclusive[1] + " exclude each other", c);
    return -1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        print_main_help(stderr);
        return cli::kExitUsage;
    }
    std::string first = argv[1];
    if (first == "--help" || first == "-h") {
        print_main_help(stdout);
        return cli::kExitOk;
    }
    if (first == "--version") {
        std::printf("gifktz %s\n", GIFKTZ_VERSION);
        return cli::kExitOk;
    }
    const CommandSpec *c = find_command(first);
    if (!c) return usage_error((first[0] == '-' ? "unknown option " : "unknown command ") + first, nullptr);

    Args args;
    bool help = false;
    int status = parse(c, argc, argv, 2, &args, &help);
    if (help) {
        print_command_help(*c);
        return cli::kExitOk;
    }
    if (status >= 0) return status;

    host::Host host;
    status = c->run(host, args);
    // Every value the command took is gone by now; anything still alive is a leak.
    std::fflush(stdout);
    if (host.live_total() != 0) {
        cli::complain("", "internal error: " + std::to_string(host.live_total()) + " host values left alive");
        return cli::kExitInternal;
    }
    return status;
}
