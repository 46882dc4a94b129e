// The host's natives in registration order: the plugin scripts' declarations
// bind by name, and the indices follow the engine's own natives in this order.
#include "script/vm/ScriptCommonNatives.h"
#include "script/vm/ScriptEngine.h"
#include "tools/converter/BuilderNatives.h"
#include "tools/converter/PluginHost.h"

namespace {

struct BuilderNativeEntry {
    const char* name;
    NativeFunction function;
};

constexpr BuilderNativeEntry kBuilderNativeTable[] = {
    {"printf", &ScriptCommonNative::Printf},
    {"readfile", &BuilderNative::ReadFile},
    {"Math::cos", &ScriptCommonNative::MathCos},
    {"Math::sin", &ScriptCommonNative::MathSin},
    {"dpow", &BuilderNative::DPow},
    {"RegisterBuilderPlugin", &RegisterBuilderPluginNative},
    {"BrushBuilder::GuiSliderInt", &BuilderNative::GuiSliderInt},
    {"BrushBuilder::GuiSliderFloat", &BuilderNative::GuiSliderFloat},
    {"BrushBuilder::GuiCheckbox", &BuilderNative::GuiCheckbox},
    {"BrushBuilder::GuiEdit", &BuilderNative::GuiEdit},
    {"BrushBuilder::AddActor", &BuilderNative::AddActor},
    {"BrushBuilder::AddLight", &BuilderNative::AddLight},
    {"BrushBuilder::AddPoly", &BuilderNative::AddPoly},
    {"BrushBuilder::AddPolyTex", &BuilderNative::AddPolyTex},
    {"BrushBuilder::AddBrush", &BuilderNative::AddBrush},
    {"BrushBuilder::CleanupGeometry", &BuilderNative::CleanupGeometry},
    {"BrushBuilder::UnselectAll", &BuilderNative::UnselectAll},
    {"BrushBuilder::SelectAll", &BuilderNative::SelectAll},
    {"BrushBuilder::RebuildCSG", &BuilderNative::RebuildCsg},
    {"BrushBuilder::MergeSelection", &BuilderNative::MergeSelection},
    {"BrushBuilder::TriangulateSelection", &BuilderNative::TriangulateSelection},
    // A plugin that finds its input unusable says so; the run then fails.
    {"BrushBuilder::FailBuild", &BuilderNative::FailBuild},
};

}  // namespace

void RegisterBuilderNatives(ScriptEngine& engine)
{
    for (const BuilderNativeEntry& entry : kBuilderNativeTable)
        engine.RegisterNativeFunction(String(entry.name), entry.function);
}
