// What the plug-in frame tests share: a Host whose misuse reports become test failures, and
// the way to reach the probe module inside the copy a Host loaded.
#ifndef GIFKTZ_TESTS_PLUGIN_SUPPORT_H
#define GIFKTZ_TESTS_PLUGIN_SUPPORT_H

#include <gtest/gtest.h>

#include <string>

#include "host/host.h"
#include "tests/plugin/probe.h"

namespace plugin_test {

// Options whose error report fails the running test instead of aborting the process.
inline host::Options reporting_options(host::Options options = host::Options()) {
    options.on_error = [](const std::string &message) { ADD_FAILURE() << "host reported: " << message; };
    return options;
}

// The probe inside whichever loaded object exports it (the Host loads a fresh copy of the
// file under a name of its own, so it is found by its export, not by its path); null if none.
const PluginProbe *loaded_probe();

}  // namespace plugin_test

#endif
