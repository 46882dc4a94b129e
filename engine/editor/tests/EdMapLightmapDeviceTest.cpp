// The editor map's render front-end services on Mesa's OpenGL: lightmap
// pages uploaded as textures (read back through a frame buffer), their
// binding to a material's lightmap units through a command buffer, and the
// material table prepared for drawing. Skipped where no context can be made.
#include <cstdint>
#include <string>
#include <vector>

#include "app/render/CommandBufferBase.h"
#include "app/tests/GlTestSupport.h"
#include "core/io/AppPaths.h"
#include "core/io/MemoryStream.h"
#include "core/tests/TestFolder.h"
#include "engine/editor/EdMap.h"
#include "engine/editor/tests/EdMapTestSupport.h"
#include "engine/model/ModelDefs.h"
#include "engine/objects/EngineClasses.h"
#include "engine/objects/Light.h"
#include "engine/resources/MaterialCache.h"
#include "geom/Geom.h"
#include "image/Image.h"
#include "image/bitmap/PixelWord.h"
#include "image/png/PngWrite.h"

static ::testing::Environment* const kEdMapDeviceEnvironment =
    ::testing::AddGlobalTestEnvironment(new GlTestEnvironment);

// A command buffer without vertex storage: these tests bind, they never draw.
class LightmapBindingBuffer : public CommandBufferBase {
protected:
    void UploadVertices() override {}
};

namespace {

// Distinct bytes in every channel, some near 255 so that added cells saturate.
Bitmap PageOf(int32_t w, int32_t h, uint32_t seed)
{
    Bitmap page(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            page.Row(y)[x] = 0xC0000000u | uint32_t(x * 16 & 0xFF) << 16 | uint32_t(y * 32 & 0xFF) << 8 | seed;
    return page;
}

Bitmap Filled(int32_t w, int32_t h, uint32_t word)
{
    Bitmap image(w, h);
    image.Fill(Image::UnpackPixel(word));
    return image;
}

LightmapPlacement Cell(int32_t page, const Rect& rect, std::vector<Bitmap> images)
{
    LightmapPlacement cell;
    cell.page = page;
    cell.rect = rect;
    cell.imageCount = int32_t(images.size());
    for (size_t i = 0; i < images.size(); ++i)
        cell.bitmaps[i] = images[i];
    return cell;
}

// The page as the front end should show it: every image pixel of the cells
// of this page and list that lies inside its rectangle and on the page,
// added channel by channel with a cap at 255.
Bitmap ExpectedPage(const Bitmap& page, int32_t list, int32_t index, const Array<LightmapCells>& layouts)
{
    Bitmap expected(page);
    for (const LightmapCells& layout : layouts) {
        if (index >= layout.count)
            continue;
        for (const LightmapPlacement& cell : layout[index]) {
            if (list >= cell.imageCount)
                continue;
            const Bitmap& image = cell.bitmaps[list];
            for (int32_t iy = 0; iy < image.Height() && iy < cell.rect.h; ++iy)
                for (int32_t ix = 0; ix < image.Width() && ix < cell.rect.w; ++ix) {
                    const int64_t x = int64_t(cell.rect.x) + ix;
                    const int64_t y = int64_t(cell.rect.y) + iy;
                    if (x < 0 || y < 0 || x >= page.Width() || y >= page.Height())
                        continue;
                    const Image::Color a = Image::UnpackPixel(expected.Row(int32_t(y))[x]);
                    const Image::Color b = Image::UnpackPixel(image.Row(iy)[ix]);
                    auto add = [](uint8_t p, uint8_t q) { return uint8_t(p + q > 255 ? 255 : p + q); };
                    expected.Row(int32_t(y))[x] =
                        Image::PackedColor(Image::Color(add(a.r, b.r), add(a.g, b.g), add(a.b, b.b), add(a.a, b.a)))
                            .packed;
                }
        }
    }
    return expected;
}

// Two lights' cells over two page lists of two pages: overlapping cells,
// cells past the page's edges and corner, one far outside any page, an
// image smaller than its rectangle, one image only (nothing for list 1), a
// layout with lists for pages the map does not have.
Array<LightmapCells> TwoLights()
{
    Array<LightmapCells> layouts;
    LightmapCells first;
    first.Resize(2);
    first[0].Add(Cell(0, Rect(10, 2, 4, 3), {Filled(4, 3, 0x40302010u), Filled(4, 3, 0x01020304u)}));
    first[0].Add(Cell(0, Rect(12, 6, 8, 5), {Filled(8, 5, 0x10405060u)}));
    first[1].Add(Cell(1, Rect(-2, -1, 4, 4), {Filled(4, 4, 0x08080808u), Filled(4, 4, 0x70707070u)}));
    layouts.Add(first);
    LightmapCells second;
    second.Resize(5);
    second[0].Add(Cell(0, Rect(11, 3, 2, 2), {Filled(2, 2, 0x30303030u), Filled(2, 2, 0xF0F0F0F0u)}));
    second[1].Add(Cell(1, Rect(INT32_MAX - 1, 0, 4, 4), {Filled(4, 4, 0x11111111u), Filled(4, 4, 0x11111111u)}));
    second[1].Add(Cell(1, Rect(4, 4, 4, 4), {Filled(2, 2, 0x22222222u), Filled(2, 2, 0x33333333u)}));
    second[4].Add(Cell(4, Rect(0, 0, 8, 8), {Filled(8, 8, 0xFFFFFFFFu), Filled(8, 8, 0xFFFFFFFFu)}));
    layouts.Add(second);
    return layouts;
}

}  // namespace

class EdMapLightmapDeviceTest : public GlDeviceTest {
protected:
    void SetUp() override
    {
        GlDeviceTest::SetUp();
        if (IsSkipped())
            return;
        Geom::Init();
        Image::Init();
        InitEngineClasses();
        map = std::make_unique<EdMap>(&cache, &defs);
        frameBuffer_ = Ref<RenderFrameBuffer>(device_->CreateFrameBuffer());
        ASSERT_TRUE(frameBuffer_);
        commands.SetDevice(device_.get(), false);
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            commands.SetDevice(nullptr, false);
            device_->BindFrameBuffer(frameBuffer_.Get());
            device_->DetachAttachment(Render::kAttachColor0);
            device_->BindFrameBuffer(nullptr);
            frameBuffer_.Reset();
            map.reset();
            cache.Clear();
            ShutdownEngineClasses();
            Image::Shutdown();
            Geom::Shutdown();
        }
        GlDeviceTest::TearDown();
    }

    int32_t ResourceCount() const { return device_->GetResourceManager()->GetCount(); }
    RenderTexture* PageTexture(int32_t list, int32_t page) const
    {
        return page < map->lightmapTextures[list].count ? map->lightmapTextures[list][page].Get() : nullptr;
    }
    // Level 0 of the texture through the frame buffer, top row first (row y
    // of the texture is the frame buffer's row y from the bottom).
    Bitmap ReadTexture(RenderTexture* texture)
    {
        device_->BindFrameBuffer(frameBuffer_.Get());
        EXPECT_TRUE(device_->AttachTexture(Render::kAttachColor0, texture, 0, Render::kFace2D));
        EXPECT_TRUE(device_->CheckFrameBufferStatus());
        Bitmap rows = ReadAll(texture->GetWidth(), texture->GetHeight());
        device_->BindFrameBuffer(nullptr);
        rows.FlipVertical();
        return rows;
    }
    void ExpectTexels(RenderTexture* texture, const Bitmap& expected, const std::string& what)
    {
        ASSERT_NE(texture, nullptr) << what;
        const Bitmap texels = ReadTexture(texture);
        ASSERT_EQ(texels.Width(), expected.Width()) << what;
        ASSERT_EQ(texels.Height(), expected.Height()) << what;
        int32_t wrong = 0;
        for (int32_t y = 0; y < expected.Height(); ++y)
            for (int32_t x = 0; x < expected.Width(); ++x)
                if (texels.Row(y)[x] != expected.Row(y)[x] && ++wrong <= 4)
                    ADD_FAILURE() << what << " texel " << x << "," << y << ": " << std::hex << texels.Row(y)[x]
                                  << " instead of " << expected.Row(y)[x];
        EXPECT_EQ(wrong, 0) << what;
    }
    void SetPages(int32_t listCount, std::vector<std::vector<Bitmap>> lists)
    {
        map->ClearLightmapPages();
        map->lightmapPageListCount = listCount;
        for (size_t list = 0; list < lists.size(); ++list)
            for (Bitmap& page : lists[list])
                map->lightmapPages[list].Add(page);
    }

    MaterialCache cache;
    ModelDefs defs;
    std::unique_ptr<EdMap> map;
    LightmapBindingBuffer commands;
    Ref<RenderFrameBuffer> frameBuffer_;
};


TEST_F(EdMapLightmapDeviceTest, PagesUploadWithTheirLightCellsAndUnitZeroKeepsItsTexture)
{
    const Bitmap pages[2][2] = {{PageOf(16, 8, 0x11), PageOf(8, 8, 0x22)}, {PageOf(16, 8, 0x33), PageOf(8, 8, 0x44)}};
    SetPages(2, {{pages[0][0], pages[0][1]}, {pages[1][0], pages[1][1]}});
    map->lightmapLayouts = TwoLights();

    Ref<RenderTexture> previous(device_->CreateTexture(Render::kTexture2D, 1, 1, Render::kFormatRgba));
    ASSERT_TRUE(device_->BindTexture(Render::kTexture2D, 0, previous.Get()));
    const int32_t before = ResourceCount();
    const size_t logged = log_.lines.size();
    map->UploadLightmapTextures(*device_);
    EXPECT_EQ(ResourceCount(), before + 4);
    EXPECT_EQ(device_->GetTexture(0), previous.Get());
    EXPECT_EQ(log_.lines.size(), logged);

    for (int32_t list = 0; list < 2; ++list)
        for (int32_t page = 0; page < 2; ++page) {
            const std::string what = "list " + std::to_string(list) + " page " + std::to_string(page);
            EXPECT_EQ(map->lightmapPages[list][page].Row(0)[0], pages[list][page].Row(0)[0]) << what << ": page kept";
            ExpectTexels(PageTexture(list, page), ExpectedPage(pages[list][page], list, page, map->lightmapLayouts),
                         what);
        }
    // Saturation where the two lights overlap on list 1 (0xF0 plus the rest).
    EXPECT_EQ(ReadTexture(PageTexture(1, 0)).Row(3)[11], 0xFFFFFFFFu);
    // The texel's channels as GL holds them: a page pixel 0xAARRGGBB (bytes
    // B, G, R, A) is red R, green G, blue B, alpha A, not swapped.
    device_->BindFrameBuffer(frameBuffer_.Get());
    ASSERT_TRUE(device_->AttachTexture(Render::kAttachColor0, PageTexture(0, 1), 0, Render::kFace2D));
    uint8_t rgba[4] = {};
    gl.glReadPixels(0, 0, 1, 1, Gl::kRgba, Gl::kUnsignedByte, rgba);
    device_->BindFrameBuffer(nullptr);
    const Image::Color corner = Image::UnpackPixel(ExpectedPage(pages[0][1], 0, 1, map->lightmapLayouts).Row(0)[0]);
    EXPECT_EQ(rgba[0], corner.r);
    EXPECT_EQ(rgba[1], corner.g);
    EXPECT_EQ(rgba[2], corner.b);
    EXPECT_EQ(rgba[3], corner.a);
    EXPECT_NE(corner.r, corner.b);

    // A second call makes nothing; a page added later gets the one new texture.
    RenderTexture* kept = PageTexture(0, 0);
    map->UploadLightmapTextures(*device_);
    EXPECT_EQ(ResourceCount(), before + 4);
    EXPECT_EQ(PageTexture(0, 0), kept);
    map->lightmapPages[0].Add(PageOf(8, 4, 0x55));
    map->UploadLightmapTextures(*device_);
    EXPECT_EQ(ResourceCount(), before + 5);
    EXPECT_EQ(PageTexture(0, 0), kept);
    ExpectTexels(PageTexture(0, 2), map->lightmapPages[0][2], "added page");
    EXPECT_EQ(device_->GetTexture(0), previous.Get());
}

// Whatever unit 0 held (nothing, a 2D texture, a cube) it holds afterwards.
TEST_F(EdMapLightmapDeviceTest, UnitZeroIsRestoredForEveryKindOfBinding)
{
    Ref<RenderTexture> flat(device_->CreateTexture(Render::kTexture2D, 2, 2, Render::kFormatRgba));
    Ref<RenderTexture> cube(device_->CreateTexture(Render::kTextureCube, 2, 2, Render::kFormatRgba));
    for (RenderTexture* held : {static_cast<RenderTexture*>(nullptr), flat.Get(), cube.Get()}) {
        SetPages(1, {{PageOf(4, 4, 1)}});
        if (held)
            ASSERT_TRUE(device_->BindTexture(held->GetKind(), 0, held));
        else
            ASSERT_TRUE(device_->UnbindTexture(0));
        map->UploadLightmapTextures(*device_);
        ASSERT_NE(PageTexture(0, 0), nullptr);
        EXPECT_EQ(device_->GetTexture(0), held);
    }
}

// Lists in use only, each with its own page count; a list count past the
// four lists the map has is taken as four.
TEST_F(EdMapLightmapDeviceTest, OnlyTheListsInUseUpload)
{
    struct Case {
        int32_t listCount;
        std::vector<int32_t> pagesPerList;
        std::vector<int32_t> texturesPerList;
    };
    const Case cases[] = {
        {0, {2, 2}, {0, 0}},
        {1, {2, 2}, {2, 0}},
        {2, {2, 1}, {2, 1}},
        {9, {1, 1, 1, 1}, {1, 1, 1, 1}},
        {-3, {1}, {0}},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<Bitmap>> lists(c.pagesPerList.size());
        for (size_t list = 0; list < lists.size(); ++list)
            for (int32_t page = 0; page < c.pagesPerList[list]; ++page)
                lists[list].push_back(PageOf(8, 8, uint32_t(page)));
        SetPages(c.listCount, lists);
        const int32_t before = ResourceCount();
        map->UploadLightmapTextures(*device_);
        int32_t made = 0;
        for (size_t list = 0; list < c.texturesPerList.size(); ++list) {
            int32_t textures = 0;
            for (int32_t page = 0; page < c.pagesPerList[list]; ++page)
                textures += PageTexture(int32_t(list), page) != nullptr;
            EXPECT_EQ(textures, c.texturesPerList[list]) << "list count " << c.listCount << ", list " << list;
            made += textures;
        }
        EXPECT_EQ(ResourceCount(), before + made) << "list count " << c.listCount;
    }
}

// A page the device refuses (wider than a texture can be) is logged and left
// without a texture, an empty page is left out, the others upload; the next
// call tries the refused page again. Clearing the pages drops the textures.
TEST_F(EdMapLightmapDeviceTest, RefusedAndEmptyPagesStayWithoutTextures)
{
    Ref<RenderTexture> previous(device_->CreateTexture(Render::kTexture2D, 1, 1, Render::kFormatRgba));
    SetPages(2, {{PageOf(4, 4, 1), Bitmap(), Bitmap(Render::kMaxTextureSize + 1, 1)},
                 {PageOf(4, 4, 2), PageOf(4, 4, 3), PageOf(2, 2, 4)}});
    const int32_t before = ResourceCount();
    const size_t logged = log_.lines.size();
    map->UploadLightmapTextures(*device_);
    EXPECT_EQ(ResourceCount(), before + 4);
    EXPECT_NE(PageTexture(0, 0), nullptr);
    EXPECT_EQ(PageTexture(0, 1), nullptr);
    EXPECT_EQ(PageTexture(0, 2), nullptr);
    for (int32_t page = 0; page < 3; ++page)
        EXPECT_NE(PageTexture(1, page), nullptr) << page;
    EXPECT_EQ(log_.Count("failed to create lightmap 16385 x 1"), 1);
    EXPECT_EQ(log_.lines.size(), logged + 1);     // the refused page only
    EXPECT_EQ(device_->GetTexture(0), previous.Get());
    ExpectTexels(PageTexture(1, 2), map->lightmapPages[1][2], "page after the refused one");

    map->UploadLightmapTextures(*device_);
    EXPECT_EQ(log_.Count("failed to create lightmap 16385 x 1"), 2);
    EXPECT_EQ(ResourceCount(), before + 4);

    map->ClearLightmapPages();
    for (const Array<Ref<RenderTexture>>& list : map->lightmapTextures)
        EXPECT_EQ(list.count, 0);
    EXPECT_EQ(ResourceCount(), before);
}

// A bake replaces the pages: their textures go with them, and the next
// upload shows the baked pages.
TEST_F(EdMapLightmapDeviceTest, ABakeDropsThePageTexturesItReplaces)
{
    SetPages(1, {{PageOf(8, 8, 1)}});
    map->UploadLightmapTextures(*device_);
    const Ref<RenderTexture> old(PageTexture(0, 0));
    ASSERT_TRUE(old);
    EdMapTest::Fill(*map, 0, {EdMapTest::Square(0, 0), EdMapTest::Square(1, 0)});
    auto* light = static_cast<Engine::Light*>(map->AddActor(Name("Engine::Light"), Geom::Vec3(0, 0, 4)));
    ASSERT_NE(light, nullptr);
    light->lightRadius = 8.0f;
    light->linearFalloff = true;
    ASSERT_TRUE(map->BakeLightmaps(true));
    ASSERT_GT(map->lightmapPages[0].count, 0);
    EXPECT_EQ(map->lightmapTextures[0].count, 0);

    map->UploadLightmapTextures(*device_);
    EXPECT_NE(PageTexture(0, 0), old.Get());
    ExpectTexels(PageTexture(0, 0), ExpectedPage(map->lightmapPages[0][0], 0, 0, map->lightmapLayouts),
                 "baked page");
}

// Per case: the material's two lightmap units, the page, and what each unit
// then holds: a page list's texture, a placeholder, or nothing.
TEST_F(EdMapLightmapDeviceTest, BindLightmapPageBindsPageTexturesOrThePlaceholders)
{
    // List 1 is a page shorter than list 0, and list 0's page 2 is refused.
    SetPages(2, {{PageOf(4, 4, 1), PageOf(4, 4, 2), Bitmap(Render::kMaxTextureSize + 1, 1)}, {PageOf(4, 4, 3)}});
    map->UploadLightmapTextures(*device_);
    RenderTexture* grey = device_->GetDefaultTexture(Render::kTexture2D, 2);
    RenderTexture* black = device_->GetDefaultTexture(Render::kTexture2D, 0);
    RenderTexture* page00 = PageTexture(0, 0);
    RenderTexture* page01 = PageTexture(0, 1);
    RenderTexture* page10 = PageTexture(1, 0);
    ASSERT_TRUE(page00 && page01 && page10 && grey && black);

    struct Case {
        int32_t units[2];
        int32_t page;
        RenderTexture* expected[2];
    };
    const Case cases[] = {
        {{0, 1}, 0, {page00, page10}},
        {{3, 5}, 1, {page01, black}},                // list 1 has no page 1
        {{2, -1}, 2, {grey, nullptr}},               // the refused page
        {{-1, 4}, 3, {nullptr, black}},              // past the page count
        {{6, 7}, -1, {grey, black}},
        {{1, 0}, 0, {page00, page10}},
    };
    Material& material = *cache.GetMaterial(String("lit"));
    auto unbindAll = [&] {
        for (int32_t unit = 0; unit < 8; ++unit)
            commands.UnbindTexture(unit);
        ASSERT_TRUE(commands.Flush(true));
    };
    for (const Case& c : cases) {
        unbindAll();
        material.lightmapUnits[0] = c.units[0];
        material.lightmapUnits[1] = c.units[1];
        map->BindLightmapPage(commands, material, c.page);
        ASSERT_TRUE(commands.Flush(true));
        for (int32_t unit = 0; unit < 8; ++unit) {
            RenderTexture* expected = nullptr;
            for (int32_t layer = 0; layer < 2; ++layer)
                if (c.units[layer] == unit)
                    expected = c.expected[layer];
            EXPECT_EQ(device_->GetTexture(unit), expected) << "page " << c.page << ", unit " << unit;
        }
    }

    // Without page lists in use every page is out of range.
    map->lightmapPageListCount = 0;
    unbindAll();
    material.lightmapUnits[0] = 0;
    material.lightmapUnits[1] = 1;
    map->BindLightmapPage(commands, material, 0);
    ASSERT_TRUE(commands.Flush(true));
    EXPECT_EQ(device_->GetTexture(0), grey);
    EXPECT_EQ(device_->GetTexture(1), black);
}

// Every material the table names is loaded, each once; materials of the
// cache the map does not use and entries without a material are left alone.
TEST_F(EdMapLightmapDeviceTest, PrepareMaterialsLoadsEachMaterialOfTheTableOnce)
{
    TestFolder folder;
    const String savedAppFolder = AppPaths::GetAppFolder();
    AppPaths::SetAppFolder(folder.Path("."));
    folder.Write("Shaders/a.vs", "#version 120\nvoid main() { gl_Position = vec4(0.0); }\n");
    folder.Write("Shaders/a.fs", "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n");
    folder.Write("Shaders/bad.fs", "#version 120\nFAIL_COMPILE\n");
    for (const char* name : {"brick.png", "spare.png"}) {
        MemoryStream png;
        ASSERT_TRUE(PngWrite(6).Write(png, PageOf(2, 2, 7), 0));
        folder.Write(std::string("Textures/") + name,
                     std::string(reinterpret_cast<const char*>(png.GetData()), size_t(png.GetSize())));
    }
    const std::string definitions =
        "material brick { vertex \"a.vs\" fragment \"a.fs\" unit 0 \"brick.png\" }\n"
        "material broken { vertex \"a.vs\" fragment \"bad.fs\" }\n"
        "material spare { vertex \"a.vs\" fragment \"a.fs\" unit 0 \"spare.png\" }\n";
    MemoryStream text = MemoryStream::FromBuffer(definitions.data(), int32_t(definitions.size()));
    ASSERT_TRUE(cache.LoadFile(String("test.mat"), &text));
    map->FindOrAddMaterial(String("brick"));
    map->FindOrAddMaterial(String("broken"));
    map->materials.Append(String("ghost"), nullptr);

    map->PrepareMaterials(*device_);
    Material& brick = *cache.FindMaterial(String("brick"));
    EXPECT_TRUE(brick.loaded);
    EXPECT_TRUE(brick.programs[0]);
    ASSERT_TRUE(brick.unitTextures[0]);
    EXPECT_NE(brick.unitTextures[0].Get(), device_->GetDefaultTexture(Render::kTexture2D, 0));
    EXPECT_TRUE(cache.FindMaterial(String("broken"))->loaded);
    EXPECT_FALSE(cache.FindMaterial(String("spare"))->loaded);
    EXPECT_FALSE(cache.FindTexture(String("spare.png")));
    EXPECT_EQ(log_.Count("failed to load material broken"), 1);

    const int32_t resources = ResourceCount();
    RenderTexture* brickTexture = brick.unitTextures[0].Get();
    RenderProgram* brickProgram = brick.programs[0].Get();
    map->PrepareMaterials(*device_);
    EXPECT_EQ(ResourceCount(), resources);
    EXPECT_EQ(brick.unitTextures[0].Get(), brickTexture);
    EXPECT_EQ(brick.programs[0].Get(), brickProgram);
    EXPECT_EQ(log_.Count("failed to load material broken"), 1);
    AppPaths::SetAppFolder(savedAppFolder);
}
