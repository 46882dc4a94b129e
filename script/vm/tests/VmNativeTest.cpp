// The language's own natives: registration indices, the string methods,
// UTF-8 decoding, hashes, bit patterns, the call stack and the object
// natives.
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/containers/Hash.h"
#include "script/compiler/CompilerBits.h"
#include "script/vm/VmNatives.h"
#include "script/vm/VmScriptObject.h"
#include "script/vm/tests/VmArrayTestSupport.h"
#include "script/vm/tests/VmBuiltinTestSupport.h"

namespace {

using namespace VmNativeOp;

// A method frame: this = self, slot 0 a caller's this, the argument words,
// then resultSlots zeroed slots. Answers the result words.
std::vector<uint32_t> CallMethod(VmStack& stack, NativeFunction native, void* self, const std::vector<uint32_t>& args,
                                 int32_t resultSlots)
{
    // The stack grows down, so mark - sp is the number of words pushed since here.
    uint32_t* mark = stack.sp;
    void* caller = stack.thisObject;
    // The results go in first and so lie highest, above the arguments, where the native expects
    // them.
    stack.PushZeros(resultSlots);
    // Pushed from last to first, so args[0] ends nearest the top, at slot 1 once the caller's this
    // is pushed.
    for (size_t i = args.size(); i-- > 0;)
        stack.Push(args[i]);
    // Fills the slot of the caller's this; without it each argument would be one slot too low for
    // a method native.
    stack.Push(0x5A5A5A5A);
    stack.thisObject = self;
    native(&stack);
    // A native must leave sp as it found it. The result words below are located from sp, so they
    // would be wrong otherwise.
    EXPECT_EQ(mark - stack.sp, int32_t(args.size()) + 1 + resultSlots);
    // With two arguments and one result the frame is four words: slot 0 for this, 1 and 2 for the
    // arguments, 3 for the result.
    std::vector<uint32_t> results(stack.sp + 1 + args.size(), mark);
    stack.thisObject = caller;
    // Rewinding sp releases nothing. A result word that owns a string or an array has to be taken
    // over by whoever called this helper.
    stack.sp = mark;
    return results;
}

// A static frame: the argument words from slot 0, then the result slots.
std::vector<uint32_t> CallStatic(VmStack& stack, NativeFunction native, const std::vector<uint32_t>& args,
                                 int32_t resultSlots)
{
    uint32_t* mark = stack.sp;
    // The same frame as in CallMethod but without the slot for this, so args[0] is at slot 0 and
    // the results start at args.size().
    stack.PushZeros(resultSlots);
    for (size_t i = args.size(); i-- > 0;)
        stack.Push(args[i]);
    native(&stack);
    EXPECT_EQ(mark - stack.sp, int32_t(args.size()) + resultSlots);
    std::vector<uint32_t> results(stack.sp + args.size(), mark);
    stack.sp = mark;
    return results;
}

uint32_t Handle(const String& text) { return VmArrayRig::Handle(text); }

TEST(VmNativeRegistration, LanguageNativesFollowTheBuiltins)
{
    // Declared first, so it is destroyed last, after the compiler and its tables.
    VmLeakGuard leaks;
    ScriptCompiler compiler(false);
    // The builtins go in first because the natives' indices continue after theirs; the other order
    // would shift the numbers checked below.
    ASSERT_TRUE(RegisterBuiltins(compiler.tables));
    RegisterBuiltinNatives(compiler);
    // Spot checks along the table. An entry added or removed in the middle moves the later
    // indices, and the total of 181 shows a change at the end.
    EXPECT_EQ(compiler.tables.FindFunction("decode_utf8"), 128);
    EXPECT_EQ(compiler.tables.FindFunction("__str_split"), 138);
    EXPECT_EQ(compiler.tables.FindFunction("__da_resize"), 141);
    EXPECT_EQ(compiler.tables.FindFunction("__da_fromaref"), 167);
    EXPECT_EQ(compiler.tables.FindFunction("object::vtable"), 168);
    EXPECT_EQ(compiler.tables.FindFunction("callstack"), 172);
    EXPECT_EQ(compiler.tables.FindFunction("double_to_binary"), 180);
    EXPECT_EQ(compiler.tables.functions.count, 181);
    for (int32_t i = 0; i < kVmLanguageNativeCount; ++i)
        EXPECT_EQ(compiler.tables.functions[kVmFirstLanguageNative + i], kVmLanguageNatives[i].function);
}

TEST(VmStringNatives, Table)
{
    VmLeakGuard leaks;
    VmBuiltinRig rig;
    VmStack& stack = rig.stack;
    struct Case {
        const char* name;
        NativeFunction native;
        const char* text;
        std::vector<const char*> stringArgs;    // pushed first, in order
        std::vector<int32_t> intArgs;           // after them
        // True for insert, whose position comes before its string; the other methods take their
        // strings first.
        bool intsFirst;
        int32_t expected;
        const char* after;
    };
    // Lengths and positions count bytes, so the two-byte letter makes "length" 6. A find from 2
    // skips the match at 1 and answers 4. Negative starts and positions count as 0, an insert past
    // the end appends, and an erase count of -1 runs to the end. Replace answers the number of
    // replacements and does not overlap them: "aaa" with "aa" to "b" gives one, "ba".
    const Case cases[] = {
        {"trim keeps the form feed", StrTrim, "  ab \f", {}, {}, false, 4, "ab \f"},
        {"trim", StrTrim, "\t\b x \r\n\v", {}, {}, false, 1, "x"},
        {"length", StrLen, "h\xC3\xA9llo", {}, {}, false, 6, "h\xC3\xA9llo"},
        {"find", StrFind, "abcabc", {"bc"}, {2}, false, 4, "abcabc"},
        {"find negative start", StrFind, "abcabc", {"bc"}, {-7}, false, 1, "abcabc"},
        {"find empty what", StrFind, "abc", {""}, {0}, false, -1, "abc"},
        {"find past the end", StrFind, "abc", {"c"}, {3}, false, -1, "abc"},
        {"insert at -3", StrInsert, "abc", {"X"}, {-3}, true, 4, "Xabc"},
        {"insert past the end", StrInsert, "abc", {"X"}, {9}, true, 4, "abcX"},
        {"insert in the middle", StrInsert, "abc", {"XY"}, {1}, true, 5, "aXYbc"},
        {"starts with", StrStartsWith, "abc", {"ab"}, {}, false, 1, "abc"},
        {"starts with not", StrStartsWith, "abc", {"b"}, {}, false, 0, "abc"},
        {"ends with", StrEndsWith, "abc", {"bc"}, {}, false, 1, "abc"},
        {"replace", StrReplace, "aaa", {"aa", "b"}, {}, false, 1, "ba"},
        {"replace nothing", StrReplace, "aaa", {"", "b"}, {}, false, 0, "aaa"},
        {"replace absent", StrReplace, "aaa", {"c", "b"}, {}, false, 0, "aaa"},
        {"erase", StrErase, "abcdef", {}, {1, 2}, false, 4, "adef"},
        {"erase to the end", StrErase, "abcdef", {}, {2, -1}, false, 2, "ab"},
    };
    for (const Case& c : cases) {
        String self(c.text);
        // All the copies are made before any argument word is taken from them, and they live until
        // after the call.
        std::vector<String> strings;
        for (const char* s : c.stringArgs)
            strings.push_back(String(s));
        std::vector<uint32_t> args;
        if (c.intsFirst)
            for (int32_t v : c.intArgs)
                args.push_back(uint32_t(v));
        for (const String& s : strings)
            args.push_back(Handle(s));
        if (!c.intsFirst)
            for (int32_t v : c.intArgs)
                args.push_back(uint32_t(v));
        // self is built anew for each case, since several of these methods change it in place.
        std::vector<uint32_t> result = CallMethod(stack, c.native, &self, args, 1);
        EXPECT_EQ(int32_t(result[0]), c.expected) << c.name;
        EXPECT_EQ(self, c.after) << c.name;
    }
    // A null string address changes nothing and answers the failure value.
    EXPECT_EQ(int32_t(CallMethod(stack, StrFind, nullptr, {0, 0}, 1)[0]), -1);
    EXPECT_EQ(int32_t(CallMethod(stack, StrInsert, nullptr, {0, 0}, 1)[0]), -1);
    // Length and erase answer 0 for a null string, where find and insert answer -1.
    EXPECT_EQ(int32_t(CallMethod(stack, StrLen, nullptr, {}, 1)[0]), 0);
    EXPECT_EQ(int32_t(CallMethod(stack, StrErase, nullptr, {0, 1}, 1)[0]), 0);
    EXPECT_EQ(CallMethod(stack, StrStartsWith, nullptr, {0}, 1)[0], 0u);
    // There is no result to compare; the call only has to return.
    CallMethod(stack, StrToUpper, nullptr, {}, 0);
}

TEST(VmStringNatives, CaseSlicesAndSplits)
{
    VmLeakGuard leaks;
    VmBuiltinRig rig;
    VmStack& stack = rig.stack;
    String mixed("h\xC3\xA9llo W\xC3\x89");
    // Only ASCII letters change case. The bytes of the accented letters stay as they are in both
    // directions.
    CallMethod(stack, StrToUpper, &mixed, {}, 0);
    EXPECT_EQ(mixed, "H\xC3\xA9LLO W\xC3\x89");
    CallMethod(stack, StrToLower, &mixed, {}, 0);
    EXPECT_EQ(mixed, "h\xC3\xA9llo w\xC3\x89");

    String abc("abc");
    // offset and count describe the expected view inside "abc"; null marks a view with no address
    // at all.
    struct Slice {
        int32_t from, to;
        int32_t offset, count;
        bool null;
    };
    // An end before the start gives the null view. Bounds outside the text are clamped, so -5 to
    // 99 is the whole of it, and an end of -1 means the end of the text. The slice from 3 to 3 is
    // empty but still has an address, just past the last letter.
    for (Slice s : {Slice{2, 1, 0, 0, true}, Slice{-5, 99, 0, 3, false}, Slice{1, -1, 1, 2, false}, Slice{3, 3, 3, 0, false}}) {
        std::vector<uint32_t> view = CallMethod(stack, StrSlice, &abc, {uint32_t(s.from), uint32_t(s.to)}, 2);
        // The view points into the string's own characters and not at a copy, so the addresses can
        // be compared.
        EXPECT_EQ(view[0], s.null ? 0u : VmAddress(abc.CStr() + s.offset)) << s.from << " " << s.to;
        EXPECT_EQ(int32_t(view[1]), s.count) << s.from << " " << s.to;
    }

    struct Split {
        const char* text;
        const char* separators;
        bool keepEmpty;
        std::vector<std::string> parts;
    };
    // Each character of the separators splits by itself, and with none the text stays one part.
    // With keepEmpty a trailing separator yields a last empty part, yet an empty text yields no
    // parts.
    const Split splits[] = {
        {"a,,b", ",", false, {"a", "b"}},
        {"a,,b", ",", true, {"a", "", "b"}},
        {"a,", ",", true, {"a", ""}},
        {"a;b,c", ",;", false, {"a", "b", "c"}},
        {"abc", "", false, {"abc"}},
        {"", ",", true, {}},
    };
    for (const Split& s : splits) {
        String self(s.text);
        String separators(s.separators);
        std::vector<uint32_t> words = CallMethod(stack, StrSplit, &self, {Handle(separators), s.keepEmpty ? 1u : 0u}, 3);
        // The three result words are the array itself, so the test now owns its storage and its
        // strings.
        DynamicArray parts{VmPointer<uint8_t>(words[0]), int32_t(words[1]), int32_t(words[2])};
        std::vector<std::string> got;
        for (int32_t i = 0; i < parts.count; ++i)
            got.push_back(VmSlot::StringAt(parts.items + 4 * i).CStr());
        EXPECT_EQ(got, s.parts) << s.text << " " << s.keepEmpty;
        VmElements elements(rig.compiler.BuiltinType(DataType::KindString), nullptr);
        // Shrinking to nothing with the string element type releases the strings as well as the
        // block; without it both would outlive the test.
        VmArray::SetCapacity(parts, elements, 0);
    }
}

TEST(VmValueNatives, Utf8HashesAndBitPatterns)
{
    VmLeakGuard leaks({"Brush12"});
    VmBuiltinRig rig;
    VmStack& stack = rig.stack;
    // A two-byte sequence, a plain letter and a continuation byte with no lead byte before it.
    const uint8_t bytes[] = {0xC3, 0xA9, 0x41, 0x80};
    struct Decode {
        int32_t offset, count;
        int32_t expected;
        int32_t consumed;
    };
    // C3 A9 decodes as 3 * 64 + 41 = 233. A stray continuation byte answers -1 and consumes
    // nothing, while a lead byte cut off by the end of the view answers -1 and consumes one byte,
    // so -1 alone does not tell whether the view moved.
    for (Decode d : {Decode{0, 3, 233, 2}, Decode{2, 1, 'A', 1}, Decode{3, 1, -1, 0}, Decode{0, 1, -1, 1}, Decode{0, 0, -1, 0}}) {
        // Made anew for each case because the native advances the view in place; the bytes
        // themselves are only read.
        ArrayRef view{const_cast<uint8_t*>(bytes) + d.offset, d.count};
        EXPECT_EQ(int32_t(CallStatic(stack, DecodeUtf8, {VmAddress(&view)}, 1)[0]), d.expected) << d.offset;
        EXPECT_EQ(view.items, bytes + d.offset + d.consumed) << d.offset;
        EXPECT_EQ(view.count, d.count - d.consumed) << d.offset;
    }

    // The two zeros compare equal but differ in their sign bit, so both must hash as 0 to work as
    // one key. Other values, NaN included, hash by their bits.
    const uint32_t negativeZero = std::bit_cast<uint32_t>(-0.0f);
    const uint32_t nanBits = std::bit_cast<uint32_t>(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(CallStatic(stack, FloatHash, {negativeZero}, 1)[0], HashInt(0));
    EXPECT_EQ(CallStatic(stack, FloatHash, {0}, 1)[0], HashInt(0));
    EXPECT_EQ(CallStatic(stack, FloatHash, {nanBits}, 1)[0], HashInt(nanBits));
    EXPECT_EQ(CallStatic(stack, FloatHash, {std::bit_cast<uint32_t>(1.5f)}, 1)[0], HashInt(std::bit_cast<uint32_t>(1.5f)));
    const uint64_t negativeZeroD = std::bit_cast<uint64_t>(-0.0);
    EXPECT_EQ(CallStatic(stack, DoubleHash, {uint32_t(negativeZeroD), uint32_t(negativeZeroD >> 32)}, 1)[0], HashInt64(0));
    EXPECT_EQ(CallStatic(stack, DoubleHash, {0, 0}, 1)[0], HashInt64(0));
    const uint64_t twoD = std::bit_cast<uint64_t>(2.0);
    EXPECT_EQ(CallStatic(stack, DoubleHash, {uint32_t(twoD), uint32_t(twoD >> 32)}, 1)[0], HashInt64(twoD));
    EXPECT_EQ(CallStatic(stack, NameHash, {0}, 1)[0], 0u);
    EXPECT_EQ(CallStatic(stack, NameHash, {Name("Brush12").Index()}, 1)[0], Name("Brush12").Hash());
    String text("hash me");
    EXPECT_EQ(CallStatic(stack, StringHash, {Handle(text)}, 1)[0], text.Hash());
    // A zero word is an empty string, so it has to hash like one.
    EXPECT_EQ(CallStatic(stack, StringHash, {0}, 1)[0], String().Hash());

    const uint32_t floatBits = std::bit_cast<uint32_t>(-3.25f);
    EXPECT_EQ(CallStatic(stack, FloatToBinary, {floatBits}, 1)[0], floatBits);
    EXPECT_EQ(CallStatic(stack, FloatFromBinary, {floatBits}, 1)[0], floatBits);
    const uint64_t doubleBits = std::bit_cast<uint64_t>(-1e300);
    // Both directions only carry the bits over, so one value and one check serve for the two.
    for (NativeFunction convert : {DoubleToBinary, DoubleFromBinary}) {
        std::vector<uint32_t> out = CallStatic(stack, convert, {uint32_t(doubleBits), uint32_t(doubleBits >> 32)}, 2);
        EXPECT_EQ(uint64_t(out[1]) << 32 | out[0], doubleBits);
    }
}

class VmObjectNativeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScriptTestProgram& program = stubs_.Program();
        base_ = program.AddClass("Base");
        same_ = program.AddClass("Same", base_);
        wider_ = program.AddClass("Wider", base_);
        // An int at offset 16 makes the class 20 bytes, so Wider has storage that a Base object
        // lacks. Same adds no member.
        wider_->members.Add(DataType::Member{String("extra"), nullptr, QualType(stubs_.Compiler().BuiltinType(DataType::KindInt)), 16});
        wider_->size = 20;
        state_ = program.AddClass("Base_Walking", base_);
        // This flag makes the class a state of Base; the name alone does not.
        state_->aggregateFlags = QualState;
        // The order fixes the indices the tests use: 0 Base, 1 Same, 2 Wider, 3 Base_Walking.
        for (DataType* type : {base_, same_, wider_, state_})
            vtables_.push_back(program.AddVtable(type, {-1, -1}));
        stubs_.Engine().onClassChange.BindLambda([this](Core::Object* object, Name className) {
            changes_.push_back({object, className});
        });
    }

    // The first member, so it is destroyed after the stub program and the classes in it.
    VmLeakGuard leaks_{{"Base", "Same", "Wider", "Base_Walking", "Nothing"}};
    VmStubProgram stubs_;
    DataType* base_ = nullptr;
    DataType* same_ = nullptr;
    DataType* wider_ = nullptr;
    DataType* state_ = nullptr;
    std::vector<uint32_t*> vtables_;
    std::vector<std::pair<Core::Object*, Name>> changes_;
};

TEST_F(VmObjectNativeTest, ClassNamesAndChangingTheClass)
{
    VmStack& stack = stubs_.Stack();
    ScriptObject object{0, VmAddress(vtables_[0]), 1, 1};
    // With a zero vtable the object has no class, so the name natives answer name index 0 and a
    // class change is refused.
    ScriptObject unconstructed{0, 0, 1, 1};
    ScriptObject walking{0, VmAddress(vtables_[3]), 1, 1};
    EXPECT_EQ(CallMethod(stack, ObjectClassName, &object, {}, 1)[0], Name("Base").Index());
    EXPECT_EQ(CallMethod(stack, ObjectClassName, &unconstructed, {}, 1)[0], 0u);
    EXPECT_EQ(CallMethod(stack, ObjectClassName, &walking, {}, 1)[0], Name("Base_Walking").Index());
    // For an object in a state this gives the class the state belongs to, where ObjectClassName
    // gives the state.
    EXPECT_EQ(CallMethod(stack, ObjectNonStateClassName, &walking, {}, 1)[0], Name("Base").Index());
    EXPECT_EQ(CallMethod(stack, ObjectNonStateClassName, &object, {}, 1)[0], Name("Base").Index());
    EXPECT_EQ(CallMethod(stack, ObjectNonStateClassName, &unconstructed, {}, 1)[0], 0u);
    // A delegate is passed as two words, the object's address first. A null object gives name
    // index 0.
    EXPECT_EQ(CallStatic(stack, ObjectClassNameFromDelegate, {VmAddress(&walking), 3}, 1)[0], Name("Base_Walking").Index());
    EXPECT_EQ(CallStatic(stack, ObjectClassNameFromDelegate, {0, 3}, 1)[0], 0u);

    struct Change {
        ScriptObject* object;
        const char* target;
        bool changed;
        uint32_t* vtableAfter;
    };
    // The rows build on each other. The refused ones come first and must leave the object at Base;
    // then it goes to Same and back, which is allowed in both directions as neither class has a
    // field the other lacks.
    const Change changes[] = {
        {&object, "Wider", false, vtables_[0]},             // adds a field
        {&object, "Nothing", false, vtables_[0]},
        {&unconstructed, "Same", false, nullptr},
        {&object, "Same", true, vtables_[1]},
        {&object, "Base", true, vtables_[0]},
    };
    for (const Change& c : changes) {
        changes_.clear();
        EXPECT_EQ(CallMethod(stack, ObjectVtable, c.object, {Name(c.target).Index()}, 1)[0], c.changed ? 1u : 0u) << c.target;
        EXPECT_EQ(c.object->scriptVtable, VmAddress(c.vtableAfter)) << c.target;
        // Stops the test on a wrong count, because changes_[0] is read next. A refused change must
        // not notify the engine at all.
        ASSERT_EQ(changes_.size(), c.changed ? 1u : 0u) << c.target;
        if (c.changed) {
            EXPECT_EQ(changes_[0].first, reinterpret_cast<Core::Object*>(c.object));
            EXPECT_EQ(changes_[0].second, Name(c.target));
        }
    }
}

TEST_F(VmObjectNativeTest, CallStackAsText)
{
    VmStack& stack = stubs_.Stack();
    std::vector<uint32_t> result = CallStatic(stack, CallStack, {}, 1);
    // Takes over the reference held by the result word, which CallStatic left behind when it
    // rewound the stack.
    String text = VmArrayRig::Adopt(result[0]);
    std::string expected;
    for (const String& line : stubs_.Context().GetCallStack())
        expected += std::string(line.CStr()) + "\n";
    EXPECT_EQ(std::string(text.CStr()), expected);

    // From inside a script function the lines name it.
    std::string inside;
    // The stub's body runs as native code inside a script function, so the call stack has an entry
    // to name. It writes to inside by reference, which holds because RunFunction returns only
    // after the body has run.
    const int32_t stub = stubs_.NewStub([&](VmStack* s) {
        // Uses the running stack itself; CallStatic puts sp back, so the stub returns with its
        // frame unchanged.
        std::vector<uint32_t> words = CallStatic(*s, CallStack, {}, 1);
        inside = VmArrayRig::Adopt(words[0]).CStr();
    });
    EXPECT_EQ(stubs_.Context().RunFunction(stub), 0);
    EXPECT_NE(inside.find("stub"), std::string::npos) << inside;
    EXPECT_EQ(inside.back(), '\n');
}

}  // namespace
