// The registration tables as the host receives them from the real plug-in: every class, the
// FolderItem extension and both global methods, their declarations, flags, setters and sizes.
#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "classes/instances.h"
#include "tests/plugin/support.h"

namespace {

using plugin_test::reporting_options;

// Bit carried by the methods that return a picture. On its own it lacks the 4 that the other
// methods have; translated() gives the word a new host should receive, 0x40000 | 4 = 0x40004.
constexpr int32_t kPictureMarker = 0x40000;

// One expected property row. The text is compared exactly, case included, and flags are compared
// as they stand, since property flags go through no translation.
struct PropertySpec {
    const char *name;
    const char *type;
    int32_t flags;
    // The two values are enforced in different tests: false makes expect_properties insist on a
    // null setter, true makes EveryHandlerIsDefined insist on a non-null one.
    bool setter;
};

// One expected method row. The declaration must match character for character, spacing included,
// and flags hold the word before translated() is applied.
struct MethodSpec {
    const char *declaration;
    int32_t flags;
    bool setter;
};

// What one class must register. Properties and methods are matched with the host's tables by
// index, so reordering a table in the plug-in means reordering the rows here as well.
struct ClassSpec {
    const char *name;
    // Taken with sizeof from the instance structs, so it follows the pointer size of the build;
    // the test and the plug-in must therefore be compiled for the same ABI from the same struct
    // definitions.
    size_t data_size;
    std::vector<PropertySpec> properties;
    std::vector<MethodSpec> methods;
};

// The script interface, written out independently of classes/registry.cpp, in registration
// order. Flags are as written before translation.
const std::vector<ClassSpec> &expected_classes() {
    // Built on the first call and shared afterwards, so references to its rows stay valid for the
    // whole run. The two MakeMask rows are a deliberate overload: they differ in their full
    // declaration, which is what expect_methods checks for duplicates.
    static const std::vector<ClassSpec> classes = {
        {"GIFKTZ",
         sizeof(GifKtzData),
         {{"Count", "Integer", 0, false},
          {"Screen", "GifScreenKTZ", 0, true},
          {"Header", "String", 0, true},
          {"FirstBlock", "GifBlockKTZ", 0, false}},
         {{"Block(index as integer) as GifBlockKTZ", 4, false},
          {"Add(block as GifBlockKTZ)", 4, false},
          {"MakeFirstPicture as picture", kPictureMarker, false},
          {"MakeFirstMask as picture", kPictureMarker, false},
          {"MakeFirstPictureWithMask as picture", kPictureMarker, false},
          {"Print(file as folderitem) as boolean", 4, false},
          {"Clone as GIFKTZ", 4, false}}},
        {"GifPictureKTZ",
         sizeof(GifPictureKtzData),
         {{"Left", "Integer", 4, true},
          {"Top", "Integer", 4, true},
          {"Width", "Integer", 4, true},
          {"Height", "Integer", 4, true},
          {"Interlace", "Boolean", 4, true},
          {"Sorted", "Boolean", 4, true},
          {"HasPalette", "Boolean", 4, true},
          {"PaletteDepth", "Integer", 4, true},
          {"Palette", "GifPaletteKTZ", 4, true},
          {"Data", "Memoryblock", 4, true}},
         {{"PixelData(row as integer) as memoryblock", 4, false},
          {"MakePicture as picture", kPictureMarker, false},
          {"MakeMask as picture", kPictureMarker, false},
          {"MakeMask(TransparentColorIndex as integer) as picture", kPictureMarker, false},
          {"Clone as GifPictureKTZ", 4, false},
          {"CopyData as memoryblock", 4, false}}},
        {"GifDataKTZ",
         sizeof(GifDataKtzData),
         {{"Length", "Integer", 4, false},
          {"DataString", "String", 4, true},
          {"DataMemory", "Memoryblock", 4, true}},
         {{"Clone as GifDataKTZ", 4, false}}},
        {"GifBlockKTZ",
         sizeof(GifBlockKtzData),
         {{"Intro", "Integer", 4, true},
          {"Extension", "GifExtensionKTZ", 4, true},
          {"Picture", "GifPictureKTZ", 4, true}},
         {{"Clone as GifBlockKTZ", 4, false}}},
        {"GifScreenKTZ",
         sizeof(GifScreenKtzData),
         {{"Width", "Integer", 4, true},
          {"Height", "Integer", 4, true},
          {"HasPalette", "Boolean", 4, true},
          {"ColorResolution", "Integer", 4, true},
          {"Sorted", "Boolean", 4, true},
          {"PaletteDepth", "Integer", 4, true},
          {"Palette", "GifPaletteKTZ", 4, true},
          {"BackgroundColor", "Integer", 4, true},
          {"Aspect", "Integer", 4, true}},
         {{"Clone as GifScreenKTZ", 4, false}}},
        {"GifPaletteKTZ",
         sizeof(GifPaletteKtzData),
         {{"Count", "Integer", 0, true}},
         {{"Value(index as integer) as color", 4, true},
          {"Blue(index as integer) as integer", 4, true},
          {"Green(index as integer) as integer", 4, true},
          {"Red(index as integer) as integer", 4, true},
          {"Clone as GifPaletteKTZ", 4, false}}},
        {"GifExtensionKTZ",
         sizeof(GifExtensionKtzData),
         {{"FirstData", "GifDataKTZ", 4, false},
          {"Count", "Integer", 4, false},
          {"Marker", "Integer", 4, true}},
         {{"Data(index as integer) as GifDataKTZ", 4, false},
          {"Add(data as GifDataKTZ)", 4, false},
          {"Clone as GifExtensionKTZ", 4, false}}},
        // Added beside the seven, registered after every table above.
        {"GifAnimationKTZ",
         sizeof(GifAnimationKtzData),
         {{"Width", "Integer", 4, false},
          {"Height", "Integer", 4, false},
          {"Count", "Integer", 4, false},
          {"LoopCount", "Integer", 4, false},
          {"Duration", "Integer", 4, false}},
         {{"Frame(index as integer) as picture", kPictureMarker, false},
          {"Delay(index as integer) as integer", 4, false},
          {"Disposal(index as integer) as integer", 4, false}}},
    };
    return classes;
}

// The extension adds methods only; expect_tables separately requires that it has no properties and
// no instance data.
const std::vector<MethodSpec> kExtensionMethods = {
    {"OpenAsGIFKTZ as GIFKTZ", 4, false},
    {"SaveAsGIFKTZ(data as GIFKTZ) as boolean", 4, false},
};

// Matched by position with the order of registration. The first row must stay the picture method,
// because the flags test picks out kGlobalMethods[0] as the marked one.
const std::vector<MethodSpec> kGlobalMethods = {
    {"GifStringToPictureKTZ(data as string) as Picture", kPictureMarker, false},
    {"GifStringToGifKTZ(data as string) as GIFKTZ", 4, false},
    // Added, registered after the two above.
    {"GifToAnimationKTZ(data as GIFKTZ) as GifAnimationKTZ", 4, false},
};

// A flags word as a host of the given kind should receive it.
int32_t translated(int32_t flags, bool new_host) {
    // The marker is kept and 4 is added beside it, so 0x40000 becomes 0x40004 on a new host and
    // stays 0x40000 on an old one. Words without the marker, such as 0 or 4, pass through
    // unchanged on both.
    return (new_host && (flags & kPictureMarker)) ? flags | 4 : flags;
}

// The member name of a declaration: the text before "(" or " as".
std::string member_name(const std::string &declaration) {
    // Stops at whichever comes first, a parenthesis or a space: "Value(index as integer) as color"
    // gives "Value" and "Clone as GIFKTZ" gives "Clone". With neither present, end is npos and the
    // whole text is returned.
    size_t end = declaration.find_first_of("( ");
    return declaration.substr(0, end);
}

// Folds case before names are compared for uniqueness, so "Count" and "count" collide. The cast to
// unsigned char is needed because std::tolower is undefined for negative values other than EOF,
// which a plain char can hold.
std::string lower(std::string text) {
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Compares one method table with its expectation. Setters that the table must not have are
// checked here; handlers that must exist are the concern of EveryHandlerIsDefined.
void expect_methods(const std::string &owner, const REALmethodDefinition *methods, int32_t count,
                    const std::vector<MethodSpec> &expected, bool new_host) {
    // The loop below indexes the host's table up to expected.size(), so the counts must agree
    // first. A failed ASSERT leaves only this helper; the caller carries on with its next check.
    ASSERT_EQ(count, static_cast<int32_t>(expected.size())) << owner;
    ASSERT_NE(methods, nullptr) << owner;
    std::set<std::string> declarations;
    for (size_t i = 0; i < expected.size(); ++i) {
        const REALmethodDefinition &m = methods[i];
        SCOPED_TRACE(owner + ": " + expected[i].declaration);
        // Must stop here on null: lower() below builds a std::string from the pointer, which is
        // undefined for null.
        ASSERT_NE(m.declaration, nullptr);
        EXPECT_STREQ(m.declaration, expected[i].declaration);
        EXPECT_EQ(m.flags, translated(expected[i].flags, new_host));
        if (!expected[i].setter) {
            EXPECT_EQ(m.setterFunction, nullptr);
        }
        // Keyed on the whole declaration rather than the member name, so "MakeMask as picture" and
        // "MakeMask(TransparentColorIndex as integer) as picture" may coexist, while two rows
        // differing only in case fail.
        EXPECT_TRUE(declarations.insert(lower(m.declaration)).second) << "declared twice";
    }
}

// Works like expect_methods, row by row, but properties cannot be overloaded, so the bare name has
// to be unique within the class.
void expect_properties(const std::string &owner, const REALproperty *properties, int32_t count,
                       const std::vector<PropertySpec> &expected) {
    ASSERT_EQ(count, static_cast<int32_t>(expected.size())) << owner;
    ASSERT_NE(properties, nullptr) << owner;
    std::set<std::string> names;
    for (size_t i = 0; i < expected.size(); ++i) {
        const REALproperty &p = properties[i];
        SCOPED_TRACE(owner + "." + expected[i].name);
        EXPECT_EQ(p.group, nullptr);
        ASSERT_NE(p.name, nullptr);
        ASSERT_NE(p.type, nullptr);
        EXPECT_STREQ(p.name, expected[i].name);
        EXPECT_STREQ(p.type, expected[i].type);
        EXPECT_EQ(p.flags, expected[i].flags);  // no property carries a marker
        if (!expected[i].setter) {
            EXPECT_EQ(p.setter, nullptr);
        }
        EXPECT_EQ(p.param, 0);
        // The OR is zero only when all three words are zero, so one comparison covers them.
        EXPECT_EQ(p.reserved[0] | p.reserved[1] | p.reserved[2], 0);
        EXPECT_TRUE(names.insert(lower(p.name)).second) << "property named twice";
    }
}

// Holds the words that are the same for classes and for the FolderItem extension. Data size,
// destructor and member tables differ between the two, so expect_tables checks those itself.
void expect_common_definition(const REALclassDefinition &d) {
    EXPECT_EQ(d.version, 9);
    EXPECT_EQ(d.superName, nullptr);
    EXPECT_EQ(d.constructor, nullptr);
    EXPECT_EQ(d.flags, 4);  // class flags carry no marker: unchanged on every host
    for (intptr_t word : d.reserved) EXPECT_EQ(word, 0);
    EXPECT_EQ(d.sharedProperties, nullptr);
    EXPECT_EQ(d.sharedPropertyCount, 0);
    EXPECT_EQ(d.sharedMethods, nullptr);
    EXPECT_EQ(d.sharedMethodCount, 0);
}

// Walks every table the host was handed and compares it with the expectation above.
void expect_tables(const host::Host &host, bool new_host) {
    std::set<std::string> class_names;
    for (const ClassSpec &spec : expected_classes()) {
        SCOPED_TRACE(spec.name);
        // Classes are looked up by name, unlike members and global methods, which are compared by
        // position.
        const REALclassDefinition *d = host.find_class(spec.name);
        ASSERT_NE(d, nullptr) << "not registered";
        ASSERT_NE(d->name, nullptr);
        EXPECT_STREQ(d->name, spec.name);
        EXPECT_TRUE(class_names.insert(lower(d->name)).second) << "class registered twice";
        expect_common_definition(*d);
        EXPECT_EQ(d->dataSize, static_cast<int32_t>(spec.data_size));
        expect_properties(spec.name, d->properties, d->propertyCount, spec.properties);
        expect_methods(spec.name, d->methods, d->methodCount, spec.methods, new_host);
        // A property and a method of one class may not share a name: a script could not
        // tell them apart.
        for (int32_t p = 0; p < d->propertyCount; ++p)
            for (int32_t m = 0; m < d->methodCount; ++m)
                EXPECT_NE(lower(d->properties[p].name), lower(member_name(d->methods[m].declaration)))
                    << "property and method named alike";
    }

    const REALclassDefinition *extension = host.class_extension();
    ASSERT_NE(extension, nullptr);
    ASSERT_NE(extension->name, nullptr);
    // The spelling is compared exactly, with a lower-case "i", although comments call it
    // FolderItem.
    EXPECT_STREQ(extension->name, "Folderitem");
    expect_common_definition(*extension);
    // With no instance data there is nothing to destroy, hence the null destructor;
    // EveryHandlerIsDefined accordingly asks for none here.
    EXPECT_EQ(extension->dataSize, 0);
    EXPECT_EQ(extension->destructor, nullptr);
    EXPECT_EQ(extension->properties, nullptr);
    EXPECT_EQ(extension->propertyCount, 0);
    expect_methods("Folderitem", extension->methods, extension->methodCount, kExtensionMethods, new_host);

    const std::vector<REALmethodDefinition *> &globals = host.global_methods();
    // Guards the indexing of kGlobalMethods below, which runs over the size of the host's list.
    ASSERT_EQ(globals.size(), kGlobalMethods.size());
    std::set<std::string> global_names;
    for (size_t i = 0; i < globals.size(); ++i) {
        ASSERT_NE(globals[i], nullptr);
        // Global methods are registered one at a time, so each is passed as a table of one row.
        // The duplicate check inside expect_methods then sees a single entry, which is why
        // global_names is kept across the loop.
        expect_methods("global", globals[i], 1, {kGlobalMethods[i]}, new_host);
        EXPECT_EQ(globals[i]->setterFunction, nullptr);
        // Compares member names without their parameters, so overloads that a class table may have
        // are rejected among the globals.
        EXPECT_TRUE(global_names.insert(lower(member_name(globals[i]->declaration))).second);
    }
}

// One walk over every table on a current host: names unique, declarations accepted by the
// host's parser (a malformed one is reported through on_error and fails the test), flags,
// setters, sizes and the fixed words of every definition.
TEST(RegistrationTables, EveryTableAsDeclared) {
    {
        host::Host host(reporting_options());
        EXPECT_EQ(host.plugin_version(), 9);
        // The default options must therefore describe a host of version 2010.029 or later, or the
        // picture methods would lack the added 4.
        expect_tables(host, /*new_host=*/true);
        EXPECT_EQ(host.live_total(), 0);
    }
}

// Every handler the tables name must exist: destructors, getters, the setters the tables list,
// methods and their setters. Fails, naming each one, while a class is unfinished.
TEST(RegistrationTables, EveryHandlerIsDefined) {
    host::Host host(reporting_options());
    // Gathers the names instead of failing at the first, so one run lists all the null handlers it
    // finds.
    std::vector<std::string> missing;
    // Stops at the shorter of the table and the expectation and skips a null table, so a wrong
    // count cannot cause a read out of bounds here; the count itself is checked by expect_methods.
    auto methods = [&](const std::string &owner, const REALmethodDefinition *table, int32_t count,
                       const std::vector<MethodSpec> &expected) {
        for (int32_t i = 0; table && i < count && i < static_cast<int32_t>(expected.size()); ++i) {
            // Entries are labelled from the expectation, not from the host's table, so a null
            // declaration there is not touched.
            const MethodSpec &m = expected[static_cast<size_t>(i)];
            if (!table[i].function) missing.push_back(owner + " " + m.declaration);
            if (m.setter && !table[i].setterFunction)
                missing.push_back(owner + " " + m.declaration + " (setter)");
        }
    };
    for (const ClassSpec &spec : expected_classes()) {
        const REALclassDefinition *d = host.find_class(spec.name);
        ASSERT_NE(d, nullptr) << spec.name;
        if (!d->destructor) missing.push_back(std::string(spec.name) + " destructor");
        for (int32_t i = 0;
             d->properties && i < d->propertyCount && i < static_cast<int32_t>(spec.properties.size()); ++i) {
            const PropertySpec &p = spec.properties[static_cast<size_t>(i)];
            if (!d->properties[i].getter)
                missing.push_back(std::string(spec.name) + "." + p.name + " getter");
            if (p.setter && !d->properties[i].setter)
                missing.push_back(std::string(spec.name) + "." + p.name + " setter");
        }
        methods(spec.name, d->methods, d->methodCount, spec.methods);
    }
    // The next call dereferences the extension, so a missing one has to end the test here.
    ASSERT_NE(host.class_extension(), nullptr);
    methods("Folderitem", host.class_extension()->methods, host.class_extension()->methodCount,
            kExtensionMethods);
    for (size_t i = 0; i < host.global_methods().size() && i < kGlobalMethods.size(); ++i)
        methods("global", host.global_methods()[i], 1, {kGlobalMethods[i]});

    std::string list;
    for (const std::string &name : missing) list += "\n  " + name;
    EXPECT_TRUE(missing.empty()) << missing.size() << " handlers are still null:" << list;
    EXPECT_EQ(host.live_total(), 0);
}

// ---- Flags on hosts of different versions ----

struct VersionCase {
    // Becomes the last part of the gtest name, so labels must be unique and use letters, digits
    // and underscores; that is why 2010.029 is written 2010_029.
    const char *label;
    std::optional<double> version;  // nullopt: the host has no "REALGetRBVersion"
    bool new_host;                  // the picture methods get host flag 4
};

class FlagsByHostVersion : public testing::TestWithParam<VersionCase> {};

TEST_P(FlagsByHostVersion, MarkedMethodsGainFlag4OnlyFrom2010_029) {
    const VersionCase &c = GetParam();
    host::Options options;
    // Replaces the default version, nullopt included. reporting_options takes the options by value
    // and sets only on_error, so the version survives the call below.
    options.version = c.version;
    host::Host host(reporting_options(options));

    expect_tables(host, c.new_host);

    // The entry the versions are told apart by, checked by name.
    const REALclassDefinition *picture = host.find_class("GifPictureKTZ");
    ASSERT_NE(picture, nullptr);
    // Makes sure that index 1, read next, exists.
    ASSERT_GE(picture->methodCount, 2);
    EXPECT_STREQ(picture->methods[1].declaration, "MakePicture as picture");
    // The words are spelled out instead of calling translated(), so an error in that helper cannot
    // hide itself in both the expected and the actual value.
    EXPECT_EQ(picture->methods[1].flags, c.new_host ? 0x40000 + 4 : 0x40000);

    // The flags the host recorded at each registration call are the translated ones too.
    for (const host::Registration &r : host.registrations()) {
        // A global method is recorded under its full declaration, so the comparison is with that
        // text and not with the member name.
        if (r.kind == host::Registration::GlobalMethod && r.name == kGlobalMethods[0].declaration) {
            EXPECT_EQ(r.flags, translated(kPictureMarker, c.new_host));
        }
        // Classes and the extension are recorded with their class flags, which are 4 whatever the
        // host's version.
        if (r.kind != host::Registration::GlobalMethod) {
            EXPECT_EQ(r.flags, 4) << r.name;
        }
    }
    EXPECT_EQ(host.live_total(), 0);
}

// The boundary is inclusive: 2010.029 counts as new, while nextafter yields the closest double
// below it, which does not. NaN must count as old; a test like version >= 2010.029 gives that,
// since comparisons with NaN are false, but !(version < 2010.029) would turn it into new. A host
// without the version entry is treated as old too.
INSTANTIATE_TEST_SUITE_P(
    Versions, FlagsByHostVersion,
    testing::Values(VersionCase{"exactly_2010_029", 2010.029, true},
                    VersionCase{"just_below_2010_029", std::nextafter(2010.029, 0.0), false},
                    VersionCase{"v2010_028", 2010.028, false}, VersionCase{"v2012", 2012.0, true},
                    VersionCase{"no_version_entry", std::nullopt, false},
                    VersionCase{"not_a_number", std::nan(""), false}),
    [](const testing::TestParamInfo<VersionCase> &instance) { return std::string(instance.param.label); });

}  // namespace
