// gifktz: commands, options, help, the man page, the shell completion and the exit status.
//
// Every option lives in one table; the parser, the help texts, the man page, the completion
// and the checks all read it.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "tool.h"

#ifndef GIFKTZ_VERSION
// A build may define this as a string literal. It ends up in the output of --version and in the
// title line of the man page.
#define GIFKTZ_VERSION "unknown"
#endif
// Where the plug-in lies relative to the directory of the gifktz executable: installed, and in
// the build tree.
#ifndef GIFKTZ_PLUGIN_INSTALLED
#define GIFKTZ_PLUGIN_INSTALLED "../lib/gifktz/libgifktz.so"
#endif
#ifndef GIFKTZ_PLUGIN_BUILT
// Joined to the executable's directory by find_plugin, which tries the installed path first. With
// the executable at X/cli/gifktz this becomes X/cli/../plugin/libgifktz.so.
#define GIFKTZ_PLUGIN_BUILT "../plugin/libgifktz.so"
#endif

namespace {

using cli::Args;

// What an option's value must be; checked by the parser, so a bad value is wrong usage.
enum class Check { None, Count, Range, Loop, Delay, Choice, Pixels };

// The rows of kOptions fill these fields by position, so a field added in the middle shifts the
// values of the rows. The fields with defaults stand last, which lets a plain flag leave them out.
struct OptionSpec {
    const char *command;  // the command it belongs to; nullptr for every command
    // Dashes included, because this exact text is also the key under which parse stores the option
    // in args->values, args->lists or args->flags.
    const char *name;     // long name, "--image"
    char short_name;      // 'o', or 0
    // Decides the parsing as well as the help: when it is set, parse takes the following argument
    // as the value unless one is joined to the option.
    const char *value;    // placeholder of its value ("N"); nullptr for a flag
    const char *help;
    Check check = Check::None;      // how its value is checked
    // Needed for Check::Loop as well as Check::Choice, since check_value hands it to is_choice in
    // both cases, and is_choice needs a real string.
    const char *choices = nullptr;  // Choice: the words it takes, space-separated; offered by the completion
    // Repeated values gather in args->lists; args->values still holds the last one given. Without
    // this flag a second use simply replaces the first value.
    bool repeatable = false;        // may be given more than once; every value is kept in order
    bool is_file = false;           // its value names a file (for the completion)
};

// The order here is the order in the help and the man page. One name may have a row per command,
// as --output and --frame do, because lookups filter by command first. Rows that share a name
// should complete their values alike, since the bash completion picks the value rule by option
// name alone.
const OptionSpec kOptions[] = {
    // command, name, short, value, help, check, choices, repeatable, is_file
    {nullptr, "--help", 'h', nullptr, "show this help and exit"},
    {nullptr, "--quiet", 'q', nullptr, "no warnings and no progress; errors and the exit status stay"},
    {nullptr, "--plugin", 0, "FILE",
     "load the plug-in from FILE (else $GIFKTZ_PLUGIN, else the one installed beside gifktz)", Check::None,
     nullptr, false, true},
    {"info", "--json", 0, nullptr, "JSON: one object for one FILE, one array of objects for several"},
    {"info", "--json-lines", 0, nullptr, "JSON Lines: one object per FILE, each on one line"},
    {"info", "--brief", 0, nullptr, "one line per FILE: name, header, screen, images, duration, loop, bytes"},
    {"dump", "--output", 'o', "OUT", "write the dump to OUT (- or no -o: standard output)", Check::None,
     nullptr, false, true},
    {"render", "--output", 'o', "OUT.png", "the PNG to write, - for standard output (required)", Check::None,
     nullptr, false, true},
    {"render", "--image", 0, "N", "render image N alone, counting image blocks from 0 (default 0)",
     Check::Count},
    {"render", "--frame", 0, "N", "render frame N as a viewer shows it, on the logical screen", Check::Count},
    {"render", "--transparent", 0, nullptr, "the colours with the transparent colour as alpha (the default)"},
    {"render", "--opaque", 0, nullptr, "the colours only, every pixel opaque"},
    {"render", "--mask", 0, nullptr, "the mask: white where the transparent colour is, black elsewhere"},
    {"frames", "--output", 'o', "DIR",
     "the directory for the PNGs, made with its parents when missing (required)", Check::None, nullptr, false,
     true},
    {"frames", "--composite", 0, nullptr, "each frame as a viewer shows it, on the logical screen"},
    {"frames", "--frame", 0, "N", "write frame N only", Check::Count},
    {"frames", "--frames", 0, "N-M", "write frames N to M only (N- for N to the last)", Check::Range},
    {"frames", "--overwrite", 0, nullptr,
     "use a directory that holds frames already, removing those not written again"},
    {"frames", "--max-pixels", 0, "N",
     "with --composite, write at most N pixels in all (default 2^28 plus 4096 per input byte)",
     Check::Pixels},
    {"copy", "--rebuild", 0, nullptr, "save a detached Clone, rebuilt from script objects"},
    {"copy", "--partial", 0, nullptr, "write the copy even when blocks or pixels could not be loaded"},
    {"edit", "--loop", 0, "N|forever|none",
     "the NETSCAPE2.0 loop count: N repeats (0 is forever), none plays once", Check::Loop, "forever none"},
    {"edit", "--delay", 0, "CS|N=CS", "the delay in centiseconds of every frame, or of frame N (repeatable)",
     Check::Delay, nullptr, true},
    {"edit", "--comment", 0, "TEXT",
     "add a comment extension holding TEXT before the first block (repeatable)", Check::None, nullptr, true},
    {"edit", "--strip", 0, "WHAT",
     "remove comments, application or all-extensions (all but graphic control; repeatable)", Check::Choice,
     "comments application all-extensions", true},
    {"edit", "--interlace", 0, "on|off", "store every image interlaced, or not", Check::Choice, "on off"},
};

// Options of which at most one may be given.
struct Exclusive {
    // Compared with the command's name by parse, so a group has no effect on other commands that
    // own an option of the same name.
    const char *command;
    // Room for three names and the terminating nullptr that stops the loop in parse; a group of
    // four needs a larger array.
    const char *names[4];  // nullptr-terminated
};

// The groups are checked one by one, so render may combine --mask with --frame: they are in
// different groups. The error names the two options in the order of this table, not that of the
// command line.
const Exclusive kExclusive[] = {
    {"info", {"--json", "--json-lines", "--brief", nullptr}},
    {"render", {"--mask", "--opaque", "--transparent", nullptr}},
    {"render", {"--image", "--frame", nullptr}},
    {"frames", {"--frame", "--frames", nullptr}},
};

using Runner = int (*)(host::Host &, const Args &);

// The parser reads the operand limits and the required option from here, so a runner is called
// with these already checked.
struct CommandSpec {
    const char *name;
    const char *operands;  // for the usage line
    int min_operands;
    int max_operands;      // -1: any number
    // Looked up in args->values, so it has to be an option that takes a value; a flag named here
    // would count as missing even when given.
    const char *required;  // a long option that must be given, or nullptr
    Runner run;
    const char *summary;
    const char *details;
};

// The help and the man page add a full stop after each summary, so summaries end without one. The
// details are printed as they stand and end with a newline, which the heading or macro after them
// relies on.
const CommandSpec kCommands[] = {
    {"info", "FILE...", 1, -1, nullptr, cli::run_info,
     "describe each GIF: header, logical screen, one line per block, totals",
     "Records, one a line, in file order: file, header, screen, one block line per block, end\n"
     "(where the stream ends: the trailer, the end of the file, or a byte that starts no block)\n"
     "and total. Sizes are WxH, positions +X+Y, colours #RRGGBB, delays and the total duration\n"
     "in seconds. Loop counts are those of the NETSCAPE2.0 block: 0 loops forever, N repeats N\n"
     "times, none plays once. A sub-block too short for the fields it should hold is shown as\n"
     "malformed. Text is shown quoted, bytes outside printable ASCII as \\xNN. A FILE of - is\n"
     "standard input. The JSON keys are listed in cli/README.md; a file that cannot be read gets\n"
     "a record with its error.\n"},
    {"dump", "FILE", 1, 1, nullptr, cli::run_dump, "write the text dump of the loaded GIF (the Print member)",
     "Every field, colour table entry and pixel of the tree the plug-in loaded.\n"},
    {"render", "FILE -o OUT.png", 1, 1, "--output", cli::run_render, "write one image or one frame as a PNG",
     "Image 0 through MakeFirstPictureWithMask, MakeFirstPicture or MakeFirstMask; image N\n"
     "through MakePicture and MakeMask. The transparent colour is the one the graphic control\n"
     "extension directly before the image names. --frame N draws the images up to N onto the\n"
     "logical screen, as a viewer shows them, and writes frame N.\n"},
    {"frames", "FILE -o DIR", 1, 1, "--output", cli::run_frames, "write every image as DIR/NNN.png",
     "Names are the frame numbers from 000, padded to one width for the whole GIF. Without\n"
     "--composite, each image at its own size, its transparent colour as alpha. With --composite,\n"
     "the frames a viewer shows: each image drawn at its position onto the logical screen, which\n"
     "starts transparent; transparent pixels leave the screen as it was; after each frame the\n"
     "image is disposed of as its graphic control extension says (none and keep leave it,\n"
     "background clears its rectangle to transparent, previous restores what was there).\n"
     "A directory that already holds frames (names of digits and .png) is refused unless\n"
     "--overwrite is given; then the frames this run does not write are removed, so the\n"
     "directory holds this run's frames only. Other files are never touched.\n"},
    {"copy", "IN OUT", 2, 2, nullptr, cli::run_copy, "load IN and save it as OUT",
     "Saves the loaded GIF as it was read. With --rebuild, saves a detached Clone instead, whose\n"
     "tree is built anew from the script objects. IN or OUT may be - for standard input or output.\n"
     "When the plug-in could not load all the file holds (blocks or pixels over the 1 GiB a\n"
     "loaded GIF may take), nothing is written unless --partial is given. --rebuild refuses a\n"
     "GIF whose Clone would take more than 1 GiB.\n"},
    {"edit", "IN OUT", 2, 2, nullptr, cli::run_edit,
     "change a GIF's loop count, delays, comments, extensions or interlacing",
     "Done as a script does it: Clone the loaded GIF, change the script objects, SaveAsGIFKTZ.\n"
     "Every image keeps its pixels. --strip comes first, then --comment adds its blocks at the\n"
     "front; --loop sets the first NETSCAPE2.0 block (or adds one at the front); --delay sets the\n"
     "graphic control extension in force for each frame (one is added where a frame has none).\n"
     "IN or OUT may be - for standard input or output.\n"},
};

// Shared by the help texts and the man page. The man page prints it unfilled, so these line breaks
// and indents show up there too.
const char kExitCodes[] =
    "Exit status:\n"
    "  0  done\n"
    "  1  an operation failed (a file that cannot be read or written, not a GIF, an image out\n"
    "     of range, no plug-in, out of memory, a write error on standard output), or an input is\n"
    "     damaged: it ends early, stops at a byte that starts no block, or holds more than the\n"
    "     plug-in could load (each loss is named). A damaged input is still used as the plug-in\n"
    "     loads it, with a warning.\n"
    "  2  wrong usage\n"
    "  3  the tool's own fault (host values left alive)\n"
    "Diagnostics go to standard error as \"gifktz: FILE: what is wrong\". Regular files are\n"
    "written beside their target and renamed into place (keeping the old file's mode), so a\n"
    "failed or interrupted run leaves no partial file; a symbolic link is followed; standard\n"
    "output (-), FIFOs and devices are written directly.\n";

// Printed by the main help alone. The man page has its own ENVIRONMENT text, so a change here has
// to be made there as well.
const char kEnvironment[] =
    "Environment:\n"
    "  GIFKTZ_PLUGIN  the plug-in to load when --plugin is not given\n";

// Needs the full name; a shortened command such as "ren" gives nullptr, which run reports as wrong
// usage.
const CommandSpec *find_command(const std::string &name) {
    for (const CommandSpec &c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

// With c null, as when run reads the words before the command, just the options for every command
// match.
bool applies(const OptionSpec &o, const CommandSpec *c) {
    return o.command == nullptr || (c && std::strcmp(o.command, c->name) == 0);
}

std::string capitalised(const char *text) {
    std::string s = text;
    // The cast to unsigned char matters because toupper is undefined for negative values, which a
    // plain char may hold for bytes above 127.
    if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    return s;
}

// Options without a short form get four spaces, the width of "-o, ", so the long names line up in
// one column.
std::string option_left(const OptionSpec &o) {
    std::string left = o.short_name ? std::string("-") + o.short_name + ", " : std::string("    ");
    left += o.name;
    if (o.value) left += std::string(" ") + o.value;
    return left;
}

// The stream is a parameter because --help is a result and goes to standard output, while a call
// without arguments is wrong usage and gets the same text on standard error.
void print_main_help(FILE *out) {
    std::fprintf(out,
                 "Usage: gifktz [--plugin FILE] [--quiet] COMMAND [OPTIONS] FILE...\n"
                 "       gifktz COMMAND --help\n"
                 "       gifktz --version\n\n"
                 "Reads GIF files through the gifktz plug-in, as a script would.\n\nCommands:\n");
    for (const CommandSpec &c : kCommands) std::fprintf(out, "  %-7s %s\n", c.name, c.summary);
    std::fprintf(out, "\nOptions for every command:\n");
    // The width of 22 is a minimum, not a cut. "-o, --output OUT.png" takes 20 and is padded,
    // while "    --loop N|forever|none" takes 25 and pushes its help text to the right.
    for (const OptionSpec &o : kOptions)
        if (!o.command) std::fprintf(out, "  %-22s %s\n", option_left(o).c_str(), o.help);
    std::fprintf(out, "\n%s\n%s", kEnvironment, kExitCodes);
}

void print_command_help(const CommandSpec &c) {
    std::printf("Usage: gifktz %s %s [OPTIONS]\n\n%s.\n\n%s\nOptions:\n", c.name, c.operands,
                capitalised(c.summary).c_str(), c.details);
    // Takes the command's own options and those for every command, in table order, so --help,
    // --quiet and --plugin come first.
    for (const OptionSpec &o : kOptions)
        if (applies(o, &c)) std::printf("  %-22s %s\n", option_left(o).c_str(), o.help);
    std::printf("\n%s", kExitCodes);
}

// ---- the man page, from the same tables ----

std::string roff(const std::string &text) {
    std::string out;
    // The first character counts as a line start too, whatever the caller prints before it. At
    // worst that adds a zero-width \& in mid-line, which does not show.
    bool line_start = true;
    for (char ch : text) {
        // A dot or apostrophe at the start of a line would be read as a roff request and the line
        // would vanish from the page. The zero-width \& in front makes it text: ".png" becomes
        // "\&.png".
        if (line_start && (ch == '.' || ch == '\'')) out += "\\&";
        // A backslash starts a roff escape, so "\xNN" in the details has to go out as "\exNN" to
        // be shown as written. A plain hyphen may be set as a typographic one, hence "\-", which
        // keeps option names fit for copying.
        if (ch == '\\')
            out += "\\e";
        else if (ch == '-')
            out += "\\-";
        else
            out += ch;
        // Newlines are copied unchanged, so the character after one gets the line-start check on
        // the next turn.
        line_start = ch == '\n';
    }
    return out;
}

void print_option_roff(const OptionSpec &o) {
    // No padding as in option_left: the .TP macro does the layout, and leading spaces would only
    // disturb it.
    std::string left = o.short_name ? std::string("-") + o.short_name + ", " : std::string();
    left += o.name;
    if (o.value) left += std::string(" ") + o.value;
    std::printf(".TP\n.B %s\n%s\n", roff(left).c_str(), roff(o.help).c_str());
}

void print_man_page() {
    std::printf(".TH GIFKTZ 1 \"\" \"gifktz %s\" \"User Commands\"\n", GIFKTZ_VERSION);
    // The literals in this function are already written as roff, so they are printed directly.
    // Passing them through roff() would escape their macros; that is for text from the tables.
    std::printf(
        ".SH NAME\ngifktz \\- describe, render, copy and edit GIF files through the gifktz plug-in\n");
    std::printf(
        ".SH SYNOPSIS\n.B gifktz\n[\\-\\-plugin FILE] [\\-\\-quiet]\n.I COMMAND\n[OPTIONS] FILE...\n.br\n"
        ".B gifktz\n.I COMMAND\n\\-\\-help\n");
    std::printf(".SH DESCRIPTION\nReads GIF files through the gifktz plug-in, as a script would.\n");
    std::printf(".SH COMMANDS\n");
    // Only the options that name this command are listed under it; those for every command get a
    // section of their own below, instead of being repeated under each command.
    for (const CommandSpec &c : kCommands) {
        std::printf(".SS \"gifktz %s %s [OPTIONS]\"\n%s.\n.PP\n", c.name, roff(c.operands).c_str(),
                    roff(capitalised(c.summary)).c_str());
        std::string details = c.details;
        std::printf("%s", roff(details).c_str());
        for (const OptionSpec &o : kOptions)
            if (o.command && std::strcmp(o.command, c.name) == 0) print_option_roff(o);
    }
    std::printf(".SH OPTIONS FOR EVERY COMMAND\n");
    for (const OptionSpec &o : kOptions)
        if (!o.command) print_option_roff(o);
    std::printf(
        ".SH ENVIRONMENT\n.TP\n.B GIFKTZ_PLUGIN\nthe plug-in to load when \\-\\-plugin is not given\n");
    std::printf(".SH FILES\n.TP\n.I %s\nthe plug-in, relative to the directory that holds gifktz\n",
                roff(GIFKTZ_PLUGIN_INSTALLED).c_str());
    // The macro .nf turns off line filling, which would otherwise run the table of codes into one
    // paragraph. The text ends with a newline, so .fi begins a line, as a macro must.
    std::printf(".SH EXIT STATUS\n.nf\n%s.fi\n", roff(kExitCodes).c_str());
}

// ---- bash completion, from the same tables ----

void print_bash_completion() {
    std::string commands;
    for (const CommandSpec &c : kCommands) commands += std::string(commands.empty() ? "" : " ") + c.name;
    // The loop in the script looks for the command before the cursor. It steps over the value of
    // --plugin, so in "gifktz --plugin x.so info" the command is info and not x.so.
    std::printf(
        "# bash completion for gifktz, made by gifktz --bash-completion\n"
        "_gifktz() {\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} cmd= i\n"
        "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "        case ${COMP_WORDS[i]} in\n"
        "        --plugin) ((i++)) ;;\n"
        "        -*) ;;\n"
        "        *) cmd=${COMP_WORDS[i]}; break ;;\n"
        "        esac\n"
        "    done\n"
        "    case $prev in\n");
    // Writes one case per option that takes a value, chosen by the word before the cursor. The
    // same label can appear again for another command; bash takes the first that matches.
    for (const OptionSpec &o : kOptions) {
        if (!o.value) continue;
        std::string names = o.name;
        // Gives a pattern such as "--output|-o", so both spellings complete alike.
        if (o.short_name) names += std::string("|-") + o.short_name;
        if (o.is_file)
            std::printf("    %s) COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n", names.c_str());
        else if (o.choices)
            std::printf("    %s) COMPREPLY=($(compgen -W \"%s\" -- \"$cur\")); return ;;\n", names.c_str(),
                        o.choices);
        else
            std::printf("    %s) return ;;\n", names.c_str());
    }
    // opts begins with the options for every command; the case on $cmd then appends those of the
    // command found.
    std::printf("    esac\n    local opts=\"");
    bool first = true;
    for (const OptionSpec &o : kOptions)
        if (!o.command) {
            std::printf("%s%s", first ? "" : " ", o.name);
            first = false;
        }
    std::printf("\"\n    case $cmd in\n");
    for (const CommandSpec &c : kCommands) {
        std::printf("    %s) opts+=\"", c.name);
        // Each name is printed with a space in front, which keeps the first one apart from the
        // options already in opts.
        for (const OptionSpec &o : kOptions)
            if (o.command && std::strcmp(o.command, c.name) == 0) std::printf(" %s", o.name);
        std::printf("\" ;;\n");
    }
    // The empty case is for a line with no command yet and offers the commands themselves. After
    // it, a word that begins with a dash completes to options and any other word to a file name.
    std::printf(
        "    '') COMPREPLY=($(compgen -W \"%s --help --version $opts\" -- \"$cur\")); return ;;\n"
        "    esac\n"
        "    if [[ $cur == -* ]]; then\n"
        "        COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
        "    else\n"
        "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
        "    fi\n"
        "}\n"
        "complete -o filenames -F _gifktz gifktz\n",
        commands.c_str());
}

// ---- parsing ----

int usage_error(const std::string &what, const CommandSpec *c) {
    // With c null the command is not known yet, so the hint points to the general help.
    cli::complain("",
                  what + (c ? " (see gifktz " + std::string(c->name) + " --help)" : " (see gifktz --help)"));
    return cli::kExitUsage;
}

const OptionSpec *find_option(const CommandSpec *c, const std::string &name, char short_name) {
    for (const OptionSpec &o : kOptions) {
        if (!applies(o, c)) continue;
        // A nonzero short_name selects the match by letter and the name is ignored. With 0 the
        // names are compared, so options that have no short form cannot match by accident.
        if (short_name ? o.short_name == short_name : name == o.name) return &o;
    }
    return nullptr;
}

// Digits alone pass, so signs, spaces and an empty string are refused. The limit of nine digits
// keeps a value at 999999999 or less, which fits a 32-bit long, so the std::stol calls after this
// check cannot overflow.
bool is_count(const std::string &s, size_t max_digits = 9) {
    if (s.empty() || s.size() > max_digits) return false;
    for (char ch : s)
        if (ch < '0' || ch > '9') return false;
    return true;
}

// The order matters: std::stol throws on text that is not a number, and is_count rules that out
// first. "70000" passes is_count but fails the range.
bool is_u16(const std::string &s) { return is_count(s) && std::stol(s) <= 65535; }

// Spaces around both sides make the search match whole words: "app" is not found in "comments
// application". A value with a space in it is refused first, or "on off" would pass as one choice.
bool is_choice(const std::string &value, const char *choices) {
    std::string words = std::string(" ") + choices + " ";
    return !value.empty() && value.find(' ') == std::string::npos &&
           words.find(" " + value + " ") != std::string::npos;
}

// Empty when `value` suits option `o`, else what it should be.
std::string check_value(const OptionSpec &o, const std::string &value) {
    // Either position may be npos; the cases that use them test for that before cutting the
    // string.
    size_t dash = value.find('-'), eq = value.find('=');
    switch (o.check) {
        case Check::None: return "";
        case Check::Count: return is_count(value) ? "" : "a number from 0";
        // "3-7" splits at the dash into 3 and 7 and passes as 3 <= 7; "3-" passes because nothing
        // follows the dash. "7-3" fails the comparison, "-3" has an empty first part, and "1-2-3"
        // leaves "2-3", which is not a count.
        case Check::Range:
            if (dash != std::string::npos && is_count(value.substr(0, dash)) &&
                (dash + 1 == value.size() ||
                 (is_count(value.substr(dash + 1)) &&
                  std::stol(value.substr(0, dash)) <= std::stol(value.substr(dash + 1)))))
                return "";
            return "N-M with N up to M, or N-";
        case Check::Loop:
            return is_u16(value) || is_choice(value, o.choices) ? ""
                                                                : "a number from 0 to 65535, forever or none";
        // Without "=" the whole value is a delay. In "12=5" the part before is a frame number of
        // up to nine digits and the part after a delay of at most 65535. Whether frame 12 exists
        // cannot be known here, as no file has been opened.
        case Check::Delay:
            if (eq == std::string::npos ? is_u16(value)
                                        : is_count(value.substr(0, eq)) && is_u16(value.substr(eq + 1)))
                return "";
            return "centiseconds from 0 to 65535, or N=CS for frame N";
        case Check::Choice: return is_choice(value, o.choices) ? "" : std::string("one of: ") + o.choices;
        // A pixel total may exceed nine digits, so 18 are allowed; the largest such number still
        // fits a signed 64-bit integer.
        case Check::Pixels: return is_count(value, 18) ? "" : "a number from 0";
    }
    // Reached only when no case matches, so a new Check member without a case of its own would let
    // any value through.
    return "";
}

// Returns -1 when parsing succeeded, else the exit status; *help is set for --help.
int parse(const CommandSpec *c, const std::vector<std::string> &argv, Args *args, bool *help) {
    bool options_done = false;
    for (size_t i = 0; i < argv.size(); i++) {
        const std::string &a = argv[i];
        // A lone "-" stands for a standard stream and is an operand, as is an empty string. After
        // "--" words that begin with a dash are operands too, which is how a file named "-x.gif"
        // can be given.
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
            // Without "=" eq is npos and substr gives the whole word. With it, "--frame=3" looks
            // up "--frame" and keeps "3" as the value.
            o = find_option(c, a.substr(0, eq), 0);
            if (eq != std::string::npos) {
                value = a.substr(eq + 1);
                has_value = true;
            }
        } else {
            // The letter is the second character and the rest is its value, so "-oout.png" means
            // "out.png". Flags cannot be bundled: "-qh" is -q with the value "h" and is refused
            // below.
            o = find_option(c, "", a[1]);
            if (a.size() > 2) {
                value = a.substr(2);
                has_value = true;
            }
        }
        if (!o) return usage_error("unknown option " + a, c);
        // Returns at once, before the operand counts and required options are checked, so "gifktz
        // copy --help" works without files. A mistake earlier on the line is still reported first.
        if (std::strcmp(o->name, "--help") == 0) {
            *help = true;
            return -1;
        }
        if (o->value) {
            if (!has_value) {
                if (i + 1 >= argv.size())
                    return usage_error(std::string(o->name) + " needs a value " + o->value, c);
                // The next word is taken even when it begins with a dash, which "-o -" needs.
                // Advancing i keeps it from being read again as an operand.
                value = argv[++i];
            }
            // Catches both "--output=" and an empty separate argument, so the commands can rely on
            // a stored value not being empty.
            if (value.empty()) return usage_error(std::string(o->name) + " needs a value " + o->value, c);
            std::string want = check_value(*o, value);
            if (!want.empty())
                return usage_error(std::string(o->name) + " needs " + want + ", not \"" + value + "\"", c);
            // Keyed by the table's long name, so -o and --output land in the same entry.
            args->values[o->name] = value;
            if (o->repeatable) args->lists[o->name].push_back(value);
        } else {
            if (has_value) return usage_error(std::string(o->name) + " takes no value", c);
            args->flags.insert(o->name);
        }
    }
    // Signed, so that it can be compared with max_operands, where -1 means no limit.
    int n = static_cast<int>(args->operands.size());
    if (n < c->min_operands) return usage_error(std::string(c->name) + " needs " + c->operands, c);
    // The message names the first operand too many: for "dump a.gif b.gif" the maximum is 1 and
    // operands[1] is "b.gif".
    if (c->max_operands >= 0 && n > c->max_operands)
        return usage_error(std::string("too many operands for ") + c->name + ": " +
                               args->operands[static_cast<size_t>(c->max_operands)],
                           c);
    if (c->required && !args->values.count(c->required))
        return usage_error(std::string(c->name) + " needs " + c->required, c);
    // Runs after the whole line is read, so the order in which the options were given makes no
    // difference.
    for (const Exclusive &e : kExclusive) {
        if (std::strcmp(e.command, c->name) != 0) continue;
        const char *given = nullptr;
        for (const char *const *name = e.names; *name; name++) {
            if (!args->flags.count(*name) && !args->values.count(*name)) continue;
            if (given) return usage_error(std::string(given) + " and " + *name + " exclude each other", c);
            // Remembers the first option of the group that was given; finding another one ends the
            // parsing with an error.
            given = *name;
        }
    }
    return -1;
}

// ---- the plug-in ----

std::string executable_dir() {
    std::vector<char> buffer(4096);
    for (;;) {
        // readlink adds no terminating zero and cuts a long path without an error, so the length
        // it returns is the only guide.
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return "";
        // A result that fills the buffer exactly may have been cut, so it is not accepted; the
        // buffer is doubled and the link read again.
        if (static_cast<size_t>(n) < buffer.size()) {
            std::string path(buffer.data(), static_cast<size_t>(n));
            size_t slash = path.find_last_of('/');
            // For "/usr/bin/gifktz" this gives "/usr/bin". For "/gifktz" the slash is at 0 and is
            // kept, since cutting it would leave an empty string instead of the root.
            return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
        }
        buffer.resize(buffer.size() * 2);
    }
}

// --plugin, else $GIFKTZ_PLUGIN, else the plug-in where an installation puts it relative to the
// executable, else where the build tree has it; so an installed prefix works wherever it moves.
bool find_plugin(const Args &args, std::string *path, std::string *error) {
    auto given = args.values.find("--plugin");
    // A path named by the user is returned without looking whether it exists. There is no fallback
    // to the other places, so a wrong name shows up as a load error in run.
    if (given != args.values.end()) {
        *path = given->second;
        return true;
    }
    const char *env = std::getenv("GIFKTZ_PLUGIN");
    // A variable set to nothing counts as unset.
    if (env && *env) {
        *path = env;
        return true;
    }
    std::string dir = executable_dir();
    std::string looked;
    for (const char *relative : {GIFKTZ_PLUGIN_INSTALLED, GIFKTZ_PLUGIN_BUILT}) {
        // The executable in /opt/bin gives "/opt/bin/../lib/gifktz/libgifktz.so" first, so the
        // installed plug-in wins over one in a build tree.
        std::string candidate = dir + "/" + relative;
        if (access(candidate.c_str(), F_OK) == 0) {
            *path = candidate;
            return true;
        }
        // Collects the places tried, joined with "or", for the error message below.
        looked += (looked.empty() ? "" : " or ") + candidate;
    }
    *error = "no plug-in found (looked for " + looked + "); name one with --plugin FILE or GIFKTZ_PLUGIN";
    return false;
}

// A write error on standard output (a full disk, a closed pipe's reader gone) fails the run.
bool stdout_ok() {
    // Cleared so that a reason is added to the message only when this flush sets one. An error
    // left from an earlier write may have lost its errno by now.
    errno = 0;
    // Both tests are needed: a flush with nothing left to write can succeed although an earlier
    // write failed, and then only the stream's error flag tells.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    cli::complain("", std::string("standard output cannot be written") +
                          (errno ? ": " + std::string(std::strerror(errno)) : ""));
    return false;
}

int run(int argc, char **argv) {
    // Comes first so that the handlers are in place before any temporary file can exist.
    cli::remove_temporaries_on_signals();
    if (argc < 2) {
        print_main_help(stderr);
        return cli::kExitUsage;
    }
    // Options for every command may come before the command too.
    std::vector<std::string> words;
    int at = 1;
    for (; at < argc; at++) {
        // --help, --version, --man and --bash-completion answer at once, without a plug-in. Apart
        // from --help they are known only before the command; after it they reach parse, which has
        // no rows for them.
        std::string a = argv[at];
        if (a == "--help" || a == "-h") {
            print_main_help(stdout);
            return stdout_ok() ? cli::kExitOk : cli::kExitFailed;
        }
        if (a == "--version") {
            std::printf("gifktz %s\n", GIFKTZ_VERSION);
            return stdout_ok() ? cli::kExitOk : cli::kExitFailed;
        }
        if (a == "--man") {  // the build makes gifktz.1 with this
            print_man_page();
            return stdout_ok() ? cli::kExitOk : cli::kExitFailed;
        }
        if (a == "--bash-completion") {  // and the completion with this
            print_bash_completion();
            return stdout_ok() ? cli::kExitOk : cli::kExitFailed;
        }
        if (a.empty() || a[0] != '-' || a == "-") break;
        // The lookup here serves to learn whether the option exists and takes a value. Nothing is
        // stored yet; the word itself goes to parse later.
        std::string name = a.substr(0, a.find('='));
        const OptionSpec *o = name.size() > 1 && name[1] == '-'
                                  ? find_option(nullptr, name, 0)
                                  : find_option(nullptr, "", a.size() > 1 ? a[1] : 0);
        if (!o) return usage_error("unknown option " + a, nullptr);
        words.push_back(a);
        // The value is part of the word, as in "--plugin=x.so" or a short option with text after
        // its letter, so the next word must be left alone.
        bool joined = a.find('=') != std::string::npos || (a[1] != '-' && a.size() > 2);
        // Without this the value would be taken for the command. In "gifktz --plugin x.so info
        // a.gif" words gets "--plugin" and "x.so", and the loop goes on at "info". With no word
        // left, the loop ends and the missing command is reported.
        if (o->value && !joined && at + 1 < argc) words.push_back(argv[++at]);
    }
    if (at >= argc) return usage_error("no command given", nullptr);
    std::string first = argv[at];
    const CommandSpec *c = find_command(first);
    if (!c) return usage_error("unknown command " + first, nullptr);
    // The words from before the command come first in the list, so parse sees one line in its
    // original order and checks both parts by the same rules.
    for (int i = at + 1; i < argc; i++) words.push_back(argv[i]);

    Args args;
    bool help = false;
    int status = parse(c, words, &args, &help);
    // Tested before the status, because parse returns -1 for --help as well as for success, and
    // after --help args may be incomplete.
    if (help) {
        print_command_help(*c);
        return stdout_ok() ? cli::kExitOk : cli::kExitFailed;
    }
    if (status >= 0) return status;
    cli::settings().quiet = args.flags.count("--quiet") > 0;
    // Progress is shown only when standard error is a terminal, so a log file does not fill with
    // it.
    cli::settings().progress = !cli::settings().quiet && isatty(2);

    std::string plugin, error;
    if (!find_plugin(args, &plugin, &error)) {
        cli::complain("", error);
        return cli::kExitFailed;
    }
    host::Options options;
    // The load error is printed just below with cli::complain, in the same form as the tool's
    // other messages.
    options.report_load_error = false;
    // Built only once the command line has been accepted, so help and wrong usage do not depend on
    // a plug-in being present.
    host::Host host(options, plugin);
    if (!host.load_error().empty()) {
        cli::complain("", host.load_error());
        return cli::kExitFailed;
    }
    status = c->run(host, args);
    // stdout_ok stands first so that the output is flushed and a write error reported even when
    // the command has failed. A failure status from the command is kept.
    if (!stdout_ok() && status == cli::kExitOk) status = cli::kExitFailed;
    if (host.entry_threw()) {
        cli::complain("", "out of memory in the host layer; the plug-in was answered nil");
        if (status == cli::kExitOk) status = cli::kExitFailed;
    }
    // Every value the command took is gone by now; anything still alive is a leak.
    if (host.live_total() != 0) {
        cli::complain("", "internal error: " + std::to_string(host.live_total()) + " host values left alive");
        // Replaces whatever status the command gave, an ordinary failure included, so a leak
        // cannot pass unnoticed behind another error.
        return cli::kExitInternal;
    }
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    // Running out of memory in the tool or the host layer ends the run with one line; the
    // temporary files go with the unwinding.
    try {
        // The objects local to run, the host among them, are destroyed before a handler below is
        // entered, so their cleanup comes before the message.
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        cli::complain("", "out of memory");
        return cli::kExitFailed;
    }
}
