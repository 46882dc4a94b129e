// The bytecode listing: one entry per code word, with function headers,
// line records, label marks, operands by kind and the constants that
// builtin calls take from the word before them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/text/Name.h"
#include "script/vm/tests/VmTestSupport.h"

namespace {

// Opens the function header, so it is expected only before words 2 and 22, where the two functions
// start.
const std::string kRule = "//-----------------------------------------------------------------------------\n";

// Builds one small program and, separately, the names that describe it. The assembled code starts
// with two words not emitted here, halt and ret 0, so main begins at word 2; every index in
// Describe and in the tests counts from there. Adding or removing an instruction shifts them all.
struct ListingFixture {
    VmAssembler code;
    std::vector<String> functionNames = std::vector<String>(200);
    std::vector<String> strings = {String("x"), String("y"), String("z"), String("a\"b")};
    // The index is assigned at run time, so no test can hard-code the word that pushes it.
    uint32_t fooName = Name("Foo").Index();

    ListingFixture()
    {
        functionNames[10] = String("*LPUSHSTR_CONST");
        functionNames[12] = String("*OTHER");
        functionNames[40] = String("*NEW");
        functionNames[128] = String("decode_utf8");
        VmAssembler::Label main = code.NewLabel();
        VmAssembler::Label skip = code.NewLabel();
        VmAssembler::Label helper = code.NewLabel();
        code.Bind(main);
        code.Function("main");
        // An operand of 0 makes push_raw list as nop, while the next word, with operand 1, keeps
        // its own name.
        code.Op(VmOp::push_raw, 0);
        code.Op(VmOp::push_raw, 1);
        // Constant 3 selects the fourth string, a"b, which the listing must show with its quote
        // escaped.
        code.Op(VmOp::push_iconst, 3);
        code.Op(VmOp::bcall, 10);
        code.Op(VmOp::push_iconst, int32_t(fooName));
        code.Op(VmOp::bcall, 40);
        // A push also precedes this builtin call, but *OTHER takes no constant in the listing, so
        // the 5 must not appear beside its name.
        code.Op(VmOp::push_iconst, 5);
        code.Op(VmOp::bcall, 12);
        code.Op(VmOp::ncall, 128);
        // Branch operands count from the following word: this call sits at 11 and stores -10, so
        // 11 + 1 - 10 = 2. The br at 12 stores 1 and reaches 14.
        code.Branch(VmOp::call, main);
        code.Branch(VmOp::br, skip);
        code.Op(VmOp::chkstk, 8);
        code.Bind(skip);
        code.Slots(VmOp::liadd_iconst, 1, 2, -3);
        code.Slots(VmOp::liadd, 3, 4);
        // The constant fills the upper 16 bits: -300 is stored as fed4 and listed signed, whereas
        // laadd lists 9c40 as unsigned 40000.
        code.SlotConst(VmOp::lpush32_iconst, 2, -300);
        code.SlotConst(VmOp::laadd, 2, 40000);
        code.Op(VmOp::push_iconst, -5);
        // The separate first target and the single listed one give two table words, 20 and 21.
        // Both hold 2, counted from word 20, which leads to helper at 22.
        code.Switch(helper, {helper});
        code.Bind(helper);
        code.Function("helper");
        code.Op(VmOp::ret, 0);
    }

    // The program keeps pointers into this fixture's vectors, so the fixture must outlive the
    // machine's use of them and the vectors must not be resized afterwards.
    void Describe(VmTestMachine& machine)
    {
        VmProgramInfo& info = machine.Info();
        info.Clear();
        info.AddFunction(String("main"), String("void()"), 2);
        info.AddFunction(String("helper"), String(), 22);
        info.AddLine(2, 7, String("a.script"));
        info.AddLine(5, 8, String("a.script"));
        // These are the words expected to carry the * mark.
        for (int32_t label : {1, 2, 14, 22})
            info.AddLabel(label);
        // The end is exclusive: words 20 and 21 are table entries, and 22 is code again.
        info.AddSwitchTable(20, 22);
        machine.Program().functionNames = functionNames.data();
        machine.functions.resize(functionNames.size());
        machine.RefreshTables();
        machine.Program().stringConstants = strings.data();
        machine.Program().stringConstantCount = int32_t(strings.size());
    }
};

TEST(VmListing, EveryWordOfAProgram)
{
    ListingFixture fixture;
    VmTestMachine machine(fixture.code);
    fixture.Describe(machine);
    char fooWord[64];
    // The opcode of push_iconst is 0 and the operand sits above the low 8 bits, so the whole word
    // is the index shifted left by 8.
    std::snprintf(fooWord, sizeof fooWord, "00000006  %08x  push_iconst %u", fixture.fooName << 8, fixture.fooName);
    const std::vector<std::string> expected = {
        "00000000  000000fb  halt",
        "00000001  000000f4 *ret 0",
        kRule + "// func main // void()\n#7 a.script\n00000002  00000068 *nop",
        "00000003  00000168  push_raw 1",
        "00000004  00000300  push_iconst 3",
        "#8 a.script\n00000005  00000af0  bcall 10 (*LPUSHSTR_CONST \"a\\\"b\")",
        fooWord,
        "00000007  000028f0  bcall 40 (*NEW Foo)",
        "00000008  00000500  push_iconst 5",
        "00000009  00000cf0  bcall 12 (*OTHER)",
        "0000000a  000080ee  ncall 128 (decode_utf8)",
        "0000000b  fffff6ea  call 00000002 (main)",
        "0000000c  000001b5  br 0000000e (1)",
        "0000000d  000008fd  chkstk 8",
        "0000000e  fd0201e7 *liadd_iconst 1, 2, -3",
        "0000000f  000403e8  liadd 3, 4",
        "00000010  fed4020b  lpush32_iconst 2, -300",
        "00000011  9c40027c  laadd 2, 40000",
        "00000012  fffffb00  push_iconst -5",
        "00000013  000001fa  switch 1",
        "00000014  00000002  table 00000002",
        "00000015  00000002  table 00000002",
        kRule + "// func helper\n00000016  000000f4 *ret 0",
    };
    // Stops the test on a length mismatch, before the loop could index past the expected entries.
    ASSERT_EQ(machine.Program().codeCount, int32_t(expected.size()));
    for (int32_t i = 0; i < machine.Program().codeCount; ++i)
        EXPECT_EQ(machine.Runner().Disassemble(i, *machine.Word(i)).CStr(), expected[size_t(i)]) << "word " << i;
}

// The word passed in is listed, not the one in the code (a debugger lists
// the saved opcode under a breakpoint); only the push before a builtin call
// is read from the code.
TEST(VmListing, ListsTheWordItIsGiven)
{
    ListingFixture fixture;
    VmTestMachine machine(fixture.code);
    fixture.Describe(machine);
    EXPECT_STREQ(machine.Runner().Disassemble(3, 0x168).CStr(), "00000003  00000168  push_raw 1");
    EXPECT_STREQ(machine.Runner().Disassemble(3, VmWord(VmOp::break_)).CStr(), "00000003  000000fc  break");
    // Word 20 lies in the switch table, so even the halt opcode is listed as plain data.
    EXPECT_STREQ(machine.Runner().Disassemble(20, VmWord(VmOp::halt)).CStr(), "00000014  000000fb  table 000000fb");
}

// Without names the listing still decodes every word; a function index past
// the table or a string constant past the pool shows no text of its own.
TEST(VmListing, ProgramWithoutNames)
{
    ListingFixture fixture;
    VmTestMachine machine(fixture.code);
    EXPECT_STREQ(machine.Runner().Disassemble(1, *machine.Word(1)).CStr(), "00000001  000000f4  ret 0");
    EXPECT_STREQ(machine.Runner().Disassemble(10, *machine.Word(10)).CStr(), "0000000a  000080ee  ncall 128 (?)");
    // The name main appears before Describe has run, unlike the ncall name above, which falls back
    // to a question mark.
    EXPECT_STREQ(machine.Runner().Disassemble(11, *machine.Word(11)).CStr(), "0000000b  fffff6ea  call 00000002 (main)");
    fixture.Describe(machine);
    // With three strings the valid indices are 0 to 2, so the pushed 3 is out of range and the
    // call lists without a string.
    machine.Program().stringConstantCount = 3;
    EXPECT_STREQ(machine.Runner().Disassemble(5, *machine.Word(5)).CStr(),
                 "#8 a.script\n00000005  00000af0  bcall 10 (*LPUSHSTR_CONST)");
}

}  // namespace
