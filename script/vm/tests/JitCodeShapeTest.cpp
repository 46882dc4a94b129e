// The machine code of single words, decoded by Capstone: the short forms
// the translator picks, fused compares, jump lengths, switch tables and the
// alignment of function entries.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "script/compiler/ScriptCompiler.h"
#include "script/vm/jit/VmJitX86.h"
#include "script/vm/tests/JitTestSupport.h"

namespace {

// A program of hand-assembled words from word 2 (one function there), with
// the given jump targets, translated.
class JitShape {
public:
    // Skips the compiling of source: the words go straight into the compiler's code array, and the
    // translator reads them as if they had been compiled. The list starts at word 0, so callers
    // supply words 0 and 1 themselves.
    JitShape(const std::vector<uint32_t>& words, std::initializer_list<int32_t> labels = {}) : compiler_(true)
    {
        compiler_.code.Clear();   // the compiler starts with its own two words
        for (uint32_t word : words)
            compiler_.code.Add(word);
        compiler_.jumpTargets.Clear();
        for (int32_t label : labels)
            compiler_.jumpTargets.Add(label);
        // Marks word 2 as the start of a function; the entry's alignment and its lookup by address
        // are tested on this word.
        compiler_.functionAt.FindOrAdd(2).Value() = 0;
        compiled_ = jit_.Compile(compiler_);
    }

    bool Compiled() const { return compiled_; }
    VmJitX86& Jit() { return jit_; }
    // Byte offset of the word's code, or -1 for a word that has none of its own, such as a switch
    // table entry.
    int32_t Offset(int32_t word) const { return jit_.wordOffsets[word]; }
    // Measured as the distance to the next word that has an offset, or to the end of the code for
    // the last one. A word that emits nothing gives 0, and padding before the next word counts for
    // this one. The word asked for must have an offset itself.
    int32_t Size(int32_t word) const
    {
        // Jump-table words have no code: the next word that has.
        int32_t next = jit_.CodeLength();
        for (int32_t w = word + 1; w < jit_.wordOffsets.count; ++w)
            if (jit_.wordOffsets[w] >= 0) {
                next = jit_.wordOffsets[w];
                break;
            }
        return next - jit_.wordOffsets[word];
    }
    // The instructions of one word.
    std::vector<std::string> Code(int32_t word) const
    {
        return Disassemble(jit_.Code() + Offset(word), size_t(Size(word)));
    }

private:
    ScriptCompiler compiler_;
    VmJitX86 jit_;
    bool compiled_ = false;
};

using Lines = std::vector<std::string>;

uint32_t Op(VmOp op, int32_t operand = 0) { return VmWord(op, operand); }

class JitCodeShape : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so no test compares against an empty
        // disassembly.
        if (!HaveDisassembler())
            GTEST_SKIP() << "Capstone is not linked in";
    }
};

TEST_F(JitCodeShape, ConstantsAndConstantOperandsTakeTheirShortForms)
{
    // The tested word is placed at word 3, after a push of 5 that puts its operand in eax.
    struct Case {
        const char* name;
        uint32_t word;
        // Operands that change nothing, + 0 and * 1, must emit no code at all. A power of two
        // becomes a shift (8 is 2 to the 3rd, so shl by 3), and 6, which is none, stays a
        // multiplication.
        Lines expected;
    } const cases[] = {
        {"iadd_iconst 1", Op(VmOp::iadd_iconst, 1), {"inc eax"}},
        {"iadd_iconst 0", Op(VmOp::iadd_iconst, 0), {}},
        {"imul_iconst 1", Op(VmOp::imul_iconst, 1), {}},
        {"imul_iconst 2", Op(VmOp::imul_iconst, 2), {"add eax, eax"}},
        {"imul_iconst 8", Op(VmOp::imul_iconst, 8), {"shl eax, 3"}},
        {"imul_iconst 6", Op(VmOp::imul_iconst, 6), {"imul eax, eax, 6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JitShape shape({Op(VmOp::halt), Op(VmOp::ret), Op(VmOp::push_iconst, 5), c.word, Op(VmOp::ret, 1)});
        ASSERT_TRUE(shape.Compiled());
        EXPECT_EQ(shape.Code(2), Lines{"mov eax, 5"});
        EXPECT_EQ(shape.Code(3), c.expected);
    }
    JitShape zero({Op(VmOp::halt), Op(VmOp::ret), Op(VmOp::push_iconst, 0), Op(VmOp::push_fconst, 0), Op(VmOp::ret, 2)});
    EXPECT_EQ(zero.Code(2), Lines{"xor eax, eax"});
    EXPECT_EQ(zero.Code(3), Lines{"pxor xmm0, xmm0"}) << "0.0 reads no constant pool";
}

TEST_F(JitCodeShape, VirtualCallsUseAByteDisplacementUpTo127)
{
    // Entries are four bytes wide: entry 31 is at 124 (0x7c), the last that fits a signed byte,
    // and entry 32 at 128 (0x80) needs four displacement bytes instead of one. That is the
    // difference of 3 in the sizes.
    JitShape shape({Op(VmOp::halt), Op(VmOp::ret), Op(VmOp::vcall, 31), Op(VmOp::vcall, 32), Op(VmOp::ret)});
    ASSERT_TRUE(shape.Compiled());
    const Lines near = shape.Code(2), far = shape.Code(3);
    // The checks below index the first two lines and take the last one, so a shorter list has to
    // stop the test here.
    ASSERT_GE(near.size(), 3u);
    ASSERT_GE(far.size(), 3u);
    EXPECT_EQ((Lines{near[0], near[1]}), (Lines{"mov eax, dword ptr [ebp + 4]", "test eax, eax"})) << "a null vtable fails";
    EXPECT_EQ(near.back(), "call dword ptr [eax + 0x7c]");
    EXPECT_EQ(far.back(), "call dword ptr [eax + 0x80]");
    EXPECT_EQ(shape.Size(2) + 3, shape.Size(3)) << "disp8 against disp32";
}

TEST_F(JitCodeShape, DelegateCallsTellVtableSlotsFromAddresses)
{
    JitShape shape({Op(VmOp::halt), Op(VmOp::ret), Op(VmOp::fcall_dg), Op(VmOp::ret)});
    ASSERT_TRUE(shape.Compiled());
    const Lines code = shape.Code(2);
    // Looks for a line anywhere in the word's code, so the order of the two paths is left open: an
    // odd value is halved and used as an index into the vtable, an even one is called as it is.
    const auto has = [&](const std::string& line) { return std::find(code.begin(), code.end(), line) != code.end(); };
    EXPECT_TRUE(has("test al, 1"));
    EXPECT_TRUE(has("shr eax, 1"));
    EXPECT_TRUE(has("mov edx, dword ptr [ebp + 4]"));
    EXPECT_TRUE(has("call dword ptr [edx + eax*4]"));
    EXPECT_TRUE(has("call eax"));
}

TEST_F(JitCodeShape, AConstantBeforeACompareBranchBecomesItsImmediate)
{
    // The branch at word 4 has operand 0 and so leads to word 5, the next word. Both shapes use
    // the same words and differ only in their labels.
    const std::vector<uint32_t> words = {Op(VmOp::halt), Op(VmOp::ret), Op(VmOp::push_iconst, 7),
                                         Op(VmOp::push_iconst, 3), Op(VmOp::iblt, 0), Op(VmOp::ret)};
    JitShape fused(words, {5});
    ASSERT_TRUE(fused.Compiled());
    EXPECT_EQ(fused.Size(3), 0) << "the push is gone";
    const Lines branch = fused.Code(4);
    ASSERT_FALSE(branch.empty());
    EXPECT_EQ(branch[0], "cmp eax, 3");

    // With word 4 a jump target too, code may arrive there without passing the push at word 3. The
    // constant then has to be a real stack value, and the push keeps its code.
    JitShape separate(words, {4, 5});
    ASSERT_TRUE(separate.Compiled());
    EXPECT_GT(separate.Size(3), 0);
    std::string compare;
    // Instructions that load the operands may come before the compare, so it is found by its
    // prefix and not by its position.
    for (const std::string& line : separate.Code(4))
        if (line.rfind("cmp ", 0) == 0)
            compare = line;
    EXPECT_EQ(compare, "cmp eax, ecx") << "the label keeps them apart: S1 against S0, both loaded";
}

// A backward jump over n one-byte increments after a two-byte XOR.
JitShape BackwardJump(int32_t increments)
{
    std::vector<uint32_t> words = {Op(VmOp::halt), Op(VmOp::ret), Op(VmOp::push_iconst, 0)};
    for (int32_t i = 0; i < increments; ++i)
        words.push_back(Op(VmOp::iadd_iconst, 1));
    // Drops the value again, so that word 2 is reached with the same stack depth from above and
    // from the jump. It adds no bytes to the distance the test counts.
    words.push_back(Op(VmOp::pop, 1));
    // The operand counts from the word after the jump. With 124 increments the jump is word 128
    // and the operand -127, so 128 + 1 - 127 leads back to word 2.
    words.push_back(Op(VmOp::br, -int32_t(words.size() - 2) - 1));
    words.push_back(Op(VmOp::ret));
    return JitShape(words, {2});
}

TEST_F(JitCodeShape, BackwardJumpsAreShortWithinAByte)
{
    // The distance runs from the end of the two-byte jump. -128 is the lowest value a signed byte
    // holds, so one more increment forces the five-byte form.
    JitShape reach = BackwardJump(124);   // d = -(2 + 124) - 2 = -128
    JitShape beyond = BackwardJump(125);  // -129
    ASSERT_TRUE(reach.Compiled());
    ASSERT_TRUE(beyond.Compiled());
    // The jump's word index: the push at word 2, the increments, the pop, then the jump.
    EXPECT_EQ(reach.Size(2 + 124 + 2), 2);
    EXPECT_EQ(beyond.Size(2 + 125 + 2), 5);
}

TEST_F(JitCodeShape, SwitchTablesAndFunctionEntriesAreAligned)
{
    // switch 3 at word 3: default and cases land on the ret words after the table.
    const std::vector<uint32_t> words = {Op(VmOp::halt), Op(VmOp::ret),      Op(VmOp::push_iconst, 1),
                                         Op(VmOp::switch_, 3), 4, 4, 5, 6,     Op(VmOp::ret),
                                         Op(VmOp::ret),        Op(VmOp::ret), Op(VmOp::ret),
                                         Op(VmOp::ret)};
    JitShape shape(words, {8, 9, 10, 11});
    ASSERT_TRUE(shape.Compiled());
    const Lines code = shape.Code(3);
    std::string jump;
    // The table's address is read out of the indirect jump's operand, the hexadecimal number after
    // 0x; the parse ends at the closing bracket.
    for (const std::string& line : code)
        if (line.rfind("jmp dword ptr", 0) == 0)
            jump = line;
    ASSERT_FALSE(jump.empty());
    const uint32_t table = uint32_t(std::stoul(jump.substr(jump.find("0x")), nullptr, 16));
    EXPECT_EQ(table % 4, 0u) << jump;
    EXPECT_EQ(shape.Offset(4), -1) << "table words are not translated";
    EXPECT_EQ(shape.Jit().CodeAddress(4), 0u);
    EXPECT_EQ(shape.Jit().CodeAddress(2) % 16, 0u) << "a function entry";
    // The lookup goes the other way, from a machine address back to the function's first word.
    EXPECT_EQ(shape.Jit().FindFunction(shape.Jit().CodeAddress(2)), 2);
}

}  // namespace
