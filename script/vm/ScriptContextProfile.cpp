// The per-function profile of a context. Compiled code brackets each
// profiled function with ProfileEnter and ProfileExit; the id is the index
// of the function's name in the program's string constants.
//
// For every call: calls + 1; on exit elapsed = now - start of the call,
//   self += elapsed - child (the time of profiled callees during this call),
//   inclusive += elapsed only when the function's recursion depth returns to
//   0 (so a recursion counts its outermost call once),
//   the caller's child += elapsed and the caller joins the callers set, or,
//   without a caller, top-level += elapsed.
// The report sorts the functions by self time and gives each as a share of
// the sum of top-level times.

#include "core/containers/Sort.h"
#include "core/system/Profiler.h"
#include "core/system/Timer.h"
#include "script/vm/ScriptContext.h"
#include "script/vm/ScriptEngine.h"

namespace {

constexpr const char kProfileRule[] =
    "-------------------------------------------------------------------------------";
static_assert(sizeof(kProfileRule) == 79 + 1);

constexpr int32_t kProfileEventLevel = 3;       // from this profiler mode on, calls show as events

double ProfileShare(double part, double total) { return total > 0 ? part / total * 100.0 : 0.0; }

}  // namespace

ProfileEntry* ScriptContext::FindProfileEntry(int32_t profileId, int32_t& index)
{
    auto entry = profile.FindOrAdd(profileId);
    index = entry.Index();
    return entry ? &entry.Value() : nullptr;
}

const char* ScriptContext::ProfileName(int32_t profileId) const
{
    const VmProgram* program = runner.program;
    if (program == nullptr || profileId < 0 || profileId >= program->stringConstantCount)
        return "?";
    return program->stringConstants[profileId].CStr();
}

void ScriptContext::ProfileEnter(int32_t profileId)
{
    profileLevel = Profiler::GetMode();
    int32_t index;
    ProfileEntry* entry = FindProfileEntry(profileId, index);
    if (entry == nullptr || profileStack.Add(ProfileFrame{Timer::Ticks(), profileCurrent}) < 0)
        return;
    if (profileLevel >= kProfileEventLevel)
        Profiler::BeginEvent(Profiler::CurrentContext(), ProfileName(profileId));
    ++entry->calls;
    ++entry->recursionDepth;
    profileCurrent = index;
}

void ScriptContext::ProfileExit(int32_t profileId)
{
    int32_t index;
    ProfileEntry* entry = FindProfileEntry(profileId, index);
    if (entry == nullptr || profileStack.IsEmpty())
        return;
    ProfileFrame frame = profileStack.Last();
    uint64_t elapsed = Timer::Ticks() - frame.start;
    if (--entry->recursionDepth == 0)
        entry->inclusiveTime += elapsed;
    entry->selfTime += elapsed - entry->childTime;
    entry->childTime = 0;
    profileCurrent = frame.parent;
    if (frame.parent >= 0) {
        entry->callers.Add(frame.parent);
        profile.EntryAt(frame.parent).value.childTime += elapsed;
    } else {
        entry->topLevelTime += elapsed;
    }
    profileStack.RemoveAt(profileStack.count - 1);
    if (profileLevel >= kProfileEventLevel)
        Profiler::EndEvent(Profiler::CurrentContext());
}

void ScriptContext::PrintProfile()
{
    if (profile.IsEmpty() || engine == nullptr)
        return;
    const double frequency = double(Timer::Frequency());
    uint64_t totalTicks = 0;
    Array<int32_t> order;
    for (int32_t i = 0; i < profile.Count(); ++i) {
        totalTicks += profile.EntryAt(i).value.topLevelTime;
        order.Add(i);
    }
    QuickSort(order.items, 0, order.count - 1, [this](int32_t a, int32_t b) {
        return profile.EntryAt(a).value.selfTime > profile.EntryAt(b).value.selfTime;
    });
    const double totalMs = double(totalTicks) / frequency * 1000.0;
    auto& output = engine->onOutput;
    output.Invoke(String());
    output.Invoke(String::FromFormat("context %08X (percentage of context totals, 100%% = %0.6lf msec)",
                                     VmAddress(this), totalMs));
    output.Invoke(String(kProfileRule));
    for (int32_t i : order) {
        const auto& entry = profile.EntryAt(i);
        const ProfileEntry& p = entry.value;
        const double selfMs = double(p.selfTime) / frequency * 1000.0;
        const double inclusiveMs = double(p.inclusiveTime) / frequency * 1000.0;
        output.Invoke(String::FromFormat("%s #%llu (%0.6lf / %0.6lf msec %0.2lf%% / %0.2lf%%)", ProfileName(entry.key),
                                         static_cast<unsigned long long>(p.calls), selfMs, inclusiveMs,
                                         ProfileShare(selfMs, totalMs), ProfileShare(inclusiveMs, totalMs)));
        for (const auto& caller : p.callers)
            output.Invoke(String::FromFormat("    called from: %s", ProfileName(profile.EntryAt(caller.key).key)));
    }
}
