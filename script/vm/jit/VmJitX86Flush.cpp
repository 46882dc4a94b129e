// The before-instruction hook: the machine state made exact.
#include "core/containers/StackArray.h"
#include "script/vm/jit/VmJitX86.h"

void VmJitX86::Flush(bool keep)
{
    if (emitting)
        return;
    emitting = true;
    MaterializePending();
    FlushFile(gprFile, keep);
    FlushFile(xmmFile, keep);
    // stackDelta is settled before the adjustment is emitted: the adjustment
    // is an instruction too, and its hook must find nothing left to do.
    int32_t delta = stackDelta;
    stackDelta = 0;
    X86Operand edi = X86Register(X86Reg::Edi);
    if (delta != 0 && preserveFlags)
        Lea(edi, X86Address(X86Reg::Edi, int64_t(delta) * 4));
    else if (delta > 0)
        Add(edi, X86Immediate(int64_t(delta) * 4));
    else if (delta < 0)
        Sub(edi, X86Immediate(-int64_t(delta) * 4));
    emitting = false;
}

void VmJitX86::FlushFile(RegisterFile& file, bool keep)
{
    for (int32_t i = 0; i < file.count; ++i) {
        const CachedRegister& cached = file.entries[i];
        if (cached.HoldsSlot() && cached.dirty)
            StoreSlot(cached.reg, cached.slot, cached.wide);
    }
    struct Alias {
        int32_t destination;
        int32_t source;
    };
    StackArray<Alias, 8> aliases;
    for (const auto& alias : file.aliases) {
        const CachedRegister& source = file.entries[file.Find(alias.value)];
        StoreSlot(source.reg, alias.key, source.wide);
        aliases.Add(Alias{alias.key, alias.value});
    }
    file.aliases.Clear();
    if (!keep) {
        for (int32_t i = 0; i < file.count; ++i)
            file.Release(i);
        return;
    }
    // EDI moves by stackDelta slots: every position moves the other way.
    for (int32_t i = 0; i < file.count; ++i) {
        CachedRegister& cached = file.entries[i];
        if (!cached.HoldsSlot())
            continue;
        cached.slot -= stackDelta;
        cached.dirty = 0;
    }
    for (const Alias& alias : aliases)
        file.SetAlias(alias.destination - stackDelta, alias.source - stackDelta);
}
