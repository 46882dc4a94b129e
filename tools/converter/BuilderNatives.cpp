/*
 * Reads script arguments from numbered VM stack slots and acts on the current plugin host. AddPoly
 * and AddPolyTex only queue polygons in the host's pending list; AddBrush commits that list to the
 * map at once, makes a brush of it and empties it. Actors, lights and selection operations are
 * posted as deferred calls instead, while ReadFile and DPow write their result into the slot after
 * their arguments.
 */
#include "tools/converter/BuilderNatives.h"

#include <cmath>
#include <cstdint>

#include "core/system/Core.h"
#include "core/text/Name.h"
#include "engine/editor/EdMap.h"
#include "core/io/File.h"
#include "script/compiler/DataType.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/vm/VmDynamicArray.h"
#include "script/vm/VmSlots.h"
#include "script/vm/VmStack.h"
#include "tools/converter/BuilderMapOps.h"
#include "tools/converter/PluginHost.h"

namespace {

// The largest size that still fits the int32_t cast in ReadFileStart.
constexpr int64_t kReadFileMaxBytes = 2147483647;

float FloatArg(const VmStack* stack, int32_t slot) { return VmSlot::Float(stack->sp[slot]); }

Geom::Vec3 Vec3Arg(const VmStack* stack, int32_t slot)
{
    return Geom::Vec3(FloatArg(stack, slot), FloatArg(stack, slot + 1), FloatArg(stack, slot + 2));
}

// A script static array passed by value: the items' address, then the count.
Array<Geom::Vec3> CornersArg(const VmStack* stack, int32_t slot, bool flip)
{
    const auto* items = reinterpret_cast<const Geom::Vec3*>(uintptr_t(stack->sp[slot]));
    const int32_t count = int32_t(stack->sp[slot + 1]);
    Array<Geom::Vec3> corners;
    // With flip set the corners are copied last to first, reversing the winding: for 4 corners, i
    // = 0 reads item 3. A count of 0 or less gives an empty list.
    for (int32_t i = 0; i < count; ++i)
        corners.Add(items[flip ? count - 1 - i : i]);
    return corners;
}

EdMap* CurrentMap()
{
    PluginHost* host = PluginHost::Current();
    return host ? host->currentMap : nullptr;
}

void AddPending(BuilderPoly&& poly)
{
    if (PluginHost* host = PluginHost::Current())
        host->pendingPolys.Add(std::move(poly));
}

// The map is captured now, but the operation runs after Build has returned. A SelectAll called
// before AddBrush in a script therefore still acts after that brush was made.
void PostSelectionOp(BuilderSelectionOp op)
{
    EdMap* map = CurrentMap();
    const int32_t code = int32_t(op);
    PostDeferredCall.Invoke(DeferredCall::FromLambda([code, map] { RunBuilderSelectionOp(code, map); }));
}

// The committed polygons become a brush of the kind, then leave group 0.
void TurnSelectionIntoBrush(EdMap& map, int32_t kind)
{
    // Any kind that is neither CSG nor mover returns before the deletion, so its polygons stay in
    // group 0, selected.
    if (kind <= BCSG_SUBTRACT)
        map.AddCsgBrush(kind, map.selection);
    else if (kind == BCSG_MOVER)
        map.AddBrushFromSelection(Name("Engine::Mover"));
    else
        return;
    map.DeleteSelection(false);
}

// The path as given, relative to the working folder or absolute; no
// application-folder or archive probe, so the file read is the one the user
// named. A missing file may still match another case of its name.
// maxBytes below 0: the whole file; else at most its first maxBytes bytes
// (a header does not need the file).
bool ReadFileStart(const String& path, int32_t maxBytes, DynamicArray& buffer, const VmElements& bytes)
{
    File file;
    if (!file.Open(path, File::ModeRead, File::ShareRead))
        return false;
    int64_t size = file.Size();
    // For a 1000-byte file, maxBytes 64 reads 64 bytes, 0 reads none and -1 reads all 1000.
    if (maxBytes >= 0 && size > maxBytes)
        size = maxBytes;
    if (size < 0 || size > kReadFileMaxBytes || !VmArray::Resize(buffer, bytes, int32_t(size)))
        return false;
    int32_t read = 0;
    // A short read counts as failure, although the buffer has already been resized by then.
    return file.Read(buffer.items, buffer.count, read) && read == buffer.count;
}

}  // namespace

namespace BuilderNative {

void ReadFile(VmStack* stack)
{
    const String& path = VmSlot::StringAt(stack->sp);
    auto& buffer = *reinterpret_cast<DynamicArray*>(uintptr_t(stack->sp[1]));
    const int32_t maxBytes = int32_t(stack->sp[2]);
    const VmElements bytes(stack->compiler->BuiltinType(DataType::KindByte), stack->context);
    stack->sp[3] = ReadFileStart(path, maxBytes, buffer, bytes) ? 1 : 0;
}

void DPow(VmStack* stack)
{
    // Each double takes two slots: the base at 0, the exponent at 2, the result at 4.
    VmSlot::SetDouble(stack->sp + 4, std::pow(VmSlot::Double(stack->sp), VmSlot::Double(stack->sp + 2)));
}

void AddActor(VmStack* stack)
{
    EdMap* map = CurrentMap();
    const Geom::Vec3 position = Vec3Arg(stack, 0);
    const String className = VmSlot::StringAt(stack->sp + 3);
    const Geom::Vec3 angles = Vec3Arg(stack, 4);
    // The call outlives this native's stack frame, so the lambda holds its own copies of the
    // arguments.
    PostDeferredCall.Invoke(DeferredCall::FromLambda(
        [map, className, position, angles] { RunBuilderAddActor(map, className, position, angles); }));
}

void AddLight(VmStack* stack)
{
    // ltype, coneDirection, innerCone and outerCone (slots 8 to 13) are accepted and ignored.
    EdMap* map = CurrentMap();
    const Geom::Vec3 position = Vec3Arg(stack, 0);
    const float intensity = FloatArg(stack, 3);
    const Geom::Vec3 color = Vec3Arg(stack, 4);
    const float radius = FloatArg(stack, 7);
    PostDeferredCall.Invoke(DeferredCall::FromLambda(
        [position, map, intensity, color, radius] { RunBuilderAddLight(map, position, intensity, color, radius); }));
}

void AddPoly(VmStack* stack)
{
    BuilderPoly poly;
    poly.verts = CornersArg(stack, 0, stack->sp[2] != 0);
    AddPending(std::move(poly));
}

void AddPolyTex(VmStack* stack)
{
    BuilderPoly poly;
    // Slots: material 0, corner address and count 1 and 2, flags 3 and 4, origin from 5, U axis
    // from 8, V axis from 11, flip 14.
    poly.material = VmSlot::StringAt(stack->sp);
    poly.verts = CornersArg(stack, 1, stack->sp[14] != 0);
    poly.flags = VmSlot::ULong(stack->sp + 3);
    poly.texOrigin = Vec3Arg(stack, 5);
    poly.texU = Vec3Arg(stack, 8);
    poly.texV = Vec3Arg(stack, 11);
    poly.hasTexAxes = true;
    AddPending(std::move(poly));
}

void AddBrush(VmStack* stack)
{
    PluginHost* host = PluginHost::Current();
    if (!host || host->pendingPolys.IsEmpty() || !host->currentMap)
        return;
    const int32_t kind = int32_t(stack->sp[0]);
    // A kind below BCSG_ADD builds nothing and just discards the pending polygons.
    if (kind >= BCSG_ADD) {
        EdMap& map = *host->currentMap;
        map.RestorePreview();
        map.history.BeginStep(String("Build geometry"));
        // The old selection has to go first: CommitBuilderPolys adds to the selection, and
        // TurnSelectionIntoBrush then makes the brush from all of it.
        map.DeleteSelection(true);
        CommitBuilderPolys(map, host->pendingPolys);
        map.history.EndStep();
        TurnSelectionIntoBrush(map, kind);
    }
    // CommitBuilderPolys leaves the list filled, so without this the next AddBrush would build the
    // same polygons again.
    host->pendingPolys.Clear();
}

void CleanupGeometry(VmStack*) { PostSelectionOp(BuilderSelectionOp::CleanupGeometry); }
void UnselectAll(VmStack*) { PostSelectionOp(BuilderSelectionOp::UnselectAll); }
void SelectAll(VmStack*) { PostSelectionOp(BuilderSelectionOp::SelectAll); }
void RebuildCsg(VmStack*) { PostSelectionOp(BuilderSelectionOp::RebuildCsg); }
void MergeSelection(VmStack*) { PostSelectionOp(BuilderSelectionOp::MergeSelection); }
void TriangulateSelection(VmStack*) { PostSelectionOp(BuilderSelectionOp::Triangulate); }

void FailBuild(VmStack*)
{
    // Only sets a flag; the script carries on after the call.
    if (PluginHost* host = PluginHost::Current())
        host->buildFailed = true;
}

}  // namespace BuilderNative
