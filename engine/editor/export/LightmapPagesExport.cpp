// The lightmap pages of the compiled map: one info record per page of the
// first page list and, for each page list in use (at most two), the page's
// pixels in the lightmap bytes. The pixels go in as the Bitmap holds them
// (bytes B, G, R, A), the order the compiled map's reader samples.
#include "engine/editor/EdMap.h"
#include "engine/editor/export/CompiledMapExport.h"

void EdMap::ExportLightmapPage(const Bitmap& page, MapFile& map)
{
    const int32_t rowBytes = page.Width() * int32_t(sizeof(uint32_t));
    for (int32_t y = 0; y < page.Height(); ++y)
        map.lightmapData.Append(reinterpret_cast<const uint8_t*>(page.Row(y)), rowBytes);
    const uint32_t bytes = uint32_t(page.Height()) * uint32_t(rowBytes);
    map.lightmapSizeRaw += bytes;
    map.lightmapSizeStored += bytes;
}

void CompiledMapExport::ExportLightmapPages(EdMap& editorMap, MapFile& map)
{
    const int32_t layers = editorMap.lightmapPageListCount < 2 ? editorMap.lightmapPageListCount : 2;
    const Array<Bitmap>& firstList = editorMap.lightmapPages[0];
    for (int32_t k = 0; k < firstList.count; ++k) {
        MapLightmapPage info;
        info.width = firstList[k].Width();
        info.height = firstList[k].Height();
        info.kind = kMapLightmapPageStored;
        info.offset = map.lightmapData.count;
        int32_t* layerSizes[2] = {&info.layer0Size, &info.layer1Size};
        for (int32_t layer = 0; layer < layers; ++layer) {
            // A second list that is shorter or holds a page of another size
            // (a damaged file) leaves that page's layer out: the reader finds
            // layer 1 at layer 0's size past the page's offset.
            const Array<Bitmap>& list = editorMap.lightmapPages[layer];
            if (k >= list.count || list[k].Width() != info.width || list[k].Height() != info.height)
                continue;
            const int32_t start = map.lightmapData.count;
            editorMap.ExportLightmapPage(list[k], map);
            *layerSizes[layer] = map.lightmapData.count - start;
        }
        map.lightmapPages.Add(info);
    }
}
