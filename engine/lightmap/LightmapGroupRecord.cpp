// The chart record of a static model's lightmap layout blob. Little-endian;
// every transfer moves exactly its size or the call fails at once:
//
//   Random s0, s1 (u64 each)
//   u32 n, n x i32 triangles        u32 n, n x i32 run triangles
//   u32 n, n run-length bytes
//   u32 texel count, u32 b, b coverage bytes (words, low byte first)
//   i32 chart key, width, height, page, x, y, patch index, flags
//   f32 texel size u, v; i32 samples per texel
//   Box3 world bounds, Box2 chart rectangle, Mat3 projection; u8 rotated
#include <climits>

#include "core/io/Stream.h"
#include "engine/lightmap/LightmapGroup.h"
#include "engine/resources/map/MapListIo.h"

namespace {

constexpr int64_t kCoverageBitsPerByte = 8;

bool WriteIndexes(Stream& stream, const Array<int32_t>& list)
{
    return MapListIo::WriteCount(stream, list.count) &&
           MapListIo::WriteBytes(stream, list.items, int64_t(list.count) * int64_t(sizeof(int32_t)));
}

bool WriteCoverage(Stream& stream, const Array<uint32_t>& coverage)
{
    const int64_t bytes = int64_t(coverage.count) * int64_t(sizeof(uint32_t));
    return MapListIo::WriteCount(stream, int32_t(bytes)) && MapListIo::WriteBytes(stream, coverage.items, bytes);
}

// Whole 32-bit words only: b that is not a multiple of 4 fails.
bool ReadCoverage(Stream& stream, Array<uint32_t>& coverage)
{
    int32_t bytes = 0;
    if (!MapListIo::ReadCount(stream, 1, bytes) || bytes % int32_t(sizeof(uint32_t)) != 0)
        return false;
    return MapListIo::ReadBlock(stream, coverage, bytes / int32_t(sizeof(uint32_t)));
}

bool ZeroTexels(Array<Geom::Vec3>& layer, int32_t texels)
{
    if (!layer.SetCount(texels))
        return false;
    layer.Fill(Geom::Vec3(0.0f, 0.0f, 0.0f));
    return true;
}

}  // namespace

bool LightmapGroup::Write(Stream& stream) const
{
    if (!stream.WriteValue(random.s0) || !stream.WriteValue(random.s1) || !WriteIndexes(stream, triangles) ||
        !WriteIndexes(stream, runTriangles) || !MapListIo::WriteCount(stream, runLengths.count) ||
        !MapListIo::WriteBytes(stream, runLengths.items, runLengths.count) ||
        !stream.WriteValue(uint32_t(texelCount)) || !WriteCoverage(stream, coverage))
        return false;
    const int32_t placement[8] = {chartKey, width, height, page, x, y, patchIndex, flags};
    for (int32_t value : placement)
        if (!stream.WriteValue(value))
            return false;
    const uint8_t rotatedByte = rotated ? 1 : 0;
    return stream.WriteValue(texelSizeU) && stream.WriteValue(texelSizeV) && stream.WriteValue(samplesPerTexel) &&
           worldBounds.Write(stream) && chartRect.Write(stream) && projection.Write(stream) &&
           stream.WriteAll(&rotatedByte, 1);
}

bool LightmapGroup::Read(Stream& stream)
{
    uint32_t storedTexelCount = 0;
    if (!stream.ReadValue(random.s0) || !stream.ReadValue(random.s1) ||
        !MapListIo::ReadBlockList(stream, triangles) || !MapListIo::ReadBlockList(stream, runTriangles) ||
        !MapListIo::ReadBlockList(stream, runLengths) || !stream.ReadValue(storedTexelCount) ||
        !ReadCoverage(stream, coverage))
        return false;
    // The stored count may be anything; the coverage is what was read.
    const int64_t coveredTexels = int64_t(coverage.count) * int64_t(sizeof(uint32_t)) * kCoverageBitsPerByte;
    if (coveredTexels > INT32_MAX)
        return false;
    texelCount = int32_t(coveredTexels);
    int32_t* placement[8] = {&chartKey, &width, &height, &page, &x, &y, &patchIndex, &flags};
    for (int32_t* value : placement)
        if (!stream.ReadValue(*value))
            return false;
    uint8_t rotatedByte = 0;
    if (!stream.ReadValue(texelSizeU) || !stream.ReadValue(texelSizeV) || !stream.ReadValue(samplesPerTexel) ||
        !worldBounds.Read(stream) || !chartRect.Read(stream) || !projection.Read(stream) ||
        !stream.ReadExact(&rotatedByte, 1))
        return false;
    rotated = rotatedByte != 0;
    // The layers are sized by the chart, which must fit inside what the
    // coverage covers, so a damaged record cannot ask for more than its bytes.
    const int64_t texels = int64_t(width) * int64_t(height);
    if (width < 0 || height < 0 || texels > texelCount)
        return false;
    for (Array<Geom::Vec3>* layer : {&layers[0], &layers[1], &layers[2], &sourceLight, &bounceLayers[0],
                                     &bounceLayers[1], &bounceLayers[2]})
        if (!ZeroTexels(*layer, int32_t(texels)))
            return false;
    return true;
}
