// The builtin table, its registration, the string builtins, the edge cases
// of the 64-bit and bit builtins, and a differential test of every 64-bit
// builtin against int64_t and uint64_t.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "script/compiler/NativeRegistry.h"
#include "script/vm/VmBuiltins.h"
#include "script/vm/tests/VmBuiltinTestSupport.h"

namespace {

// Checks the table of builtins and their registration, then runs single builtins on a rig's stack
// and compares what they leave there. A test pushes the operands as words, longs or strings, calls
// one builtin, reads the result from the top slots and pops it, often checking the depth as well,
// since a wrong stack effect would shift the operands of whatever runs next. A long takes two
// slots, and a string slot holds a reference that has to be released. The fixture for 64-bit
// arithmetic draws random operands and takes the expected results from C++ itself.
TEST(VmBuiltinTable, RowsAreInIndexOrderWithTheirNamesAndEnded)
{
    for (int32_t i = 0; i < BuiltinCount; ++i) {
        EXPECT_EQ(kVmBuiltins[i].index, i);
        EXPECT_STREQ(kVmBuiltins[i].name, kVmBuiltinNames[size_t(i)]);
        EXPECT_EQ(kVmBuiltins[i].name[0], '*');
        EXPECT_NE(kVmBuiltins[i].handler, nullptr);
    }
    // The row behind the last builtin is the end mark, so the table holds BuiltinCount + 1 rows
    // and can be walked without knowing the count.
    EXPECT_EQ(kVmBuiltins[BuiltinCount].index, -1);
    EXPECT_EQ(kVmBuiltins[BuiltinCount].name, nullptr);
    EXPECT_EQ(kVmBuiltins[BuiltinCount].handler, nullptr);
}

TEST(VmBuiltinTable, RegistrationMakesBuiltinKNativeKOnlyOnAnEmptyRegistry)
{
    VmLeakGuard leaks;
    {
        NativeRegistry registry;
        ASSERT_TRUE(RegisterBuiltins(registry));
        ASSERT_EQ(registry.functions.count, BuiltinCount);
        for (int32_t i = 0; i < BuiltinCount; ++i) {
            EXPECT_EQ(AsBuiltin(registry.functions[i]), kVmBuiltins[i].handler);
            EXPECT_EQ(registry.FindFunction(StringView(kVmBuiltinNames[size_t(i)])), i);
        }
        // The builtins take indices 0 to BuiltinCount - 1, so the next function registered gets
        // BuiltinCount.
        EXPECT_EQ(registry.RegisterFunction(String("after"), nullptr), BuiltinCount);
    }
    {
        NativeRegistry taken;
        // This function already holds index 0, so builtin k could no longer be native k, and
        // registration has to refuse.
        taken.RegisterFunction(String("first"), nullptr);
        EXPECT_FALSE(RegisterBuiltins(taken));
    }
}

// The builtins' edge cases, one row or block each.
TEST(VmBuiltinEdgeCases, Table)
{
    VmLeakGuard leaks({"Anything"});
    VmBuiltinRig rig;
    String abc("abc");

    struct CharCase {
        int32_t index;
        uint32_t expected;
    };
    // The string goes in by address, not as a string slot. An index outside the text answers -1: 3
    // is the length of "abc", one past its last character.
    for (CharCase c : {CharCase{-1, uint32_t(-1)}, CharCase{3, uint32_t(-1)}, CharCase{1, 98}, CharCase{0, 97}}) {
        rig.Push(VmAddress(&abc));
        rig.Push(uint32_t(c.index));
        rig.Call(BuiltinGetStrChar);
        EXPECT_EQ(rig.Slot(0), c.expected) << c.index;
        EXPECT_EQ(rig.Depth(), 1);
        rig.stack.Pop(1);
    }

    // The null operand stays on the stack and a 1 is put above it, so two slots have to be popped.
    rig.Push(0);
    rig.Call(BuiltinDecStrong);
    EXPECT_EQ(rig.Slot(0), 1u);
    EXPECT_EQ(rig.Slot(1), 0u);
    rig.stack.Pop(2);

    // Only emptiness counts: "0" is a text with a character in it and converts to 1.
    for (const char* text : {"", "0"}) {
        rig.PushString(text);
        rig.Call(BuiltinConvStoBool);
        EXPECT_EQ(rig.Slot(0), *text ? 1u : 0u) << text;
        rig.stack.Pop(1);
    }

    struct LongCase {
        VmBuiltin builtin;
        uint64_t a;
        uint32_t n;
        uint64_t expected;
    };
    // The count is taken modulo 64: 64 shifts by 0 and leaves 5, 65 shifts by 1, and 127 shifts by
    // 63, which brings the top bit down to 1.
    for (LongCase c : {LongCase{BuiltinLShl, 5, 64, 5}, LongCase{BuiltinLSar, ~0ull, 63, ~0ull},
                       LongCase{BuiltinLShr, 1ull << 63, 127, 1}, LongCase{BuiltinLShl, 1, 65, 2}}) {
        rig.PushLong(c.a);
        rig.Push(c.n);
        rig.Call(c.builtin);
        EXPECT_EQ(rig.Long(0), c.expected) << kVmBuiltinNames[c.builtin] << " " << c.n;
        rig.stack.Pop(2);
    }

    struct BitCase {
        VmBuiltin builtin;
        uint64_t a;
        int32_t expected;
    };
    // Bit numbers start at 0 at the low end and run across both slots, so 0x100000000 has its
    // first set bit at 32. With no bit set, the scans answer -1 and the population count 0.
    for (BitCase c : {BitCase{BuiltinBsfL, 0x100000000ull, 32}, BitCase{BuiltinBsrL, 1, 0}, BitCase{BuiltinPopCntL, ~0ull, 64},
                      BitCase{BuiltinBsrL, 0x8000000000000000ull, 63}, BitCase{BuiltinBsfL, 0, -1}, BitCase{BuiltinBsrL, 0, -1},
                      BitCase{BuiltinPopCntL, 0, 0}}) {
        rig.PushLong(c.a);
        rig.Call(c.builtin);
        EXPECT_EQ(int32_t(rig.Slot(0)), c.expected) << kVmBuiltinNames[c.builtin];
        EXPECT_EQ(rig.Depth(), 1);
        rig.stack.Pop(1);
    }
    struct WordCase {
        VmBuiltin builtin;
        uint32_t a;
        uint32_t expected;
    };
    for (WordCase c : {WordCase{BuiltinBsf, 0x80000000u, 31}, WordCase{BuiltinBsf, 0, uint32_t(-1)},
                       WordCase{BuiltinBsr, 0, uint32_t(-1)}, WordCase{BuiltinBsr, 0x10u, 4}, WordCase{BuiltinPopCnt, 0xF0F0u, 8},
                       WordCase{BuiltinBSwap, 0x11223344u, 0x44332211u}}) {
        rig.Push(c.a);
        rig.Call(c.builtin);
        EXPECT_EQ(rig.Slot(0), c.expected) << kVmBuiltinNames[c.builtin];
        rig.stack.Pop(1);
    }
    rig.PushLong(0x1122334455667788ull);
    rig.Call(BuiltinBSwapL);
    EXPECT_EQ(rig.Long(0), 0x8877665544332211ull);
    rig.stack.Pop(2);

    // Same function on two objects: the object words differ.
    int objects[2];
    // Each operand takes two slots, function word below and object address above. Four slots go in
    // and one comes back.
    rig.Push(0x1000);
    rig.Push(VmAddress(&objects[0]));
    rig.Push(0x1000);
    rig.Push(VmAddress(&objects[1]));
    rig.Call(BuiltinCmpDgEq);
    EXPECT_EQ(rig.Slot(0), 0u);
    EXPECT_EQ(rig.Depth(), 1);
    rig.stack.Pop(1);

    rig.Push(0);
    rig.Push(Name("Anything").Index());
    rig.Call(BuiltinConvIsa);
    EXPECT_EQ(rig.Slot(0), 0u);
    EXPECT_EQ(rig.Depth(), 1);
    rig.stack.Pop(1);
    EXPECT_EQ(rig.Depth(), 0);
}

// A view of a temporary string would outlive its bytes: it is empty.
TEST(VmBuiltinStrings, StringToByteViewIsEmptyForATemporary)
{
    VmLeakGuard leaks;
    VmBuiltinRig rig;
    String held("held text");
    // held keeps its own reference beside the one on the stack, so the bytes outlive the operand
    // and the view can point at them, with length 9.
    rig.stack.PushString(held);
    rig.Call(BuiltinConvStrToARef);
    EXPECT_EQ(rig.Slot(0), VmAddress(held.CStr()));
    EXPECT_EQ(rig.Slot(1), 9u);
    rig.stack.Pop(2);

    // This string's only reference is the one on the stack, which the conversion gives up. The
    // view has count 0 but still a readable address, that of a zero byte.
    rig.PushString("temporary");
    rig.Call(BuiltinConvStrToARef);
    EXPECT_EQ(rig.Slot(1), 0u);
    EXPECT_NE(rig.Slot(0), 0u);
    EXPECT_EQ(*VmPointer<const char>(rig.Slot(0)), 0);
    rig.stack.Pop(2);

    // The count goes first, the address on top. Five of the seven characters are taken, so the
    // count decides and not the terminating zero.
    rig.Push(5);
    rig.Push(VmAddress("abcdefg"));
    rig.Call(BuiltinConvARefToStr);
    EXPECT_EQ(rig.StringSlot(0), "abcde");
    rig.PopString();
    EXPECT_EQ(rig.Depth(), 0);
}

// The string builtins one by one: stack effects, references and results.
TEST(VmBuiltinStrings, SlotsLoadsStoresAndConcatenation)
{
    VmLeakGuard leaks;
    VmBuiltinRig rig;
    rig.compiler.tables.AddString(String("constant"));
    // The offset serves twice: as operand for the global builtins, and added to GlobalBase to look
    // at the same variable directly.
    const int32_t global = rig.compiler.tables.AllocGlobal(QualType(rig.compiler.BuiltinType(DataType::KindString)));
    ASSERT_GE(global, 0);
    uint32_t* globals = reinterpret_cast<uint32_t*>(rig.compiler.tables.GlobalBase() + global);

    rig.Push(0);
    rig.Call(BuiltinLPushStrConst);
    EXPECT_EQ(rig.StringSlot(0), "constant");
    EXPECT_EQ(rig.StringSlot(0).CStr(), rig.compiler.tables.stringPool[0].CStr());   // shares the pool's block

    rig.Push(uint32_t(global));
    rig.Call(BuiltinGStrStoreNp);                            // s off -> s
    EXPECT_EQ(VmSlot::StringAt(globals), "constant");
    rig.Push(0);
    rig.Call(BuiltinLPushStr);                               // copy of slot 0
    EXPECT_EQ(rig.Depth(), 2);
    EXPECT_EQ(rig.StringSlot(0), "constant");
    rig.PushString("+more");
    rig.Call(BuiltinLStrAdd);
    EXPECT_EQ(rig.StringSlot(0), "constant+more");
    EXPECT_EQ(rig.Depth(), 2);
    rig.Push(uint32_t(global));
    rig.Call(BuiltinGStrStore);                              // s off -> -
    EXPECT_EQ(VmSlot::StringAt(globals), "constant+more");
    EXPECT_EQ(rig.Depth(), 1);

    rig.Push(uint32_t(global));
    rig.Call(BuiltinGStrLoad);
    EXPECT_EQ(rig.StringSlot(0), "constant+more");
    // The 1 counts with the value still on top: slot 1 is the older "constant", which is replaced
    // and becomes slot 0 once the value is gone.
    rig.Push(1);
    rig.Call(BuiltinLStrStore);                              // s n -> -: into the slot below
    EXPECT_EQ(rig.StringSlot(0), "constant+more");
    EXPECT_EQ(rig.Depth(), 1);

    // Pointer forms with an offset, and the tolerated null pointer.
    String record[2];
    rig.Push(VmAddress(record));
    rig.Push(4);
    rig.Call(BuiltinPStrStoreImmNp);                         // s ptr off -> s
    EXPECT_EQ(record[1], "constant+more");
    rig.Push(0);
    rig.Push(4);
    rig.Call(BuiltinPStrStoreImm);                           // null ptr: nothing stored, s released
    EXPECT_EQ(rig.Depth(), 0);
    rig.Push(VmAddress(record));
    rig.Push(4);
    rig.Call(BuiltinPLoadStr);
    EXPECT_EQ(rig.StringSlot(0), "constant+more");
    rig.PopString();
    rig.Push(0);
    rig.Push(4);
    rig.Call(BuiltinPLoadStr);
    EXPECT_TRUE(rig.StringSlot(0).IsEmpty());
    rig.stack.Pop(1);

    rig.Push(VmAddress(&record[0]));
    rig.PushString("x");
    rig.Call(BuiltinPStrAddAssignLoad);
    EXPECT_EQ(record[0], "x");
    EXPECT_EQ(rig.StringSlot(0), "x");
    rig.PopString();
    rig.Push(VmAddress(&record[1]));
    rig.Push(VmAddress(&record[0]));
    rig.Call(BuiltinPCopyStr);                               // src dst
    EXPECT_EQ(record[0], "constant+more");
    // The deletes have to leave empty strings behind, because the destructors of record still run
    // at the end of the test.
    rig.Push(VmAddress(record));
    rig.Push(2);
    rig.Call(BuiltinVDelStr);
    EXPECT_TRUE(record[0].IsEmpty() && record[1].IsEmpty());
    rig.Push(uint32_t(global));
    rig.Call(BuiltinGDelStr);
    EXPECT_TRUE(VmSlot::StringAt(globals).IsEmpty());
    EXPECT_EQ(rig.Depth(), 0);
}

TEST(VmBuiltinStrings, ComparisonsReleaseBothOperands)
{
    VmLeakGuard leaks;
    VmBuiltinRig rig;
    struct Case {
        const char* a;
        const char* b;
        uint32_t eq, ne, lt, le, gt, ge;
    };
    // A prefix sorts first, and bytes compare as unsigned: 0xC3 is 195, above 'z' at 122, where a
    // signed char would put it below.
    for (Case c : {Case{"ab", "abc", 0, 1, 1, 1, 0, 0}, Case{"b", "abc", 0, 1, 0, 0, 1, 1}, Case{"", "", 1, 0, 0, 1, 0, 1},
                   Case{"\xC3\xA9", "z", 0, 1, 0, 0, 1, 1}}) {
        const VmBuiltin builtins[] = {BuiltinSCmpEq, BuiltinSCmpNe, BuiltinSCmpLt, BuiltinSCmpLe, BuiltinSCmpGt, BuiltinSCmpGe};
        const uint32_t expected[] = {c.eq, c.ne, c.lt, c.le, c.gt, c.ge};
        for (int32_t i = 0; i < 6; ++i) {
            rig.PushString(c.a);
            rig.PushString(c.b);
            rig.Call(builtins[i]);
            EXPECT_EQ(rig.Slot(0), expected[i]) << kVmBuiltinNames[builtins[i]] << " " << c.a << " " << c.b;
            EXPECT_EQ(rig.Depth(), 1);
            rig.stack.Pop(1);
        }
    }
}

TEST(VmBuiltinStrings, ConversionsToAndFromText)
{
    VmLeakGuard leaks({"Brush12"});
    VmBuiltinRig rig;
    struct Case {
        VmBuiltin builtin;
        uint64_t operand;
        int32_t slots;
        const char* expected;
    };
    // Character 233 becomes the two UTF-8 bytes C3 A9, and character 0 an empty string. Floats and
    // doubles print with six decimals, and a name goes in as its index.
    const Case cases[] = {
        {BuiltinConvCtoS, 233, 1, "\xC3\xA9"},
        {BuiltinConvCtoS, 0x10041, 1, "A"},                   // the low 16 bits
        {BuiltinConvCtoS, 0, 1, ""},
        {BuiltinConvItoS, uint32_t(-42), 1, "-42"},
        {BuiltinConvUItoS, uint32_t(-1), 1, "4294967295"},
        {BuiltinConvLtoS, uint64_t(INT64_MIN), 2, "-9223372036854775808"},
        {BuiltinConvULtoS, ~0ull, 2, "18446744073709551615"},
        {BuiltinConvFtoS, VmSlot::FromFloat(2.5f), 1, "2.500000"},
        {BuiltinConvDtoS, std::bit_cast<uint64_t>(-0.125), 2, "-0.125000"},
        {BuiltinConvNtoS, Name("Brush12").Index(), 1, "Brush12"},
    };
    for (const Case& c : cases) {
        if (c.slots == 2)
            rig.PushLong(c.operand);
        else
            rig.Push(uint32_t(c.operand));
        rig.Call(c.builtin);
        EXPECT_EQ(rig.Depth(), 1) << kVmBuiltinNames[c.builtin];
        EXPECT_EQ(rig.StringSlot(0), c.expected) << kVmBuiltinNames[c.builtin];
        rig.PopString();
    }
    rig.PushString("Brush12");
    rig.Call(BuiltinConvStoN);
    EXPECT_EQ(rig.Slot(0), Name("Brush12").Index());
    rig.stack.Pop(1);
    rig.PushString("");
    rig.Call(BuiltinConvStoN);
    EXPECT_EQ(rig.Slot(0), 0u);
    rig.stack.Pop(1);
}

// Every 64-bit builtin against int64_t and uint64_t on random operands.
class VmLongDifferential : public ::testing::Test {
protected:
    // One draw in six goes to each of the first four cases, and one in three to the fully random
    // default. Uniform 64-bit values would almost never hit 0, -1 or the signed edge, where
    // results wrap or change sign.
    uint64_t RandomOperand()
    {
        switch (random_() % 6) {
        case 0:
            return 0;
        case 1:
            return uint64_t(int64_t(int32_t(random_())));     // small, either sign
        case 2:
            // Gives 0x7FFFFFFFFFFFFFFF, 0x8000000000000000 or 0x8000000000000001: the largest
            // signed value, the smallest, and the one after the smallest.
            return uint64_t(INT64_MIN) + (random_() % 3) - 1;  // near the signed edge
        case 3:
            return ~0ull - random_() % 3;
        default:
            return uint64_t(random_()) << 32 | random_();
        }
    }
    // Pushes a, then b on top, and takes the result off again, so the next call starts from the
    // same depth. A builtin that fails returns a message and must leave both operands in their
    // four slots; Binary then answers 0, and the caller reads the message through error.
    uint64_t Binary(VmBuiltin builtin, uint64_t a, uint64_t b, const char** error = nullptr)
    {
        rig_.PushLong(a);
        rig_.PushLong(b);
        const char* result = rig_.Call(builtin);
        if (error)
            *error = result;
        if (result != nullptr) {
            EXPECT_EQ(rig_.Depth(), 4);
            EXPECT_EQ(rig_.Long(0), b);
            EXPECT_EQ(rig_.Long(2), a);
            rig_.stack.Pop(4);
            return 0;
        }
        EXPECT_EQ(rig_.Depth(), 2) << kVmBuiltinNames[builtin];
        uint64_t value = rig_.Long(0);
        rig_.stack.Pop(2);
        return value;
    }
    uint32_t Compare(VmBuiltin builtin, uint64_t a, uint64_t b)
    {
        rig_.PushLong(a);
        rig_.PushLong(b);
        rig_.Call(builtin);
        EXPECT_EQ(rig_.Depth(), 1);
        uint32_t value = rig_.Slot(0);
        rig_.stack.Pop(1);
        return value;
    }

    std::mt19937 random_{2026};
    VmBuiltinRig rig_;
};

TEST_F(VmLongDifferential, ArithmeticShiftsAndComparisons)
{
    using I = int64_t;
    using U = uint64_t;
    for (int32_t round = 0; round < 20000; ++round) {
        const U a = RandomOperand(), b = RandomOperand();
        const I sa = I(a), sb = I(b);
        // Unsigned arithmetic wraps where signed overflow would be undefined in C++, and it gives
        // the same low 64 bits, so one builtin serves both kinds.
        ASSERT_EQ(Binary(BuiltinLAdd, a, b), a + b);
        ASSERT_EQ(Binary(BuiltinLSub, a, b), a - b);
        ASSERT_EQ(Binary(BuiltinLMul, a, b), a * b);
        ASSERT_EQ(Binary(BuiltinLAnd, a, b), a & b);
        ASSERT_EQ(Binary(BuiltinLOr, a, b), a | b);
        ASSERT_EQ(Binary(BuiltinLXor, a, b), a ^ b);
        const char* error = nullptr;
        if (b == 0) {
            for (VmBuiltin division : {BuiltinLDiv, BuiltinLMod, BuiltinULDiv, BuiltinULMod}) {
                Binary(division, a, b, &error);
                ASSERT_STREQ(error, "divide by zero");
            }
        } else {
            // INT64_MIN / -1 does not fit in 64 bits and is undefined in C++, so it is kept out of
            // the expected expressions. The builtins answer the dividend unchanged as the quotient
            // and 0 as the remainder, without an error.
            const bool overflow = sa == INT64_MIN && sb == -1;
            ASSERT_EQ(Binary(BuiltinLDiv, a, b, &error), overflow ? a : U(sa / sb)) << sa << " / " << sb;
            ASSERT_EQ(error, nullptr);
            ASSERT_EQ(Binary(BuiltinLMod, a, b), overflow ? 0 : U(sa % sb)) << sa << " % " << sb;
            ASSERT_EQ(Binary(BuiltinULDiv, a, b), a / b);
            ASSERT_EQ(Binary(BuiltinULMod, a, b), a % b);
        }
        // Shift counts of 64 and more are taken modulo 64.
        const uint32_t n = random_() % 200;
        for (VmBuiltin shift : {BuiltinLShl, BuiltinLShr, BuiltinLSar}) {
            rig_.PushLong(a);
            rig_.Push(n);
            rig_.Call(shift);
            ASSERT_EQ(rig_.Depth(), 2);
            // The reference masks the count because C++ leaves shifts by 64 or more undefined; a
            // count of 130 shifts by 2. The last form shifts the signed value, so copies of the
            // sign bit come in from the top.
            const U expected = shift == BuiltinLShl ? a << (n & 63) : shift == BuiltinLShr ? a >> (n & 63) : U(sa >> (n & 63));
            ASSERT_EQ(rig_.Long(0), expected) << kVmBuiltinNames[shift] << " " << n;
            rig_.stack.Pop(2);
        }
        ASSERT_EQ(Compare(BuiltinLCmpEq, a, b), a == b ? 1u : 0u);
        ASSERT_EQ(Compare(BuiltinLCmpNe, a, b), a != b ? 1u : 0u);
        ASSERT_EQ(Compare(BuiltinLCmpLt, a, b), sa < sb ? 1u : 0u);
        ASSERT_EQ(Compare(BuiltinLCmpLe, a, b), sa <= sb ? 1u : 0u);
        ASSERT_EQ(Compare(BuiltinLCmpGt, a, b), sa > sb ? 1u : 0u);
        ASSERT_EQ(Compare(BuiltinLCmpGe, a, b), sa >= sb ? 1u : 0u);
        ASSERT_EQ(Compare(BuiltinULCmpLt, a, b), a < b ? 1u : 0u);
        ASSERT_EQ(Compare(BuiltinULCmpLe, a, b), a <= b ? 1u : 0u);
        ASSERT_EQ(Compare(BuiltinULCmpGt, a, b), a > b ? 1u : 0u);
        ASSERT_EQ(Compare(BuiltinULCmpGe, a, b), a >= b ? 1u : 0u);
        // Comparing a with itself tests equal operands in every round, which two separate draws
        // seldom give.
        ASSERT_EQ(Compare(BuiltinLCmpLt, a, a), 0u);
    }
}

TEST_F(VmLongDifferential, UnaryOperationsAndConversions)
{
    for (int32_t round = 0; round < 20000; ++round) {
        const uint64_t a = RandomOperand();
        struct Unary {
            VmBuiltin builtin;
            uint64_t expected;
        };
        // 0 - a wraps, so INT64_MIN negates to itself. The doubles are compared as bit patterns,
        // which admits no rounding difference.
        for (Unary u : {Unary{BuiltinLNeg, 0 - a}, Unary{BuiltinLNot, ~a}, Unary{BuiltinConvLtoD, std::bit_cast<uint64_t>(double(int64_t(a)))},
                        Unary{BuiltinConvULtoD, std::bit_cast<uint64_t>(double(a))}}) {
            rig_.PushLong(a);
            rig_.Call(u.builtin);
            ASSERT_EQ(rig_.Depth(), 2);
            ASSERT_EQ(rig_.Long(0), u.expected) << kVmBuiltinNames[u.builtin];
            rig_.stack.Pop(2);
        }
        struct ToWord {
            VmBuiltin builtin;
            uint32_t expected;
        };
        // A long reaches float by way of double, so it is rounded twice, and the expected value
        // has to do the same. For 2^60 + 2^36 + 1 the double drops the 1, and what remains is a
        // tie that goes to 2^60, while a direct conversion would give 2^60 + 2^37.
        for (ToWord t : {ToWord{BuiltinLCmpZ, a == 0 ? 1u : 0u}, ToWord{BuiltinLCmpNz, a != 0 ? 1u : 0u}, ToWord{BuiltinConvLtoI, uint32_t(a)},
                         ToWord{BuiltinConvLtoF, VmSlot::FromFloat(float(double(int64_t(a))))},
                         ToWord{BuiltinConvULtoF, VmSlot::FromFloat(float(double(a)))},
                         ToWord{BuiltinPopCntL, uint32_t(std::popcount(a))}}) {
            rig_.PushLong(a);
            rig_.Call(t.builtin);
            ASSERT_EQ(rig_.Depth(), 1);
            ASSERT_EQ(rig_.Slot(0), t.expected) << kVmBuiltinNames[t.builtin];
            rig_.stack.Pop(1);
        }
        const uint32_t w = uint32_t(a);
        // The same word widens in two ways: 0xFFFFFFFF becomes -1 with its sign copied up, or
        // 4294967295 with a zero upper half.
        for (Unary u : {Unary{BuiltinPushLConst, uint64_t(int64_t(int32_t(w)))}, Unary{BuiltinConvItoL, uint64_t(int64_t(int32_t(w)))},
                        Unary{BuiltinConvUItoL, w}}) {
            rig_.Push(w);
            rig_.Call(u.builtin);
            ASSERT_EQ(rig_.Depth(), 2);
            ASSERT_EQ(rig_.Long(0), u.expected) << kVmBuiltinNames[u.builtin];
            rig_.stack.Pop(2);
        }
    }
}

// Conversions from floating point: truncation, and the defined answers for
// NaN and values out of range.
TEST(VmBuiltinConversions, FloatingToLong)
{
    VmBuiltinRig rig;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        uint64_t toLong;
        uint64_t toULong;
    };
    // To signed, NaN and values out of range answer INT64_MIN, as 2^63 does. To unsigned, 2^64 -
    // 2048 is the largest double that fits, and 2^64, -1e30 and NaN answer 0. Small negatives are
    // truncated and then wrap, so -3.9 gives 2^64 - 3.
    const Case cases[] = {
        {-3.9, uint64_t(-3), uint64_t(-3)},
        {3.9, 3, 3},
        {-0.5, 0, 0},
        {9223372036854775808.0, uint64_t(INT64_MIN), 1ull << 63},
        {18446744073709549568.0, uint64_t(INT64_MIN), 18446744073709549568ull},
        {18446744073709551616.0, uint64_t(INT64_MIN), 0},
        {-9223372036854775808.0, uint64_t(INT64_MIN), 1ull << 63},
        {-1e30, uint64_t(INT64_MIN), 0},
        {nan, uint64_t(INT64_MIN), 0},
    };
    for (const Case& c : cases) {
        rig.PushLong(std::bit_cast<uint64_t>(c.value));
        rig.Call(BuiltinConvDtoL);
        EXPECT_EQ(rig.Long(0), c.toLong) << c.value;
        rig.stack.Pop(2);
        rig.PushLong(std::bit_cast<uint64_t>(c.value));
        rig.Call(BuiltinConvDtoUL);
        EXPECT_EQ(rig.Long(0), c.toULong) << c.value;
        rig.stack.Pop(2);
        // The limit leaves the larger values out of the float check: 2^64 - 2048 has no exact
        // float and would round to 2^64.
        if (std::isnan(c.value) || std::fabs(c.value) < 1e19) {
            rig.Push(VmSlot::FromFloat(float(c.value)));
            rig.Call(BuiltinConvFtoL);
            EXPECT_EQ(rig.Depth(), 2);
            EXPECT_EQ(rig.Long(0), c.toLong) << c.value;   // each value here is exact as a float
            rig.stack.Pop(2);
        }
    }
    rig.Push(VmSlot::FromFloat(-2.5f));
    rig.Call(BuiltinConvFtoUL);
    EXPECT_EQ(rig.Long(0), uint64_t(-2));
    rig.stack.Pop(2);
}

TEST(VmBuiltinNumbers, RemaindersLoadsAndStores)
{
    VmBuiltinRig rig;
    rig.Push(VmSlot::FromFloat(7.5f));
    rig.Push(VmSlot::FromFloat(2.0f));
    rig.Call(BuiltinFmod);
    EXPECT_EQ(VmSlot::Float(rig.Slot(0)), 1.5f);
    rig.stack.Pop(1);
    // The remainder takes the sign of the dividend, as fmod does: -7.5 is -3 * 2 - 1.5.
    rig.PushLong(std::bit_cast<uint64_t>(-7.5));
    rig.PushLong(std::bit_cast<uint64_t>(2.0));
    rig.Call(BuiltinDmod);
    EXPECT_EQ(std::bit_cast<double>(rig.Long(0)), -1.5);
    rig.stack.Pop(2);

    const int32_t k = rig.compiler.tables.AddLong(-5);
    rig.Push(uint32_t(k));
    rig.Call(BuiltinPushCLConst);
    EXPECT_EQ(rig.Long(0), uint64_t(-5));

    rig.stack.Pop(2);

    // L n -> -: into slots n, n+1 counted with the value still on top.
    rig.stack.PushZeros(2);
    rig.PushLong(0x0102030405060708ull);
    rig.Push(2);
    rig.Call(BuiltinLStore64);
    EXPECT_EQ(rig.Depth(), 2);
    EXPECT_EQ(rig.Long(0), 0x0102030405060708ull);
    rig.Push(0);
    rig.Call(BuiltinLPush64);
    EXPECT_EQ(rig.Depth(), 4);
    EXPECT_EQ(rig.Long(0), 0x0102030405060708ull);
    rig.Push(0);                                  // a no-op store onto itself
    rig.Call(BuiltinLStore64Np);
    EXPECT_EQ(rig.Depth(), 4);
    rig.stack.Pop(4);

    const int32_t global = rig.compiler.tables.AllocGlobal(QualType(rig.compiler.BuiltinType(DataType::KindLong)));
    ASSERT_GE(global, 0);
    // One pushed value serves both stores: the Np form leaves it on the stack, and the plain form
    // then consumes it.
    rig.PushLong(uint64_t(-77));
    rig.Push(uint32_t(global));
    rig.Call(BuiltinGStore64Np);
    EXPECT_EQ(rig.Depth(), 2);
    rig.Push(uint32_t(global));
    rig.Call(BuiltinGStore64);
    EXPECT_EQ(rig.Depth(), 0);
    rig.Push(uint32_t(global));
    rig.Call(BuiltinGLoad64);
    EXPECT_EQ(rig.Long(0), uint64_t(-77));
    rig.stack.Pop(2);

    uint32_t words[5] = {0, 0, 0, 0, 0};
    const uint64_t wide = 0xAAAABBBBCCCCDDDDull;
    std::memcpy(&words[3], &wide, 8);
    struct Load {
        uint32_t ptr, a, b;
        uint64_t expected;
    };
    // The address is ptr + a * b, here 12 bytes in, which is words[3]. With a null ptr the product
    // is not used as an address and the load answers 0.
    for (Load l : {Load{VmAddress(words), 3, 4, wide}, Load{0, 3, 4, 0}}) {
        rig.Push(l.ptr);
        rig.Push(l.a);
        rig.Push(l.b);
        rig.Call(BuiltinPLoad64);
        EXPECT_EQ(rig.Depth(), 2);
        EXPECT_EQ(rig.Long(0), l.expected);
        rig.stack.Pop(2);
    }
    // The increment is a signed word, so -1 lowers the 64-bit value by one. This form answers the
    // new value, the post form below the old one: there wide - 1 comes back while memory goes on
    // to wide + 4.
    rig.Push(VmAddress(&words[3]));
    rig.Push(uint32_t(-1));
    rig.Call(BuiltinPInc64);
    EXPECT_EQ(rig.Long(0), wide - 1);
    rig.stack.Pop(2);
    rig.Push(VmAddress(&words[3]));
    rig.Push(5);
    rig.Call(BuiltinPInc64Post);
    EXPECT_EQ(rig.Long(0), wide - 1);
    EXPECT_EQ(VmSlot::Read<uint64_t>(&words[3]), wide + 4);
    rig.stack.Pop(2);
    rig.Push(0);
    rig.Push(5);
    rig.Call(BuiltinPInc64);
    EXPECT_EQ(rig.Long(0), 0u);
    rig.stack.Pop(2);

    rig.PushLong(42);
    rig.Push(VmAddress(&words[1]));
    rig.Call(BuiltinPStore64Imm0Np);
    EXPECT_EQ(rig.Depth(), 2);
    EXPECT_EQ(VmSlot::Read<uint64_t>(&words[1]), 42u);
    // The value left by the Np form is now offered to a null pointer, and the builtin still
    // consumes both operands.
    rig.Push(0);
    rig.Call(BuiltinPStore64Imm0);
    EXPECT_EQ(rig.Depth(), 0);
}

}  // namespace
