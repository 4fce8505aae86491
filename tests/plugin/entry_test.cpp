// REALPluginMain: what it asks the resolver, the registration order, and that every flags word
// is final before the first registration.
#include <dlfcn.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/plugin/support.h"

namespace {

using plugin_test::reporting_options;

// The expected registration sequence, by kind and name.
std::vector<std::string> expected_registrations() {
    return {"class GIFKTZ", "class GifPictureKTZ", "class GifDataKTZ", "class GifBlockKTZ",
            "class GifScreenKTZ", "class GifPaletteKTZ", "class GifExtensionKTZ", "extension Folderitem",
            "global GifStringToPictureKTZ(data as string) as Picture",
            "global GifStringToGifKTZ(data as string) as GIFKTZ",
            // Added after everything above.
            "class GifAnimationKTZ", "global GifToAnimationKTZ(data as GIFKTZ) as GifAnimationKTZ"};
}

std::vector<std::string> describe(const std::vector<host::Registration> &registrations) {
    std::vector<std::string> out;
    for (const host::Registration &r : registrations) {
        const char *kind = r.kind == host::Registration::Class            ? "class "
                           : r.kind == host::Registration::ClassExtension ? "extension "
                                                                          : "global ";
        out.push_back(kind + r.name);
    }
    return out;
}

int count_of(const std::vector<std::string> &lookups, const std::string &name) {
    return static_cast<int>(std::count(lookups.begin(), lookups.end(), name));
}

// On a host that offers everything, REALPluginMain announces version 9, reads the host version,
// registers in the fixed order, and resolves each registration entry once although it
// calls PluginRegisterClass eight times and PluginRegisterMethod three times.
TEST(PluginMain, RegistersInOrderAndResolvesEachEntryOnce) {
    host::Host host(reporting_options());
    EXPECT_EQ(host.plugin_version(), 9);
    EXPECT_EQ(describe(host.registrations()), expected_registrations());
    const std::vector<std::string> expected_lookups = {"RegisterPluginVersion", "REALGetRBVersion",
                                                       "PluginRegisterClass", "PluginRegisterClassExtension",
                                                       "PluginRegisterMethod"};
    EXPECT_EQ(host.lookups(), expected_lookups);
    EXPECT_EQ(host.live_total(), 0);
}

// An entry the host withholds is asked for again on every use, and its use does nothing; the
// rest of start-up goes on. A missing "RegisterPluginVersion" is skipped.
// (Withholding PluginRegisterClass instead leaves the extension's and the globals' GIFKTZ
// types unknown, which the host rightly reports.)
TEST(PluginMain, WithheldEntriesAreAskedForOnEveryUse) {
    host::Options options;
    options.withheld = {"PluginRegisterMethod", "RegisterPluginVersion"};
    host::Host host(reporting_options(options));
    EXPECT_EQ(host.plugin_version(), 0);
    EXPECT_EQ(count_of(host.lookups(), "PluginRegisterMethod"), 3);
    EXPECT_EQ(count_of(host.lookups(), "RegisterPluginVersion"), 1);
    EXPECT_EQ(count_of(host.lookups(), "PluginRegisterClass"), 1);
    // The classes and the extension, then the added class; no global method.
    std::vector<std::string> all = expected_registrations();
    std::vector<std::string> expected(all.begin(), all.begin() + 8);
    expected.push_back("class GifAnimationKTZ");
    EXPECT_EQ(describe(host.registrations()), expected);
    EXPECT_TRUE(host.global_methods().empty());
    EXPECT_EQ(host.live_total(), 0);
}

// ---- Translation before registration ----
// At the first registration call the host has seen only one table, so no host layer can tell
// whether the others were already translated. The probe module knows where all its tables
// are; this test loads it directly and serves REALPluginMain with a resolver of its own that
// looks at every table when the first registration arrives.

struct FirstRegistrationView {
    const PluginProbe *probe = nullptr;
    int registration_calls = 0;
    int marked_words = 0;        // flags words with the 0x40000 marker, at the first call
    int untranslated_words = 0;  // of those, how many still lacked host flag 4
    std::vector<std::string> order;
};
FirstRegistrationView g_view;

void look_at_every_table() {
    auto look = [](const REALmethodDefinition *methods, int32_t count) {
        for (int32_t i = 0; methods && i < count; ++i) {
            if (!(methods[i].flags & 0x40000)) continue;
            ++g_view.marked_words;
            if (!(methods[i].flags & 4)) ++g_view.untranslated_words;
        }
    };
    for (int i = 0; i < g_view.probe->definition_count; ++i)
        look(g_view.probe->definitions[i]->methods, g_view.probe->definitions[i]->methodCount);
    look(g_view.probe->global_methods, g_view.probe->global_method_count);
    look(g_view.probe->added_global_methods, g_view.probe->added_global_method_count);
}

void on_register_class(REALclassDefinition *definition) {
    if (g_view.registration_calls++ == 0) look_at_every_table();
    g_view.order.push_back(std::string("class ") + definition->name);
}
void on_register_extension(REALclassDefinition *definition) {
    if (g_view.registration_calls++ == 0) look_at_every_table();
    g_view.order.push_back(std::string("extension ") + definition->name);
}
void on_register_method(REALmethodDefinition *definition) {
    if (g_view.registration_calls++ == 0) look_at_every_table();
    g_view.order.push_back(std::string("global ") + definition->declaration);
}
double new_host_version() { return 2010.029; }

void *first_registration_resolver(const char *name) {
    const std::string entry = name;
    if (entry == "REALGetRBVersion") return reinterpret_cast<void *>(new_host_version);
    if (entry == "PluginRegisterClass") return reinterpret_cast<void *>(on_register_class);
    if (entry == "PluginRegisterClassExtension") return reinterpret_cast<void *>(on_register_extension);
    if (entry == "PluginRegisterMethod") return reinterpret_cast<void *>(on_register_method);
    return nullptr;
}

TEST(PluginMain, EveryFlagsWordIsTranslatedBeforeTheFirstRegistration) {
    void *library = dlopen(GIFKTZ_PROBE_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto probe_fn = reinterpret_cast<gifktz_plugin_probe_fn>(dlsym(library, "gifktz_plugin_probe"));
    auto plugin_main = reinterpret_cast<REALPluginMainFn>(dlsym(library, "REALPluginMain"));
    ASSERT_NE(probe_fn, nullptr);
    ASSERT_NE(plugin_main, nullptr);
    g_view = FirstRegistrationView();
    g_view.probe = probe_fn();

    plugin_main(first_registration_resolver);

    EXPECT_EQ(g_view.registration_calls, 12);
    EXPECT_EQ(g_view.order, expected_registrations());
    // Three GIFKTZ methods, three GifPictureKTZ methods, GifStringToPictureKTZ and
    // GifAnimationKTZ.Frame carry the marker.
    EXPECT_EQ(g_view.marked_words, 8);
    EXPECT_EQ(g_view.untranslated_words, 0);
    dlclose(library);
}

}  // namespace
