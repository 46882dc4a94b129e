// The code buffer in executable blocks: growth into larger blocks that
// frees the old one and keeps every byte, staying in place while the block
// is large enough, and removal of the last instruction.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "script/vm/jit/X86Assembler.h"

namespace X86CodeBufferTests {

using namespace X86Reg;

// MOV r, i: five known bytes per instruction.
void EmitNumbered(X86Assembler& assembler, int32_t i, std::vector<uint8_t>& expected)
{
    // The low three bits of i cycle through eight registers, while i itself becomes the immediate.
    // For i = 10 the register number is 2 and the bytes are BA 0A 00 00 00.
    int32_t reg = i & 7;
    assembler.Mov(X86Register(reg), X86Immediate(i));
    expected.push_back(uint8_t(0xB8 + reg));
    // x86 stores immediates low byte first.
    for (int32_t shift = 0; shift < 32; shift += 8)
        expected.push_back(uint8_t(uint32_t(i) >> shift));
}

TEST(X86CodeBuffer, GrowsIntoLargerBlocksFreesTheOldAndKeepsEveryByte)
{
    X86Assembler assembler;
    std::vector<uint8_t> expected;
    std::set<const uint8_t*> places;
    size_t largestBlockCount = 0;
    // At five bytes an instruction the loop ends after 61440 rounds, at exactly 300 KiB.
    for (int32_t i = 0; assembler.CodeLength() < 300 * 1024; ++i) {
        EmitNumbered(assembler, i, expected);
        places.insert(assembler.Code());
        // Taken in each round, since a second block that lingered for a while would not show at
        // the end.
        largestBlockCount = std::max(largestBlockCount, size_t(assembler.code.Blocks().count));
    }
    ASSERT_FALSE(assembler.HasFailed());
    EXPECT_GE(places.size(), 3u);                         // 64 KiB, then larger blocks
    EXPECT_EQ(largestBlockCount, 1u);                     // an old block is freed as soon as the code moved
    EXPECT_EQ(assembler.code.Blocks().count, 1);
    EXPECT_EQ(assembler.code.Blocks()[0].address, assembler.Code());
    EXPECT_GE(assembler.code.Blocks()[0].size, size_t(assembler.code.Capacity()));
    EXPECT_EQ(assembler.code.Blocks()[0].size % 65536, 0u);
    // Asserted before the comparison, which reads expected.size() bytes from the code.
    ASSERT_EQ(size_t(assembler.CodeLength()), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), assembler.Code()));
}

TEST(X86CodeBuffer, StaysInPlaceWhileTheBlockIsLargeEnough)
{
    X86Assembler assembler;
    std::vector<uint8_t> expected;
    EmitNumbered(assembler, 0, expected);
    const uint8_t* first = assembler.Code();
    size_t blockSize = assembler.code.Blocks()[0].size;
    EXPECT_LT(assembler.code.Capacity(), int32_t(blockSize));  // capacity grows by its own steps inside the block
    // The condition asks for room for one more five-byte instruction: a block of 65536 bytes takes
    // 13107 of them and ends at 65535.
    for (int32_t i = 1; size_t(assembler.CodeLength()) + 5 <= blockSize; ++i)
        EmitNumbered(assembler, i, expected);
    EXPECT_EQ(assembler.Code(), first);
    EXPECT_EQ(assembler.code.Blocks().count, 1);
}

TEST(X86CodeBuffer, RemovingTheLastInstructionRestoresThePreviousLength)
{
    X86Assembler assembler;
    // A first instruction makes the length to return to differ from zero, so a removal that
    // cleared everything would be noticed.
    assembler.Mov(X86Register(Eax), X86Register(Ecx));
    int32_t before = assembler.CodeLength();
    assembler.Add(X86Register(Ecx), X86Immediate(1000));
    EXPECT_EQ(assembler.instructionStart, before);
    assembler.RemoveLastInstruction();
    EXPECT_EQ(assembler.CodeLength(), before);
    assembler.Cmp(X86Register(Ecx), X86Immediate(5));
    // CMP ECX, 5 takes three bytes: opcode, ModRM and a sign-extended byte.
    EXPECT_EQ(assembler.CodeLength(), before + 3);
}

TEST(X86CodeBuffer, ResetKeepsTheStorageAndReleaseFreesIt)
{
    X86Assembler assembler;
    std::vector<uint8_t> expected;
    EmitNumbered(assembler, 1, expected);
    const uint8_t* storage = assembler.Code();
    // The reset sets the length to zero but leaves the block, so the next instruction is written
    // at the same address.
    assembler.ResetCode();
    EXPECT_EQ(assembler.CodeLength(), 0);
    EmitNumbered(assembler, 2, expected);
    EXPECT_EQ(assembler.Code(), storage);
    assembler.code.Release();
    EXPECT_EQ(assembler.code.Blocks().count, 0);
    EXPECT_EQ(assembler.Code(), nullptr);
    EXPECT_EQ(assembler.CodeLength(), 0);
}

TEST(X86CodeBuffer, ReserveCoversANeedAtOnce)
{
    X86CodeBuffer buffer;
    ASSERT_TRUE(buffer.Reserve(200000));
    EXPECT_GE(buffer.Capacity(), 200000);
    EXPECT_EQ(buffer.Blocks().count, 1);
    const uint8_t* data = buffer.Data();
    for (int32_t i = 0; i < 200000; ++i)
        buffer.Append(uint8_t(i));
    // An unchanged address shows that none of the 200000 appends had to move the data.
    EXPECT_EQ(buffer.Data(), data);
    // The loop stored the low byte of each index: 123457 is 482 * 256 + 65, so 65 is read back.
    EXPECT_EQ(buffer.Data()[123457], uint8_t(123457));
}

}  // namespace X86CodeBufferTests
