// The map's lightmap pages on the device: one texture per page layer the
// map's materials read, made when a map is set up; the page bound for each
// draw; and the dirty cells that this frame's polys or models show, rebuilt
// on the job workers and re-uploaded rectangle by rectangle. Cells nobody
// sees wait in the map's queue.
//
// The stored texels are bytes B, G, R, A, which is what the device uploads,
// so they go up unconverted.
#include "app/render/CommandBufferBase.h"
#include "app/render/RenderDevice.h"
#include "core/containers/HashSet.h"
#include "core/object/Package.h"
#include "core/system/Log.h"
#include "core/system/Profiler.h"
#include "core/threads/JobSystem.h"
#include "engine/editor/PolyFlags.h"
#include "engine/model/ModelDefs.h"
#include "engine/objects/Actor.h"
#include "engine/objects/Model.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/resources/Material.h"
#include "engine/resources/MaterialCache.h"
#include "engine/resources/map/MapFile.h"
#include "image/bitmap/Bitmap.h"

namespace {

// Size of a texel in the map's stored bytes, used for both the range check in LayerBytes and the
// source offset in UploadLightmapRegions. It is separate from the three or four bytes that
// SetupMapLightmaps counts for a texel on the device.
constexpr int32_t kTexelBytes = 4;
// Bit 0 stands for layer 0 and bit 1 for layer 1, so 3 means that both layers are read.
constexpr int32_t kBothLightmapUnits = 3;
constexpr int32_t kDefaultBlack = 0;
constexpr int32_t kDefaultGrey = 2;
constexpr float kLightmapAnisotropy = 4.0f;
// Polys and model materials with either flag add no names to the set that decides which layers get
// textures.
constexpr uint64_t kHiddenPolyFlags = PF_INVISIBLE | PF_PORTAL;

// The first byte of a page layer, or null when the map's bytes do not hold
// the whole layer (a page that is not stored, lightmaps skipped at load).
const uint8_t* LayerBytes(const MapFile& map, const MapLightmapPage& page, int32_t layer)
{
    const int64_t layerSize = int64_t(page.width) * page.height * kTexelBytes;
    // Layer 1 starts layer0Size bytes after the page's offset. The sums are widened to 64 bits
    // before multiplying, so large sizes cannot wrap and slip past the check below. With offset 0,
    // a 1024 x 1024 page and a layer0Size of 4194304, layer 1 ends at 8388608, and data of exactly
    // that count still passes.
    const int64_t first = int64_t(page.offset) + int64_t(layer) * page.layer0Size;
    if (page.width <= 0 || page.height <= 0 || first < 0 || first + layerSize > map.lightmapData.count)
        return nullptr;
    return map.lightmapData.items + first;
}

bool HasSecondLayer(const MapLightmapPage& page)
{
    return page.layer1Size != 0;
}

void BindOrNothing(CommandBufferBase& commandBuffer, int32_t unit, RenderTexture* texture)
{
    // With no texture to ask for its kind, the 2D slot of the unit is the one emptied.
    commandBuffer.BindTexture(texture ? texture->GetKind() : Render::kTexture2D, unit, texture);
}

}  // namespace

// Works in two stages: the names of the materials that polys and models use are gathered into a
// set, then the lightmap units of those materials are merged into a mask of the layers to create.
// The load is waited for before the map's arrays are read. The texture array is sized even without
// a device, so BindLightmaps can index it by page either way.
void MapRenderer::SetupMapLightmaps()
{
    ProfileScope scope("MapRenderer::SetupMapLightmaps");
    if (!mapFile)
        return;
    MapFile& map = *mapFile;
    map.WaitForAsyncLoad();
    lightmapTextures.Resize(map.lightmapPages.count);

    HashSet<String> relevant;
    for (const MapPoly& poly : map.polys)
        if ((poly.flags & kHiddenPolyFlags) == 0 && poly.materialIndex < map.strings.count)
            relevant.Add(map.strings[poly.materialIndex]);
    CollectModelMaterials(relevant);
    LogLine::Printf("%d relevant materials found", relevant.Count());

    int32_t mask = 0;
    for (const HashSet<String>::Entry& entry : relevant) {
        const Material* material = materials ? materials->FindMaterial(entry.key) : nullptr;
        if (!material)
            continue;
        // A negative unit means the material does not sample that layer. One material that samples
        // it is enough to have the layer made for every page that has it.
        if (material->lightmapUnits[0] >= 0)
            mask |= 1;
        if (material->lightmapUnits[1] >= 0)
            mask |= 2;
        if (mask == kBothLightmapUnits)
            break;
    }
    LogLine::Printf("used lightmap mask=%d", mask);

    if (!device)
        return;
    // The alpha channel is left out only when layer 0 alone is read. A 1024 x 1024 page then
    // counts as 3145728 bytes instead of 4194304. With a mask of 0 the choice does not matter, as
    // no texture is made.
    const int32_t format = mask == 1 ? Render::kFormatRgb : Render::kFormatRgba;
    const int32_t bytesPerTexel = mask == 1 ? 3 : 4;
    for (int32_t p = 0; p < map.lightmapPages.count; ++p) {
        const MapLightmapPage& page = map.lightmapPages[p];
        LightmapTexturePair& pair = lightmapTextures[p];
        for (int32_t layer = 0; layer < 2; ++layer) {
            if (layer == 1 && !HasSecondLayer(page))
                break;
            if ((mask & (1 << layer)) == 0) {
                // An unread layer lets go of any texture the pair still held, and BindLightmaps
                // then uses the default for it.
                pair.layers[layer] = Ref<RenderTexture>();
                continue;
            }
            Ref<RenderTexture> texture(device->CreateTexture(Render::kTexture2D, page.width, page.height, format));
            if (!texture) {
                LogLine::Printf("failed to create lightmap %d x %d", page.width, page.height);
                continue;
            }
            texture->SetName(String("lightmap"));
            texture->SetMemorySize(uint64_t(bytesPerTexel) * uint64_t(page.width) * uint64_t(page.height));
            // The setting and upload calls below name no texture; they apply to the one bound
            // here.
            device->BindTexture(Render::kTexture2D, 0, texture.Get());
            device->SetTextureFilter(true, 1);
            device->SetTextureAnisotropy(kLightmapAnisotropy);
            device->SetTextureWrap(true, true);
            // Without its bytes the layer gets storage only, so it still samples.
            if (const uint8_t* bytes = LayerBytes(map, page, layer))
                device->SetTextureSubData(0, Rect(0, 0, page.width, page.height), bytes, Render::kFace2D);
            else
                device->SetTextureData(0, Bitmap(), Render::kFace2D);
            pair.layers[layer] = texture;
        }
    }
    device->UnbindTexture(0);
}

// Children are walked as well as the heap's own list: a model actor may
// hang below another actor.
void MapRenderer::CollectModelMaterials(HashSet<String>& names)
{
    if (!mapFile || !mapFile->mapHeap || !renderer)
        return;
    // The reference keeps the package alive while the raw pointers in its child list are walked.
    const Ref<Core::Package> heap = mapFile->mapHeap;
    const auto showsModel = [](Core::Object* object) {
        return object && object->IsA(Engine::Actor::StaticClass()) &&
               !static_cast<Engine::Actor*>(object)->renderInfo.modelName.IsEmpty();
    };
    Array<Engine::Actor*> stack;
    for (Core::Object* object : heap->children)
        if (showsModel(object))
            stack.Add(static_cast<Engine::Actor*>(object));
    while (!stack.IsEmpty()) {
        Engine::Actor* actor = stack[stack.count - 1];
        stack.SetCount(stack.count - 1);
        for (Core::Object* child : actor->children)
            if (showsModel(child))
                stack.Add(static_cast<Engine::Actor*>(child));
        const Engine::Actor::RenderInfo& info = actor->renderInfo;
        // The model's own materials are added below even when there is an override. The set may
        // then hold names that are not drawn, which can add a layer to the mask but never lose
        // one.
        if (!info.modelMaterialOverride.IsEmpty())
            names.Add(info.modelMaterialOverride);
        const ModelDef* definition =
            renderer->modelDefs.Find(HashedName(info.modelName.CStr(), info.modelName.Length()));
        if (!definition || !definition->model)
            continue;
        for (const ModelMaterial& material : definition->model->materials)
            if ((material.flags & kHiddenPolyFlags) == 0)
                names.Add(material.name);
    }
}

// A page the map does not have binds as "none", like page -1.
void MapRenderer::BindLightmaps(CommandBufferBase* commandBuffer, Material* material, int32_t lightmapPage)
{
    if (!commandBuffer || !material)
        return;
    const LightmapTexturePair& pair =
        lightmapPage >= 0 && lightmapPage < lightmapTextures.count ? lightmapTextures[lightmapPage] : defaultLightmaps;
    const auto fallback = [this](int32_t colour) {
        return device ? device->GetDefaultTexture(Render::kTexture2D, colour) : nullptr;
    };
    // The material gives the texture unit, the index gives the layer. Each layer falls back by
    // itself, so a page with only layer 0 still shows it and takes black for layer 1. Without a
    // device the fallback is null and the unit is bound empty.
    if (const int32_t unit = material->lightmapUnits[0]; unit >= 0)
        BindOrNothing(*commandBuffer, unit, pair.layers[0] ? pair.layers[0].Get() : fallback(kDefaultGrey));
    if (const int32_t unit = material->lightmapUnits[1]; unit >= 0)
        BindOrNothing(*commandBuffer, unit, pair.layers[1] ? pair.layers[1].Get() : fallback(kDefaultBlack));
}

// Needs this view's final visible actors and filled draw lists, so RenderMap calls it after
// CollectVisibleBrushes. Any earlier, and cells seen only on movable brushes would be missed and
// drawn with their old light.
void MapRenderer::UpdateLightmapCells()
{
    if (!mapFile || mapFile->dirtyCells.IsEmpty())
        return;
    MapFile& map = *mapFile;

    // Used here as scratch, one bit per poly. Its former contents are lost.
    pvsWork.Resize(map.polys.count);
    pvsWork.ClearAll();
    for (const MaterialBucket& bucket : materialBuckets) {
        if (bucket.visibleCount == 0)
            continue;
        for (const Array<int32_t>& list : bucket.drawLists)
            for (const int32_t poly : list)
                pvsWork.Set(poly);
    }
    BitSet modelCells;
    modelCells.Resize(map.lightmapCells.count);
    for (const VisibleActor& entry : visibleActors) {
        if (!entry.actor || !entry.actor->IsA(Engine::Model::StaticClass()))
            continue;
        // Cell numbers outside the map are ignored, which keeps the bit set in range.
        for (const int32_t cell : static_cast<Engine::Model*>(entry.actor)->dynamicLightmapCells)
            if (cell >= 0 && cell < modelCells.BitCount())
                modelCells.Set(cell);
    }

    cellsToRebuild.Clear();
    for (int32_t i = 0; i < map.dirtyCells.count;) {
        const int32_t cell = map.dirtyCells[i];
        // A cell that a visible model uses is taken at once; otherwise its polys are tried until
        // one is in a draw list.
        bool taken = modelCells.Test(cell);
        for (int32_t k = 0; !taken && k < map.lightmapCells[cell].polys.count; ++k)
            taken = pvsWork.Test(map.lightmapCells[cell].polys[k]);
        if (!taken) {
            ++i;
            continue;
        }
        map.AddCellToRegion(cell);
        // The last entry fills the gap and i stays put, so that entry is tested next. From {4, 7,
        // 9}, taking 4 leaves {9, 7} with 9 tested at index 0.
        map.dirtyCells[i] = map.dirtyCells[map.dirtyCells.count - 1];
        map.dirtyCells.SetCount(map.dirtyCells.count - 1);
        cellsToRebuild.Add(cell);
    }
    if (cellsToRebuild.IsEmpty())
        return;
    {
        ProfileScope rebuild("Rebuild Lightmap Cells");
        JobSystem::RangeBody body;
        body.BindMethod(this, &MapRenderer::RebuildCellsJob);
        // The upload below reads the texels these jobs write, so the whole range must be finished
        // when this returns.
        JobSystem::ParallelForRange(body, cellsToRebuild.count, 0);
    }
    UploadLightmapRegions();
}

// Runs on several ranges of cellsToRebuild at once, so the list must not change until they are
// done. The end index is exclusive.
void MapRenderer::RebuildCellsJob(int32_t begin, int32_t end, int32_t)
{
    for (int32_t i = begin; i < end; ++i)
        mapFile->RebuildGlobalCell(cellsToRebuild[i]);
}

// Textures are bound on the device itself, so the command buffer is told
// that unit 0 is empty afterwards: its cache and the device agree again.
void MapRenderer::UploadLightmapRegions()
{
    ProfileScope scope("Upload Lightmap Cells", 2);
    MapFile& map = *mapFile;
    for (int32_t p = 0; p < map.lightmapPages.count; ++p) {
        MapLightmapPage& page = map.lightmapPages[p];
        if (page.region.IsEmpty())
            continue;
        for (int32_t layer = 0; device && p < lightmapTextures.count && layer < 2; ++layer) {
            RenderTexture* texture = lightmapTextures[p].layers[layer].Get();
            const uint8_t* bytes = LayerBytes(map, page, layer);
            if (!texture || !bytes)
                continue;
            device->BindTexture(texture->GetKind(), 0, texture);
            // The source pointer starts at the rectangle's first texel, and the page width is
            // passed as the row length so that rows are stepped over correctly. On a page 512
            // wide, a rectangle at x 16, y 8 starts (512 * 8 + 16) * 4 = 16448 bytes into the
            // layer.
            for (const Rect& rect : page.region.Rects())
                if (rect.w > 0 && rect.h > 0)
                    device->SetTextureSubData(0, rect, bytes + (page.width * rect.y + rect.x) * kTexelBytes,
                                              page.width, Render::kFace2D);
        }
        // Cleared after both layers have used it, and also when nothing could be uploaded, so the
        // rectangles do not pile up over frames.
        page.region.Clear();
    }
    if (device)
        device->UnbindTexture(0);
    if (CommandBufferBase* commandBuffer = GetCommandBuffer())
        commandBuffer->BindTexture(Render::kTexture2D, 0, nullptr);
}
