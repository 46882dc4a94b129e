// Fuzz target: arbitrary bytes as a settings file ("user.cfg") read into the
// console variables. Whatever the text did, the settings then saved must
// load back whole and save to the same text again: a saved file that stops
// loading part-way loses every setting after the statement it stops at.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/io/MemoryStream.h"
#include "core/system/CVar.h"
#include "core/system/Core.h"
#include "fuzz/FuzzSupport.h"

namespace {

bool InitializeCVarFuzz()
{
    Core::Init(nullptr);
    return true;
}

void ResetAll()
{
    for (CVar* variable : CVarRegistry::Get()->GetVariables())
        variable->Reset();
}

bool SameText(MemoryStream& a, MemoryStream& b)
{
    return a.GetSize() == b.GetSize() && std::memcmp(a.GetData(), b.GetData(), size_t(a.GetSize())) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool initialized = InitializeCVarFuzz();
    (void)initialized;
    if (size > size_t(INT32_MAX))
        return 0;
    ResetAll();
    MemoryStream input = MemoryStream::FromBuffer(data, int32_t(size));
    CVar::LoadConfig(input, "fuzz.cfg");

    MemoryStream saved;
    FuzzCheck(CVar::WriteAll(saved, 0));
    ResetAll();
    MemoryStream reread = MemoryStream::FromBuffer(saved.GetData(), saved.GetSize());
    FuzzCheck(CVar::LoadConfig(reread, "saved.cfg"));
    MemoryStream savedAgain;
    FuzzCheck(CVar::WriteAll(savedAgain, 0));
    FuzzCheck(SameText(saved, savedAgain));
    return 0;
}
