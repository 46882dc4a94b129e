// The translation of a whole program: the translator's data in global data,
// one pass over the code words, the fix-ups, the published addresses, and
// the code made executable.
#include <cstring>

#include "core/containers/Sort.h"
#include "core/system/Log.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/vm/VmOpcodes.h"
#include "script/vm/jit/VmJitX86.h"

namespace {

// Drives the translation of a compiled program into x86 code and answers address queries about the
// result. Compile makes the buffer writable, runs TranslateFunction over the code words, records
// where functions start and makes the buffer executable. During the pass wordOffsets maps each
// translated word to its place in the code; ApplyFixups needs that map complete, since jumps may
// lead forward. PlaceData must run before words are translated, because the emitted code contains
// the addresses of its constants. Afterwards CodeAddress leads from a word to its address, and
// FindFunction from a function's start back to its word.
constexpr float kJitTwo32f = 4294967296.0f;
constexpr double kJitTwo32 = 4294967296.0;

}  // namespace

VmJitX86::~VmJitX86() = default;

bool VmJitX86::Compile(ScriptCompiler& compilerToTranslate)
{
    // This comes before translation because the popcount builtin is emitted inline or as a call
    // depending on the result.
    DetectPopcnt();
    // The compiler is detached from this translator while the code is being replaced;
    // TranslateFunction attaches it again at its end.
    if (compilerToTranslate.jit == this)
        compilerToTranslate.jit = nullptr;
    entryLookup.Clear();
    functionOffsets.Clear();
    if (code.IsExecutable() && !code.Protect(false)) {
        LogLine::Printf("JIT: the code memory cannot be made writable again");
        return false;
    }
    if (!TranslateFunction(compilerToTranslate, 0))
        return false;
    const uint32_t base = uint32_t(reinterpret_cast<uintptr_t>(Code()));
    // The two arrays run in parallel because the pass meets the entries in sorted order.
    // functionWords has one more element, the closing word count, so the loop is bounded by
    // functionOffsets.
    for (int32_t j = 0; j < functionOffsets.count; ++j)
        entryLookup.FindOrAdd(base + uint32_t(functionOffsets[j])).Value() = functionWords[j];
    functionOffsets.Free();
    functionWords.Free();
    if (!code.Protect(true)) {
        LogLine::Printf("JIT: the code memory cannot be made executable");
        return false;
    }
    return true;
}

// Pass 0 places the translator's data: the unsigned-conversion table, the
// sign masks (16-byte aligned: XORPS reads 16 bytes) and the two constant
// pools in the order of the program's tables.
bool VmJitX86::PlaceData(ScriptCompiler& c)
{
    NativeRegistry& tables = c.tables;
    const QualType floatType(c.BuiltinType(DataType::KindFloat));
    const QualType doubleType(c.BuiltinType(DataType::KindDouble));
    const QualType wordType(c.BuiltinType(DataType::KindUInt));
    bool placed = tables.AlignGlobal(8);
    // From this 8-byte boundary the table holds two floats at offsets 0 and 4, then two doubles at
    // 8 and 16. The emitted conversions rely on the doubles starting at 8.
    constTableOffset = tables.AllocGlobal(floatType);
    placed = placed && constTableOffset >= 0 && tables.AllocGlobal(floatType) >= 0 &&
             tables.AllocGlobal(doubleType) >= 0 && tables.AllocGlobal(doubleType) >= 0;
    placed = placed && tables.AlignGlobal(16);
    signMaskOffset = tables.AllocGlobal(wordType);
    for (int32_t i = 1; i < 8; ++i)
        placed = placed && tables.AllocGlobal(wordType) >= 0;
    floatPoolOffset = tables.GlobalSize();
    for (int32_t i = 0; i < tables.floatPool.count; ++i)
        placed = placed && tables.AllocGlobal(floatType) >= 0;
    placed = placed && tables.AlignGlobal(8);
    doublePoolOffset = tables.GlobalSize();
    for (int32_t i = 0; i < tables.doublePool.count; ++i)
        placed = placed && tables.AllocGlobal(doubleType) >= 0;
    // The loop above checks only words 1 to 7 of the masks, so the first allocation is tested
    // here.
    if (!placed || signMaskOffset < 0) {
        LogLine::Printf("JIT: no room in global data for the translator's constants");
        return false;
    }
    uint8_t* data = tables.GlobalBase();
    const float floats[2] = {0.0f, kJitTwo32f};
    const double doubles[2] = {0.0, kJitTwo32};
    std::memcpy(data + constTableOffset, floats, sizeof(floats));
    std::memcpy(data + constTableOffset + 8, doubles, sizeof(doubles));
    // The first four words flip the sign of floats, the last four that of doubles, whose sign lies
    // in the upper, second word in little-endian order.
    const uint32_t masks[8] = {0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u, 0, 0x80000000u, 0, 0x80000000u};
    std::memcpy(data + signMaskOffset, masks, sizeof(masks));
    if (tables.floatPool.count > 0)
        std::memcpy(data + floatPoolOffset, tables.floatPool.items, size_t(tables.floatPool.count) * 4);
    if (tables.doublePool.count > 0)
        std::memcpy(data + doublePoolOffset, tables.doublePool.items, size_t(tables.doublePool.count) * 8);
    return true;
}

// Translates all code words in one sweep; pass 0 also collects the function starts and places the
// constants. Returns false if there is no room for data or code.
bool VmJitX86::TranslateFunction(ScriptCompiler& c, int32_t pass)
{
    compiler = &c;
    ResetCode();
    fixups.Clear();
    const int32_t wordCount = c.code.count;
    wordOffsets.Resize(wordCount);
    // -1 marks a word without code of its own, such as the table words after a switch_, and
    // CodeAddress answers 0 for it.
    for (int32_t& offset : wordOffsets)
        offset = -1;
    ResetCache();
    candidate = ConstantCandidate{};
    labelCursor = 0;
    if (pass == 0) {
        functionWords.Clear();
        for (const auto& entry : c.functionAt)
            functionWords.Add(entry.key);
        // The word count closes the list, so the last function too has an end when the ranges are
        // scanned below.
        functionWords.Add(wordCount);
        QuickSort(functionWords.items, 0, functionWords.count - 1, [](int32_t a, int32_t b) { return a < b; });
        if (!PlaceData(c))
            return false;
    }
    takesFrameAddress.Clear();
    for (int32_t f = 0; f + 1 < functionWords.count; ++f) {
        uint8_t takes = 0;
        for (int32_t o = functionWords[f]; o < functionWords[f + 1] && o < wordCount; ++o) {
            const VmOp op = VmOpOf(c.code[o]);
            takes |= op == VmOp::lpushadr ? 1 : 0;
            // A switch_ is followed by operand + 1 table words that must not be read as opcodes.
            // With a switch_ at word 10 and operand 3, words 11 to 14 are skipped.
            if (op == VmOp::switch_)
                o += int32_t(VmUnsignedOperand(c.code[o])) + 1;
        }
        takesFrameAddress.Add(takes);
    }
    functionCursor = 0;
    globalBase = uint32_t(reinterpret_cast<uintptr_t>(c.tables.GlobalBase()));
    globalsOperand = X86Address(X86Reg::None, int64_t(globalBase));
    EmitStubs();
    int32_t nextFunction = 0;
    for (int32_t o = 0; o < wordCount; ++o) {
        currentWord = o;
        while (nextFunction < functionWords.count && functionWords[nextFunction] < o)
            ++nextFunction;
        bool entry = nextFunction < functionWords.count && functionWords[nextFunction] == o;
        // Calls reach an entry, jumps a label, with the state in memory.
        if (entry || IsLabel(o)) {
            // The write-back is emitted before the word's offset is recorded, so only code falling
            // through runs it; jumps land behind it.
            SyncCache(false);
            // A constant pushed before a label cannot be merged into the word at the label, since
            // other paths arrive without that push.
            candidate.word = -1;
        }
        if (entry) {
            // Padding comes before both offsets are taken, so calls and jumps land on the aligned
            // entry and not on the filler.
            PadWithNops(16);
            functionOffsets.Add(CodeLength());
        }
        wordOffsets[o] = CodeLength();
        const uint32_t word = c.code[o];
        TranslateWord(o, word);
        const VmOp op = VmOpOf(word);
        if (op != VmOp::push_iconst && op != VmOp::pushc_iconst)
            candidate.word = -1;
        gprFile.lockMask = 0;
        xmmFile.lockMask = 0;
        if (op == VmOp::switch_)
            o += int32_t(VmUnsignedOperand(word)) + 1;
    }
    SyncCache(false);
    // The end mark after $$global_dtor closes the code.
    if (!c.loopHeads.IsEmpty() && c.loopHeads.Last() == wordCount)
        PadWithLongNops(32);
    if (HasFailed()) {
        LogLine::Printf("JIT: no executable memory for %d code words", wordCount);
        return false;
    }
    ApplyFixups(c, pass);
    c.jit = this;
    compiler = nullptr;
    return true;
}

// The cursor only moves forward, so jumpTargets must be ascending and queries must not go back:
// with labels 4 and 9, asking for 5 moves past 4 for good. TranslateFunction resets it before each
// sweep.
bool VmJitX86::IsLabel(int32_t wordIndex) const
{
    const Array<int32_t>& labels = compiler->jumpTargets;
    int32_t& cursor = const_cast<VmJitX86*>(this)->labelCursor;
    while (cursor < labels.count && labels[cursor] < wordIndex)
        ++cursor;
    return cursor < labels.count && labels[cursor] == wordIndex;
}

void VmJitX86::ApplyFixups(ScriptCompiler& c, int32_t pass)
{
    uint8_t* bytes = code.Data();
    const uint32_t base = uint32_t(reinterpret_cast<uintptr_t>(bytes));
    for (const Fixup& fixup : fixups) {
        uint8_t* field = bytes + fixup.position;
        const uint32_t fieldAddress = base + fixup.position;
        uint32_t value;
        std::memcpy(&value, field, 4);
        // Target -1 turns an absolute address in the field into a displacement from the field's
        // end: 0x5000 in a field at 0x1010 becomes 0x5000 - 0x1014 = 0x3FEC. Target -2 does the
        // reverse.
        if (fixup.target == -1) {
            value -= fieldAddress + 4;
        } else if (fixup.target == -2) {
            value += fieldAddress + 4;
        } else if (fixup.flags & kFixupShort) {
            const int32_t delta = wordOffsets[fixup.target] - int32_t(fixup.position + 1);
            // A one-byte displacement reaches only -128 to 127; the round trip through int8_t
            // detects anything larger.
            if (delta != int32_t(int8_t(uint8_t(delta))))
                AssertionFailed("(Int)delta == (SByte)(Byte)delta", __FILE__, __LINE__, 1);
            *field = uint8_t(delta);
            continue;
        } else if (fixup.flags & kFixupRelative) {
            // Both ends lie in the same buffer, so the base cancels out; the absolute form below
            // has to add it.
            value = uint32_t(wordOffsets[fixup.target] - int32_t(fixup.position + 4));
        } else {
            value = base + uint32_t(wordOffsets[fixup.target]);
        }
        std::memcpy(field, &value, 4);
    }
    if (pass == 0)
        c.RemapVtables(wordOffsets.items, base);
}

// Returns 0 for an index out of range, for a word without code of its own, and when there is no
// code buffer.
uint32_t VmJitX86::CodeAddress(int32_t wordIndex) const
{
    if (wordIndex < 0 || wordIndex >= wordOffsets.count || wordOffsets[wordIndex] < 0 || Code() == nullptr)
        return 0;
    return uint32_t(reinterpret_cast<uintptr_t>(Code())) + uint32_t(wordOffsets[wordIndex]);
}

bool VmJitX86::GetCode(const uint8_t*& base, int32_t& length) const
{
    base = Code();
    length = CodeLength();
    return length != 0;
}

// Only the exact start address of a function is found, giving its word index; an address inside a
// function gives -1.
int32_t VmJitX86::FindFunction(uint32_t address) const
{
    const int32_t index = entryLookup.FindIndex(address);
    return index < 0 ? -1 : entryLookup.EntryAt(index).value;
}
