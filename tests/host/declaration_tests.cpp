// The declaration parser: every shape the registration tables use, and texts a host rejects.
#include <gtest/gtest.h>

#include "host/declaration.h"

namespace {

// Feeds declaration texts to host::parse_declaration and checks the name, the parameters in order,
// and the result, or for malformed texts the refusal and its reason. Parsing leaves each type as
// the text that was written; giving that text a kind and class name is a second step,
// host::resolve_builtin_type, which the last test covers on its own. Each row of the two value
// lists runs as a separate test, so covering another shape takes just another row.
struct Good {
    const char *text;
    const char *name;
    std::vector<std::pair<std::string, std::string>> params;  // name, type as written
    const char *result;                                       // null: no result
};

class GoodDeclaration : public ::testing::TestWithParam<Good> {};

TEST_P(GoodDeclaration, ParsesNameParametersAndResult) {
    const Good &g = GetParam();
    host::Declaration d;
    std::string why;
    // An assertion, because everything compared below is meaningful only after a successful parse.
    ASSERT_TRUE(host::parse_declaration(g.text, &d, &why)) << why;
    EXPECT_EQ(d.name, g.name);
    // The counts must agree before the loop, which indexes d.params by the length of the expected
    // list and would read past a shorter one.
    ASSERT_EQ(d.params.size(), g.params.size());
    for (size_t i = 0; i < g.params.size(); i++) {
        EXPECT_EQ(d.params[i].name, g.params[i].first) << i;
        // Compared with case kept: for the row with stray blanks and "As  Color " the result must
        // be "Color", trimmed but not lowered, and the same holds for parameter types.
        EXPECT_EQ(d.params[i].type.text, g.params[i].second) << i;
    }
    EXPECT_EQ(d.has_result, g.result != nullptr);
    // For "Clone" and "Clone()" the expected result is a null pointer, which must not reach a
    // string comparison.
    if (g.result) {
        EXPECT_EQ(d.result.text, g.result);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Shapes, GoodDeclaration,
    ::testing::Values(
        Good{"Block(index as integer) as GifBlockKTZ", "Block", {{"index", "integer"}}, "GifBlockKTZ"},
        Good{"Add(block as GifBlockKTZ)", "Add", {{"block", "GifBlockKTZ"}}, nullptr},
        Good{"MakeFirstPicture as picture", "MakeFirstPicture", {}, "picture"},
        Good{"Clone", "Clone", {}, nullptr},
        Good{"Clone()", "Clone", {}, nullptr},
        Good{"MakeMask(TransparentColorIndex as integer) as picture", "MakeMask", {{"TransparentColorIndex", "integer"}}, "picture"},
        Good{"SaveAsGIFKTZ(data as GIFKTZ) as boolean", "SaveAsGIFKTZ", {{"data", "GIFKTZ"}}, "boolean"},
        Good{"DrawPicture( p as Picture, x as Integer, y as Integer, dw as Integer, dh as Integer, sx as Integer, "
             "sy as Integer, sw as Integer, sh as Integer )",
             "DrawPicture",
             {{"p", "Picture"}, {"x", "Integer"}, {"y", "Integer"}, {"dw", "Integer"}, {"dh", "Integer"},
              {"sx", "Integer"}, {"sy", "Integer"}, {"sw", "Integer"}, {"sh", "Integer"}},
             nullptr},
        Good{"  Value ( index AS integer )  As  Color ", "Value", {{"index", "integer"}}, "Color"}));
// clang-format on

class BadDeclaration : public ::testing::TestWithParam<const char *> {};

TEST_P(BadDeclaration, IsRejectedWithAReason) {
    host::Declaration d;
    std::string why;
    EXPECT_FALSE(host::parse_declaration(GetParam(), &d, &why));
    // The string starts empty, so any text in it was put there by the failed call.
    EXPECT_FALSE(why.empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Malformed, BadDeclaration,
                         ::testing::Values("", "   ", "(x as integer)", "as integer", "Block(index integer)",
                                           "Block(index as)", "Block(index as integer", "Block(index as integer,)",
                                           "Block(, index as integer)", "Block(as as integer)", "Clone as",
                                           "Clone as Picture Picture", "Clone as Picture)", "Block(i as integer) x",
                                           "Block(i as int-eger)", "Block[i as integer]", "Clone as as"));
// clang-format on

TEST(DeclarationTypes, BuiltInNamesResolveWhateverTheirCase) {
    // One spelling and what it must resolve to; class_name stays empty unless the kind is Object.
    struct Case {
        const char *text;
        host::Kind kind;
        const char *class_name;
    };
    const Case cases[] = {
        {"integer", host::Kind::Integer, ""},
        {"Integer", host::Kind::Integer, ""},
        {"BOOLEAN", host::Kind::Boolean, ""},
        {"color", host::Kind::Color, ""},
        {"String", host::Kind::String, ""},
        {"picture", host::Kind::Object, "picture"},
        {"Picture", host::Kind::Object, "picture"},
        {"folderitem", host::Kind::Object, "folderitem"},
        {"Memoryblock", host::Kind::Object, "memoryblock"},
        {"memoryblock", host::Kind::Object, "memoryblock"},
    };
    for (const Case &c : cases) {
        host::TypeRef t;
        t.text = c.text;
        ASSERT_TRUE(host::resolve_builtin_type(&t)) << c.text;
        EXPECT_EQ(t.kind, c.kind) << c.text;
        // The class name comes out in lower case whatever was written: "Picture" and "picture"
        // both give "picture".
        EXPECT_EQ(t.class_name, c.class_name) << c.text;
    }
    host::TypeRef cls;
    cls.text = "GifBlockKTZ";
    EXPECT_FALSE(host::resolve_builtin_type(&cls));  // a class name: resolved against the registrations
    // Besides returning false, the refusal must leave the reference marked unresolved.
    EXPECT_FALSE(cls.resolved);
}

}  // namespace
