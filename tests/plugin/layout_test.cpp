// The sizes and offsets a host reads the plug-in's data at, as figures for each ABI. Both sides
// compile interface/interface.h, so they would agree on a wrong layout; these figures are what a
// host built elsewhere expects. On i386, the ABI of the hosts, every entry is a 32-bit word:
// word n lies at byte 4n. On x86-64 pointers take 8 bytes and the entries keep their order.
#include <cstddef>
#include <string>
#include <vector>

#include "tests/plugin/support.h"

namespace {

using plugin_test::reporting_options;

constexpr bool kI386 = sizeof(void *) == 4;

struct Place {
    const char *field;
    size_t offset;       // as laid out in this build
    size_t i386_word;    // its word on i386
    size_t x86_64_byte;  // its byte on x86-64
};

#define PLACE(record, field, word, byte) \
    { #record "." #field, offsetof(record, field), word, byte }

const std::vector<Place> kPlaces = {
    PLACE(REALclassDefinition, version, 0, 0),
    PLACE(REALclassDefinition, name, 1, 8),
    PLACE(REALclassDefinition, superName, 2, 16),
    PLACE(REALclassDefinition, dataSize, 3, 24),
    PLACE(REALclassDefinition, dataOffset, 4, 28),
    PLACE(REALclassDefinition, constructor, 5, 32),
    PLACE(REALclassDefinition, destructor, 6, 40),
    PLACE(REALclassDefinition, properties, 7, 48),
    PLACE(REALclassDefinition, propertyCount, 8, 56),
    PLACE(REALclassDefinition, methods, 9, 64),
    PLACE(REALclassDefinition, methodCount, 10, 72),
    PLACE(REALclassDefinition, reserved, 11, 80),
    PLACE(REALclassDefinition, flags, 20, 152),
    PLACE(REALclassDefinition, sharedProperties, 21, 160),
    PLACE(REALclassDefinition, sharedPropertyCount, 22, 168),
    PLACE(REALclassDefinition, sharedMethods, 23, 176),
    PLACE(REALclassDefinition, sharedMethodCount, 24, 184),
    PLACE(REALproperty, group, 0, 0),
    PLACE(REALproperty, name, 1, 8),
    PLACE(REALproperty, type, 2, 16),
    PLACE(REALproperty, flags, 3, 24),
    PLACE(REALproperty, getter, 4, 32),
    PLACE(REALproperty, setter, 5, 40),
    PLACE(REALproperty, param, 6, 48),
    PLACE(REALproperty, reserved, 7, 56),
    PLACE(REALmethodDefinition, function, 0, 0),
    PLACE(REALmethodDefinition, setterFunction, 1, 8),
    PLACE(REALmethodDefinition, declaration, 2, 16),
    PLACE(REALmethodDefinition, flags, 3, 24),
    PLACE(REALstringRecord, textMinusOne, 1, 8),
    PLACE(REALstringRecord, length, 3, 24),
    PLACE(REALpictureDescription, kind, 0, 0),
    PLACE(REALpictureDescription, handle, 1, 8),
    PLACE(REALpictureDescription, width, 2, 16),
    PLACE(REALpictureDescription, height, 3, 20),
    PLACE(REALpictureDescription, unused, 4, 24),
};

struct Size {
    const char *record;
    size_t size;
    size_t i386_words;
    size_t x86_64_bytes;
};

const std::vector<Size> kSizes = {
    {"REALclassDefinition", sizeof(REALclassDefinition), 25, 192},
    {"REALproperty", sizeof(REALproperty), 10, 80},
    {"REALmethodDefinition", sizeof(REALmethodDefinition), 4, 32},
    {"REALpictureDescription", sizeof(REALpictureDescription), 7, 48},
    // A host keeps more after word 3; the plug-in reads no further.
    {"REALstringRecord", sizeof(REALstringRecord), 4, 32},
    // Every value crosses the boundary as one word.
    {"RBInteger", sizeof(RBInteger), 1, 4},
    {"RBColor", sizeof(RBColor), 1, 4},
    {"intptr_t (a property's parameter)", sizeof(intptr_t), 1, 8},
    {"REALobject", sizeof(REALobject), 1, 8},
    {"REALproc", sizeof(REALproc), 1, 8},
};

TEST(HostLayout, EntriesLieAtTheirWords) {
    for (const Place &p : kPlaces) EXPECT_EQ(p.offset, kI386 ? 4 * p.i386_word : p.x86_64_byte) << p.field;
    for (const Size &s : kSizes) EXPECT_EQ(s.size, kI386 ? 4 * s.i386_words : s.x86_64_bytes) << s.record;
}

// The instance data sizes the real plug-in registers, as the host received them.
TEST(HostLayout, RegisteredInstanceDataSizes) {
    struct Registered {
        const char *name;
        int32_t i386;
        int32_t x86_64;
    };
    const Registered classes[] = {
        {"GIFKTZ", 16, 32},
        {"GifPictureKTZ", 48, 64},
        {"GifDataKTZ", 12, 24},
        {"GifBlockKTZ", 20, 40},
        {"GifScreenKTZ", 44, 56},
        {"GifPaletteKTZ", 1036, 1048},
        {"GifExtensionKTZ", 16, 32},
        // Registered after the tables above: three words (the animation, a tree, the owner).
        {"GifAnimationKTZ", 12, 24},
    };
    host::Host host(reporting_options());
    for (const Registered &c : classes) {
        const REALclassDefinition *d = host.find_class(c.name);
        ASSERT_NE(d, nullptr) << c.name;
        EXPECT_EQ(d->dataSize, kI386 ? c.i386 : c.x86_64) << c.name;
    }
    ASSERT_NE(host.class_extension(), nullptr);
    EXPECT_EQ(host.class_extension()->dataSize, 0);
    EXPECT_EQ(host.live_total(), 0);
}

}  // namespace
