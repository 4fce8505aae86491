// The host layer against its own small plug-in: loading, the resolver, registration, calls by
// member name with their checks, reference counting and its misuse, failing creation calls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "host/host.h"
#include "host/state.h"

namespace {

using host::Host;
using host::Options;
using host::Value;

// Matches on a fragment, so a test pins down the telling part of a message and not its full
// wording.
bool contains(const std::vector<std::string> &errors, const std::string &part) {
    return std::any_of(errors.begin(), errors.end(),
                       [&](const std::string &e) { return e.find(part) != std::string::npos; });
}

class HostTest : public ::testing::Test {
protected:
    // Declared before the host so that it is destroyed after it: the error callback can still
    // append while the host shuts down.
    std::vector<std::string> errors;
    std::unique_ptr<Host> host;

    // Replaces any callback in the given options with one that collects into errors. It does not
    // clear that list, so a test that restarts and then checks for messages has to clear it
    // itself.
    void start(Options options = Options(), const char *plugin = TEST_PLUGIN) {
        options.on_error = [this](const std::string &e) { errors.push_back(e); };
        // The old host goes first; assigning the new one directly would build it while the old one
        // was still alive.
        host.reset();
        host = std::make_unique<Host>(options, plugin);
    }
    void SetUp() override { start(); }
    // Values local to a test body are gone by now, so anything still counted is a reference that
    // the host or the plug-in failed to give back. This adds a leak check to each test that ends
    // with a host.
    void TearDown() override {
        if (host) {
            EXPECT_EQ(host->live_total(), 0) << "values left alive";
        }
    }
    // Goes through an ordinary global call, so the number comes from the plug-in's own counter and
    // not from the host's bookkeeping.
    int destroyed() { return host->call_global("Destroyed", {}).as_integer(); }
};

TEST_F(HostTest, RegistersInOrderAndWritesTheDataOffset) {
    const auto &r = host->registrations();
    // One class, one extension and four global methods. This has to be an ASSERT, because the
    // lines below index the list.
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0].kind, host::Registration::Class);
    EXPECT_EQ(r[0].name, "Thing");
    EXPECT_EQ(r[1].kind, host::Registration::ClassExtension);
    EXPECT_EQ(r[1].name, "Folderitem");
    EXPECT_EQ(r[2].kind, host::Registration::GlobalMethod);
    EXPECT_EQ(r[2].name, "Destroyed as integer");
    EXPECT_EQ(r[5].name, "Block(size as integer) as MemoryBlock");
    const REALclassDefinition *thing = host->find_class("thing");
    ASSERT_NE(thing, nullptr);
    EXPECT_EQ(thing->dataOffset, host::kDataOffset);
    EXPECT_NE(host->class_extension(), nullptr);
    EXPECT_EQ(host->global_methods().size(), 4u);
    EXPECT_EQ(host->plugin_version(), 9);
    // The streamed message is evaluated only when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(HostTest, ResolverRecordsEveryLookupAndWithholdsOnRequest) {
    const auto &l = host->lookups();
    ASSERT_GE(l.size(), 3u);
    EXPECT_EQ(l[0], "RegisterPluginVersion");
    EXPECT_EQ(l[1], "REALGetRBVersion");
    // The default options announce version 2012, which the plug-in stores times 1000.
    EXPECT_EQ(host->call_global("Version", {}).as_integer(), 2012000);

    host.reset();
    Options options;
    options.version = std::nullopt;
    // A withheld name resolves to null, so the plug-in skips that step: no global methods are
    // registered and its version stays 0.
    options.withheld = {"PluginRegisterMethod", "RegisterPluginVersion"};
    start(options);
    EXPECT_TRUE(host->call_global("Version", {}).is_nil()) << "no global methods were registered";
    EXPECT_TRUE(contains(errors, "no declaration fits"));
    EXPECT_EQ(host->global_methods().size(), 0u);
    EXPECT_EQ(host->plugin_version(), 0);
    // The lookup is recorded even though the answer was null, so the log shows what a plug-in
    // asked for and not just what it got.
    EXPECT_TRUE(std::count(host->lookups().begin(), host->lookups().end(), "PluginRegisterMethod") > 0);
    EXPECT_TRUE(std::count(host->lookups().begin(), host->lookups().end(), "REALGetRBVersion") > 0);
}

TEST_F(HostTest, HostWithoutVersionAnswersNullForIt) {
    host.reset();
    Options options;
    options.version = std::nullopt;
    start(options);
    // With no version to tell, the plug-in leaves its variable at the initial -1.
    EXPECT_EQ(host->call_global("Version", {}).as_integer(), -1);
    // Three decimals exercise the rounding in the plug-in: 2010.029 times 1000 must arrive as
    // 2010029, even if the product falls slightly short.
    options.version = 2010.029;
    host.reset();
    start(options);
    EXPECT_EQ(host->call_global("Version", {}).as_integer(), 2010029);
}

TEST_F(HostTest, EachHostLoadsAFreshPlugin) {
    { Value t = host->new_object("Thing"); }
    // Raises the counter to 1 first; otherwise the 0 after the restart would prove nothing.
    EXPECT_EQ(destroyed(), 1);
    host.reset();
    start();
    EXPECT_EQ(destroyed(), 0) << "the plug-in's state carried over from the previous Host";
}

// The fresh instance comes from memory: a Host writes nothing to $TMPDIR (which need not be
// writable at all) and maps no file of its own beside the plug-in it was given.
TEST_F(HostTest, LoadingLeavesNothingOnDisk) {
    host.reset();
    char dir[] = "/tmp/gifktz-host-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const char *old = std::getenv("TMPDIR");
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    // Names a directory that does not exist, so a loader that needed a temporary file there could
    // not create one.
    setenv("TMPDIR", (std::string(dir) + "/missing").c_str(), 1);
    // Loads twice, so that replacing a running plug-in is covered as well as the first load.
    start();
    start();
    EXPECT_EQ(host->plugin_version(), 9);
    // Collected while the host is alive, since the mappings of a plug-in may go away with it.
    std::string maps;
    if (FILE *f = std::fopen("/proc/self/maps", "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, f)) maps += line;
        std::fclose(f);
    }
    EXPECT_EQ(maps.find(dir), std::string::npos);
    EXPECT_EQ(maps.find("gifktz-plugin-"), std::string::npos) << "a copy of the plug-in on disk is mapped";
    host.reset();
    // rmdir succeeds only on an empty directory, so it serves as the check and the cleanup at
    // once.
    EXPECT_EQ(rmdir(dir), 0) << "something was left in the temporary directory";
    // A variable that was unset before has to be unset again; restoring it as an empty string
    // would be a different state for later tests.
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    start();
}

// A plug-in that is missing or not a library is a reported error, never an abort, when the
// program asks to read it itself.
TEST_F(HostTest, LoadErrorsAreReportedWithoutAborting) {
    host.reset();
    struct Case {
        std::string path;
        const char *why;
    } cases[] = {
        {"/nonexistent/libnothing.so", "cannot read the plug-in /nonexistent/libnothing.so: No such file"},
        {"/etc/hostname", "cannot load the plug-in /etc/hostname"},
    };
    for (const Case &c : cases) {
        Options options;
        // With this off, the failure is kept in load_error() and does not reach the error
        // callback, which is why errors must stay empty below.
        options.report_load_error = false;
        errors.clear();
        start(options, c.path.c_str());
        EXPECT_NE(host->load_error().find(c.why), std::string::npos) << host->load_error();
        EXPECT_TRUE(errors.empty());
        EXPECT_TRUE(host->registrations().empty());
    }
    start();
    // A later successful load starts with no error text left from the failed ones.
    EXPECT_EQ(host->load_error(), "");
}

TEST_F(HostTest, PropertiesOfEveryKindRoundTrip) {
    Value t = host->new_object("Thing");
    EXPECT_EQ(host->class_name(t), "Thing");
    EXPECT_EQ(host->get(t, "Count").as_integer(), 0) << "instance data starts zero-filled";
    // Set as "count" and read back as "Count", so member names are matched without regard to case.
    host->set(t, "count", Value::integer(-7));
    EXPECT_EQ(host->get(t, "Count").as_integer(), -7);
    host->set(t, "Flag", Value::boolean(true));
    EXPECT_TRUE(host->get(t, "Flag").as_boolean());
    host->set(t, "Tint", Value::color(0x123456));
    EXPECT_EQ(host->get(t, "Tint").as_color(), 0x123456u);
    EXPECT_TRUE(host->get(t, "Name").is_nil());
    // The zero byte in the middle shows that the length travels with the string; handling it as a
    // C string would cut it to "a".
    host->set(t, "Name", host->new_string(std::string("a\0b", 3)));
    Value name = host->get(t, "Name");
    EXPECT_EQ(host->string_bytes(name), std::string("a\0b", 3));
    EXPECT_EQ(host->references(name), 2) << "one for the field, one for the Value";
    Value child = host->new_object("Thing");
    host->set(t, "Child", child);
    // One reference belongs to the local Value and one to the field of t. TearDown later depends
    // on the destructor of t giving up the second.
    EXPECT_EQ(host->references(child), 2);
    EXPECT_TRUE(host->get(t, "Child").same(child));
    EXPECT_EQ(host->get(t, "Fixed").as_integer(), 42);
    EXPECT_TRUE(errors.empty());
}

TEST_F(HostTest, MethodsOverloadsAndMethodSetters) {
    Value t = host->new_object("Thing");
    EXPECT_EQ(host->call(t, "Add", {Value::integer(2), Value::integer(40)}).as_integer(), 42);
    EXPECT_EQ(host->call(t, "Mask").as_integer(), -1);
    // The arguments decide between the two Mask declarations: 100 + 5 shows that the one with a
    // parameter ran.
    EXPECT_EQ(host->call(t, "MASK", {Value::integer(5)}).as_integer(), 105);
    Value echoed = host->call(t, "Echo", {host->new_string("hello")});
    EXPECT_EQ(host->string_bytes(echoed), "hello");
    EXPECT_EQ(host->references(echoed), 1) << "the handler's reference passed to the Value";
    // The arguments come first and the assigned value last. Slot 1 still reads 0 afterwards, so
    // only the chosen slot was written.
    host->assign(t, "Pick", {Value::integer(2)}, Value::color(0xff00ff));
    EXPECT_EQ(host->call(t, "Pick", {Value::integer(2)}).as_color(), 0xff00ffu);
    EXPECT_EQ(host->call(t, "Pick", {Value::integer(1)}).as_color(), 0u);
    Value same = host->call(t, "Same", {t});
    EXPECT_TRUE(same.same(t));
    // An empty Value is accepted where a Thing is declared and reaches the handler as null.
    EXPECT_TRUE(host->call(t, "Same", {Value()}).is_nil());
    Value spawned = host->call(t, "Spawn");
    EXPECT_EQ(host->class_name(spawned), "Thing");
    // These are t and the spawned one; "same" is another reference to t, and strings are not
    // counted as objects.
    EXPECT_EQ(host->live_objects(), 2);
    EXPECT_TRUE(errors.empty());
}

// Each row makes one mistaken call and names a fragment of the expected message. The object that
// Wrong returns must also be released by the host after it is refused, or TearDown would find it
// alive.
TEST_F(HostTest, CallsThatDoNotMatchTheirDeclarationAreReported) {
    Value t = host->new_object("Thing");
    Value block = host->new_memory_block("xy");
    struct Case {
        const char *what;
        std::function<void()> call;
        const char *message;
        // clang-format off
    } cases[] = {
        {"too few arguments", [&] { host->call(t, "Add", {Value::integer(1)}); }, "no declaration fits"},
        {"argument of another type", [&] { host->call(t, "Add", {Value::integer(1), Value::boolean(true)}); }, "no declaration fits"},
        {"object of another class", [&] { host->call(t, "Same", {block}); }, "no declaration fits"},
        {"no such method", [&] { host->call(t, "Frobnicate"); }, "no member of that name"},
        {"no such property", [&] { host->get(t, "Weight"); }, "no property"},
        {"read-only property", [&] { host->set(t, "Fixed", Value::integer(1)); }, "read-only"},
        {"property of another type", [&] { host->set(t, "Count", Value::color(1)); }, "the property is Integer"},
        {"null getter", [&] { host->get(t, "Missing"); }, "getter handler is null"},
        {"null method handler", [&] { host->call(t, "Nothing"); }, "handler is null"},
        {"assigning to a method without setter", [&] { host->assign(t, "Add", {Value::integer(1), Value::integer(1)}, Value::integer(3)); }, "no setter"},
        {"assigned value of another type", [&] { host->assign(t, "Pick", {Value::integer(1)}, Value::integer(3)); }, "no declaration fits"},
        {"result of another class", [&] { host->call(t, "Wrong"); }, "returned a MemoryBlock where its declaration says Thing"},
        {"member of a non-object", [&] { host->get(Value::integer(3), "Count"); }, "not an object"},
    };
    // clang-format on
    for (const Case &c : cases) {
        // Cleared for each row, so that a message from an earlier one cannot satisfy the check.
        errors.clear();
        c.call();
        EXPECT_TRUE(contains(errors, c.message))
            << c.what << ": " << (errors.empty() ? "no error" : errors.front());
    }
}

TEST_F(HostTest, DestructorRunsWhenTheLastReferenceGoes) {
    Value t = host->new_object("Thing");
    host->set(t, "Name", host->new_string("n"));
    {
        // Copying a Value takes a reference, and the end of the block gives it back.
        Value copy = t;
        EXPECT_EQ(host->references(t), 2);
    }
    EXPECT_EQ(host->references(t), 1);
    // The object and the name string it holds; the temporary Value that brought the string in is
    // already gone.
    EXPECT_EQ(host->live_total(), 2);
    EXPECT_EQ(destroyed(), 0);
    // Assigning an empty Value drops the last reference, so the destructor has run by the time the
    // next line asks.
    t = Value();
    EXPECT_EQ(destroyed(), 1);
    EXPECT_EQ(host->live_total(), 0) << "the destructor released the name";
}

TEST_F(HostTest, OverReleaseIsCaughtWhenItHappens) {
    {
        Value t = host->new_object("Thing");
        Value other = host->new_object("Thing");
        host->call(t, "Drop", {other});  // frees `other` behind the Value's back
        // The release inside Drop is a valid one, as it uses up the only reference. The error
        // comes when the Value gives up the same reference at the end of the block.
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(host->live_objects(), 1);
    }
    ASSERT_FALSE(errors.empty());
    EXPECT_TRUE(contains(errors, "already freed")) << errors.front();

    errors.clear();
    {
        Value t = host->new_object("Thing");
        Value s = host->new_string("s");
        // The same course with a string: the handler frees it, and the Value then reports the
        // second release.
        host->call(t, "DropString", {s});
        EXPECT_EQ(host->live_strings(), 0);
    }
    EXPECT_TRUE(contains(errors, "string that was already freed"));
}

TEST(HandleSet, KeepsItsHandlesThroughErasesAndGrowth) {
    // Neighbouring 8-byte cells share their home slot in pairs, so runs form and cross.
    std::vector<uint64_t> cells(1000);
    host::HandleSet set;
    // Compares the set with a rule for all cells, so it notices handles that were lost as well as
    // handles that should be gone.
    auto all = [&](auto wanted) {
        for (size_t i = 0; i < cells.size(); i++)
            if (set.contains(&cells[i]) != wanted(i)) return false;
        return true;
    };
    for (uint64_t &c : cells) set.insert(&c);
    // A repeated insert must not store a second entry, or the single erase of this cell at the end
    // would leave one behind.
    set.insert(&cells[7]);  // already there
    EXPECT_TRUE(all([](size_t) { return true; }));
    // Takes out every other handle, which opens gaps inside the runs; the handles behind a gap
    // must still be found.
    for (size_t i = 0; i < cells.size(); i += 2) set.erase(&cells[i]);
    set.erase(&cells[0]);  // already gone
    EXPECT_TRUE(all([](size_t i) { return i % 2 == 1; }));
    // Puts the even cells back from 998 down to 0, so the gaps are filled in another order than at
    // first. The decrement sits in the condition because an unsigned index cannot go below 0.
    for (size_t i = cells.size(); i-- > 0;)
        if (i % 2 == 0) set.insert(&cells[i]);
    EXPECT_TRUE(all([](size_t) { return true; }));
    // Many rounds of one handle in and out, as a loop of loads makes them.
    for (int round = 0; round < 5000; round++) {
        // An erase that left its slot used up would fill the table over these rounds, although the
        // number of handles never grows.
        set.erase(&cells[3]);
        EXPECT_FALSE(set.contains(&cells[3]));
        set.insert(&cells[3]);
    }
    EXPECT_TRUE(all([](size_t) { return true; }));
    for (uint64_t &c : cells) set.erase(&c);
    EXPECT_TRUE(all([](size_t) { return false; }));
}

TEST_F(HostTest, EveryFreedHandleIsKnownAsFreedUntilItsAddressIsUsedAgain) {
    // Hundreds at once, so that the record of freed handles grows several times over.
    const int n = 300;
    Value t = host->new_object("Thing");
    std::vector<Value> held;
    for (int i = 0; i < n; i++) held.push_back(host->new_object("Thing"));
    // Each call frees an object whose Value in held still points to it; this alone is no error
    // yet.
    for (const Value &v : held) host->call(t, "Drop", {v});
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(host->live_objects(), 1);
    // Now all 300 Values release objects that are already gone. The exact count below shows that
    // none was missed and none was reported twice.
    held.clear();
    EXPECT_EQ(
        std::count_if(errors.begin(), errors.end(),
                      [](const std::string &e) { return e.find("already freed") != std::string::npos; }),
        n);
    // The addresses handed out again are live objects, not freed ones.
    errors.clear();
    // New objects may land on addresses recorded as freed. If the record kept such an address,
    // using the new object would be reported as an error.
    for (int i = 0; i < n; i++) {
        Value v = host->new_object("Thing");
        host->set(v, "Name", host->new_string("again"));
        EXPECT_EQ(host->references(v), 1);
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(host->live_objects(), 1);
}

TEST_F(HostTest, InstanceDataWrittenWithoutTheOffsetIsCaught) {
    Value t = host->new_object("Thing");
    host->call(t, "Scribble");
    // Drops whatever was reported during the call itself, so the next access has to notice the
    // damaged header on its own.
    errors.clear();
    host->get(t, "Count");
    EXPECT_TRUE(contains(errors, "overwritten"));
}

TEST_F(HostTest, CreationCallsFailOnRequest) {
    Value t = host->new_object("Thing");
    // The first number is how many calls fail and the second how many succeed before that: here
    // the first Spawn works, the second gives nil and the third works again.
    host->fail("PluginNewInstance", 1, 1);
    EXPECT_FALSE(host->call(t, "Spawn").is_nil());
    EXPECT_TRUE(host->call(t, "Spawn").is_nil());
    EXPECT_FALSE(host->call(t, "Spawn").is_nil());

    // Without the last number the failures start at once, so two calls give nil and the third
    // returns a block.
    host->fail("newMemoryBlock", 2);
    EXPECT_TRUE(host->call_global("Block", {Value::integer(3)}).is_nil());
    EXPECT_TRUE(host->call_global("Block", {Value::integer(3)}).is_nil());
    Value block = host->call_global("Block", {Value::integer(3)});
    EXPECT_EQ(host->memory_block_bytes(block), "abc");

    host->fail("REALBuildString");
    EXPECT_TRUE(host->call(t, "Echo", {host->new_string("x")}).is_nil());
    EXPECT_EQ(host->string_bytes(host->call(t, "Echo", {host->new_string("x")})), "x");
    // A refused creation is a legitimate null result, so none of the calls above may have reported
    // an error.
    EXPECT_TRUE(errors.empty());
    // Only entries that create something can be made to fail; asking for another one is itself
    // reported.
    host->fail("REALLockObject");
    EXPECT_TRUE(contains(errors, "not a creation entry"));
}

TEST_F(HostTest, FolderItemsServeTheirPathAndExtensionMethods) {
    Value item = host->new_folder_item("/tmp/some file.gif");
    EXPECT_EQ(host->class_name(item), "FolderItem");
    // "/tmp/some file.gif" has 18 characters, counting the space.
    EXPECT_EQ(host->call(item, "PathLength").as_integer(), 18);
    EXPECT_TRUE(host->call(item, "Exists", {Value::boolean(true)}).as_boolean());
    EXPECT_FALSE(host->call(item, "exists", {Value::boolean(false)}).as_boolean());
    // Calls the entry as a plug-in would, by its name and with a raw handle, past the checks of
    // the Value interface.
    auto path = reinterpret_cast<HostFolderItemPathFn>(host->entry("HostFolderItemPath"));
    EXPECT_STREQ(path(item.object_handle()), "/tmp/some file.gif");
    auto fsref = reinterpret_cast<REALFSRefFromFolderItemFn>(host->entry("REALFSRefFromFolderItem"));
    EXPECT_EQ(fsref(item.object_handle(), nullptr, nullptr), 0);
    Value t = host->new_object("Thing");
    // A live object of the wrong class gives null and a report, so its data is not read as a path.
    EXPECT_EQ(path(t.object_handle()), nullptr);
    EXPECT_TRUE(contains(errors, "not a FolderItem"));
}

TEST_F(HostTest, StringsKeepBytesLengthAndEncoding) {
    auto build = reinterpret_cast<REALBuildStringFn>(host->entry("REALBuildString"));
    auto encode = reinterpret_cast<REALSetStringEncodingFn>(host->entry("REALSetStringEncoding"));
    auto unlock = reinterpret_cast<REALUnlockStringFn>(host->entry("REALUnlockString"));
    // The second byte is zero, so a length taken with strlen would be 1 where 2 is expected.
    const char bytes[] = {0x41, 0x00};
    REALstring s = build(bytes, 2);
    ASSERT_NE(s, nullptr);
    const REALstringRecord *record = reinterpret_cast<const REALstringRecord *>(s);
    EXPECT_EQ(record->length, 2);
    EXPECT_EQ(std::string(record->textMinusOne + 1, 2), std::string(bytes, 2));
    encode(s, kREALTextEncodingASCII);
    EXPECT_EQ(host->live_strings(), 1);
    // No Value is involved here, so the reference that build returned has to be given back by
    // hand; it is the only one, and the string goes with it.
    unlock(s);
    EXPECT_EQ(host->live_strings(), 0);
    Value v = host->new_string("abc", kREALTextEncodingASCII);
    EXPECT_EQ(host->string_encoding(v), kREALTextEncodingASCII);
}

TEST_F(HostTest, MalformedDeclarationsAreRejectedAtRegistration) {
    host.reset();
    // Clearing comes after the reset, so messages from the old host's shutdown are dropped too.
    errors.clear();
    start(Options(), TEST_PLUGIN_MALFORMED);
    EXPECT_TRUE(contains(errors, "Broken(x integer)"));
    EXPECT_TRUE(contains(errors, "unknown type \"Gadget\""));
    errors.clear();
    // The name is asked for with a fitting argument, so the missing registration is what makes the
    // call fail.
    host->call_global("Broken", {Value::integer(1)});
    EXPECT_TRUE(contains(errors, "no member of that name")) << "a rejected declaration is not callable";
}

TEST(HostWithoutPlugin, ServesEveryEntryByName) {
    Host host(Options(), "");
    // clang-format off
    const char *names[] = {
        "PluginRegisterClass", "REALBuildString", "REALLockObject", "REALUnlockObject", "REALLockString",
        "REALUnlockString", "lockPictureDescription", "unlockPictureDescription", "REALFSSpecFromFolderItem",
        "REALFSRefFromFolderItem", "REALLoadObjectMethod", "REALSetStringEncoding", "PluginNewInstance",
        "PluginRegisterMethod", "PluginRegisterClassExtension", "REALPictureClearCache",
        "pluginPictureGraphicsGetter", "newPicture", "newMemoryBlock", "memoryBlockGetPtr", "memoryBlockGetSize",
        "REALGetPictureMask", "HostFolderItemPath", "RegisterPluginVersion", "REALGetRBVersion",
    };
    // clang-format on
    for (const char *name : names) EXPECT_NE(host.entry(name), nullptr) << name;
    // This differs from class and member names, which are found whatever their case.
    EXPECT_EQ(host.entry("realbuildstring"), nullptr) << "names are matched exactly, case included";
    EXPECT_EQ(host.entry("REALGetStringData"), nullptr);
}

TEST(HostWithoutPlugin, ValueOutlivingItsHostHoldsNothing) {
    auto first = std::make_unique<Host>(Options(), "");
    // The Value stays alive past its host, so both copying and dropping it must work without
    // touching the destroyed one.
    Value stale = first->new_string("gone");
    first.reset();
    // Declared before the second host, whose callback refers to it, so that it is still there when
    // that host is destroyed.
    std::vector<std::string> errors;
    Options options;
    options.on_error = [&](const std::string &e) { errors.push_back(e); };
    Host second(options, "");
    { Value copy = stale; }
    // Dropping the stale Value must not be charged to the host that is alive now: no error, and
    // its count stays 0.
    stale = Value();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(second.live_total(), 0);
}

TEST(HostWithoutPlugin, OffersItsOwnValues) {
    Host host(Options(), "");
    EXPECT_TRUE(host.registrations().empty());
    // The explicit length makes the block two bytes long, whatever those bytes are.
    Value block = host.new_memory_block(std::string("\x01\x02", 2));
    auto size = reinterpret_cast<memoryBlockGetSizeFn>(host.entry("memoryBlockGetSize"));
    EXPECT_EQ(size(block.object_handle()), 2);
    EXPECT_EQ(host.live_objects(), 1);
    // The Value held the only reference, so the block goes here and the count returns to 0.
    block = Value();
    EXPECT_EQ(host.live_total(), 0);
}

}  // namespace
