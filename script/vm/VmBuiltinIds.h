/*
 * Fixes the numbering of the builtin operations at compile time and gives each number a printable
 * name. The enumerators are plain int32_t constants with every value written out, so one can index
 * the name table directly. The two lists are kept apart and tied together only by position, so a
 * change to one needs the same change to the other at the same place. A group of compile-time
 * checks compares chosen table entries with the expected text, which turns a name left out or put
 * in twice into a build error instead of wrong listings.
 */
#pragma once
// The 128 builtin operations by number and name. They are the first 128
// entries of every program's function table, registered in this order, so a
// builtin's number is its function index and the bcall operand that reaches
// it. The compiler emits them by number; listings and the registration show
// the names. The handlers live with the runtime.
//
// Header-only and free of the runtime, like VmOpcodes.h.
#include <array>
#include <cstdint>

// Values are explicit because a number is also a position in the function table: renumbering an
// entry changes which builtin an emitted operand reaches. The enumeration is unscoped, so its
// members convert to an integer without a cast.
enum VmBuiltin : int32_t {
    BuiltinFmod = 0,
    BuiltinDmod = 1,
    BuiltinLDelStr = 2,
    BuiltinLDelStr0 = 3,
    BuiltinLDelStr1 = 4,
    BuiltinGDelStr = 5,
    BuiltinPDelStrNp = 6,
    BuiltinVDelStr = 7,
    BuiltinPCopyStr = 8,
    BuiltinVCopyStr = 9,
    BuiltinLPushStrConst = 10,
    BuiltinAPushStrConst = 11,
    BuiltinLPushStr = 12,
    BuiltinGStrLoad = 13,
    BuiltinGStrStoreNp = 14,
    BuiltinGStrStore = 15,
    BuiltinLStrStoreNp = 16,
    BuiltinLStrStore = 17,
    BuiltinLStrAdd = 18,
    BuiltinSCmpEq = 19,
    BuiltinSCmpNe = 20,
    BuiltinSCmpLt = 21,
    BuiltinSCmpLe = 22,
    BuiltinSCmpGt = 23,
    BuiltinSCmpGe = 24,
    BuiltinConvCtoS = 25,
    BuiltinConvItoS = 26,
    BuiltinConvUItoS = 27,
    BuiltinConvLtoS = 28,
    BuiltinConvULtoS = 29,
    BuiltinConvFtoS = 30,
    BuiltinConvDtoS = 31,
    BuiltinConvNtoS = 32,
    BuiltinConvStoN = 33,
    BuiltinConvStoBool = 34,
    BuiltinPLoadStr = 35,
    BuiltinPStrStoreImmNp = 36,
    BuiltinPStrStoreImm = 37,
    BuiltinLPushNameConst = 38,
    BuiltinGetStrChar = 39,
    BuiltinNew = 40,
    BuiltinNewDynamic = 41,
    BuiltinDecWeak = 42,
    BuiltinTestWeakNull = 43,
    BuiltinDecStrong = 44,
    BuiltinStrongZero = 45,
    BuiltinAddWeak = 46,
    BuiltinAddWeakNull = 47,
    BuiltinAddStrong = 48,
    BuiltinConvIsa = 49,
    BuiltinIsaNoPop = 50,
    BuiltinFixWeak = 51,
    BuiltinFixWeakRef = 52,
    BuiltinFixStrong = 53,
    BuiltinFixAddWeak = 54,
    BuiltinFixAddStrong = 55,
    // The handlers show how the two forms differ: LStore64 removes the stored value from the
    // stack, while the Np form leaves it there for further use. The same holds for the other store
    // pairs.
    BuiltinPStrAddAssign = 56,
    BuiltinPStrAddAssignLoad = 57,
    BuiltinCmpDgEq = 58,
    BuiltinCmpDgNe = 59,
    BuiltinNativeCtor = 60,
    BuiltinNativeDtor = 61,
    BuiltinProfEnter = 62,
    BuiltinProfExit = 63,
    BuiltinPushLConst = 64,
    BuiltinPushCLConst = 65,
    BuiltinPLoad64 = 66,
    BuiltinGLoad64 = 67,
    BuiltinLPush64 = 68,
    BuiltinLStore64 = 69,
    BuiltinLStore64Np = 70,
    BuiltinGStore64 = 71,
    BuiltinGStore64Np = 72,
    BuiltinPStore64Imm0 = 73,
    BuiltinPStore64Imm0Np = 74,
    BuiltinPInc64 = 75,
    // Equality needs no unsigned twin, since equal bits mean equal values under either reading.
    // The ordered comparisons below come as a signed and an unsigned number each.
    BuiltinPInc64Post = 76,
    BuiltinLAdd = 77,
    BuiltinLSub = 78,
    BuiltinLMul = 79,
    BuiltinLMod = 80,
    BuiltinULMod = 81,
    BuiltinLDiv = 82,
    BuiltinULDiv = 83,
    BuiltinLSar = 84,
    BuiltinLShr = 85,
    BuiltinLAnd = 86,
    BuiltinLOr = 87,
    BuiltinLXor = 88,
    BuiltinLShl = 89,
    BuiltinLCmpEq = 90,
    BuiltinLCmpNe = 91,
    BuiltinLCmpLt = 92,
    BuiltinULCmpLt = 93,
    BuiltinLCmpLe = 94,
    BuiltinULCmpLe = 95,
    BuiltinLCmpGt = 96,
    BuiltinULCmpGt = 97,
    BuiltinLCmpGe = 98,
    BuiltinULCmpGe = 99,
    BuiltinLNeg = 100,
    BuiltinLNot = 101,
    BuiltinLCmpZ = 102,
    BuiltinLCmpNz = 103,
    BuiltinConvLtoI = 104,
    BuiltinConvItoL = 105,
    BuiltinConvUItoL = 106,
    BuiltinConvLtoF = 107,
    BuiltinConvLtoD = 108,
    BuiltinConvULtoF = 109,
    BuiltinConvULtoD = 110,
    BuiltinConvFtoL = 111,
    BuiltinConvFtoUL = 112,
    BuiltinConvDtoL = 113,
    BuiltinConvDtoUL = 114,
    BuiltinConvStrToARef = 115,
    BuiltinConvARefToStr = 116,
    BuiltinBsf = 117,
    BuiltinBsr = 118,
    BuiltinPopCnt = 119,
    BuiltinBSwap = 120,
    BuiltinBsfL = 121,
    BuiltinBsrL = 122,
    BuiltinPopCntL = 123,
    BuiltinBSwapL = 124,
    BuiltinSetStateLabel = 125,
    BuiltinIncObjCounter = 126,
    BuiltinDecObjCounter = 127,
    // One past the last number, and the length of the name table. It has to grow with any added
    // builtin, or the longer name list no longer fits the array and the build stops.
    BuiltinCount = 128,
};

// Indexed by builtin number.
inline constexpr std::array<const char*, BuiltinCount> kVmBuiltinNames = {
    "*FMOD", "*DMOD", "*LDELSTR", "*LDELSTR0", "*LDELSTR1", "*GDELSTR", "*PDELSTR_NP", "*VDELSTR",
    "*PCOPYSTR", "*VCOPYSTR", "*LPUSHSTR_CONST", "*APUSHSTR_CONST", "*LPUSHSTR", "*GSTRLOAD",
    "*GSTRSTORE_NP", "*GSTRSTORE", "*LSTRSTORE_NP", "*LSTRSTORE", "*LSTRADD", "*SCMPEQ", "*SCMPNE",
    "*SCMPLT", "*SCMPLE", "*SCMPGT", "*SCMPGE", "*CONV_CTOS", "*CONV_ITOS", "*CONV_UITOS", "*CONV_LTOS",
    "*CONV_ULTOS", "*CONV_FTOS", "*CONV_DTOS", "*CONV_NTOS", "*CONV_STON", "*CONV_STOBOOL", "*PLOADSTR",
    "*PSTRSTORE_IMM_NP", "*PSTRSTORE_IMM", "*LPUSHNAME_CONST", "*GETSTRCHAR", "*NEW", "*NEW_DYNAMIC",
    "*DEC_WEAK", "*TEST_WEAK_NULL", "*DEC_STRONG", "*STRONG_ZERO", "*ADD_WEAK", "*ADD_WEAK_NULL",
    "*ADD_STRONG", "*CONV_ISA", "*ISA_NOPOP", "*FIX_WEAK", "*FIX_WEAK_REF", "*FIX_STRONG", "*FIX_ADD_WEAK",
    "*FIX_ADD_STRONG", "*PSTRADD_ASSIGN", "*PSTRADD_ASSIGN_LOAD", "*CMPDG_EQ", "*CMPDG_NE", "*NATIVE_CTOR",
    "*NATIVE_DTOR", "*PROF_ENTER", "*PROF_EXIT", "*PUSH_LCONST", "*PUSHC_LCONST", "*PLOAD64", "*GLOAD64",
    "*LPUSH64", "*LSTORE64", "*LSTORE64_NP", "*GSTORE64", "*GSTORE64_NP", "*PSTORE64_IMM0",
    "*PSTORE64_IMM0_NP", "*PINC64", "*PINC64_POST", "*LADD", "*LSUB", "*LMUL", "*LMOD", "*ULMOD", "*LDIV",
    "*ULDIV", "*LSAR", "*LSHR", "*LAND", "*LOR", "*LXOR", "*LSHL", "*LCMPEQ", "*LCMPNE", "*LCMPLT",
    "*ULCMPLT", "*LCMPLE", "*ULCMPLE", "*LCMPGT", "*ULCMPGT", "*LCMPGE", "*ULCMPGE", "*LNEG", "*LNOT",
    "*LCMPZ", "*LCMPNZ", "*CONV_LTOI", "*CONV_ITOL", "*CONV_UITOL", "*CONV_LTOF", "*CONV_LTOD",
    "*CONV_ULTOF", "*CONV_ULTOD", "*CONV_FTOL", "*CONV_FTOUL", "*CONV_DTOL", "*CONV_DTOUL",
    "*CONV_STR_TO_AREF", "*CONV_AREF_TO_STR", "*BSF", "*BSR", "*POPCNT", "*BSWAP", "*BSFL", "*BSRL",
    "*POPCNTL", "*BSWAPL", "*SETSTATELABEL", "*INCOBJCOUNTER", "*DECOBJCOUNTER",
};

namespace VmBuiltinChecks {

// Compares text at compile time, where comparing the pointers themselves would say nothing about
// the characters.
constexpr bool NameIs(const char* a, const char* b)
{
    // Stops at the first difference or at the end of a. It can't run past the end of b, because a
    // nonzero character of a never equals b's terminator.
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    // Both strings must have ended together: "*BSF" against "*BSFL" leaves a terminator facing an
    // L, which gives false.
    return *a == *b;
}

// The checks sit at points spread over the table. A name missing early on moves all later ones
// down by one, so index 34 would then hold "*PLOADSTR" and this check would fail.
static_assert(NameIs(kVmBuiltinNames[BuiltinConvStoBool], "*CONV_STOBOOL"));
static_assert(NameIs(kVmBuiltinNames[BuiltinPLoadStr], "*PLOADSTR"));
static_assert(NameIs(kVmBuiltinNames[BuiltinFixAddStrong], "*FIX_ADD_STRONG"));
// The underscore stands elsewhere than the enumerator's capitals suggest, so the table text can't
// be derived mechanically from the enumerator.
static_assert(NameIs(kVmBuiltinNames[BuiltinPushCLConst], "*PUSHC_LCONST"));
static_assert(NameIs(kVmBuiltinNames[BuiltinLShl], "*LSHL"));
static_assert(NameIs(kVmBuiltinNames[BuiltinULCmpGe], "*ULCMPGE"));
static_assert(NameIs(kVmBuiltinNames[BuiltinConvARefToStr], "*CONV_AREF_TO_STR"));
// Covers the last entry, 127. With one name too few that entry would be a null pointer, and
// reading through it is not a constant expression, so the build fails here too.
static_assert(NameIs(kVmBuiltinNames[BuiltinDecObjCounter], "*DECOBJCOUNTER"));

}  // namespace VmBuiltinChecks
