// Arbitrary bytes loaded as a compiled map file, behind the mode byte of
// MapFileFuzz (ignored here, so both targets share their seeds); a map that
// loads gets its geometry buffers on a device that checks every upload, and
// then every group is moved. Whatever the map holds, nothing out of range
// reaches the device: each upload lies inside the buffer bound for it, every
// index names a vertex of its own buffer and each poly's index range lies
// inside its buffer's indices. Nothing may be left allocated.
//
// Seeds: fuzz/seeds/MapGeometryFuzz.py writes those of MapFileFuzz.
// fuzz-libraries: engine_render engine_host_recording engine_resources engine_objects image geom
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "engine/runtime/host/recording/RecordingRenderDevice.h"
#include "core/io/MemoryStream.h"
#include "engine/objects/tests/NullDelegateHooks.h"
#include "engine/render/MapRenderer.h"
#include "engine/resources/map/MapFile.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/MapFuzzSetup.h"

namespace {

class CheckingDevice : public RecordingRenderDevice {
public:
    RenderVertexBuffer* CreateVertexBuffer(int32_t count, int32_t usage, const VertexFormat& format) override
    {
        FuzzCheck(count >= 0 && count <= MapFile::kMaxBufferVertices);
        RenderVertexBuffer* buffer = RecordingRenderDevice::CreateVertexBuffer(count, usage, format);
        sizes[buffer] = count;
        return buffer;
    }
    RenderIndexBuffer* CreateIndexBuffer(int32_t count, int32_t usage, bool indices32) override
    {
        RenderIndexBuffer* buffer = RecordingRenderDevice::CreateIndexBuffer(count, usage, indices32);
        sizes[buffer] = count;
        return buffer;
    }
    bool SetVertexBuffer(RenderVertexBuffer* buffer) override
    {
        boundVertices = buffer;
        return true;
    }
    bool SetIndexBuffer(RenderIndexBuffer* buffer) override
    {
        boundIndices = buffer;
        return true;
    }
    bool SetVertexBufferData(const void* data, int32_t first, int32_t count) override
    {
        CheckUpload(boundVertices, first, count);
        volatile uint8_t last = static_cast<const uint8_t*>(data)[size_t(count) * sizeof(MapVertex) - 1];
        (void)last;
        return true;
    }
    bool SetIndexBufferData(const void* data, int32_t first, int32_t count) override
    {
        CheckUpload(boundIndices, first, count);
        const auto* values = static_cast<const uint16_t*>(data);
        indices[boundIndices].assign(values, values + count);
        return true;
    }

    std::map<const RenderResource*, int32_t> sizes;              // elements of each buffer made
    std::map<const RenderResource*, std::vector<uint16_t>> indices;   // the upload of each index buffer

private:
    void CheckUpload(const RenderResource* buffer, int32_t first, int32_t count)
    {
        FuzzCheck(buffer != nullptr && sizes.count(buffer) == 1);
        FuzzCheck(first >= 0 && count > 0 && int64_t(first) + count <= sizes[buffer]);
        calls.clear();                                // the log is not what is checked here
    }

    const RenderResource* boundVertices = nullptr;
    const RenderResource* boundIndices = nullptr;
};

void CheckBuffers(const MapFile& map, const MapRenderer& renderer, const CheckingDevice& device)
{
    FuzzCheck(renderer.mapBuffers.count == map.vertexBufferSizes.count);
    FuzzCheck(renderer.polyFirstIndex.count == map.polys.count);
    for (int32_t k = 0; k < renderer.mapBuffers.count; ++k) {
        const MapBufferRecord& record = renderer.mapBuffers[k];
        if (!record.indexBuffer)
            continue;
        const auto found = device.indices.find(record.indexBuffer.Get());
        FuzzCheck(found != device.indices.end());
        for (uint16_t index : found->second)
            FuzzCheck(index < map.vertexBufferSizes[k]);
    }
    for (int32_t p = 0; p < map.polys.count; ++p) {
        const MapPoly& poly = map.polys[p];
        const MapBufferRecord& record = renderer.mapBuffers[poly.vertexBuffer];
        if (!record.indexBuffer)
            continue;
        const size_t used = size_t(renderer.polyFirstIndex[p]) + 3u * poly.numTriangles;
        FuzzCheck(renderer.polyFirstIndex[p] >= 0 && used <= device.indices.at(record.indexBuffer.Get()).size());
    }
}

void BuildAndMove(const uint8_t* data, int32_t size)
{
    MapFile map;
    map.objectHook.BindFunction(&NullDelegateHooks::Install);
    MemoryStream stream = MemoryStream::FromBuffer(data, size);
    if (!map.Load(stream, false, false))
        return;
    CheckingDevice device;
    {
        MapRenderer renderer;
        renderer.device = &device;
        renderer.mapFile = &map;
        renderer.SetupMapVertexBuffers();
        CheckBuffers(map, renderer, device);
        // A quarter turn about z and a shift, for every group and one past them.
        const Geom::Mat4 move{{0.0f, 1.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f},
                              {3.0f, -2.0f, 1.0f, 1.0f}};
        for (int32_t group = 0; group <= map.groups.count; ++group)
            renderer.UpdateRegionGeometry(move, group);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool initialized = InitializeMapFuzzModules();
    (void)initialized;
    if (size < 1 || size > (1u << 20))
        return 0;
    FuzzTrapOnLeak([data, size] { BuildAndMove(data + 1, int32_t(size - 1)); });
    return 0;
}
