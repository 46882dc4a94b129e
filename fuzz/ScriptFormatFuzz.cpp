// Fuzz target: the run-time formatter of the script language on formats
// that scripts build from data. The input's first byte n (taken modulo 17)
// says how many arguments the frame holds; the next n bytes choose each
// argument's kind and value, the rest is the format. The frame is laid out
// as the call code lays it out (format, count, tagged arguments, result
// slot); the formatter must read nothing past the arguments, whatever the
// format wants, and must report the slot after the last one as the result
// slot.
//
// Besides the sanitizers' checks it traps when String blocks outlive the
// call.
// fuzz-libraries: script_vm script_compiler
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/system/Core.h"
#include "core/text/Name.h"
#include "core/text/StringData.h"
#include "script/compiler/DataType.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/vm/ScriptFormat.h"
#include "script/vm/VmScriptObject.h"
#include "script/vm/VmStack.h"

namespace {

constexpr int32_t kFormatFuzzMaxArgs = 16;
constexpr size_t kFormatFuzzMaxInput = 1 << 12;

struct FormatFuzzWorld {
    ScriptCompiler compiler{false};
    String text{"fuzz text"};
    Name name{"FuzzName"};
    ScriptObject object{0, 0, 1, 1};   // an object of no script class
};

FormatFuzzWorld& World()
{
    static bool started = (Core::Init(nullptr), true);
    (void)started;
    static FormatFuzzWorld* world = new FormatFuzzWorld;
    return *world;
}

uint32_t FormatFuzzHandle(const String& text)
{
    uint32_t word;
    std::memcpy(&word, static_cast<const void*>(&text), sizeof(word));
    return word;
}

// One argument from one byte: the low nibble picks the kind, the high
// nibble the value.
void AppendArgument(FormatFuzzWorld& world, uint8_t byte, std::vector<uint32_t>& words)
{
    static constexpr int32_t kKinds[] = {
        DataType::KindBool,  DataType::KindByte,   DataType::KindSByte,  DataType::KindShort,
        DataType::KindChar,  DataType::KindInt,    DataType::KindUInt,   DataType::KindLong,
        DataType::KindULong, DataType::KindFloat,  DataType::KindDouble, DataType::KindString,
        DataType::KindNameType, DataType::KindNull, DataType::KindRawPtr, DataType::KindEnum,
    };
    const int32_t kind = kKinds[byte & 15];
    const uint32_t value = uint32_t(byte >> 4) * 0x11111111u;
    words.push_back(VmAddress(world.compiler.BuiltinType(kind)));
    switch (kind) {
    case DataType::KindLong:
    case DataType::KindULong:
    case DataType::KindDouble:
        words.push_back(value);
        words.push_back(~value);
        break;
    case DataType::KindString:
        words.push_back((byte >> 4) & 1 ? FormatFuzzHandle(world.text) : 0);
        break;
    case DataType::KindNameType:
        words.push_back((byte >> 4) & 1 ? world.name.Index() : 0);
        break;
    case DataType::KindNull:
        words.push_back(0);
        break;
    case DataType::KindRawPtr:
        words.push_back((byte >> 4) & 1 ? VmAddress(&world.object) : 0);
        break;
    default:
        words.push_back(value);
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > kFormatFuzzMaxInput)
        return 0;
    FormatFuzzWorld& world = World();
    const int32_t count = data[0] % (kFormatFuzzMaxArgs + 1);
    if (size_t(1 + count) > size)
        return 0;
    const int32_t stringsBefore = StringLiveBlockCount();
    {
        const String format(reinterpret_cast<const char*>(data + 1 + count), int32_t(size - 1 - size_t(count)));
        std::vector<uint32_t> words = {FormatFuzzHandle(format), uint32_t(count)};
        for (int32_t i = 0; i < count; ++i)
            AppendArgument(world, data[1 + i], words);
        const int32_t resultSlot = int32_t(words.size());
        words.push_back(0);
        // The frame ends near the stack's top (aligned down to 16 bytes, so up
        // to three slots more), and the storage ends there too.
        VmStack stack(int32_t(words.size()) + 3);
        stack.tables = &world.compiler.tables;
        stack.compiler = &world.compiler;
        for (size_t i = words.size(); i-- > 0;)
            stack.Push(words[i]);
        const ScriptFormatResult result = FormatScriptArgs(&stack);
        if (result.resultSlot != resultSlot || result.nextSlot < 2 || result.nextSlot > resultSlot)
            __builtin_trap();
    }
    if (StringLiveBlockCount() != stringsBefore)
        __builtin_trap();
    return 0;
}
