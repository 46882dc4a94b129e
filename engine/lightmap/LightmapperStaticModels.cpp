// Static models in the bake: instances, the model's triangles and instance
// charts (grouping's last step), the sub-charts of every instance, and the
// model given back as it was when the bake ends.
#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>

#include "core/system/Log.h"
#include "engine/editor/PolyFlags.h"
#include "engine/lightmap/Lightmapper.h"
#include "engine/model/ModelFile.h"

namespace {

// World units added to an instance's boxes in AddStaticModel: the box put into instanceTree grows
// by 0.05, hitBounds by half of that, 0.025. The gap keeps hitBounds inside the tree's box, and
// both boxes of a flat model still have some thickness.
constexpr float kInstanceBoundsMargin = 0.05f;
constexpr float kInstanceHitMargin = kInstanceBoundsMargin / 2.0f;

// Model material flags the baker reads, and its triangle flags for them.
struct ModelFlagRule {
    uint64_t modelFlag;
    int32_t triangleFlag;
};
// Rules are tested one by one, so a material with several of these flags gets every matching
// triangle flag.
constexpr ModelFlagRule kModelFlagRules[] = {
    {PF_INVISIBLE, kLightmapRayTransparent},
    {PF_NO_SHADOW, kLightmapRayTransparentToo},
    {PF_BOTHSIDED, kLightmapTwoSided},
};

Geom::Vec3 ModelPosition(const ModelVertex& v)
{
    return Geom::Vec3(v.position[0], v.position[1], v.position[2]);
}

// Model space to world: the root transform as the renderer draws the model,
// then scale and rotation, then the position.
Geom::Mat4 InstanceMatrix(const LightmapStaticModelInput& input)
{
    // Points are row vectors, so the left matrix acts first and the position sits in the last row.
    // The scale multiplies the rotation rows only, never the position: with identity root and
    // rotation, scale 2 and position (10, 0, 0), the vertex (1, 0, 0) lands at (12, 0, 0).
    const Geom::Mat3& r = input.rotation;
    const float s = input.scale;
    const Geom::Mat4 placement(Geom::Vec4(r.rows[0].x * s, r.rows[0].y * s, r.rows[0].z * s, 0.0f),
                               Geom::Vec4(r.rows[1].x * s, r.rows[1].y * s, r.rows[1].z * s, 0.0f),
                               Geom::Vec4(r.rows[2].x * s, r.rows[2].y * s, r.rows[2].z * s, 0.0f),
                               Geom::Vec4(input.position.x, input.position.y, input.position.z, 1.0f));
    return input.model->header.rootTransform * placement;
}

bool HasEmission(const LightmapMaterial& material)
{
    return material.emissive.x != 0.0f || material.emissive.y != 0.0f || material.emissive.z != 0.0f;
}

// A sub-chart: the stored chart's layout and lighting arrays, its triangle
// indexes moved to where the model's triangles start.
LightmapGroup* CopyStoredChart(const LightmapGroup& stored, int32_t firstTriangle)
{
    // The copy starts without parent or instance; the callers set those and add it to charts.
    // Bounds and projection are copied unchanged, so they stay in model space, and EvaluateSample
    // applies the instance's matrix to the finished sample instead.
    LightmapGroup* chart = new LightmapGroup();
    chart->random = stored.random;
    chart->triangles = stored.triangles;
    for (int32_t& t : chart->triangles)
        t += firstTriangle;
    chart->runTriangles = stored.runTriangles;
    // Negative entries mark runs without a triangle and must stay negative. With firstTriangle
    // 1000, a shifted -1 would become 999, a triangle that belongs to something else.
    for (int32_t& t : chart->runTriangles)
        if (t >= 0)
            t += firstTriangle;
    chart->runLengths = stored.runLengths;
    for (int32_t b = 0; b < 3; ++b) {
        chart->layers[b] = stored.layers[b];
        chart->bounceLayers[b] = stored.bounceLayers[b];
    }
    chart->sourceLight = stored.sourceLight;
    chart->coverage = stored.coverage;
    chart->texelCount = stored.texelCount;
    chart->chartKey = stored.chartKey;
    chart->width = stored.width;
    chart->height = stored.height;
    chart->page = stored.page;
    chart->x = stored.x;
    chart->y = stored.y;
    chart->patchIndex = stored.patchIndex;
    chart->flags = stored.flags;
    chart->texelSizeU = stored.texelSizeU;
    chart->texelSizeV = stored.texelSizeV;
    chart->samplesPerTexel = stored.samplesPerTexel;
    chart->worldBounds = stored.worldBounds;
    chart->chartRect = stored.chartRect;
    chart->projection = stored.projection;
    chart->rotated = stored.rotated;
    chart->staticModelChart = stored.staticModelChart;
    return chart;
}

}  // namespace

// Registers one placement of a model. The model's own record is made only for its first instance
// and shared by later ones; the instance keeps its matrices, its boxes and the record's index.
// Input without a model or with an unusable scale is logged and dropped before anything is
// changed.
void Lightmapper::AddStaticModel(const LightmapStaticModelInput& input)
{
    if (!input.model) {
        LogLine::Print("AddStaticModel: no model");
        return;
    }
    // Written as a negated comparison so that NaN fails it too; infinity passes the first half and
    // is caught by the second. A zero scale would leave a matrix without an inverse.
    if (!(input.scale > 0.0f) || !std::isfinite(input.scale)) {
        LogLine::Printf("AddStaticModel: bad scale %g for model %s", double(input.scale), input.model->GetName().CStr());
        return;
    }
    LightmapInstance instance;
    instance.input = input;
    instance.matrix = InstanceMatrix(input);
    instance.inverse = instance.matrix.Inverted();
    instance.normalRotation = instance.matrix.ToMat3();
    // The matrix's 3x3 part still carries the scale. One row's length serves for all three because
    // the scale is uniform: at scale 2 with an unscaled root each row has length 2 and is divided
    // back to 1. A zero length skips the division.
    const float rowLength = Geom::Vec3::FromVec4(instance.matrix.rows[0]).Length();
    if (rowLength != 0.0f)
        for (Geom::Vec3& row : instance.normalRotation.rows)
            row = row / rowLength;
    // Every vertex is transformed, rather than the corners of a model-space box, so the bounds
    // stay tight when the instance is rotated.
    for (const ModelVertex& v : input.model->vertices)
        instance.worldBounds.AddPoint(instance.matrix.TransformPoint(ModelPosition(v)));
    // Copied before worldBounds grows below; taken afterwards, hitBounds would end up the larger
    // of the two.
    instance.hitBounds = instance.worldBounds;
    instance.hitBounds.InflateVec3(Geom::Vec3(kInstanceHitMargin, kInstanceHitMargin, kInstanceHitMargin));
    instance.worldBounds.InflateVec3(Geom::Vec3(kInstanceBoundsMargin, kInstanceBoundsMargin, kInstanceBoundsMargin));

    const int32_t modelsBefore = staticModels.Count();
    // FindOrAdd does not say whether the model was new, so the count taken before it is compared
    // with the count after.
    auto entry = staticModels.FindOrAdd(input.model);
    if (!entry)
        return;
    if (staticModels.Count() > modelsBefore) {
        LightmapStaticModel& record = entry.Value();
        record.model = input.model;
        // The bake's material index is stored in the model's own submesh. The unsigned comparison
        // also rejects an index of -1, and a submesh without a valid material is registered under
        // the empty name.
        for (ModelSubmesh& submesh : input.model->submeshes) {
            const bool named = submesh.material < uint32_t(input.model->materials.count);
            submesh.spare = AddMaterial(named ? input.model->materials[int32_t(submesh.material)].name : String(), 0);
        }
        // Walks all models, but those already prepared only have their query contexts updated; the
        // trees are built for the new one alone.
        PrepareStaticModels();
    }
    instance.model = entry.Index();
    const int32_t index = instances.Add(instance);
    // A negative index means the instance was not stored, so it must not enter the tree, whose
    // entries are indexes into instances.
    if (index >= 0) {
        instanceTree.Add(instance.worldBounds, index);
        instanceRays.Clear();
    }
}

// The first bake after the models were given back prepares them again;
// every bake sizes their query contexts for the workers it runs on.
void Lightmapper::PrepareStaticModels()
{
    for (auto& entry : staticModels) {
        LightmapStaticModel& record = entry.value;
        // The guard keeps a repeated call from saving the baker's own ray callback, bound in
        // InjectStaticModels, as the model's previous one. RestoreStaticModels would then put back
        // the wrong callback.
        if (!record.prepared) {
            record.previousRayTest = record.model->rayTree.rayTest;
            record.previousRayHitsWithinBoxes = record.model->rayTree.rayHitsWithinBoxes;
            record.model->BuildTrees(PF_NO_RAYCAST);
            record.prepared = true;
        }
        record.model->UpdateQueryContexts();
    }
}

// Undoes the preparation: the saved callback and box setting return first, then the trees are
// rebuilt with 0 in place of PF_NO_RAYCAST. Clearing prepared makes a second call harmless and
// lets the next PrepareStaticModels start afresh.
void Lightmapper::RestoreStaticModels()
{
    for (auto& entry : staticModels) {
        LightmapStaticModel& record = entry.value;
        if (!record.prepared)
            continue;
        record.model->rayTree.rayTest = record.previousRayTest;
        record.model->rayTree.rayHitsWithinBoxes = record.previousRayHitsWithinBoxes;
        record.model->BuildTrees(0);
        record.prepared = false;
    }
}

void Lightmapper::ReleaseStaticModels()
{
    // Has to come before the clearing, since the records hold the models' saved ray settings.
    RestoreStaticModels();
    for (auto& entry : staticModels) {
        LightmapStaticModel& record = entry.value;
        if (record.placeholder)
            record.placeholder->Release();
        // These are the stored originals. The copies in charts are not released here, but they
        // point into instances and must not be followed there once it is cleared.
        for (LightmapGroup* chart : record.charts)
            chart->Release();
    }
    staticModels.Clear();
    instances.Clear();
    instanceTree.Clear();
    instanceRays.Clear();
}

// Adds each model's triangles once, then gives every instance its own chart: a model of 100
// triangles placed three times adds 100 triangles, not 300. It must run before InjectStaticModels,
// which relies on the records' firstTriangle and stored charts and on instance.chart.
void Lightmapper::InjectStaticModelGroups()
{
    if (instances.IsEmpty())
        return;
    LogLine::Print("LM: Inject static model groups");
    ReportProgress(0, 0, String("Inject static model groups"));
    for (auto& entry : staticModels)
        InjectModelTriangles(entry.value);
    for (LightmapInstance& instance : instances) {
        const LightmapStaticModel& record = staticModels.EntryAt(instance.model).value;
        instance.firstTriangle = record.firstTriangle;
        // Models with an empty lightmap, or one larger than a page, have no placeholder; their
        // instances get no chart but still know where their triangles start.
        if (!record.placeholder)
            continue;
        LightmapGroup* chart = CopyStoredChart(*record.placeholder, 0);
        // A pointer into the instances array, so no instance may be added while charts refer to
        // it.
        chart->instance = &instance;
        for (int32_t b = 0; b < basisCount && b < 3; ++b) {
            chart->layers[b].SetCount(chart->width * chart->height);
            chart->layers[b].Fill(Geom::Vec3(0.0f, 0.0f, 0.0f));
        }
        instance.chart = chart;
        charts.Add(chart);
    }
}

void Lightmapper::InjectModelTriangles(LightmapStaticModel& record)
{
    const ModelFile& model = *record.model;
    const char* name = model.GetName().CStr();
    // Held in 64 bits so that a size above INT32_MAX stays positive: it is clamped for the layout
    // reader but compared unclamped with the page size below.
    const int64_t width = model.header.lightmapWidth, height = model.header.lightmapHeight;
    // Taken before any triangle is added. Model triangle k becomes triangles[firstTriangle + k],
    // which is the shift CopyStoredChart applies to the stored charts.
    record.firstTriangle = triangles.count;
    if (!ReadStaticModelLayout(model.lightmapBlob.items, model.lightmapBlob.count, model.triangles.count,
                               int32_t(std::min<int64_t>(width, INT32_MAX)),
                               int32_t(std::min<int64_t>(height, INT32_MAX)), record.triangleCharts,
                               record.charts)) {
        LogLine::Printf("static model %s: bad lightmap layout", name);
        // The loop below reads one entry per triangle, so the array is given its full length, with
        // -1 for no chart. The triangles still join the bake.
        record.triangleCharts.SetCount(model.triangles.count);
        record.triangleCharts.Fill(-1);
    }
    // A lightmap exactly as large as the page is still accepted.
    if (width > pageSize || height > pageSize) {
        // Baked as a model without charts: no instance chart could hold them.
        LogLine::Printf("static model %s: lightmap %d x %d larger than the page", name, int(width), int(height));
        for (LightmapGroup* chart : record.charts)
            chart->Release();
        record.charts.Clear();
        record.triangleCharts.SetCount(model.triangles.count);
        record.triangleCharts.Fill(-1);
    } else if (width > 0 && height > 0) {
        // One rectangle the size of the model's whole lightmap, with no triangles and no covered
        // texels. Each instance takes a copy of it, which becomes the parent of that instance's
        // sub-charts.
        LightmapGroup* placeholder = new LightmapGroup();
        placeholder->width = int32_t(width);
        placeholder->height = int32_t(height);
        placeholder->texelCount = int32_t(width * height);
        placeholder->coverage.SetCount(int32_t(LightmapGroup::CoverageWords(width * height)));
        placeholder->coverage.Fill(0);
        placeholder->staticModelChart = true;
        record.placeholder = placeholder;
    }

    triangles.Reserve(triangles.count + model.triangles.count);
    for (int32_t k = 0; k < model.triangles.count; ++k) {
        const ModelTriangle& source = model.triangles[k];
        LightmapTriangle t;
        std::fill(std::begin(t.edges), std::end(t.edges), -1);
        std::fill(std::begin(t.layoutCoords), std::end(t.layoutCoords), -1);
        std::fill(std::begin(t.neighbours), std::end(t.neighbours), -1);
        std::fill(std::begin(t.edgeFlags), std::end(t.edgeFlags), uint8_t(0));
        Geom::Vec3 corners[3];
        for (int32_t c = 0; c < 3; ++c) {
            const ModelVertex& v = model.vertices[int32_t(source.vertices[c])];
            float normal[4], tangent[4];
            UnpackSnorm16x4(v.normal, normal);
            UnpackSnorm16x4(v.tangent, tangent);
            // The face normal is computed from these unwelded positions, while the triangle itself
            // stores welded indexes.
            corners[c] = ModelPosition(v);
            t.positions[c] = WeldPosition(corners[c]);
            t.uvs[c] = WeldUv(Geom::Vec2(v.uv[0], v.uv[1]));
            t.normals[c] = WeldNormal(Geom::Vec3(normal[0], normal[1], normal[2]));
            t.tangents[c] = Geom::Vec4(tangent[0], tangent[1], tangent[2], tangent[3]);
            t.lightmapCoords[c] = Geom::Vec2(0.0f, 0.0f);
        }
        Geom::Vec3 face = Cross(corners[1] - corners[0], corners[2] - corners[0]);
        const float length = face.Length();
        // A triangle without area keeps a zero normal instead of dividing by zero.
        if (length != 0.0f)
            face = face / length;
        t.planeNormal = WeldNormal(face);
        const ModelMaterial* material =
            source.material < uint32_t(model.materials.count) ? &model.materials[int32_t(source.material)] : nullptr;
        t.material = AddMaterial(material ? material->name : String(), 0);
        // The bake material's flags come first; the model's own material can only add to them.
        t.flags = materials[t.material].flags;
        for (const ModelFlagRule& rule : kModelFlagRules)
            if (material && (material->flags & rule.modelFlag))
                t.flags |= rule.triangleFlag;
        // The driver marked the scene's emitters before these triangles came.
        if (HasEmission(materials[t.material]))
            t.flags |= kLightmapEmitter | kLightmapLit;
        // An index among the model's stored charts, not into the bake's charts.
        t.chart = record.triangleCharts[k];
        // With owner at -1, EvaluateTriangleSample finds the surface by projection along the
        // chart's axis and not through layoutCoords.
        t.chartKey = t.group = t.id = t.page = t.owner = t.patchCell = -1;
        triangles.Add(t);
    }
}

void Lightmapper::InjectStaticModels()
{
    if (instances.IsEmpty())
        return;
    LogLine::Print("LM: Inject static models");
    ReportProgress(0, 0, String("Inject static models"));
    for (LightmapInstance& instance : instances) {
        LightmapStaticModel& record = staticModels.EntryAt(instance.model).value;
        // An instance's sub-charts lie together in the stored order. If charts holds 40 entries
        // and the model has 3 stored charts, this instance takes 40 to 42 and the next one starts
        // at 43.
        instance.firstChart = charts.count;
        for (const LightmapGroup* stored : record.charts) {
            LightmapGroup* chart = CopyStoredChart(*stored, record.firstTriangle);
            // A stored chart counts whole coverage words; the lighting stages
            // size and index its layers by its texels.
            chart->texelCount = chart->width * chart->height;
            chart->parent = instance.chart;
            chart->instance = &instance;
            // Needs the run triangles already shifted by firstTriangle, since it looks their
            // materials up in the bake's triangle list.
            AddStoredEmission(*chart);
            charts.Add(chart);
        }
        record.model->rayTree.rayTest.BindMethod(this, &Lightmapper::RayTestTriangle);
        // A triangle's hits lie within its box, and the tree keeps the boxes:
        // a ray tests only the triangles of a large leaf it may reach, as in
        // the scene tree (a vertex of a height field puts its six triangles
        // into one leaf).
        record.model->rayTree.rayHitsWithinBoxes = true;
    }
}

// What packing adds for scene charts: an emitter's light in the texels its
// samples cover, so that the gather sees a glowing model.
void Lightmapper::AddStoredEmission(LightmapGroup& chart) const
{
    if (chart.sourceLight.count < chart.width * chart.height)
        return;
    // Carries on from texel to texel: the runs lie in texel order, and those of one texel add up
    // to samplesPerTexel. With 16 samples, a run of 4 on an emitter of strength 8 adds 8 * 4 / 16
    // = 2 to its texel.
    int32_t run = 0;
    for (int32_t texel = 0; texel < chart.width * chart.height; ++texel) {
        int32_t filled = 0;
        while (filled < chart.samplesPerTexel && run < chart.runTriangles.count) {
            const int32_t t = chart.runTriangles[run];
            const int32_t length = chart.runLengths[run++];
            if (t >= 0 && HasEmission(materials[triangles[t].material]))
                chart.sourceLight[texel] += materials[triangles[t].material].emissive * float(length) /
                                            float(chart.samplesPerTexel);
            // Runs without a triangle or emission count too; skipping them would shift the
            // following texels onto the wrong runs.
            filled += length;
        }
    }
}
