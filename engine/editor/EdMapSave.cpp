// Saving the editor map file (the layout is listed in EdMapFileVersion.h and
// at EdMap::Save).
#include <atomic>

#include "core/compression/DeflateStream.h"
#include "core/io/MemoryStream.h"
#include "core/system/Log.h"
#include "core/system/Stopwatch.h"
#include "core/threads/JobSystem.h"
#include "engine/editor/EdMap.h"
#include "engine/editor/EdMapFileVersion.h"
#include "image/png/PngWrite.h"

namespace {

// The pages are stored uncompressed-fast: level 0, and the fixed filter
// that suits smooth lightmaps.
constexpr int32_t kPageCompressionLevel = 0;
constexpr int32_t kPageFilter = 4;

bool WriteMapString(Stream& stream, const String& text)
{
    return stream.WriteValue(uint32_t(text.Length())) && stream.WriteAll(text.CStr(), text.Length());
}

}  // namespace

void EdMap::ClearLightmapPages()
{
    lightmapPageListCount = 0;
    for (Array<Bitmap>& list : lightmapPages)
        list.Free();
    for (Array<Ref<RenderTexture>>& list : lightmapTextures)
        list.Free();
}

bool EdMap::Save(Stream& stream)
{
    return stream.WriteValue(kEdMapFileVersion) && stream.WriteValue(uint32_t(groups.count)) &&
           SaveGroupBlock(stream) && SaveMaterials(stream) && SaveLightmapPages(stream) &&
           SaveLayoutsAndObjects(stream);
}

// The group records and the tree compressed into memory first: the block is
// stored behind its size.
bool EdMap::SaveGroupBlock(Stream& stream) const
{
    MemoryStream block;
    bool written = true;
    {
        DeflateStream deflater(&block, Deflate::FormatZlib, 0);
        for (const Ref<EdBrush>& group : groups)
            written = written && group->Write(deflater);
        written = written && bsp.Write(deflater) && deflater.Close();
    }
    return written && stream.WriteValue(uint32_t(block.GetSize())) && stream.WriteAll(block.GetData(), block.GetSize());
}

bool EdMap::SaveMaterials(Stream& stream) const
{
    if (!stream.WriteValue(uint32_t(materials.Count())))
        return false;
    for (int32_t i = 0; i < materials.Count(); ++i)
        if (!WriteMapString(stream, materials[i].name))
            return false;
    return true;
}

// Every page is encoded into a stream of its own on the job system, then the
// streams are copied out in page order, so the bytes are those of one worker.
bool EdMap::SaveLightmapPages(Stream& stream) const
{
    const int32_t listCount = lightmapPageListCount;
    if (listCount < 0 || listCount > kLightmapPageListCapacity) {
        LogLine::Printf("lightmap page list count %d out of range", listCount);
        return false;
    }
    const int32_t pageCount = listCount > 0 ? lightmapPages[0].count : 0;
    // Load reads every list with the first list's page count.
    for (int32_t list = 1; list < listCount; ++list)
        if (lightmapPages[list].count != pageCount) {
            LogLine::Printf("lightmap page lists differ in length");
            return false;
        }
    if (!stream.WriteValue(uint32_t(listCount)) || !stream.WriteValue(uint32_t(pageCount)))
        return false;

    const int32_t total = listCount * pageCount;
    Array<Ref<MemoryStream>> encoded;
    if (!encoded.Reserve(total))
        return false;
    for (int32_t i = 0; i < total; ++i)
        encoded.Add(Ref<MemoryStream>(new MemoryStream()));
    std::atomic<int32_t> failed{0};
    auto encodeOne = [&](int32_t index, int32_t) {
        const int32_t list = index / pageCount;
        const int32_t page = index % pageCount;
        Stopwatch watch;
        watch.Start();
        if (!PngWrite(kPageCompressionLevel).Write(*encoded[index], lightmapPages[list][page], kPageFilter)) {
            failed.exchange(1);
            LogLine::Printf("Failed to write lightmap %d; %d", list, page);
            return;
        }
        LogLine::Printf("Lightmap [%d/%d] saved in %d msec", list, page, int32_t(watch.Stop()));
    };
    JobSystem::ParallelFor(JobSystem::IndexBody::FromLambda(encodeOne), total, 1);
    if (failed.load())
        return false;
    for (const Ref<MemoryStream>& page : encoded)
        if (!stream.WriteAll(page->GetData(), page->GetSize()))
            return false;
    return true;
}

bool EdMap::SaveLayoutsAndObjects(Stream& stream)
{
    if (!stream.WriteValue(uint32_t(lightmapLayouts.count)))
        return false;
    for (const LightmapCells& cells : lightmapLayouts)
        if (!LightmapLayout::Write(cells, stream))
            return false;
    if (!mapPackage->Save(stream, true) || !metaPackage->Save(stream, true))
        return false;
    for (const NavMeshBuilder& navMesh : navMeshes)
        if (!navMesh.Write(stream))
            return false;
    return true;
}
