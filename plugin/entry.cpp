// REALPluginMain: keeps the resolver and the host version, then translates the flags of every
// registration table and hands the tables to the host.
#include "plugin/frame.h"

namespace {

REALResolver g_resolver = nullptr;  // borrowed from the host for the life of the process
double g_host_version = 0.0;        // stays 0 when the host has no "REALGetRBVersion"

constexpr int32_t kPluginInterfaceVersion = 9;

// The markers are this plug-in's own bits: an entry marked with one of them carries host flag
// 4 (or 8) only on hosts new enough to understand it. Older hosts see the marker alone.
constexpr int32_t kMarkerFlag4 = 0x40000;
constexpr int32_t kMarkerFlag8 = 0x80000;
constexpr double kMarkerVersion = 2010.029;  // the double nearest to 2010.029

void translate_flags(int32_t *flags) {
    if (!(*flags & (kMarkerFlag4 | kMarkerFlag8))) return;
    // Written as "not at least" so that a version that does not compare (NaN) counts as older.
    if (!(g_host_version >= kMarkerVersion)) return;
    if (*flags & kMarkerFlag4) *flags |= 4;
    if (*flags & kMarkerFlag8) *flags |= 8;
}

void translate_methods(REALmethodDefinition *methods, int32_t count) {
    if (!methods || count < 1) return;
    for (int32_t i = 0; i < count; ++i) translate_flags(&methods[i].flags);
}

void translate_properties(REALproperty *properties, int32_t count) {
    if (!properties || count < 1) return;
    for (int32_t i = 0; i < count; ++i) translate_flags(&properties[i].flags);
}

void translate_class(REALclassDefinition *definition) {
    translate_flags(&definition->flags);
    translate_methods(definition->methods, definition->methodCount);
    translate_methods(definition->sharedMethods, definition->sharedMethodCount);
    translate_properties(definition->properties, definition->propertyCount);
    translate_properties(definition->sharedProperties, definition->sharedPropertyCount);
}

void register_everything() {
    int32_t count = 0;
    const PluginRegistration *registrations = plugin_registrations(&count);
    // Every flags word is final before the host sees the first table.
    for (int32_t i = 0; i < count; ++i) {
        const PluginRegistration &r = registrations[i];
        if (r.kind == PluginRegistration::kGlobalMethod)
            translate_methods(r.method, 1);
        else
            translate_class(r.definition);
    }
    for (int32_t i = 0; i < count; ++i) {
        const PluginRegistration &r = registrations[i];
        switch (r.kind) {
            case PluginRegistration::kClass: PluginRegisterClass(r.definition); break;
            case PluginRegistration::kClassExtension: PluginRegisterClassExtension(r.definition); break;
            case PluginRegistration::kGlobalMethod: PluginRegisterMethod(r.method); break;
        }
    }
}

}  // namespace

REALResolver plugin_resolver() { return g_resolver; }

double host_version() { return g_host_version; }

extern "C" void REALPluginMain(REALResolver resolver) {
    g_resolver = resolver;
    // A null resolver offers nothing: both look-ups below and every forwarding operation then
    // behave as for a host that lacks the entry.
    if (resolver) {
        if (auto announce = reinterpret_cast<RegisterPluginVersionFn>(resolver("RegisterPluginVersion")))
            announce(kPluginInterfaceVersion);
        if (auto version = reinterpret_cast<REALGetRBVersionFn>(resolver("REALGetRBVersion")))
            g_host_version = version();
    }
    register_everything();
}
