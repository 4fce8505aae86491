// Host values through the probe module: build_string, copy_to_memory_block and the object
// list, with the references each leaves; and every forwarding operation's name and default.
#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/plugin/support.h"

namespace {

using host::Value;
using plugin_test::reporting_options;

// The lookup log keeps repeats, so the count tells how often an entry was asked for: 0 means that
// the code never got that far, 1 after several uses means that the found entry was kept.
int count_of(const std::vector<std::string> &lookups, const std::string &name) {
    return static_cast<int>(std::count(lookups.begin(), lookups.end(), name));
}

// Each test gets a host of its own, so the lookup counts of one test never include those of
// another. Values must be locals of the test body, because the leak check runs after the body has
// ended.
class HostValues : public testing::Test {
protected:
    // A fatal failure here returns from start alone. In SetUp that is enough, since googletest
    // then skips the test body, and register_members is not reached through a null pointer.
    void start(host::Options options = host::Options()) {
        host_ = std::make_unique<host::Host>(reporting_options(options), GIFKTZ_PROBE_FILE);
        probe_ = plugin_test::loaded_probe();
        ASSERT_NE(probe_, nullptr) << "the probe module is not loaded";
        probe_->register_members();
    }
    void SetUp() override { start(); }
    // googletest runs this even when SetUp failed, so host_ can still be empty if making the host
    // threw. The count has to be read before the reset, while there is a host to ask.
    void TearDown() override {
        // Every Value of the test body is gone by now: whatever is still alive leaked.
        if (host_) {
            EXPECT_EQ(host_->live_total(), 0);
        }
        host_.reset();
    }
    // SetUp has already made a host with default options, and options are given only at
    // construction, so a test that wants others replaces the host. Call it before making any
    // Value: the old host must have nothing alive, and it is destroyed before the next one is
    // made.
    void restart(host::Options options) {
        EXPECT_EQ(host_->live_total(), 0);
        host_.reset();
        start(options);
    }

    // The encoding travels as a signed 32-bit integer; the cast keeps its bit pattern.
    Value build(const std::string &bytes, uint32_t encoding) {
        return host_->call_global("ProbeBuildString",
                                  {host_->new_string(bytes), Value::integer(static_cast<int32_t>(encoding))});
    }
    // The length is given apart from the data, so a test can ask for fewer bytes than the string
    // has, for none, or for a negative number.
    Value copy(const Value &data, int32_t length) {
        return host_->call_global("ProbeCopyToMemoryBlock", {data, Value::integer(length)});
    }

    std::unique_ptr<host::Host> host_;
    // Not owned here. start fetches it again for each new host, so a pointer saved before restart
    // must not be used after it.
    const PluginProbe *probe_ = nullptr;
};

TEST_F(HostValues, BuildStringCopiesTheBytesAndMarksTheEncoding) {
    // The explicit length 2 keeps the zero byte. From a plain literal the string would end at "A",
    // and a copy that stopped at the first zero would go unnoticed.
    Value s = build(std::string("A\0", 2), kREALTextEncodingUnknown);
    ASSERT_FALSE(s.is_nil());
    EXPECT_EQ(host_->string_bytes(s), std::string("A\0", 2));
    EXPECT_EQ(host_->string_encoding(s), kREALTextEncodingUnknown);
    EXPECT_EQ(host_->references(s), 1);  // the creator's, handed to the script

    Value ascii = build("GIF89a", kREALTextEncodingASCII);
    EXPECT_EQ(host_->string_bytes(ascii), "GIF89a");
    EXPECT_EQ(host_->string_encoding(ascii), kREALTextEncodingASCII);
    EXPECT_EQ(host_->references(ascii), 1);
    EXPECT_EQ(count_of(host_->lookups(), "REALBuildString"), 1);  // offered: resolved once
}

TEST_F(HostValues, BuildStringOfNoBytesIsNilWithoutAskingTheHost) {
    for (uint32_t encoding : {kREALTextEncodingASCII, kREALTextEncodingUnknown, 0u})
        EXPECT_TRUE(build("", encoding).is_nil()) << encoding;
    // A nil string is a different input from the empty one that build passes, and must give the
    // same answer.
    EXPECT_TRUE(host_->call_global("ProbeBuildString", {Value(), Value::integer(0x0600)}).is_nil());
    // Negative lengths count as no bytes. -70000 does not fit in sixteen bits: cut to an unsigned
    // 16-bit number it would become 61072 and look like a real length.
    for (int32_t length : {0, -1, -70000})
        EXPECT_TRUE(host_->call_global("ProbeBuildStringOfLength", {Value::integer(length)}).is_nil())
            << length;
    // This count has to come before the call below, which does create a string and so looks the
    // entry up.
    EXPECT_EQ(count_of(host_->lookups(), "REALBuildString"), 0);

    Value one = host_->call_global("ProbeBuildStringOfLength", {Value::integer(1)});
    EXPECT_EQ(host_->string_bytes(one), "A");
}

TEST_F(HostValues, BuildStringPassesOnAFailedCreation) {
    // The failure is used up by one creation: the first build gives nil and the second one
    // succeeds.
    host_->fail("REALBuildString");
    EXPECT_TRUE(build("abc", kREALTextEncodingASCII).is_nil());
    // Nothing to mark: the encoding entry is not even looked up.
    EXPECT_EQ(count_of(host_->lookups(), "REALSetStringEncoding"), 0);
    EXPECT_FALSE(build("abc", kREALTextEncodingASCII).is_nil());
}

// A withheld entry is asked for on every use; the string still comes back, unmarked.
TEST_F(HostValues, BuildStringWithoutTheEncodingEntry) {
    host::Options options;
    options.withheld = {"REALSetStringEncoding"};
    restart(options);
    Value a = build("x", kREALTextEncodingASCII);
    Value b = build("y", kREALTextEncodingASCII);
    EXPECT_EQ(host_->string_bytes(a), "x");
    EXPECT_EQ(host_->string_bytes(b), "y");
    EXPECT_EQ(count_of(host_->lookups(), "REALSetStringEncoding"), 2);
    // Two builds ask twice for the missing entry but once for the one that was found, so only a
    // successful lookup is remembered.
    EXPECT_EQ(count_of(host_->lookups(), "REALBuildString"), 1);
}

TEST_F(HostValues, CopyToMemoryBlockCopiesExactlyTheLength) {
    Value data = host_->new_string("xyz");
    Value all = copy(data, 3);
    // Two of the three bytes: the length argument decides the block's size, not the string's own
    // length.
    Value two = copy(data, 2);
    EXPECT_EQ(host_->memory_block_bytes(all), "xyz");
    EXPECT_EQ(host_->memory_block_bytes(two), "xy");
    EXPECT_EQ(host_->references(all), 1);
    EXPECT_EQ(host_->class_name(all), "MemoryBlock");
}

TEST_F(HostValues, CopyToMemoryBlockOfNothingMakesNoBlock) {
    Value data = host_->new_string("xyz");
    EXPECT_TRUE(copy(data, 0).is_nil());
    EXPECT_TRUE(copy(data, -1).is_nil());
    EXPECT_TRUE(copy(Value(), 3).is_nil());  // a nil string has no bytes
    EXPECT_EQ(count_of(host_->lookups(), "newMemoryBlock"), 0);
}

TEST_F(HostValues, CopyToMemoryBlockPassesOnAFailedCreation) {
    Value data = host_->new_string("xyz");
    host_->fail("newMemoryBlock");
    EXPECT_TRUE(copy(data, 3).is_nil());
    // The string in data is still held at this point, so the 0 also shows that live_objects does
    // not count strings.
    EXPECT_EQ(host_->live_objects(), 0);
}

// Without a byte pointer the new block is useless: it is dropped again, not leaked.
TEST_F(HostValues, CopyToMemoryBlockDropsABlockWithoutPointer) {
    host::Options options;
    options.withheld = {"memoryBlockGetPtr"};
    restart(options);
    Value data = host_->new_string("xyz");
    EXPECT_TRUE(copy(data, 3).is_nil());
    EXPECT_EQ(host_->live_objects(), 0);
    // A nil result alone could also come from giving up early. One lookup each for creating and
    // unlocking shows that a block was asked for and then let go.
    EXPECT_EQ(count_of(host_->lookups(), "newMemoryBlock"), 1);
    EXPECT_EQ(count_of(host_->lookups(), "REALUnlockObject"), 1);
}

TEST_F(HostValues, ListHoldsOneReferencePerAppend) {
    Value list = host_->new_object("ProbeListKTZ");
    Value item = host_->new_memory_block("m");
    EXPECT_EQ(host_->call(list, "Count").as_integer(), 0);
    EXPECT_TRUE(host_->call(list, "Item", {Value::integer(0)}).is_nil());  // empty list

    EXPECT_TRUE(host_->call(list, "Append", {item}).as_boolean());
    EXPECT_TRUE(host_->call(list, "Append", {item}).as_boolean());
    EXPECT_EQ(host_->call(list, "Count").as_integer(), 2);
    EXPECT_EQ(host_->references(item), 3);  // ours and the list's two

    {
        Value first = host_->call(list, "Item", {Value::integer(0)});
        EXPECT_TRUE(first.same(item));
        EXPECT_EQ(host_->references(item), 4);  // list_item adds one for its caller
    }
    EXPECT_EQ(host_->references(item), 3);
    // With two items, 1 is the last valid index, while 2 and -1 lie just outside. The returned
    // Values are temporaries that end with their statements, so the count is back at 3 below.
    EXPECT_TRUE(host_->call(list, "Item", {Value::integer(1)}).same(item));
    EXPECT_TRUE(host_->call(list, "Item", {Value::integer(2)}).is_nil());
    EXPECT_TRUE(host_->call(list, "Item", {Value::integer(-1)}).is_nil());
    EXPECT_EQ(host_->references(item), 3);

    // A refused append must leave the list as it was, so the count stays at 2.
    EXPECT_FALSE(host_->call(list, "AppendNil").as_boolean());
    EXPECT_EQ(host_->call(list, "Count").as_integer(), 2);

    // Release gives back both of the list's references, one for each append of the same item: 3 -
    // 2 leaves the test's own.
    host_->call(list, "Release");
    EXPECT_EQ(host_->call(list, "Count").as_integer(), 0);
    EXPECT_EQ(host_->references(item), 1);
    EXPECT_TRUE(host_->call(list, "Item", {Value::integer(0)}).is_nil());

    // A released list can grow again.
    EXPECT_TRUE(host_->call(list, "Append", {item}).as_boolean());
    EXPECT_EQ(host_->call(list, "Count").as_integer(), 1);
    EXPECT_EQ(host_->references(item), 2);
}

TEST_F(HostValues, ListKeepsOrderAndItsOwnerDropsItsReferences) {
    Value a = host_->new_memory_block("a");
    Value b = host_->new_memory_block("b");
    Value c = host_->new_memory_block("c");
    {
        // The inner scope ends the list while a, b and c live on, so their counts can be read
        // afterwards without any call to Release.
        Value list = host_->new_object("ProbeListKTZ");
        for (const Value *item : {&a, &b, &c}) EXPECT_TRUE(host_->call(list, "Append", {*item}).as_boolean());
        EXPECT_TRUE(host_->call(list, "Item", {Value::integer(0)}).same(a));
        EXPECT_TRUE(host_->call(list, "Item", {Value::integer(1)}).same(b));
        EXPECT_TRUE(host_->call(list, "Item", {Value::integer(2)}).same(c));
        EXPECT_EQ(host_->references(b), 2);
    }
    // The list object's destructor released the list.
    EXPECT_EQ(host_->references(a), 1);
    EXPECT_EQ(host_->references(b), 1);
    EXPECT_EQ(host_->references(c), 1);
}

// The list reads on from the item read last; reads in any order, past the end, and appends and
// a release between reads must still find the right items.
TEST_F(HostValues, ListReadsInAnyOrderAroundItsCursor) {
    std::vector<Value> items;
    for (int i = 0; i < 6; i++) items.push_back(host_->new_memory_block(std::string(1, char('a' + i))));
    Value list = host_->new_object("ProbeListKTZ");
    // Only the first four go in now; items 4 and 5 are kept back for appending after reads have
    // moved the cursor.
    for (size_t i = 0; i < 4; i++) host_->call(list, "Append", {items[i]});
    // The order covers a step forward (2 to 3), the same item twice, jumps back (3 to 0), a skip
    // forward (1 to 3) and a single step back (3 to 2).
    for (int position : {2, 3, 3, 0, 1, 3, 2, 0})
        EXPECT_TRUE(
            host_->call(list, "Item", {Value::integer(position)}).same(items[static_cast<size_t>(position)]))
            << position;
    // Index 4 is one past the end of four items. This failed read must not spoil the cursor for
    // the appends and reads that follow.
    EXPECT_TRUE(host_->call(list, "Item", {Value::integer(4)}).is_nil());
    host_->call(list, "Append", {items[4]});
    host_->call(list, "Append", {items[5]});
    for (int position : {5, 4, 1, 5})
        EXPECT_TRUE(
            host_->call(list, "Item", {Value::integer(position)}).same(items[static_cast<size_t>(position)]))
            << position;
    EXPECT_EQ(host_->call(list, "Count").as_integer(), 6);
    host_->call(list, "Release");
    EXPECT_TRUE(host_->call(list, "Item", {Value::integer(0)}).is_nil());
    // The new first item differs from the old one, so a cursor left over from before the release
    // would return the wrong object.
    host_->call(list, "Append", {items[3]});
    EXPECT_TRUE(host_->call(list, "Item", {Value::integer(0)}).same(items[3]));
    EXPECT_TRUE(host_->call(list, "Item", {Value::integer(1)}).is_nil());
}

// With every entry withheld, each forwarding operation asks for its entry by its exact name
// and gives its default (nil, null, 0, false or nothing) without calling anything.
TEST_F(HostValues, EveryForwardingOperationAsksByNameAndDefaults) {
    host::Options options;
    options.withheld.insert(std::begin(kProbeEntryNames), std::end(kProbeEntryNames));
    restart(options);
    // Loading the module and registering its members may already have asked for entries; only what
    // is logged from here on belongs to the call below.
    const size_t before = host_->lookups().size();
    EXPECT_EQ(probe_->call_every_entry_point(), 0);
    std::vector<std::string> asked(host_->lookups().begin() + static_cast<std::ptrdiff_t>(before),
                                   host_->lookups().end());
    // Comparing whole vectors checks the names, their order and their number, so a repeated or
    // additional lookup fails as well.
    EXPECT_EQ(asked, std::vector<std::string>(std::begin(kProbeEntryNames), std::end(kProbeEntryNames)));
    EXPECT_EQ(host_->registrations().size(), 0u);
}

}  // namespace
