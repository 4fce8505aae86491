// The helpers the plug-in frame tests share.
#include "tests/plugin/support.h"

#include <dlfcn.h>
#include <link.h>

namespace plugin_test {

namespace {

int find_probe(struct dl_phdr_info *info, size_t, void *data) {
    if (!info->dlpi_name || !info->dlpi_name[0]) return 0;
    void *handle = dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) return 0;
    if (auto fn = reinterpret_cast<gifktz_plugin_probe_fn>(dlsym(handle, "gifktz_plugin_probe")))
        *static_cast<const PluginProbe **>(data) = fn();  // the last loaded one wins
    dlclose(handle);                                      // only drops the reference RTLD_NOLOAD added
    return 0;
}

}  // namespace

const PluginProbe *loaded_probe() {
    const PluginProbe *probe = nullptr;
    dl_iterate_phdr(find_probe, &probe);
    return probe;
}

}  // namespace plugin_test
