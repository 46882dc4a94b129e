// Grouping triangles into charts: explicit charts by editor polygon, growth
// over neighbours, merging, moving isolated triangles, then the charts'
// order for the atlas and the border edges.
#include "core/containers/Sort.h"
#include "core/system/Log.h"
#include "core/threads/JobSystem.h"
#include "engine/lightmap/Lightmapper.h"

namespace {

int64_t LightmapPolygonKey(int32_t id, int32_t group)
{
    return int64_t(uint64_t(uint32_t(id)) << 32 | uint32_t(group));
}

}  // namespace

// Merge attempts that failed, by (smaller, larger) chart, with both charts'
// versions then: the same two unchanged charts fail again, so the test is
// skipped. A chart's version counts the changes to its triangle list.
struct Lightmapper::ChartMergeMemo {
    Array<uint32_t> versions;
    HashMap<int64_t, uint64_t> failed;

    static int64_t Key(int32_t small, int32_t large)
    {
        return int64_t(uint64_t(uint32_t(small)) << 32 | uint32_t(large));
    }
    uint64_t Versions(int32_t small, int32_t large) const
    {
        return uint64_t(versions[small]) << 32 | versions[large];
    }
};

void Lightmapper::Group()
{
    // Largest projected area first; every pass walks this order and leaves
    // the patch triangles, which have their charts, alone.
    Array<int32_t> order;
    for (int32_t i = 0; i < triangles.count; ++i) {
        if (triangles[i].owner >= 0)
            continue;
        triangles[i].chart = -1;
        order.Add(i);
    }
    // CompareTriangles on areas worked out once per triangle.
    Array<float> plainAreas, projectedAreas;
    plainAreas.Resize(triangles.count);
    projectedAreas.Resize(triangles.count);
    for (int32_t t : order)
        projectedAreas[t] = ProjectedTriangleArea(t, plainAreas[t]);
    if (order.count > 1)
        QuickSort(order.begin(), 0, order.count - 1, [&](int32_t a, int32_t b) {
            if (projectedAreas[a] < 0.0f || projectedAreas[b] < 0.0f)
                return plainAreas[a] > plainAreas[b];
            return projectedAreas[a] > projectedAreas[b];
        });

    // The triangles of one editor polygon share a chart whatever they face.
    HashMap<int64_t, int32_t> polygonCharts;
    for (int32_t t : order) {
        const LightmapTriangle& triangle = triangles[t];
        if (triangle.id < 0)
            continue;
        const int64_t key = LightmapPolygonKey(triangle.id, triangle.group);
        if (const int32_t* chart = polygonCharts.FindValue(key))
            JoinChart(t, *chart);
        else
            polygonCharts.FindOrAdd(key).Value() = MakeChart(t);
    }

    ReportProgress(0, 0, String("Grouping (assign)"));
    for (int32_t t : order) {
        if (triangles[t].chart < 0)
            MakeChart(t);
        for (int32_t neighbour : triangles[t].neighbours)
            if (neighbour >= 0 && triangles[neighbour].chart < 0 && CanJoinChart(neighbour, triangles[t].chart))
                JoinChart(neighbour, triangles[t].chart);
    }

    ReportProgress(0, 0, String("Grouping (merge)"));
    ChartMergeMemo memo;
    memo.versions.Resize(charts.count);
    while (MergeCharts(order, memo)) {
    }

    HashMap<int64_t, int32_t> idCounts;
    for (int32_t t : order)
        if (triangles[t].id >= 0)
            ++idCounts.FindOrAdd(LightmapPolygonKey(triangles[t].id, triangles[t].group)).Value();
    int32_t moved = 0;
    for (int32_t pass = MoveIsolatedTriangles(order, idCounts); pass > 0; pass = MoveIsolatedTriangles(order, idCounts))
        moved += pass;
    if (moved > 0) {
        LogLine::Printf("%d isolated group tris moved", int(moved));
        BuildConnectivity();
    }

    ReportProgress(0, 0, String("Grouping (compress)"));
    CompressCharts();
    LogLine::Printf("%d groups found", int(charts.count));

    ReportProgress(0, 0, String("Grouping (allocate)"));
    // An occlusion bake has one basis; set once, before the jobs read it.
    if (aoDistance > 0.0f)
        basisCount = 1;
    JobSystem::ParallelFor(JobSystem::IndexBody::FromMethod(this, &Lightmapper::AllocateChart), charts.count, 1);
    InjectStaticModelGroups();
    LogLine::Print("LM: allocated, sorting...");
    ReportProgress(0, 0, String("Sorting groups"));
    SortCharts();
    FlagChartBorders();
}

int32_t Lightmapper::MakeChart(int32_t triangle)
{
    LightmapTriangle& t = triangles[triangle];
    LightmapGroup* chart = new LightmapGroup();
    chart->flags = (t.flags & kLightmapSky) | (t.flags & (7 << kLightmapSmoothingShift));
    chart->texelSizeU = chart->texelSizeV = TriangleTexelSize(triangle);
    chart->triangles.Add(triangle);
    chart->chartKey = t.chartKey;
    chart->chartRect = TriangleTexelRect(triangle);
    t.chart = charts.Add(chart);
    return t.chart;
}

void Lightmapper::JoinChart(int32_t triangle, int32_t chart)
{
    LightmapGroup& c = *charts[chart];
    c.triangles.Add(triangle);
    c.chartRect.AddBox(TriangleTexelRect(triangle));
    triangles[triangle].chart = chart;
}

// The smaller of two neighbouring charts moves into the larger when every one
// of its triangles may join it.
bool Lightmapper::MergeCharts(const Array<int32_t>& order, ChartMergeMemo& memo)
{
    bool merged = false;
    for (int32_t t : order) {
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t neighbour = triangles[t].neighbours[k];
            if (neighbour < 0)
                continue;
            const int32_t own = triangles[t].chart;
            const int32_t other = triangles[neighbour].chart;
            if (other < 0 || other == own)
                continue;
            const bool ownSmaller = charts[own]->triangles.count < charts[other]->triangles.count;
            const int32_t small = ownSmaller ? own : other;
            const int32_t large = ownSmaller ? other : own;
            LightmapGroup& from = *charts[small];
            LightmapGroup& into = *charts[large];
            const int64_t pair = ChartMergeMemo::Key(small, large);
            if (const uint64_t* versions = memo.failed.FindValue(pair))
                if (*versions == memo.Versions(small, large))
                    continue;
            bool fits = true;
            for (int32_t i = 0; i < from.triangles.count && fits; ++i)
                fits = CanJoinChart(from.triangles[i], large);
            if (!fits) {
                memo.failed.FindOrAdd(pair).Value() = memo.Versions(small, large);
                continue;
            }
            ++memo.versions[small];
            ++memo.versions[large];
            for (int32_t member : from.triangles) {
                into.triangles.Add(member);
                triangles[member].chart = large;
            }
            into.chartRect.AddBox(from.chartRect);
            from.triangles.Clear();
            merged = true;
        }
    }
    return merged;
}

// One pass: a triangle with no polygon of its own whose neighbours on two
// edges share a chart moves there when its face is within the smoothing
// angle of theirs and it may join. The number moved.
int32_t Lightmapper::MoveIsolatedTriangles(const Array<int32_t>& order, HashMap<int64_t, int32_t>& idCounts)
{
    int32_t moved = 0;
    for (int32_t t : order) {
        LightmapTriangle& triangle = triangles[t];
        if (triangle.id >= 0) {
            const int32_t* count = idCounts.FindValue(LightmapPolygonKey(triangle.id, triangle.group));
            if (count && *count > 1)
                continue;
        }
        // A patch triangle on the edge counts as none: a patch's chart holds
        // its grid alone.
        int32_t neighbour[3], chartOf[3];
        for (int32_t k = 0; k < 3; ++k) {
            neighbour[k] = FindNeighbour(t, k);
            if (neighbour[k] >= 0 && triangles[neighbour[k]].owner >= 0)
                neighbour[k] = -1;
            chartOf[k] = neighbour[k] >= 0 ? triangles[neighbour[k]].chart : -1;
        }
        int32_t target = -1;
        if (chartOf[0] >= 0 && (chartOf[0] == chartOf[1] || chartOf[0] == chartOf[2]))
            target = chartOf[0];
        else if (chartOf[1] >= 0 && chartOf[1] == chartOf[2])
            target = chartOf[1];
        if (target < 0 || target == triangle.chart)
            continue;
        const float cosine = SmoothingAngleCosines[(triangle.flags >> kLightmapSmoothingShift) & 7];
        bool smooth = true;
        for (int32_t k = 0; k < 3 && smooth; ++k) {
            if (chartOf[k] != target || triangle.planeNormal < 0 || triangles[neighbour[k]].planeNormal < 0)
                continue;
            smooth = !(Dot(normals[triangles[neighbour[k]].planeNormal], normals[triangle.planeNormal]) < cosine);
        }
        if (!smooth)
            continue;
        const int32_t ownKey = triangle.chartKey;
        triangle.chartKey = charts[target]->chartKey;
        if (!CanJoinChart(t, target)) {
            triangle.chartKey = ownKey;
            continue;
        }
        const int32_t previous = triangle.chart;
        if (previous >= 0) {
            Array<int32_t>& list = charts[previous]->triangles;
            for (int32_t i = 0; i < list.count; ++i) {
                if (list[i] == t) {
                    list[i] = list.Last();
                    list.SetCount(list.count - 1);
                    break;
                }
            }
        }
        JoinChart(t, target);
        ++moved;
    }
    return moved;
}

void Lightmapper::CompressCharts()
{
    Array<int32_t> newIndex;
    newIndex.Resize(charts.count);
    int32_t kept = 0;
    for (int32_t i = 0; i < charts.count; ++i) {
        if (charts[i]->triangles.IsEmpty()) {
            charts[i]->Release();
            newIndex[i] = -1;
            continue;
        }
        newIndex[i] = kept;
        charts[kept++] = charts[i];
    }
    charts.SetCount(kept);
    for (LightmapTriangle& triangle : triangles)
        if (triangle.chart >= 0 && triangle.chart < newIndex.count)
            triangle.chart = newIndex[triangle.chart];
    RenumberPatchCharts();
}

// Larger texel areas first, then wider; equal charts keep their order. Each
// chart renumbers its own triangles, whose indexes may be relative to a
// model instance.
void Lightmapper::SortCharts()
{
    StableSort(charts.begin(), charts.count, [](const LightmapGroup* a, const LightmapGroup* b) {
        const int64_t areaA = int64_t(a->width) * a->height;
        const int64_t areaB = int64_t(b->width) * b->height;
        if (areaA != areaB)
            return areaA > areaB;
        return a->width > b->width;
    });
    for (int32_t i = 0; i < charts.count; ++i)
        for (int32_t triangle : charts[i]->triangles)
            triangles[triangle].chart = i;
    RenumberPatchCharts();
}

// A patch follows its chart to the chart's new index; a patch whose chart
// was dropped for want of triangles has none, and so never gets a page.
void Lightmapper::RenumberPatchCharts()
{
    for (LightmapPatch& patch : patches)
        patch.chart = -1;
    for (int32_t i = 0; i < charts.count; ++i) {
        const LightmapGroup& chart = *charts[i];
        if (!chart.staticModelChart && chart.patchIndex >= 0 && chart.patchIndex < patches.count)
            patches[chart.patchIndex].chart = i;
    }
}

// An edge whose neighbour is missing or in another chart borders its chart.
void Lightmapper::FlagChartBorders()
{
    for (LightmapTriangle& triangle : triangles)
        triangle.flags &= ~kLightmapGroupingClears;
    for (int32_t i = 0; i < charts.count; ++i) {
        for (int32_t t : charts[i]->triangles) {
            LightmapTriangle& triangle = triangles[t];
            for (int32_t k = 0; k < 3; ++k) {
                const int32_t neighbour = triangle.neighbours[k];
                if (neighbour < 0 || triangles[neighbour].chart != triangle.chart)
                    triangle.flags |= kLightmapBorderEdge0 << k;
            }
        }
    }
}
