// GifBlockKTZ, GifExtensionKTZ and GifDataKTZ: setters that never reach the tree, Add on
// attached extensions, and clones that share data strings only where they are detached.
#include "tests/classes/support.h"

namespace classtest {
namespace {

using Blocks = ScriptTest;

TEST_F(Blocks, NewObjectsReadZeroAndNil) {
    Value block = s.make("GifBlockKTZ"), extension = s.make("GifExtensionKTZ"), data = s.make("GifDataKTZ");
    EXPECT_EQ(s.num(block, "Intro"), 0);
    EXPECT_TRUE(s.get(block, "Extension").is_nil());
    EXPECT_TRUE(s.get(block, "Picture").is_nil());
    EXPECT_EQ(s.num(extension, "Marker"), 0);
    EXPECT_EQ(s.num(extension, "Count"), 0);
    EXPECT_TRUE(s.get(extension, "FirstData").is_nil());
    EXPECT_EQ(s.num(data, "Length"), 0);
    // An object without bytes reads as nil in both forms, not as an empty string or a zero-length
    // block, so a script can tell the two apart.
    EXPECT_TRUE(s.get(data, "DataString").is_nil());
    EXPECT_TRUE(s.get(data, "DataMemory").is_nil());
    // Cloning must work on an object with nothing set: the copy is a separate object, neither nil
    // nor the source itself.
    for (const Value &o : {block, extension, data}) {
        Value clone = s.call(o, "Clone");
        EXPECT_FALSE(clone.is_nil());
        EXPECT_FALSE(clone.same(o));
    }
}

// A view taken from a loaded GIF answers from the record first and falls back to its own field
// only where the record has no value. A detached object has no record, so the same setters show at
// once.
TEST_F(Blocks, SettersOfAViewOnlyShowWhereTheRecordHasNothing) {
    Value gif = s.load(sample_gif());
    Value image = s.block(gif, 2);
    s.set(image, "Intro", 5);
    EXPECT_EQ(s.num(image, "Intro"), 0x2C);
    Value extension = s.make("GifExtensionKTZ");
    s.set(image, "Extension", extension);
    EXPECT_TRUE(s.get(image, "Extension").same(extension));  // the record has none
    Value picture = s.make("GifPictureKTZ");
    s.set(image, "Picture", picture);
    // The record holds a picture, so the getter builds a view of that one. Width 4 comes from the
    // loaded image, while the picture just set is a new, empty object.
    Value seen = s.get(image, "Picture");
    EXPECT_FALSE(seen.same(picture));
    EXPECT_EQ(s.num(seen, "Width"), 4);
    EXPECT_FALSE(s.get(image, "Picture").same(seen));  // a new view per call

    Value detached = s.make("GifBlockKTZ");
    s.set(detached, "Intro", 5);
    s.set(detached, "Picture", picture);
    EXPECT_EQ(s.num(detached, "Intro"), 5);
    EXPECT_TRUE(s.get(detached, "Picture").same(picture));
    // Setting nil has to empty the field and also give up the reference it held, which the count
    // below checks.
    s.set(detached, "Picture", Value());
    EXPECT_TRUE(s.get(detached, "Picture").is_nil());
    // The picture went into two fields, the view's and the detached block's. With the second set
    // to nil, the view's hidden field still holds it although the getter never returns it, so 2
    // remain rather than 3.
    EXPECT_EQ(h.references(picture), 2);  // ours and the view's field
}

// The two extensions differ in what their records hold: the comment has three sub-blocks, the
// other none. Count follows the record in both cases, whereas Data and FirstData fall back to the
// added entry only when the record has no sub-block.
TEST_F(Blocks, AddOnAttachedExtensions) {
    Value gif = s.load(sample_gif());
    Value comment = s.get(s.block(gif, 1), "Extension");
    Value empty = s.get(s.block(gif, 3), "Extension");
    Value d = s.make("GifDataKTZ");
    s.call(comment, "Add", {d});
    EXPECT_EQ(s.num(comment, "Count"), 3);
    // Indexes 0 to 2 belong to the record, and the added entry is not appended after them as index
    // 3.
    EXPECT_TRUE(s.call(comment, "Data", {I(3)}).is_nil());
    EXPECT_FALSE(s.call(comment, "Data", {I(0)}).same(d));
    s.call(empty, "Add", {d});
    // Count stays 0 even though Data(0) finds an entry, so a loop up to Count does not meet the
    // added one.
    EXPECT_EQ(s.num(empty, "Count"), 0);
    EXPECT_TRUE(s.call(empty, "Data", {I(0)}).same(d));
    EXPECT_TRUE(s.get(empty, "FirstData").same(d));
    EXPECT_EQ(s.num(empty, "Marker"), 0xFF);
    for (const Value &e : {comment, empty, s.make("GifExtensionKTZ")})
        EXPECT_TRUE(s.call(e, "Data", {I(-1)}).is_nil());
}

TEST_F(Blocks, DetachedExtensionListsItsData) {
    Value extension = s.make("GifExtensionKTZ");
    s.set(extension, "Marker", 0xFE);
    Value a = s.make("GifDataKTZ"), b = s.make("GifDataKTZ");
    s.call(extension, "Add", {a});
    // Adding nil must leave no gap: of three calls two entries remain, with b at index 1 and
    // nothing at index 2.
    s.call(extension, "Add", {Value()});
    s.call(extension, "Add", {b});
    EXPECT_EQ(s.num(extension, "Count"), 2);
    EXPECT_EQ(s.num(extension, "Marker"), 0xFE);
    EXPECT_TRUE(s.call(extension, "Data", {I(1)}).same(b));
    EXPECT_TRUE(s.call(extension, "Data", {I(2)}).is_nil());
}

TEST_F(Blocks, SubBlockBytesAsStringAndMemory) {
    Value gif = s.load(sample_gif());
    Value attached = s.call(s.get(s.block(gif, 1), "Extension"), "Data", {I(0)});
    Value text = s.get(attached, "DataString");
    EXPECT_EQ(s.bytes(text), "abc");
    EXPECT_EQ(h.string_encoding(text), kREALTextEncodingUnknown);
    EXPECT_EQ(s.bytes(s.get(attached, "DataMemory")), "abc");
    EXPECT_EQ(s.num(attached, "Length"), 3);
    // The record has bytes here, so the string set on the view stays hidden and the getter still
    // gives the loaded text.
    s.set(attached, "DataString", h.new_string("zz"));
    EXPECT_EQ(s.bytes(s.get(attached, "DataString")), "abc");

    Value data = s.make("GifDataKTZ");
    // The length is passed because the bytes contain a zero; without it the C string would end
    // after its first byte.
    Value block = h.new_memory_block(std::string("\x01\x00\x02\x03", 4));
    s.set(data, "DataMemory", block);
    EXPECT_EQ(s.num(data, "Length"), 4);
    // Reading hands out a new memory block with equal bytes, not the one that was set.
    Value copy = s.get(data, "DataMemory");
    EXPECT_FALSE(copy.same(block));
    EXPECT_EQ(s.bytes(copy), std::string("\x01\x00\x02\x03", 4));
    EXPECT_EQ(h.string_encoding(s.get(data, "DataString")), kREALTextEncodingUnknown);
    // A block of zero length clears the data, so the string reads nil afterwards rather than
    // empty.
    s.set(data, "DataMemory", h.new_memory_block(""));
    EXPECT_TRUE(s.get(data, "DataString").is_nil());
    EXPECT_EQ(s.num(data, "Length"), 0);

    Value ascii = h.new_string("hello", kREALTextEncodingASCII);
    s.set(data, "DataString", ascii);
    Value back = s.get(data, "DataString");
    // A string set directly is kept as the same object, which is why its ASCII encoding survives;
    // text that came in through DataMemory has the unknown encoding.
    EXPECT_TRUE(back.same(ascii));
    EXPECT_EQ(h.string_encoding(back), kREALTextEncodingASCII);
    EXPECT_EQ(s.num(data, "Length"), 5);
    // Both properties work on one value, so nil through DataMemory also removes a string set
    // through DataString.
    s.set(data, "DataMemory", Value());
    EXPECT_TRUE(s.get(data, "DataString").is_nil());
}

TEST_F(Blocks, ClonesOfViewsAreDeepAndDetached) {
    Value gif = s.load(sample_gif());
    Value comment = s.get(s.block(gif, 1), "Extension");
    Value clone = s.call(comment, "Clone");
    EXPECT_EQ(s.num(clone, "Marker"), 0xFE);
    ASSERT_EQ(s.num(clone, "Count"), 3);
    const char *texts[] = {"abc", "de", "f"};
    for (int j = 0; j < 3; ++j) {
        Value data = s.call(clone, "Data", {I(j)});
        EXPECT_TRUE(data.same(s.call(clone, "Data", {I(j)})))
            << "a detached extension returns its own entries";
        EXPECT_EQ(s.bytes(s.get(data, "DataString")), texts[j]);
    }
    // Data returned the clone's own entry, so this change sticks in the clone, and the two reads
    // below show that the loaded extension keeps its bytes and marker.
    s.set(s.call(clone, "Data", {I(0)}), "DataString", h.new_string("changed"));
    s.set(clone, "Marker", 1);
    EXPECT_EQ(s.bytes(s.get(s.call(comment, "Data", {I(0)}), "DataString")), "abc");
    EXPECT_EQ(s.num(comment, "Marker"), 0xFE);

    Value image_clone = s.call(s.block(gif, 2), "Clone");
    EXPECT_EQ(s.num(image_clone, "Intro"), 0x2C);
    EXPECT_TRUE(s.get(image_clone, "Extension").is_nil());
    Value picture = s.get(image_clone, "Picture");
    // The clone owns its picture and returns the same object twice, unlike a view, which makes a
    // new one for each call.
    EXPECT_TRUE(picture.same(s.get(image_clone, "Picture")));
    EXPECT_EQ(s.bytes(s.get(picture, "Data")), std::string(kPixels.begin(), kPixels.end()));
}

// A detached clone shares the strings of its sub-blocks and nothing else.
TEST_F(Blocks, ClonesOfDetachedObjectsShareOnlyDataStrings) {
    Value text = h.new_string("GCE!");
    Value data = s.make("GifDataKTZ");
    s.set(data, "DataString", text);
    Value extension = s.make("GifExtensionKTZ");
    s.call(extension, "Add", {data});
    Value picture = s.make("GifPictureKTZ");
    Value block = s.make("GifBlockKTZ");
    s.set(block, "Intro", 0x21);
    s.set(block, "Extension", extension);
    s.set(block, "Picture", picture);
    Value clone = s.call(block, "Clone");
    EXPECT_EQ(s.num(clone, "Intro"), 0x21);
    Value cloned_extension = s.get(clone, "Extension");
    EXPECT_FALSE(cloned_extension.same(extension));
    Value cloned_data = s.call(cloned_extension, "Data", {I(0)});
    EXPECT_FALSE(cloned_data.same(data));
    // Identity is compared, not only the bytes: the new data object refers to the very string the
    // source holds.
    EXPECT_TRUE(s.get(cloned_data, "DataString").same(text));
    EXPECT_FALSE(s.get(clone, "Picture").same(picture));
    EXPECT_FALSE(s.get(clone, "Picture").is_nil());
    // An attached sub-block's clone gets a string of its own.
    Value gif = s.load(sample_gif());
    Value view = s.call(s.get(s.block(gif, 1), "Extension"), "Data", {I(1)});
    Value view_clone = s.call(view, "Clone");
    EXPECT_EQ(s.bytes(s.get(view_clone, "DataString")), "de");
    // The clone stores its string, so two reads return one object.
    EXPECT_TRUE(s.get(view_clone, "DataString").same(s.get(view_clone, "DataString")));
}

}  // namespace
}  // namespace classtest
