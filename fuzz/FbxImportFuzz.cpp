// Fuzz target: the whole FBX model import on arbitrary bytes. FbxReader::Load
// (with an import scale and angles taken from the input), then on every
// scene that loads ModelFile::BuildFromImport as a skinned or a static
// model; a model that built must save to memory, load back (its indices
// hold together) and save to the same bytes again.
//
// Byte 0 lies in the 20 bytes the reader skips: bit 0 builds a static
// model, bits 1-3 choose the scale and the angles. Work grows with the
// elements the arrays hold (polygons, vertices, tangents) and with animation
// stacks x key times x vertices (keyframe bounds), so inputs whose tree
// claims more than these bounds are read but not built; the tree is read
// once for that check before the load under test.
// fuzz-libraries: engine_model engine_resources engine_compiler
#include <cstddef>
#include <cstdint>

#include "core/io/MemoryStream.h"
#include "core/system/Core.h"
#include "engine/model/ModelFile.h"
#include "engine/resources/import/FbxNode.h"
#include "engine/resources/import/FbxReader.h"
#include "fuzz/FuzzSupport.h"
#include "geom/Geom.h"
#include "geom/TangentFrames.h"

namespace {

constexpr size_t kMaxImportInput = 64 * 1024;
constexpr int64_t kMaxImportElements = 1 << 16;
constexpr int64_t kMaxKeyframeWork = 20 * 1000 * 1000;   // keyframes x vertices
const float kImportScales[4] = {1.0f, 0.01f, 2.5f, -1.0f};

void CheckImportFuzz(bool condition)
{
    if (!condition)
        __builtin_trap();
}

struct ImportFuzzCounts {
    int64_t elements = 0;
    int64_t keyTimes = 0;
    int64_t points = 0;
    int64_t stacks = 0;
};

void CountImportWork(const FbxNode& node, ImportFuzzCounts& counts)
{
    for (const FbxProperty& property : node.properties) {
        const int64_t n = property.ElementCount();
        counts.elements += n;
        if (node.name == "KeyTime")
            counts.keyTimes += n;
        if (node.name == "Vertices")
            counts.points += n / 3;
    }
    counts.stacks += node.name == "AnimationStack";
    for (int32_t i = 0; i < node.children.Count(); ++i)
        CountImportWork(*node.children[i], counts);
}

bool WithinImportBounds(const uint8_t* data, size_t size)
{
    FbxReader probe;
    MemoryStream stream = MemoryStream::FromBuffer(data, int32_t(size));
    if (!probe.ReadTree(stream) || !probe.root)
        return true;                             // the load under test fails the same way
    ImportFuzzCounts counts;
    CountImportWork(*probe.root, counts);
    return counts.elements <= kMaxImportElements &&
           counts.stacks * counts.keyTimes * (counts.points + 1) <= kMaxKeyframeWork;
}

void RoundTrip(const ModelFile& model)
{
    CheckImportFuzz(model.Validate());
    MemoryStream first;
    CheckImportFuzz(model.Save(first));
    MemoryStream again = MemoryStream::FromBuffer(first.GetData(), first.GetSize());
    ModelFile reloaded;
    CheckImportFuzz(reloaded.Load(again, true));
    MemoryStream second;
    CheckImportFuzz(reloaded.Save(second));
    CheckImportFuzz(first.GetSize() == second.GetSize());
    for (int32_t i = 0; i < first.GetSize(); ++i)
        CheckImportFuzz(first.GetData()[i] == second.GetData()[i]);
}

void Import(const uint8_t* data, size_t size)
{
    if (!WithinImportBounds(data, size))
        return;
    const uint8_t options = data[0];
    const float scale = kImportScales[(options >> 1) & 3];
    const float angle = options & 8 ? 90.0f : 0.0f;
    FbxReader reader;
    MemoryStream stream = MemoryStream::FromBuffer(data, int32_t(size));
    if (!reader.Load(stream, scale, angle, 0.0f, -angle)) {
        CheckImportFuzz(reader.objects.Count() == 0 && reader.triangles.count == 0 && reader.vertices.count == 0);
        return;
    }
    for (const FbxTriangle& triangle : reader.triangles)
        for (const FbxCorner* corner : triangle.corners)
            CheckImportFuzz(corner->vertex >= 0 && corner->vertex < reader.vertices.count);
    ModelFile model;
    model.header.flags = options & 1 ? kModelFlagStatic : 0;
    if (model.BuildFromImport(reader))
        RoundTrip(model);
}

// The tangent frames run their corners through the job system's parallel
// loop, whose body holders come from pools made on first use (the second
// use still adds a few bytes): a few runs here keep that out of the leak
// count.
void PrimeTangentFramePools()
{
    const Geom::Vec3 points[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const Geom::Vec3 normal(0, 0, 1);
    const Geom::Vec2 uvs[3] = {{0, 0}, {1, 0}, {0, 1}};
    const Geom::Vec3* positions[3] = {&points[0], &points[1], &points[2]};
    const Geom::Vec3* normals[3] = {&normal, &normal, &normal};
    const Geom::Vec2* texCoords[3] = {&uvs[0], &uvs[1], &uvs[2]};
    const uint32_t group = 0;
    Geom::Vec3 tangents[3];
    Geom::Vec3 bitangents[3];
    for (int32_t i = 0; i < 4; ++i)
        Geom::ComputeTangentFrames({1, positions, normals, texCoords, &group, tangents, bitangents, 90.0f});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Core::Init(nullptr);
    Geom::Init();
    PrimeTangentFramePools();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > kMaxImportInput)
        return 0;
    FuzzTrapOnLeak([data, size] { Import(data, size); });
    return 0;
}
