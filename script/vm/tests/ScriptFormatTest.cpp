// The run-time formatter: conversions, kind checks, text outside
// conversions, "%p" and "%t", and the slots it reports for the result.
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/text/Name.h"
#include "core/text/StringBuilder.h"
#include "script/vm/ScriptFormat.h"
#include "script/vm/VmScriptObject.h"
#include "script/vm/tests/VmArrayTestSupport.h"
#include "script/vm/tests/VmBuiltinTestSupport.h"
#include "script/vm/tests/VmStubProgram.h"

namespace {

// One tagged argument: its kind and its value words.
struct FormatArg {
    // Passed to BuiltinType, whose record's address becomes the tag word in front of the value.
    int32_t kind;
    // Low word first: one word for the narrow kinds, float, names, strings and pointers, two for
    // long, ulong and double.
    std::vector<uint32_t> words;
};

// The value keeps its 32-bit pattern whatever the kind says, so an sbyte of -3 travels as
// 0xFFFFFFFD, already sign-extended.
FormatArg FormatInt(int32_t kind, int32_t value) { return {kind, {uint32_t(value)}}; }
FormatArg FormatFloat(float value) { return {DataType::KindFloat, {std::bit_cast<uint32_t>(value)}}; }
// The low half goes first, so 1 << 40 becomes the words 0 and 256.
FormatArg FormatWide(int32_t kind, uint64_t bits) { return {kind, {uint32_t(bits), uint32_t(bits >> 32)}}; }
FormatArg FormatDouble(double value) { return FormatWide(DataType::KindDouble, std::bit_cast<uint64_t>(value)); }

// Lays out a formatting native's frame on a stack: the format, the count,
// the tagged arguments, a result slot, then a decoy argument (an int tag and
// its value) that a formatter reading past the count would print.
class FormatFrame {
public:
    // Printed only if a formatter walks past the count, so its digits in a result show that
    // mistake.
    static constexpr uint32_t kDecoyValue = 424242;

    FormatFrame(ScriptCompiler& compiler, VmStack& stack) : compiler_(compiler), stack_(stack) {}

    // Builds the frame as a word list, pushes it, formats, and puts the stack pointer back, so one
    // FormatFrame can serve many calls. The result's slot numbers count from the format at slot 0.
    ScriptFormatResult Run(const char* format, const std::vector<FormatArg>& args)
    {
        // The frame carries only a one-word handle, so this String has to stay in scope until the
        // formatter has returned.
        const String text(format);
        std::vector<uint32_t> words = {VmArrayRig::Handle(text), uint32_t(args.size())};
        for (const FormatArg& arg : args) {
            words.push_back(VmAddress(compiler_.BuiltinType(arg.kind)));
            words.insert(words.end(), arg.words.begin(), arg.words.end());
        }
        // This word sits at the slot that EndOf computes, which is what resultSlot is compared
        // with.
        words.push_back(0);   // the result slot
        words.push_back(VmAddress(compiler_.BuiltinType(DataType::KindInt)));
        words.push_back(kDecoyValue);
        uint32_t* mark = stack_.sp;
        // The stack grows downwards, so pushing from the last word to the first leaves the format
        // on top as slot 0 and the count as slot 1.
        for (size_t i = words.size(); i-- > 0;)
            stack_.Push(words[i]);
        ScriptFormatResult result = FormatScriptArgs(&stack_);
        // The formatter must only read the frame: the stack pointer still has to be exactly the
        // pushed words below the mark.
        EXPECT_EQ(mark - stack_.sp, int32_t(words.size())) << format;
        // Restored even after a failed expectation, so the next call starts at the same depth.
        stack_.sp = mark;
        return result;
    }

    // Slots the arguments take: the result slot follows them.
    static int32_t EndOf(const std::vector<FormatArg>& args)
    {
        // Starts behind the format and the count. An int then adds a tag and one word, giving 4; a
        // long adds a tag and two words, giving 5.
        int32_t end = 2;
        for (const FormatArg& arg : args)
            end += 1 + int32_t(arg.words.size());
        return end;
    }

private:
    ScriptCompiler& compiler_;
    VmStack& stack_;
};

struct FormatCase {
    const char* name;
    const char* format;
    std::vector<FormatArg> args;
    const char* expected;
    // On a kind mismatch only the tag has been passed, so a first argument that fails reports 3;
    // with no argument left it stays where it was, 2 for an empty list.
    int32_t consumedSlot;   // the slot FormatScriptArgs reports as next
};

// Runs each row through the same frame and checks three things separately: the text, how far the
// conversions read, and where the result slot lies.
TEST(ScriptFormat, Table)
{
    // Declared first and so destroyed last, after the rig and the strings have let go of their
    // blocks. Brush7 is the name that the "%n" row brings into being.
    VmLeakGuard leaks({"Brush7"});
    VmBuiltinRig rig;
    const String word("word");
    // Several rows share this handle as a plain word, so the String above has to outlive the loop.
    const uint32_t wordHandle = VmArrayRig::Handle(word);
    using K = DataType;
    // After a mismatch or a missing argument the text ends with the error mark: "a%ldb" on an int
    // loses its "b", and "%d,%d,%d" with one argument stops at the second conversion. An unknown
    // conversion is different: it is copied with its spec, takes no argument, and formatting goes
    // on, so "%q%d" still prints the 3. For "%c" of 0x10041 the low 16 bits are 0x41, which is
    // "A".
    const FormatCase cases[] = {
        {"d then a percent sign", "%d%%", {FormatInt(K::KindInt, 5)}, "5%", 4},
        {"width pads", "[%5d]", {FormatInt(K::KindInt, 42)}, "[   42]", 4},
        {"flags and width", "[%-4d|%+d|%05d]",
         {FormatInt(K::KindInt, 7), FormatInt(K::KindInt, 7), FormatInt(K::KindInt, -7)}, "[7   |+7|-0007]", 8},
        {"i reads signed kinds", "%i %i %d", {FormatInt(K::KindSByte, -3), FormatInt(K::KindShort, -300),
                                              FormatInt(K::KindByte, 255)}, "-3 -300 255", 8},
        {"bool and char", "%d %d", {FormatInt(K::KindBool, 1), FormatInt(K::KindChar, 65)}, "1 65", 6},
        {"u of -1", "%u", {FormatInt(K::KindInt, -1)}, "4294967295", 4},
        {"X prints lower-case digits", "%X", {FormatInt(K::KindInt, 255)}, "ff", 4},
        {"x with width", "%4x", {FormatInt(K::KindUInt, 0xab)}, "  ab", 4},
        {"ld on an int", "a%ldb", {FormatInt(K::KindInt, 5)}, "a#err_type#", 3},
        {"d on a long", "a%db", {FormatWide(K::KindLong, 5)}, "a#err_type#", 3},
        {"ld on a long", "%ld", {FormatWide(K::KindLong, uint64_t(-1234567890123ll))}, "-1234567890123", 5},
        {"lu on a ulong", "%lu", {FormatWide(K::KindULong, ~0ull)}, "18446744073709551615", 5},
        {"lx on a long", "%lx", {FormatWide(K::KindLong, ~0ull)}, "ffffffffffffffff", 5},
        {"lf on the double 0.1", "%lf", {FormatDouble(0.1)}, "0.1", 5},
        {"f on the float 2.5", "%f", {FormatFloat(2.5f)}, "2.5", 4},
        {"f with width 5", "%5f", {FormatFloat(2.5f)}, "  2.5", 4},
        {"f rounds a float to six places", "%f", {FormatFloat(0.1f)}, "0.1", 4},
        {"g with precision", "%.2g", {FormatFloat(1.2345f)}, "1.2", 4},
        {"f with precision prints significant digits", "%.3lf", {FormatDouble(3.14159)}, "3.14", 5},
        {"f on a double", "x%fy", {FormatDouble(1.0)}, "x#err_type#", 3},
        {"lf on a float", "%lf", {FormatFloat(1.0f)}, "#err_type#", 3},
        {"c on 233", "%c", {FormatInt(K::KindInt, 233)}, "\xC3\xA9", 4},
        {"c takes the low 16 bits", "%c", {FormatInt(K::KindInt, 0x10041)}, "A", 4},
        {"c of 0 appends nothing", "<%c>", {FormatInt(K::KindInt, 0)}, "<>", 4},
        {"c ignores the spec", "%5c", {FormatInt(K::KindInt, 'z')}, "z", 4},
        {"lc on an int", "%lc", {FormatInt(K::KindInt, 'A')}, "A", 4},
        {"lc on a long", "%lc", {FormatWide(K::KindLong, 'A')}, "#err_type#", 3},
        {"s", "<%s>", {{K::KindString, {wordHandle}}}, "<word>", 4},
        {"s with width", "<%6s>", {{K::KindString, {wordHandle}}}, "<  word>", 4},
        {"s of the empty string", "<%s>", {{K::KindString, {0}}}, "<>", 4},
        {"s on an int", "%s", {FormatInt(K::KindInt, 1)}, "#err_type#", 3},
        {"n", "%n", {{K::KindNameType, {Name("Brush7").Index()}}}, "Brush7", 4},
        {"n of the none name", "<%n>", {{K::KindNameType, {0}}}, "<>", 4},
        {"p of null", "%p", {{K::KindNull, {0}}}, "00000000", 4},
        {"p on an int", "%p", {FormatInt(K::KindInt, 0)}, "#err_type#", 3},
        {"t of an int", "%t", {FormatInt(K::KindInt, -12)}, "-12", 4},
        {"t of a string", "%t", {{K::KindString, {wordHandle}}}, "\"word\"", 4},
        {"t of a bool ignores the spec", "%9t", {FormatInt(K::KindBool, 1)}, "true", 4},
        {"q is copied and takes nothing", "%q%d", {FormatInt(K::KindInt, 3)}, "%q3", 4},
        {"an unknown conversion keeps its spec", "%-3.1q", {}, "%-3.1q", 2},
        {"UTF-8 outside conversions", "h\xC3\xA9!", {}, "h?" "?!", 2},
        {"a lone carriage return", "a\rb", {}, "a\nb", 2},
        {"CR LF", "a\r\nb\r", {}, "a\nb\n", 2},
        {"a percent sign at the end", "50%", {}, "50%", 2},
        {"an l at the end", "50%l", {}, "50%l", 2},
        {"three conversions, one argument", "%d,%d,%d", {FormatInt(K::KindInt, 1)}, "1,#err_type#", 4},
        {"fewer conversions than arguments", "%d", {FormatInt(K::KindInt, 1), FormatInt(K::KindInt, 2)}, "1", 4},
        {"a conversion and no argument", "x%dy", {}, "x#err_type#", 2},
    };
    // One frame does for the whole table, because Run returns the stack to its starting depth.
    FormatFrame frame(rig.compiler, rig.stack);
    for (const FormatCase& c : cases) {
        const ScriptFormatResult result = frame.Run(c.format, c.args);
        EXPECT_EQ(std::string(result.text.CStr()), c.expected) << c.name;
        EXPECT_EQ(result.nextSlot, c.consumedSlot) << c.name;
        // The result slot depends on the arguments alone, not on how many were used: "%d" with two
        // ints reports 4 as the next slot but 6 as the result slot.
        EXPECT_EQ(result.resultSlot, FormatFrame::EndOf(c.args)) << c.name;
    }
}

TEST(ScriptFormat, TheSpecIsCutTo1024Characters)
{
    VmLeakGuard leaks;
    VmBuiltinRig rig;
    FormatFrame frame(rig.compiler, rig.stack);
    // A width of 1030 digits "0000...07" is cut to its first 1024: all zeros.
    const std::string format = "%" + std::string(1028, '0') + "07d";
    // If the final 7 survived the cut, the spec would mean zero padding to width 7 and print
    // "0000005". A plain "5" also shows that the conversion letter is still found behind the
    // dropped digits.
    const ScriptFormatResult result = frame.Run(format.c_str(), {FormatInt(DataType::KindInt, 5)});
    EXPECT_EQ(std::string(result.text.CStr()), "5");
    // Format, count, tag and value fill slots 0 to 3.
    EXPECT_EQ(result.resultSlot, 4);
}

TEST(ScriptFormat, ACountBeyondTheStackReadsOnlyTheStack)
{
    VmLeakGuard leaks;
    VmBuiltinRig rig;
    // Named rather than temporary, since the stack holds just its handle while the formatter runs.
    const String format("%d %d");
    const uint32_t intTag = VmAddress(rig.compiler.BuiltinType(DataType::KindInt));
    // The whole stack: the format, a count of 1000, one int argument.
    uint32_t* mark = rig.stack.sp;
    // Starting from the very top leaves nothing above the four words pushed next, so slot 4 would
    // already lie outside the stack.
    rig.stack.sp = rig.stack.top;
    // Listed deepest first: the value 9, its tag, the count, and last the format, which becomes
    // slot 0.
    for (uint32_t word : {9u, intTag, 1000u, VmArrayRig::Handle(format)})
        rig.stack.Push(word);
    // The first "%d" takes the tag and value in slots 2 and 3. The second finds the stack
    // exhausted and gives the error mark, although the count promises 999 more arguments.
    const ScriptFormatResult result = FormatScriptArgs(&rig.stack);
    rig.stack.sp = mark;
    EXPECT_EQ(std::string(result.text.CStr()), "9 #err_type#");
    // The result slot stops at the end of the stack instead of following the count of 1000.
    EXPECT_EQ(result.resultSlot, 4);
}

// "%p" of an object: its class name and a blank, the address, the counts;
// without a class only the address and the counts, and nothing is read
// through the null vtable.
TEST(ScriptFormat, PointersOfObjects)
{
    VmLeakGuard leaks({"Thing"});
    VmStubProgram stubs;
    DataType* thing = stubs.Program().AddClass("Thing");
    const uint32_t* vtable = stubs.Program().AddVtable(thing, {-1});
    // The second word is the script vtable and the last two are the counts, chosen unequal so that
    // "#2/3" shows their order.
    ScriptObject constructed{0, VmAddress(vtable), 2, 3};
    ScriptObject bare{0, 0, 0, 1};
    // Addresses differ from run to run, so the expected text is computed: eight upper-case hex
    // digits with leading zeros.
    auto address = [](const void* p) {
        char digits[16];
        std::snprintf(digits, sizeof(digits), "%08X", VmAddress(p));
        return std::string(digits);
    };
    FormatFrame frame(stubs.Compiler(), stubs.Stack());
    struct Row {
        const char* format;
        const ScriptObject* object;
        // The tag alone decides whether "%p" accepts the word: the weak row passes the same object
        // as the first row and is refused.
        int32_t kind;
        std::string expected;
    };
    // The width applies to the address and not to the whole text: width 10 puts two blanks before
    // the eight digits, and the counts follow unpadded.
    const Row rows[] = {
        {"%p", &constructed, DataType::KindStrongPtr, "Thing " + address(&constructed) + "#2/3"},
        {"%p", &bare, DataType::KindRawPtr, address(&bare) + "#0/1"},
        {"[%10p]", &bare, DataType::KindRawPtr, "[  " + address(&bare) + "#0/1]"},
        {"%p", &constructed, DataType::KindWeakPtr, "#err_type#"},
    };
    for (const Row& row : rows) {
        const ScriptFormatResult result = frame.Run(row.format, {{row.kind, {VmAddress(row.object)}}});
        EXPECT_EQ(std::string(result.text.CStr()), row.expected) << row.format;
        // A pointer is one word behind its tag, so the result slot is 4 in the refused row too.
        EXPECT_EQ(result.resultSlot, 4);
    }
}

// "%t" prints with the type's own printer, given the compiler.
TEST(ScriptFormat, ValuesThroughTheirTypes)
{
    VmLeakGuard leaks;
    VmBuiltinRig rig;
    FormatFrame frame(rig.compiler, rig.stack);
    // Two-word values come before a one-word value, so a wrong step over either of them would
    // misread the next tag.
    const std::vector<FormatArg> args = {FormatDouble(0.5), FormatWide(DataType::KindULong, 1ull << 40),
                                         FormatInt(DataType::KindChar, 'q')};
    std::string expected;
    for (const FormatArg& arg : args) {
        StringBuilder out;
        // Calls the type's printer directly on the same words the frame will carry, which gives
        // the text "%t" has to match.
        rig.compiler.BuiltinType(arg.kind)->FormatValue(out, arg.words.data(), 1024, &rig.compiler);
        expected += std::string(out.CStr()) + ";";
    }
    const ScriptFormatResult result = frame.Run("%t;%t;%t;", args);
    EXPECT_EQ(std::string(result.text.CStr()), expected);
    // Pins the printers' own output, so a printer that went wrong could not pass by agreeing with
    // itself.
    EXPECT_EQ(expected, "0.5;1099511627776;u'q';");
    // All arguments are consumed, so both counts reach 2 + 3 + 3 + 2 = 10.
    EXPECT_EQ(result.nextSlot, FormatFrame::EndOf(args));
}

}  // namespace
