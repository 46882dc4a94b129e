// The lightmap scene: the map's static model actors, lights, polygons of
// groups 0 and 1 and the materials they use, handed to the lightmapper.
#include "core/system/Log.h"
#include "engine/editor/EdMap.h"
#include "engine/editor/PolyFlags.h"
#include "engine/editor/lightmap/LightmapSceneRecords.h"
#include "engine/lightmap/Lightmapper.h"
#include "engine/model/ModelDefs.h"
#include "engine/objects/Light.h"
#include "engine/resources/Material.h"
#include "geom/Polygon3.h"

namespace {

// The same value as the map export's kCollinearTolerance, so one outline is cut into the same
// pieces for the bake and for the compiled map.
constexpr float kLightmapCollinearTolerance = 1.0f / 1152.0f;
// Groups with either flag (brush groups, the reserved group) stay out of the scene.
constexpr uint32_t kLightmapSkippedGroupFlags = kBrushCsgGroup | kBrushReserved;

// Keeps the high byte of the alpha, as the export's packed colour does: 0x80FF becomes 0x80.
uint8_t AlphaByte(const EdVertex& v) { return uint8_t(v.alpha >> 8); }

// Gives null for an index outside the table, such as the -1 of a polygon without material, and for
// an entry that has no material loaded, so callers must test the result.
const Material* MaterialOf(const EdMaterialTable& table, int32_t index)
{
    return index >= 0 && index < table.Count() ? table[index].material : nullptr;
}

// Counted before a light is added, this is the number the next dynamic light gets: 0 for the
// first, 1 for the second.
int32_t DynamicLightCount(const Lightmapper& lightmapper)
{
    int32_t count = 0;
    for (const LightmapLight& light : lightmapper.lights)
        count += light.dynamic ? 1 : 0;
    return count;
}

// A reflection image: bled until no transparent pixel is left, halved twice,
// with the normalised flag every pixel's colour scaled up to its largest channel.
void PrepareReflectionImage(Bitmap& image, bool normalized)
{
    // The bleed has to come before the halving, or the colours under transparent pixels would be
    // mixed into the smaller image.
    image.BleedEdges(0, -1, false, false);
    image.HalveBox();
    image.HalveBox();
    if (!normalized)
        return;
    for (int32_t y = 0; y < image.Height(); ++y) {
        uint32_t* row = image.Row(y);
        for (int32_t x = 0; x < image.Width(); ++x) {
            const uint32_t p = row[x];
            const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            const uint32_t largest = std::max(r, std::max(g, b));
            // A black pixel has no channel to scale by and would divide by zero, so it stays as it
            // is.
            if (largest == 0)
                continue;
            // The integer division rounds down: 200, 100, 50 becomes 255, 127, 63. The alpha byte
            // is kept.
            row[x] = (p & 0xFF000000u) | ((r * 255 / largest) << 16) | ((g * 255 / largest) << 8) | (b * 255 / largest);
        }
    }
}

// Adds to the caller's totals instead of starting afresh, so that two images are averaged
// together, pixel by pixel. The sums stay in the 0 to 255 range per pixel; the caller scales them.
void AddMeanColor(const Bitmap& image, double* sum, int64_t& pixels)
{
    for (int32_t y = 0; y < image.Height(); ++y) {
        const uint32_t* row = image.Row(y);
        for (int32_t x = 0; x < image.Width(); ++x) {
            sum[0] += (row[x] >> 16) & 0xFF;
            sum[1] += (row[x] >> 8) & 0xFF;
            sum[2] += row[x] & 0xFF;
        }
    }
    pixels += int64_t(image.Width()) * image.Height();
}

// An image that fails to load is logged and comes back as an empty reference, which lets the
// caller go on with the material's plain reflection colour.
Ref<Bitmap> LoadReflectionImage(const String& name)
{
    Ref<Bitmap> image(new Bitmap());
    const String path = String("Textures/") + name;
    if (!image->LoadFile(path)) {
        LogLine::Printf("Failed to load reflection bitmap from %s", path.CStr());
        return Ref<Bitmap>();
    }
    return image;
}

// The material's emission and reflectance, with its reflection images when
// it names a reflection unit; the average of their pixels stands for its
// reflection colour then.
void EnterLightingMaterial(Lightmapper& lightmapper, const Material& material)
{
    // Stands unless the first reflection image loads and its mean replaces it.
    Geom::Vec3 average = material.reflectColor;
    Ref<Bitmap> images[2];
    const int32_t unit = material.reflectUnit;
    if (unit >= 0 && unit < kMaterialUnitCount) {
        images[0] = LoadReflectionImage(material.unitNames[unit]);
        const int32_t second = material.reflectUnit2;
        // A second image is only tried beside a loaded first one, and not when it names the same
        // unit.
        if (images[0] && second >= 0 && second < kMaterialUnitCount && second != unit) {
            images[1] = LoadReflectionImage(material.unitNames[second]);
            if (images[1] && (images[1]->Width() != images[0]->Width() ||
                              images[1]->Height() != images[0]->Height())) {
                LogLine::Printf("secondardy reflect bitmap has wrong dimensions (%s)",
                                material.unitNames[second].CStr());
                // The pair must agree in size, so a mismatched second image is dropped and the
                // first is used alone, also for the average.
                images[1] = Ref<Bitmap>();
            }
        }
        if (images[0]) {
            double sum[3] = {0.0, 0.0, 0.0};
            int64_t pixels = 0;
            for (Ref<Bitmap>& image : images) {
                if (!image)
                    continue;
                // Prepared before it is measured, so the average describes the shrunken and
                // perhaps normalised pixels that the lightmapper is given.
                PrepareReflectionImage(*image, (material.flags & MaterialFlags::kReflectNormalized) != 0);
                AddMeanColor(*image, sum, pixels);
            }
            // Brings the sums to the range 0 to 1: four pixels of red 255 sum to 1020, and 1020 /
            // (255 * 4) is 1. Without pixels the average becomes black.
            const double scale = pixels > 0 ? 1.0 / (255.0 * double(pixels)) : 0.0;
            average = Geom::Vec3(float(sum[0] * scale), float(sum[1] * scale), float(sum[2] * scale));
            LogLine::Printf("reflect texture average color %g %g %g; material %s", double(average.x),
                            double(average.y), double(average.z), material.name.CStr());
        }
    }
    const Geom::Vec3 emissive = material.emissiveColor * material.emissiveScale;
    const Geom::Vec3 reflectance = average * material.reflectScale;
    // The gather reads the pair {first, second}, the second blended in by the
    // vertex alpha; both of the material's pairs hold it.
    const Ref<Bitmap>* pair = images[0] ? images : nullptr;
    lightmapper.SetMaterialColors(material.name, emissive, reflectance, pair, pair);
}

// The alpha-tested material's mask image; the material has no field of its
// own for it, so its first texture unit is the one traced.
void EnterTraceImage(Lightmapper& lightmapper, const Material& material)
{
    const String path = String("Textures/") + material.unitNames[0];
    Bitmap image;
    // On failure the material is left without a mask image and the bake goes on.
    if (!image.LoadFile(path)) {
        LogLine::Printf("Failed to load trace bitmap from %s", path.CStr());
        return;
    }
    lightmapper.SetMaterialImage(material.name, image);
}

}  // namespace

// Fills the lightmapper in a fixed order: actors with their models and lights, then polygons, then
// the materials both of them used, and the patch groups last, once all patches are in. The set of
// used materials makes sure that each one is entered once, however many surfaces share it.
void EdMap::GatherLightmapScene(Lightmapper& lightmapper)
{
    HashSet<int32_t> usedMaterials;
    for (Core::Object* object : mapPackage->children) {
        if (!object || !object->IsA(Engine::Actor::StaticClass()))
            continue;
        auto* actor = static_cast<Engine::Actor*>(object);
        if (!actor->renderInfo.modelName.IsEmpty())
            AddStaticModelToLightmapScene(lightmapper, *actor, usedMaterials);
        // This is a second test and not an else, so a light that also names a model contributes
        // both.
        if (object->IsA(Engine::Light::StaticClass())) {
            auto* light = static_cast<Engine::Light*>(object);
            // The number must be taken before AddLight, or the light would count itself.
            // ApplyLightmapResults adds one layout per dynamic light in this same order, so
            // mapLight indexes lightmapLayouts; other lights get -1.
            light->mapLight = light->bakedDynamic ? DynamicLightCount(lightmapper) : -1;
            lightmapper.AddLight(MakeLightmapLight(*light));
        }
    }
    ClearLightmapPages();
    AddPolygonsToLightmapScene(lightmapper, usedMaterials);
    // An alpha-tested material lets light through its clear texels whether
    // or not it has lighting values of its own.
    for (const auto& entry : usedMaterials) {
        const Material* material = MaterialOf(materials, entry.key);
        if (!material)
            continue;
        if (material->flags & MaterialFlags::kEmissiveOrReflect)
            EnterLightingMaterial(lightmapper, *material);
        if (material->flags & MaterialFlags::kTraceAlpha)
            EnterTraceImage(lightmapper, *material);
    }
    lightmapper.AddPatchGroups();
}

// Adds the actor's model if it can be loaded and is static; otherwise the actor is left out
// without a message.
void EdMap::AddStaticModelToLightmapScene(Lightmapper& lightmapper, Engine::Actor& actor,
                                          HashSet<int32_t>& usedMaterials)
{
    if (!modelDefs)
        return;
    const String& modelName = actor.renderInfo.modelName;
    HashedName name(modelName.CStr(), modelName.Length());
    modelDefs->LoadModel(name, true);
    ModelDef* definition = modelDefs->Find(name);
    if (!definition || !definition->model || !definition->model->IsStatic())
        return;
    ModelFile& model = *definition->model;
    for (const ModelMaterial& modelMaterial : model.materials) {
        // This may add the model's material to the editor's table. With a negative index the
        // lightmapper still gets the material by name, with bits made from a null material.
        const int32_t index = FindOrAddMaterial(modelMaterial.name);
        if (index >= 0)
            usedMaterials.Add(index);
        lightmapper.AddMaterial(modelMaterial.name, LightmapMaterialBits(MaterialOf(materials, index)));
    }
    LightmapStaticModelInput input;
    input.model = &model;
    input.position = actor.origin;
    input.rotation = Geom::Mat3::FromAngles(actor.angles.x, actor.angles.y, actor.angles.z);
    input.scale = actor.scale;
    // ApplyLightmapResults casts this back to the actor to write its page, scale and offset, so
    // the actor must stay alive until the results are applied.
    input.userData = &actor;
    lightmapper.AddStaticModel(input);
}

// Also used by RebuildVertexNormals, which needs the surfaces without the models and lights.
void EdMap::AddPolygonsToLightmapScene(Lightmapper& lightmapper, HashSet<int32_t>& usedMaterials)
{
    // Plain polygons first, then the patches.
    auto forEachScenePolygon = [this](bool patches, auto&& add) {
        for (int32_t g = 0; g < groups.count; ++g) {
            const EdBrush& group = *groups[g];
            if (group.flags & kLightmapSkippedGroupFlags)
                continue;
            for (int32_t i = 0; i < group.polys.count; ++i) {
                const EdPoly& poly = group.polys[i];
                // The group and polygon indices handed on here are how the results find their way
                // back, so they must be positions in the full arrays and not counts of the
                // polygons that passed.
                if (!(poly.flags & PF_INVISIBLE) && poly.verts.count > 0 && poly.IsPatch() == patches)
                    add(g, i, poly);
            }
        }
    };
    Geom::Polygon3 outline;
    Array<Geom::PolygonPiece> pieces;
    forEachScenePolygon(false, [&](int32_t g, int32_t i, const EdPoly& poly) {
        const Material* material = MaterialOf(materials, poly.material);
        LightmapInputTriangle triangle;
        triangle.material = MaterialName(poly.material);
        triangle.flags = LightmapSceneFlags(poly.flags, material);
        triangle.group = g;
        triangle.id = i;
        poly.GetBspInput(outline);
        pieces.Clear();
        outline.SplitAtCollinearVertices(pieces, kLightmapCollinearTolerance);
        for (const Geom::PolygonPiece& piece : pieces) {
            // A piece of four vertices gives 0 2 1 and 0 3 2, where the map export's fan gives 0 1
            // 2 and 0 2 3.
            for (int32_t k = 2; k < piece.count; ++k) {
                // Wound against the polygon: the baker takes counter-clockwise corners for the front.
                const int32_t corners[3] = {piece[0], piece[k], piece[k - 1]};
                for (int32_t c = 0; c < 3; ++c) {
                    const EdVertex& v = poly.verts[corners[c]];
                    triangle.positions[c] = v.pos;
                    // Every corner starts with the flat plane normal; the normals written back to
                    // the vertices later are those the lightmapper holds after SmoothNormals.
                    triangle.normals[c] = poly.plane.n;
                    triangle.uvs[c] = v.uv;
                    triangle.edgeFlags[c] = AlphaByte(v);
                }
                lightmapper.AddTriangle(triangle);
            }
        }
        if (poly.material >= 0)
            usedMaterials.Add(poly.material);
    });
    forEachScenePolygon(true, [&](int32_t g, int32_t i, const EdPoly& poly) {
        // Transposed (EditorPatchPoint): the editor's columns are the baker's rows.
        const int32_t rows = poly.tessWidth > 0 ? poly.patchVerts.count / poly.tessWidth : 0;
        LightmapInputPatch patch;
        // With tessWidth 3 and 15 vertices the patch is 5 wide and 3 high. ApplyLightmapResults
        // compares the height with tessWidth before it writes anything back.
        patch.width = rows;
        patch.height = poly.tessWidth;
        patch.flags = LightmapSceneFlags(poly.flags, MaterialOf(materials, poly.material));
        patch.material = MaterialName(poly.material);
        patch.group = g;
        patch.id = i;
        // Runs over whole rows only, and over nothing when tessWidth is 0.
        for (int32_t k = 0; k < rows * poly.tessWidth; ++k) {
            const EdVertex& v = poly.patchVerts[EditorPatchPoint(k, poly.tessWidth, rows)];
            // The two layout coordinates are swapped to match the transposed grid.
            const Geom::Vec2 layout(v.patchUv.y, v.patchUv.x);
            patch.vertices.Add(LightmapInputPatchVertex{v.pos, v.uv, layout, AlphaByte(v)});
        }
        lightmapper.AddPatch(patch);
        if (poly.material >= 0)
            usedMaterials.Add(poly.material);
    });
}
