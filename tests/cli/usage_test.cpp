// Help, version and wrong usage: exit codes 0 and 2, nothing half done.
#include <gtest/gtest.h>

#include "support.h"

namespace clitest {
namespace {

TEST(Usage, MainHelpListsEveryCommandAndTheExitCodes) {
    Result r = gifktz({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The exit codes are searched with two spaces before and one after, so a digit inside a longer
    // number or an option's text does not count as a listed code.
    for (const char *word :
         {"info", "dump", "render", "frames", "copy", "Exit status", "  0 ", "  1 ", "  2 "})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

TEST(Usage, VersionIsTheProjectVersion) {
    Result r = gifktz({"--version"});
    EXPECT_EQ(r.status, 0);
    // The whole output is compared, so an extra line or a missing final newline fails as much as a
    // wrong number.
    EXPECT_EQ(r.out, std::string("gifktz ") + GIFKTZ_VERSION + "\n");
}

// Each command's help names its own options (and only those) and the exit codes.
TEST(Usage, CommandHelpNamesItsOptions) {
    // All entries are matched as plain substrings, so the spacing matters: "--frame N" is not
    // satisfied by "--frames N-M", because a space must follow "--frame".
    struct Case {
        const char *command;
        std::vector<std::string> has;
        std::vector<std::string> lacks;
        // clang-format off
    } cases[] = {
        {"info", {"--json", "FILE..."}, {"--output", "--rebuild"}},
        {"dump", {"-o, --output OUT"}, {"--json", "--image"}},
        {"render", {"-o, --output OUT.png", "--image N", "--frame N", "--mask", "--opaque", "--transparent"}, {"--composite"}},
        {"frames", {"-o, --output DIR", "--composite", "--frame N", "--frames N-M", "--overwrite", "--max-pixels N"}, {"--mask"}},
        {"copy", {"--rebuild", "IN OUT"}, {"--json"}},
        {"edit", {"IN OUT", "--loop", "--delay", "--comment", "--strip", "--interlace"}, {"--rebuild"}},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        // Both spellings run the same checks, so the short form cannot drift from the long one.
        for (const char *help : {"--help", "-h"}) {
            Result r = gifktz({c.command, help});
            EXPECT_EQ(r.status, 0);
            EXPECT_NE(r.out.find("Exit status"), std::string::npos);
            for (const std::string &s : c.has) EXPECT_NE(r.out.find(s), std::string::npos) << s;
            for (const std::string &s : c.lacks) EXPECT_EQ(r.out.find(s), std::string::npos) << s;
        }
    }
}

// Wrong usage exits 2 with one line on stderr and writes nothing anywhere.
TEST(Usage, WrongUsageExitsTwoAndWritesNothing) {
    ScratchDir dir;
    std::string ex = example_path();
    // This path is only named, not created. A command that opened its output before it had checked
    // its arguments would leave a file here for the directory check to find.
    std::string png = dir / "out.png";
    // Some rows hold a usable output path beside one wrong argument, so that the error must come
    // first. The "-1" row expects the token after --image to be taken as its value and refused as
    // a number, not reported as an unknown option.
    struct Case {
        std::vector<std::string> args;
        const char *message;  // a part of the stderr line
    } cases[] = {
        {{"frobnicate"}, "unknown command frobnicate"},
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"info"}, "info needs FILE..."},
        {{"info", "--bogus", ex}, "unknown option --bogus"},
        {{"info", "--json=yes", ex}, "--json takes no value"},
        {{"info", "-o", png, ex}, "unknown option -o"},
        {{"dump", ex, ex}, "too many operands"},
        {{"dump", ex, "-o"}, "--output needs a value OUT"},
        {{"render", ex}, "render needs --output"},
        {{"render", ex, "-o", png, "--mask", "--transparent"}, "exclude each other"},
        {{"render", ex, "-o", png, "--image", "one"}, "--image needs a number"},
        {{"render", ex, "-o", png, "--image", "-1"}, "--image needs a number"},
        {{"frames", ex}, "frames needs --output"},
        {{"copy", ex}, "copy needs IN OUT"},
        {{"copy", ex, png, "--composite"}, "unknown option --composite"},
    };
    for (const Case &c : cases) {
        std::string joined;
        for (const std::string &a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        Result r = gifktz(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // ASSERT ends the whole test here, so the cases after a failing one are not run; the trace
        // names the arguments that did it.
        ASSERT_EQ(r.err_lines().size(), 1u) << r.err;
        // With a start position of 0, rfind can match only at the beginning, which makes this a
        // prefix test: it gives 0 or npos.
        EXPECT_EQ(r.err.rfind("gifktz: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The directory is shared by all cases, so a file left by one case fails the later ones
        // too; the first failure reported is the one to look at.
        EXPECT_TRUE(list_dir(dir.path()).empty());
    }
}

// This stands apart from the table because the usage text is expected here, not a single line
// beginning with "gifktz: ".
TEST(Usage, NoArgumentsPrintsUsageToStderr) {
    Result r = gifktz({});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Usage: gifktz"), std::string::npos);
}

// Options may come before or after operands, in --name=value, -oVALUE or separate forms.
TEST(Usage, OptionFormsAreEquivalent) {
    ScratchDir dir;
    std::string ex = example_path();
    // Each form writes a file of its own, so no form can pass on the output of another.
    std::vector<std::vector<std::string>> forms = {
        {"render", ex, "-o", dir / "a.png", "--image", "1"},
        {"render", "--image=1", "--output=" + (dir / "b.png"), ex},
        {"render", "-o" + (dir / "c.png"), ex, "--image", "1"},
    };
    for (const auto &args : forms) {
        Result r = gifktz(args);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    std::string a = read_file(dir / "a.png");
    // Three empty results would equal each other, so the comparisons below mean something only
    // once the first file has content.
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(read_file(dir / "b.png"), a);
    EXPECT_EQ(read_file(dir / "c.png"), a);
}

}  // namespace
}  // namespace clitest
