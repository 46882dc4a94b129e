// The model file: construction, the "mdl" stream, and the name look-ups.
#include "engine/model/ModelFile.h"

#include "core/io/BufferedStream.h"
#include "core/io/Stream.h"
#include "core/system/Profiler.h"
#include "engine/resources/KdTreeSection.h"
#include "engine/resources/map/MapListIo.h"

namespace {

constexpr int32_t kModelSaveBufferBytes = 8192;
// The size of an entry whose text is empty. Load hands it to ReadEach for the bound on the stored
// count, so it must not exceed what an entry can really take.
constexpr int64_t kModelNameMinBytes = 4;       // a u32 length
constexpr int64_t kModelMaterialMinBytes = 12;  // a length and the flag word

template <typename T>
bool ReadModelBlock(Stream& stream, Array<T>& records)
{
    return MapListIo::ReadBlockList(stream, records);
}

template <typename T>
bool WriteModelRecords(Stream& stream, const Array<T>& records)
{
    return MapListIo::WriteRecords(stream, records);
}

}  // namespace

// Writes the fields one by one in the order Read takes them, 140 bytes in all: 12 for magic, flags
// and version, 64 for the root transform, 24 for the bounds, 32 for the two animation vectors and
// 8 for the lightmap size. The first failed write ends it.
bool ModelFileHeader::Write(Stream& stream) const
{
    for (uint8_t byte : magic)
        if (!stream.WriteAll(&byte, 1))
            return false;
    return stream.WriteValue(flags) && stream.WriteValue(version) && rootTransform.Write(stream) &&
           bounds.Write(stream) && animScale.Write(stream) && animOffset.Write(stream) &&
           stream.WriteValue(lightmapWidth) && stream.WriteValue(lightmapHeight);
}

// Fills the fields in place, so a false return can leave the header partly overwritten.
bool ModelFileHeader::Read(Stream& stream)
{
    if (!stream.ReadExact(magic, 4) || !stream.ReadValue(flags) || !stream.ReadValue(version))
        return false;
    for (int32_t i = 0; i < 4; ++i)
        if (magic[i] != kModelMagic[i])
            return false;
    // A lower version passes and is read with the same layout, as nothing here branches on it.
    // Save writes back the version that was read.
    if (version > kModelVersion)
        return false;
    return rootTransform.Read(stream) && bounds.Read(stream) && animScale.Read(stream) && animOffset.Read(stream) &&
           stream.ReadValue(lightmapWidth) && stream.ReadValue(lightmapHeight);
}

bool ReadModelRecords48(Stream& stream, Array<ModelVertex>& records)
{
    return ReadModelBlock(stream, records);
}

bool ReadModelByteBlock(Stream& stream, Array<uint8_t>& bytes)
{
    return ReadModelBlock(stream, bytes);
}

ModelFile::ModelFile() = default;

ModelFile::~ModelFile() = default;

// Takes the sections in exactly the order Save writes them, since nothing in the stream marks
// where one begins. The arrays are filled directly, so after a failure the model holds a partial
// read and must not be used.
bool ModelFile::Load(Stream& stream, bool readBlob)
{
    ProfileScope scope("ModelFile::Load");
    if (!header.Read(stream))
        return false;
    const auto readName = [&stream](Name& entry) {
        String text;
        if (!text.Read(stream))
            return false;
        // Records refer to names by position in this array, so each text becomes one entry and
        // none is merged or skipped.
        entry = Name::FromString(text);
        return true;
    };
    if (!MapListIo::ReadEach(stream, names, kModelNameMinBytes, readName) || !LoadArrays(stream))
        return false;
    const auto readMaterial = [&stream](ModelMaterial& material) { return material.Read(stream); };
    if (!MapListIo::ReadEach(stream, materials, kModelMaterialMinBytes, readMaterial) ||
        !ReadKdTree(stream, rayTree) || !ReadKdTree(stream, collisionTree))
        return false;
    // The blob is the last section, so leaving it out needs no skipping: the stream stays in front
    // of its size and lightmapBlob keeps what it had.
    if (readBlob && !ReadModelByteBlock(stream, lightmapBlob))
        return false;
    // Has to pass before the two steps below: BuildNameMaps indexes names with stored values it
    // does not check, and the collision cache follows the triangles' vertex indices.
    if (!Validate())
        return false;
    BuildNameMaps();
    RebuildCollisionCache();
    return true;
}

// The record arrays between the names and the materials. The && chain fixes their order and stops
// at the first failure; a change here needs the same change in SaveArrays, except for the
// vertices, which Save writes itself.
bool ModelFile::LoadArrays(Stream& stream)
{
    return ReadModelRecords48(stream, vertices) && ReadModelBlock(stream, triangles) &&
           ReadModelBlock(stream, bones) && ReadModelBlock(stream, samples) && ReadModelBlock(stream, submeshes) &&
           ReadModelBlock(stream, submeshGroups) && ReadModelBlock(stream, rangeRecords) &&
           ReadModelBlock(stream, keyframes) && ReadModelBlock(stream, animations);
}

// Everything goes through a local buffer. The static flag is passed with each vertex because
// static and skinned ones use the extra bytes differently. The blob's size is written even when it
// is 0, so Load with readBlob finds it in every saved model.
bool ModelFile::Save(Stream& stream) const
{
    BufferedStream buffered(&stream, kModelSaveBufferBytes);
    const bool isStatic = IsStatic();
    const auto writeName = [&buffered](const Name& entry) { return entry.ToString().Write(buffered); };
    const auto writeVertex = [&buffered, isStatic](const ModelVertex& vertex) {
        return vertex.Write(buffered, isStatic);
    };
    const auto writeMaterial = [&buffered](const ModelMaterial& material) { return material.Write(buffered); };
    const bool written = header.Write(buffered) && MapListIo::WriteEach(buffered, names, writeName) &&
                         MapListIo::WriteEach(buffered, vertices, writeVertex) && SaveArrays(buffered) &&
                         MapListIo::WriteEach(buffered, materials, writeMaterial) &&
                         WriteKdTree(buffered, rayTree) && WriteKdTree(buffered, collisionTree) &&
                         MapListIo::WriteCount(buffered, lightmapBlob.count) &&
                         MapListIo::WriteBytes(buffered, lightmapBlob.items, lightmapBlob.count);
    // The last bytes leave only with the flush: its failure is the result's.
    const bool closed = buffered.Close();
    // Close runs even after a failed write, which is why the two results are kept apart and joined
    // only here.
    return written && closed;
}

bool ModelFile::SaveArrays(Stream& stream) const
{
    return WriteModelRecords(stream, triangles) && WriteModelRecords(stream, bones) &&
           WriteModelRecords(stream, samples) && WriteModelRecords(stream, submeshes) &&
           WriteModelRecords(stream, submeshGroups) && WriteModelRecords(stream, rangeRecords) &&
           WriteModelRecords(stream, keyframes) && WriteModelRecords(stream, animations);
}

// Scans the bones rather than using boneMap, and the two differ for shared names: if bones 2 and 5
// have the same name, this returns 2 while boneMap holds 5.
int32_t ModelFile::FindBone(Name boneName) const
{
    for (int32_t i = 0; i < bones.count; ++i) {
        const uint32_t nameIndex = bones[i].nameIndex;
        // A bone whose name index is out of range is passed over, so the scan does not depend on
        // Validate having run.
        if (nameIndex < uint32_t(names.count) && names[int32_t(nameIndex)] == boneName)
            return i;
    }
    return -1;
}

// Finds only what the last BuildNameMaps saw, so the maps must be rebuilt after animations or
// names change. The result points into the animations array and should not be kept across a change
// to it.
const ModelAnimation* ModelFile::FindAnimation(Name animationName) const
{
    const int32_t entry = animationMap.FindIndex(animationName);
    return entry < 0 ? nullptr : &animations[animationMap.EntryAt(entry).value];
}

float ModelFile::GetAnimationLength(Name animationName) const
{
    const ModelAnimation* animation = FindAnimation(animationName);
    return animation ? animation->length : 0.0f;
}

// Needs every nameIndex to be inside names. Clearing first removes entries for bones and
// animations that no longer exist.
void ModelFile::BuildNameMaps()
{
    boneMap.Clear();
    animationMap.Clear();
    for (int32_t i = 0; i < bones.count; ++i)
        boneMap.FindOrAdd(names[bones[i].nameIndex]).Value() = i;
    for (int32_t i = 0; i < animations.count; ++i)
        animationMap.FindOrAdd(names[int32_t(animations[i].nameIndex)]).Value() = i;
}
