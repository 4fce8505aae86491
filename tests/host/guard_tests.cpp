// Nothing thrown in the host layer unwinds through the plug-in: an allocation that fails inside
// an entry point the plug-in called becomes that entry's nil, and the host notes it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>

#include "host/host.h"

#if !defined(__SANITIZE_ADDRESS__)

namespace {
int g_countdown = -1;  // allocations to let through before one fails; -1: none fails
long g_allocated = 0;  // blocks from operator new not yet deleted
}  // namespace

void *operator new(size_t n) {
    if (g_countdown == 0) {
        g_countdown = -1;
        throw std::bad_alloc();
    }
    if (g_countdown > 0) g_countdown--;
    void *p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    g_allocated++;
    return p;
}
void operator delete(void *p) noexcept {
    if (p) g_allocated--;
    std::free(p);
}
void operator delete(void *p, size_t) noexcept {
    if (p) g_allocated--;
    std::free(p);
}

namespace {

using host::Host;
using host::Value;

// Fails each allocation of a call into the real plug-in in turn (the test plug-in does not
// check its entry points for nil, the real one does): either the host's own part of the call
// throws to the caller, or an entry point the plug-in called answers nil; the process never
// ends in std::terminate or a crash, and the second kind is seen.
TEST(Guard, AFailedAllocationInAnEntryPointIsItsNil) {
    // A GIF of one 1x1 image: loading it calls the host for objects and strings.
    const std::string gif(
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
        "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
        35);
    bool answered_nil = false;
    int calls = 0;
    for (int k = 0; k < 2000 && !answered_nil; k++) {
        host::Options options;
        options.on_error = [](const std::string &) {};
        Host host(options);
        Value bytes = host.new_string(gif);
        g_countdown = k;
        calls++;
        try {
            Value thing = host.call_global("GifStringToGifKTZ", {bytes});
            g_countdown = -1;
            if (host.entry_threw()) {
                answered_nil = true;
                EXPECT_TRUE(thing.is_nil());
            }
        } catch (const std::bad_alloc &) {
            g_countdown = -1;
            EXPECT_FALSE(host.entry_threw()) << "the exception came out of the plug-in";
        }
    }
    EXPECT_TRUE(answered_nil) << "after " << calls << " calls";
}

// Every allocation the host layer makes for a creation entry fails in turn: the entry answers nil,
// the host notes it, and nothing made before the failure stays behind, neither a live value nor
// its memory. Past the last allocation the entry succeeds and its value is released.
TEST(Guard, AFailedHostAllocationLeavesNothingHalfMade) {
    struct Case {
        const char *entry;
        std::function<void *(Host &)> make;
        bool keeps_records;  // the entry records the call, which may grow a record's memory
    };
    // clang-format off
    const Case cases[] = {
        {"newMemoryBlock",
         [](Host &h) -> void * { return reinterpret_cast<REALmemoryBlock (*)(int32_t)>(h.entry("newMemoryBlock"))(64); },
         false},
        {"REALBuildString",
         [](Host &h) -> void * {
             return reinterpret_cast<REALstring (*)(const char *, int32_t)>(h.entry("REALBuildString"))("some text", 9);
         },
         false},
        {"newPicture",
         [](Host &h) -> void * {
             return reinterpret_cast<REALpicture (*)(int32_t, int32_t, int32_t)>(h.entry("newPicture"))(3, 2, 32);
         },
         true},
    };
    // clang-format on
    for (const Case &c : cases) {
        bool made = false;
        for (int k = 0; k < 100 && !made; k++) {
            host::Options options;
            options.on_error = [](const std::string &) {};
            Host host(options, "");
            const long before = g_allocated;
            g_countdown = k;
            void *value = c.make(host);
            g_countdown = -1;
            if (value) {
                made = true;
                EXPECT_FALSE(host.entry_threw()) << c.entry;
                EXPECT_EQ(host.live_total(), 1) << c.entry;
                if (c.entry == std::string("REALBuildString"))
                    reinterpret_cast<void (*)(REALstring)>(host.entry("REALUnlockString"))(
                        static_cast<REALstring>(value));
                else
                    reinterpret_cast<void (*)(REALobject)>(host.entry("REALUnlockObject"))(
                        static_cast<REALobject>(value));
                EXPECT_EQ(host.live_total(), 0) << c.entry;
                continue;
            }
            EXPECT_TRUE(host.entry_threw()) << c.entry << ", allocation " << k;
            EXPECT_EQ(host.live_total(), 0) << c.entry << ", allocation " << k;
            if (!c.keeps_records) {
                EXPECT_EQ(g_allocated, before) << c.entry << ": allocation " << k << " leaked";
            }
        }
        EXPECT_TRUE(made) << c.entry;
    }
}

}  // namespace

#endif
