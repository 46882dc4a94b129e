// The map's lightmap pages on the recording device: the textures made for
// the layers the materials read (format, label, memory, options, the whole
// layer uploaded from its bytes), a page the device refuses, the page and
// default textures bound per material unit, and the dirty cells that the
// visible polys and models take, rebuilt and re-uploaded rectangle by
// rectangle while the others stay queued.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/containers/HashSet.h"
#include "core/object/Package.h"
#include "core/reflect/ClassDesc.h"
#include "core/tests/TestFolder.h"
#include "engine/editor/PolyFlags.h"
#include "engine/model/ModelDefs.h"
#include "engine/model/ModelFile.h"
#include "engine/objects/EngineClasses.h"
#include "engine/objects/Model.h"
#include "engine/render/tests/RendererTestSupport.h"
#include "engine/resources/map/MapFile.h"

namespace {

constexpr int32_t kTexelBytes = 4;

// The recording device with the GL device's size limit, its uploads
// recorded with their byte offset into the map's lightmap bytes, and
// default textures a test may take away.
class LightmapDevice : public StatsDevice {
public:
    const uint8_t* bytes = nullptr;                  // offsets count from here
    RenderTexture* defaults[3] = {};                 // black, white, grey

    RenderTexture* CreateTexture(int32_t kind, int32_t width, int32_t height, int32_t format) override
    {
        if (width < 1 || width > Render::kMaxTextureSize || height < 1 || height > Render::kMaxTextureSize) {
            calls.push_back("CreateTexture refused");
            return nullptr;
        }
        return StatsDevice::CreateTexture(kind, width, height, format);
    }
    bool SetTextureSubData(int32_t level, const Rect& rect, const void* pixels, int32_t face) override
    {
        return SetTextureSubData(level, rect, pixels, 0, face);
    }
    bool SetTextureSubData(int32_t level, const Rect& rect, const void* pixels, int32_t rowStride,
                           int32_t face) override
    {
        calls.push_back("Upload(" + std::to_string(level) + ", {" + std::to_string(rect.x) + ", " +
                        std::to_string(rect.y) + ", " + std::to_string(rect.w) + ", " + std::to_string(rect.h) +
                        "}, @" + std::to_string(static_cast<const uint8_t*>(pixels) - bytes) + ", " +
                        std::to_string(rowStride) + ", " + std::to_string(face) + ")");
        return true;
    }
    bool SetTextureData(int32_t level, const Bitmap&, int32_t face) override
    {
        calls.push_back("Allocate(" + std::to_string(level) + ", " + std::to_string(face) + ")");
        return true;
    }
    RenderTexture* GetDefaultTexture(int32_t, int32_t colour) override { return defaults[colour]; }
};

std::vector<std::string> LightmapCalls(const std::vector<std::string>& calls, const std::vector<std::string>& prefixes)
{
    std::vector<std::string> matching;
    for (const std::string& call : calls)
        for (const std::string& prefix : prefixes)
            if (call.rfind(prefix, 0) == 0) {
                matching.push_back(call);
                break;
            }
    return matching;
}

uint32_t TexelWord(uint32_t r, uint32_t g, uint32_t b)
{
    return r | g << 8 | b << 16 | 0xff000000u;
}

// "lm0" reads layer 0 on unit 2, "lm1" layer 1 on unit 3, "both" both,
// "plain" none.
const char kLightmapMaterials[] =
    "material plain { }\n"
    "material lm0 { unit 2 \"*lightmap0\" }\n"
    "material lm1 { unit 3 \"*lightmap1\" }\n"
    "material both { unit 2 \"*lightmap0\" unit 3 \"*lightmap1\" }\n";

class MapRendererLightmapsTest : public RecordingRendererTest {
protected:
    void SetUp() override
    {
        RecordingRendererTest::SetUp();
        InitEngineClasses();
        auto owned = std::make_unique<LightmapDevice>();
        lightmapDevice = owned.get();
        device = std::move(owned);
        map = std::make_unique<MapFile>();
        {
            ContentDirectory content;
            renderer->Init(device.get(), commandBuffer.get(), map.get());
        }
        folder.Write("lightmaps.mat", kLightmapMaterials);
        ASSERT_TRUE(renderer->materialCache.LoadFile(folder.Path("lightmaps.mat")));
        commandBuffer->Flush(false);
        TakeCalls();
    }
    void TearDown() override
    {
        Map().visibleActors.Clear();
        models.clear();
        for (Ref<RenderTexture>& texture : ownedDefaults)
            texture = Ref<RenderTexture>();
        renderer.reset();
        map.reset();
        ShutdownEngineClasses();
        RecordingRendererTest::TearDown();
    }

    // Pages of the given sizes and layers, one after the other in the
    // bytes, each byte its offset's low bits; one poly per material name.
    void BuildMap(const std::vector<std::vector<int32_t>>& pages, const std::vector<std::string>& polyMaterials,
                  uint32_t polyFlags = 0)
    {
        int32_t offset = 0;
        for (const std::vector<int32_t>& size : pages) {
            MapLightmapPage page;
            page.width = size[0];
            page.height = size[1];
            page.kind = kMapLightmapPageStored;
            page.offset = offset;
            page.layer0Size = page.width * page.height * kTexelBytes;
            page.layer1Size = size[2] == 2 ? page.layer0Size : 0;
            offset += page.layer0Size + page.layer1Size;
            map->lightmapPages.Add(page);
        }
        // A page too large for the device keeps no bytes: nothing may read them.
        map->lightmapData.SetCount(std::min(offset, 1 << 16));
        for (int32_t i = 0; i < map->lightmapData.count; ++i)
            map->lightmapData[i] = uint8_t(i * 7);
        lightmapDevice->bytes = map->lightmapData.items;
        for (const std::string& name : polyMaterials) {
            MapPoly poly{};
            poly.materialIndex = uint16_t(map->strings.Add(String(name.c_str())));
            poly.lightmapPage = 0;
            poly.flags = polyFlags;
            map->polys.Add(poly);
        }
    }
    Material* Find(const char* name) { return renderer->materialCache.FindMaterial(String(name)); }
    MapRenderer& Map() { return renderer->mapRenderer; }
    void MakeDefaults()
    {
        const char* names[3] = {"black", "white", "grey"};
        for (int32_t i = 0; i < 3; ++i) {
            ownedDefaults[i] = Ref<RenderTexture>(device->CreateTexture(Render::kTexture2D, 1, 1, Render::kFormatRgba));
            ownedDefaults[i]->SetName(String(names[i]));
            lightmapDevice->defaults[i] = ownedDefaults[i].Get();
        }
        TakeCalls();
    }
    // What binding the page for the material records on the device; the
    // units hold another texture first, so that no bind is skipped as done.
    std::vector<std::string> Bind(const char* material, int32_t page)
    {
        for (const int32_t unit : {2, 3})
            commandBuffer->BindTexture(Render::kTexture2D, unit, ownedDefaults[1].Get());
        commandBuffer->Flush(true);
        TakeCalls();
        Map().BindLightmaps(commandBuffer.get(), Find(material), page);
        commandBuffer->Flush(true);
        return TakeCalls("BindTexture");
    }

    LightmapDevice* lightmapDevice = nullptr;
    std::unique_ptr<MapFile> map;
    Ref<RenderTexture> ownedDefaults[3];
    std::vector<Ref<Core::Object>> models;
    TestFolder folder;
};

// Pages: 8 x 8 with one layer, 16 x 8 with two (bytes 0..255 and 256..1279).
TEST_F(MapRendererLightmapsTest, SetUpMakesATexturePerLayerTheMaterialsRead)
{
    const std::vector<std::string> options = {"BindTexture(0, 0, lightmap)", "SetTextureFilter(true, 1)",
                                              "SetTextureAnisotropy(4)", "SetTextureWrap(true, true)"};
    const auto made = [&options](const std::string& create, const std::string& upload) {
        std::vector<std::string> calls = {create};
        calls.insert(calls.end(), options.begin(), options.end());
        calls.push_back(upload);
        return calls;
    };
    const auto join = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const std::vector<std::string>& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        all.push_back("UnbindTexture(0)");
        return all;
    };
    const struct Row {
        const char* name;
        std::vector<std::string> polyMaterials;
        uint32_t polyFlags;
        int32_t relevant;
        int32_t mask;
        std::vector<std::string> calls;
        bool layers[2][2];                           // [page][layer] made
        uint64_t memory;                             // of page 1's layer 0
    } rows[] = {
        {"the first unit only: rgb, layer 0 of each page",
         {"lm0", "plain"}, 0, 2, 1,
         join({made("CreateTexture(0, 8, 8, 2)", "Upload(0, {0, 0, 8, 8}, @0, 0, -1)"),
               made("CreateTexture(0, 16, 8, 2)", "Upload(0, {0, 0, 16, 8}, @256, 0, -1)")}),
         {{true, false}, {true, false}}, 3 * 16 * 8},
        {"both units: rgba, the second layer where the page has one",
         {"lm0", "lm1"}, 0, 2, 3,
         join({made("CreateTexture(0, 8, 8, 1)", "Upload(0, {0, 0, 8, 8}, @0, 0, -1)"),
               made("CreateTexture(0, 16, 8, 1)", "Upload(0, {0, 0, 16, 8}, @256, 0, -1)"),
               made("CreateTexture(0, 16, 8, 1)", "Upload(0, {0, 0, 16, 8}, @768, 0, -1)")}),
         {{true, false}, {true, true}}, 4 * 16 * 8},
        {"the second unit only: layer 1 alone, rgba",
         {"lm1"}, 0, 1, 2,
         join({made("CreateTexture(0, 16, 8, 1)", "Upload(0, {0, 0, 16, 8}, @768, 0, -1)")}),
         {{false, false}, {false, true}}, 0},
        {"one material with both units",
         {"both", "plain"}, 0, 2, 3,
         join({made("CreateTexture(0, 8, 8, 1)", "Upload(0, {0, 0, 8, 8}, @0, 0, -1)"),
               made("CreateTexture(0, 16, 8, 1)", "Upload(0, {0, 0, 16, 8}, @256, 0, -1)"),
               made("CreateTexture(0, 16, 8, 1)", "Upload(0, {0, 0, 16, 8}, @768, 0, -1)")}),
         {{true, false}, {true, true}}, 4 * 16 * 8},
        {"no unit: nothing made", {"plain", "plain"}, 0, 1, 0, join({}), {{false, false}, {false, false}}, 0},
        {"invisible polys do not count", {"both"}, uint32_t(PF_INVISIBLE), 0, 0, join({}),
         {{false, false}, {false, false}}, 0},
        {"nor do portals", {"both"}, uint32_t(PF_PORTAL), 0, 0, join({}), {{false, false}, {false, false}}, 0},
    };
    for (const Row& row : rows) {
        map = std::make_unique<MapFile>();
        Map().mapFile = map.get();
        Map().lightmapTextures.Clear();
        log.lines.clear();
        BuildMap({{8, 8, 1}, {16, 8, 2}}, row.polyMaterials, row.polyFlags);
        Map().SetupMapLightmaps();
        EXPECT_EQ(log.Count(("used lightmap mask=" + std::to_string(row.mask)).c_str()), 1) << row.name;
        EXPECT_EQ(log.Count((std::to_string(row.relevant) + " relevant materials found").c_str()), 1) << row.name;
        EXPECT_EQ(LightmapCalls(TakeCalls(), {"CreateTexture", "BindTexture", "SetTexture", "Upload", "UnbindTexture",
                                         "Allocate"}),
                  row.calls)
            << row.name;
        ASSERT_EQ(Map().lightmapTextures.count, 2) << row.name;
        for (int32_t p = 0; p < 2; ++p)
            for (int32_t layer = 0; layer < 2; ++layer)
                EXPECT_EQ(bool(Map().lightmapTextures[p].layers[layer]), row.layers[p][layer])
                    << row.name << ", page " << p << " layer " << layer;
        if (RenderTexture* texture = Map().lightmapTextures[1].layers[0].Get()) {
            EXPECT_EQ(texture->GetMemorySize(), row.memory) << row.name;
            EXPECT_STREQ(texture->GetName().CStr(), "lightmap") << row.name;
        }
    }
}

// Model actors of the map's heap and their model children add their
// material overrides and their models' visible materials; the mask counts
// them with the polys' materials.
TEST_F(MapRendererLightmapsTest, ModelActorsAndTheirChildrenAddTheirMaterials)
{
    BuildMap({{8, 8, 2}}, {"plain"});
    map->CreateObjectHeaps();
    ModelDef* crate = renderer->modelDefs.AddDefinition(String("crate"));
    ASSERT_NE(crate, nullptr);
    crate->model = Ref<ModelFile>(new ModelFile());
    crate->model->materials.Add(ModelMaterial{String("lm1"), 0, nullptr});
    crate->model->materials.Add(ModelMaterial{String("both"), PF_INVISIBLE, nullptr});
    crate->model->materials.Add(ModelMaterial{String("both"), PF_PORTAL, nullptr});
    const auto actor = [](const char* model, const char* override) {
        auto* made = static_cast<Engine::Actor*>(ClassDesc::CreateInstance(Engine::Actor::StaticClass()));
        made->renderInfo.modelName = String(model);
        made->renderInfo.modelMaterialOverride = String(override);
        return made;
    };
    // A model without a definition, holding the crate; an actor showing no
    // model, whose override does not count.
    Engine::Actor* holder = actor("unknown", "lm0");
    ASSERT_TRUE(map->mapHeap->AddChild(holder));
    ASSERT_TRUE(holder->AddChild(actor("crate", "")));
    ASSERT_TRUE(map->mapHeap->AddChild(actor("", "both")));

    HashSet<String> names;
    Map().CollectModelMaterials(names);
    std::vector<std::string> found;
    for (const HashSet<String>::Entry& entry : names)
        found.emplace_back(entry.key.CStr());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"lm0", "lm1"}));

    Map().SetupMapLightmaps();
    EXPECT_EQ(log.Count("3 relevant materials found"), 1);
    EXPECT_EQ(log.Count("used lightmap mask=3"), 1);
    EXPECT_TRUE(Map().lightmapTextures[0].layers[1]);
}

// The textures follow the page count: surplus pairs go, new ones start empty.
TEST_F(MapRendererLightmapsTest, SetUpFollowsThePageCount)
{
    BuildMap({{8, 8, 1}, {8, 8, 1}}, {"lm0"});
    Map().SetupMapLightmaps();
    ASSERT_EQ(Map().lightmapTextures.count, 2);
    map->lightmapPages.Resize(1);
    Map().SetupMapLightmaps();
    EXPECT_EQ(Map().lightmapTextures.count, 1);
}

// Bytes that are not there (a page outside the map's bytes) are not read:
// the layer gets storage only.
TEST_F(MapRendererLightmapsTest, ALayerWithoutItsBytesGetsStorageOnly)
{
    BuildMap({{8, 8, 1}}, {"lm0"});
    map->lightmapData.SetCount(100);
    Map().SetupMapLightmaps();
    const std::vector<std::string> calls = LightmapCalls(TakeCalls(), {"Upload", "Allocate"});
    EXPECT_EQ(calls, std::vector<std::string>{"Allocate(0, -1)"});
    EXPECT_TRUE(Map().lightmapTextures[0].layers[0]);
}

// A page the device refuses is logged per layer and left empty; binding it
// then binds grey and black, as a poly without a page does.
TEST_F(MapRendererLightmapsTest, APageTheDeviceRefusesAndPageMinusOneBindTheDefaults)
{
    MakeDefaults();
    BuildMap({{20000, 1, 2}, {8, 8, 2}}, {"both"});
    Map().SetupMapLightmaps();
    EXPECT_EQ(log.Count("failed to create lightmap 20000 x 1"), 2);
    EXPECT_FALSE(Map().lightmapTextures[0].layers[0]);
    EXPECT_FALSE(Map().lightmapTextures[0].layers[1]);
    ASSERT_TRUE(Map().lightmapTextures[1].layers[1]);
    TakeCalls();

    const std::vector<std::string> defaults = {"BindTexture(0, 2, grey)", "BindTexture(0, 3, black)"};
    EXPECT_EQ(Bind("both", 0), defaults);
    EXPECT_EQ(Bind("both", -1), defaults);
    EXPECT_EQ(Bind("both", 7), defaults) << "a page the map does not have";
    const std::vector<std::string> page = {"BindTexture(0, 2, lightmap)", "BindTexture(0, 3, lightmap)"};
    EXPECT_EQ(Bind("both", 1), page);
    EXPECT_EQ(Bind("lm1", -1), std::vector<std::string>{"BindTexture(0, 3, black)"});
    EXPECT_EQ(Bind("plain", 1), std::vector<std::string>{});

    // Without a black default the second unit is left with no texture.
    lightmapDevice->defaults[0] = nullptr;
    EXPECT_EQ(Bind("both", -1), (std::vector<std::string>{"BindTexture(0, 2, grey)", "BindTexture(0, 3, null)"}));
}

class MapRendererLightmapCellsTest : public MapRendererLightmapsTest {
protected:
    static constexpr int32_t kPage = 16;             // 16 x 16, two layers: cells 0 1 / 2 3
    static constexpr int32_t kLayerBytes = kPage * kPage * kTexelBytes;

    void SetUp() override
    {
        MapRendererLightmapsTest::SetUp();
        // Polys 0..3 on the page, poly p in cell p; the materials read both layers.
        BuildMap({{kPage, kPage, 2}}, {"both", "both", "both", "both"});
        for (int32_t c = 0; c < 4; ++c) {
            MapLightmapCell cell;
            cell.index = c;
            cell.polys.Add(c);
            for (int32_t t = 0; t < kMapCellTexels; ++t) {
                cell.baseTexels[0][t] = TexelWord(10, 20, 30);
                cell.baseTexels[1][t] = TexelWord(1, 2, 3);
            }
            cell.firstLight = map->indices.count;
            cell.lightCount = 1;
            MapCellLight light{c, 0, {}};
            std::fill(std::begin(light.texels[0]), std::end(light.texels[0]), TexelWord(5, 6, 7));
            std::fill(std::begin(light.texels[1]), std::end(light.texels[1]), TexelWord(40, 50, 60));
            map->indices.Add(uint32_t(map->cellLights.Add(light)));
            map->lightmapCells.Add(cell);
        }
        map->lights.Resize(1);
        Map().SetupMapLightmaps();
        const int32_t buffers = 1;
        Map().materialBuckets.Resize(1);
        Map().materialBuckets[0].drawLists.Resize(2 * buffers);
        commandBuffer->Flush(true);
        TakeCalls();
    }
    void TearDown() override
    {
        held = Ref<RenderTexture>();
        MapRendererLightmapsTest::TearDown();
    }
    // The polys visible this frame, filed as visibility files them.
    void Show(const std::vector<int32_t>& polys)
    {
        MaterialBucket& bucket = Map().materialBuckets[0];
        bucket.drawLists[1].Clear();
        for (const int32_t p : polys)
            bucket.drawLists[1].Add(p);
        bucket.visibleCount = int32_t(polys.size());
    }
    std::vector<int32_t> Queue() const { return std::vector<int32_t>(map->dirtyCells.begin(), map->dirtyCells.end()); }
    // One update; the device's texture calls. The command buffer holds a
    // texture on unit 0 before, so its last bind shows.
    std::vector<std::string> Update()
    {
        if (!held)
            held = Ref<RenderTexture>(device->CreateTexture(Render::kTexture2D, 1, 1, Render::kFormatRgba));
        commandBuffer->BindTexture(Render::kTexture2D, 0, held.Get());
        commandBuffer->Flush(true);
        TakeCalls();
        Map().UpdateLightmapCells();
        commandBuffer->Flush(true);
        return LightmapCalls(TakeCalls(), {"BindTexture", "Upload", "UnbindTexture"});
    }
    // Texel (x, y) of a layer as the map holds it now.
    uint32_t Texel(int32_t layer, int32_t x, int32_t y) const
    {
        return map->ReadTexel(layer * kLayerBytes + (y * kPage + x) * kTexelBytes);
    }
    // The bytes BuildMap wrote at the offset, as a texel word.
    uint32_t StoredTexel(int32_t offset) const
    {
        const auto byte = [offset](int32_t k) { return uint32_t(uint8_t((offset + k) * 7)); };
        return byte(2) | byte(1) << 8 | byte(0) << 16 | byte(3) << 24;
    }
    void AddModel(const std::vector<int32_t>& cells, bool visible)
    {
        models.emplace_back(ClassDesc::CreateInstance(Engine::Model::StaticClass()));
        auto* model = static_cast<Engine::Model*>(models.back().Get());
        for (const int32_t cell : cells)
            model->dynamicLightmapCells.Add(cell);
        if (visible)
            Map().visibleActors.Add(VisibleActor{model, 0.0f});
    }

    Ref<RenderTexture> held;
};

TEST_F(MapRendererLightmapCellsTest, ACellNobodySeesStaysQueuedAndIsTakenOnceSeen)
{
    map->MarkCellDirty(1);
    Show({0, 2});
    EXPECT_EQ(Update(), std::vector<std::string>{}) << "nothing rebuilt, nothing uploaded";
    EXPECT_EQ(Queue(), std::vector<int32_t>{1});
    EXPECT_TRUE(map->lightmapPages[0].region.IsEmpty());
    EXPECT_EQ(Texel(0, 8, 0), StoredTexel(8 * kTexelBytes)) << "not rebuilt";

    Show({1});
    const std::vector<std::string> expected = {
        "BindTexture(0, 0, lightmap)", "Upload(0, {8, 0, 8, 8}, @32, 16, -1)",
        "BindTexture(0, 0, lightmap)", "Upload(0, {8, 0, 8, 8}, @1056, 16, -1)",
        "UnbindTexture(0)",            "BindTexture(0, 0, null)"};
    EXPECT_EQ(Update(), expected);
    EXPECT_EQ(Queue(), std::vector<int32_t>{});
    EXPECT_TRUE(map->lightmapPages[0].region.IsEmpty());
    EXPECT_EQ(map->lightmapCells[1].queued, 0);
    // Layer 0 sums, layer 1 keeps the stronger light; the cell's texels only.
    for (const int32_t y : {0, 7})
        for (const int32_t x : {8, 15}) {
            EXPECT_EQ(Texel(0, x, y), TexelWord(15, 26, 37)) << x << ", " << y;
            EXPECT_EQ(Texel(1, x, y), TexelWord(40, 50, 60)) << x << ", " << y;
        }
    EXPECT_EQ(Texel(0, 7, 0), StoredTexel(7 * kTexelBytes)) << "the neighbour cell is left alone";

    EXPECT_EQ(Update(), std::vector<std::string>{}) << "rebuilt once";
}

// The queue loses taken cells by moving its last entry into their place,
// which is examined in its turn; the region's two rectangles go up for
// both layers.
TEST_F(MapRendererLightmapCellsTest, TwoTakenCellsOfAPageGoUpAsTheRegionsRectangles)
{
    for (const int32_t cell : {0, 2, 3, 1})
        map->MarkCellDirty(cell);
    Show({0, 3});
    const std::vector<std::string> calls = Update();
    EXPECT_EQ(Queue(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(std::vector<int32_t>(Map().cellsToRebuild.begin(), Map().cellsToRebuild.end()),
              (std::vector<int32_t>{0, 3}));
    const std::vector<std::string> expected = {
        "BindTexture(0, 0, lightmap)", "Upload(0, {0, 0, 8, 8}, @0, 16, -1)",
        "Upload(0, {8, 8, 8, 8}, @544, 16, -1)", "BindTexture(0, 0, lightmap)",
        "Upload(0, {0, 0, 8, 8}, @1024, 16, -1)", "Upload(0, {8, 8, 8, 8}, @1568, 16, -1)",
        "UnbindTexture(0)", "BindTexture(0, 0, null)"};
    EXPECT_EQ(calls, expected);
    EXPECT_TRUE(map->lightmapPages[0].region.IsEmpty());
}

// A visible model takes the cells that light it though no visible poly
// uses them; a model out of view does not.
TEST_F(MapRendererLightmapCellsTest, AVisibleModelTakesTheCellsItLists)
{
    map->MarkCellDirty(2);
    map->MarkCellDirty(3);
    Show({});
    AddModel({3, 99}, true);
    AddModel({2}, false);
    const std::vector<std::string> calls = Update();
    EXPECT_EQ(Queue(), std::vector<int32_t>{2});
    EXPECT_EQ(LightmapCalls(calls, {"Upload"}), (std::vector<std::string>{"Upload(0, {8, 8, 8, 8}, @544, 16, -1)",
                                                                     "Upload(0, {8, 8, 8, 8}, @1568, 16, -1)"}));
    EXPECT_EQ(Texel(0, 12, 12), TexelWord(15, 26, 37));
}

}  // namespace
