// The atlas stage: the first placement over full pages, the searches for the
// smallest last page, its re-bake, and the pages' bleeding (with the seams
// stitched in between) and alpha packing.
#include <algorithm>

#include "core/system/Log.h"
#include "core/system/Stopwatch.h"
#include "engine/lightmap/LightmapColor.h"
#include "engine/lightmap/Lightmapper.h"

namespace {

// One atlas per basis slot with w x h pages of the page fill: a trial's or a
// re-bake's pages.
struct LightmapScratchAtlases {
    LightmapScratchAtlases(int32_t w, int32_t h)
        : slots{Atlas(w, h, kLightmapPageFill), Atlas(w, h, kLightmapPageFill), Atlas(w, h, kLightmapPageFill)}
    {
    }
    Atlas slots[Lightmapper::kAtlasSlots];
};

int32_t LightmapCeilPowerOfTwo(int32_t value)
{
    int32_t power = 1;
    while (power < value)
        power *= 2;
    return power;
}

// The search state shared by the three searches: the trial count and the
// best size so far.
struct LightmapPageSearch {
    int32_t pass = 0;
    int32_t bestWidth;
    int32_t bestHeight;
    bool cancelled = false;
};

// What a trial placement changes in a chart.
struct LightmapChartPlace {
    int32_t page;
    bool rotated;
};

}  // namespace

void Lightmapper::BuildAtlas()
{
    Stopwatch stopwatch;
    stopwatch.Start();
    for (int32_t basis = 0; basis < basisCount; ++basis) {
        atlases[basis].Clear();
        atlases[basis].SetPageSize(pageSize, pageSize);
        atlases[basis].ClearPages(kLightmapPageFill);
        atlases[basis].SetMergeFlag(true);
    }
    if (!PlaceCharts(pageSize, pageSize, charts, atlases, true))
        LogLine::Print("Fatal: failed to build initial atlas groups!");
    const int32_t last = atlases[0].GetPageCount() - 1;
    if (last < 0)
        return;
    Array<LightmapGroup*> lastCharts;
    for (LightmapGroup* chart : charts)
        if (chart->page == last)
            lastCharts.Add(chart);

    if (!(flags & LM_NO_PAGE_SHRINK)) {
        LightmapPageSearch search{0, pageSize, pageSize};
        // A trial places the charts on pages of its own: afterwards they are
        // back where the real placement put them, which is where they stay
        // when no smaller page is found.
        Array<LightmapChartPlace> placed;
        for (const LightmapGroup* chart : lastCharts)
            placed.Add({chart->page, chart->rotated});
        auto trial = [&](int32_t w, int32_t h) {
            if (IsCancelled()) {
                search.cancelled = true;
                return false;
            }
            ReportProgress(0, 100, String::FromFormat("Optimizing atlas, pass %d", ++search.pass));
            LightmapScratchAtlases scratch(w, h);
            const bool fits =
                PlaceCharts(w, h, lastCharts, scratch.slots, false) && scratch.slots[0].GetPageCount() <= 1;
            for (int32_t i = 0; i < lastCharts.count; ++i) {
                lastCharts[i]->page = placed[i].page;
                lastCharts[i]->rotated = placed[i].rotated;
            }
            return fits;
        };
        const bool halving = (flags & LM_POW2_SEARCH) != 0;
        const int32_t step = sizeStep;
        // The square search.
        {
            int32_t lo = 0;
            int32_t hi = pageSize / step;
            int32_t w = pageSize;
            int32_t h = pageSize;
            while (lo < hi) {
                const int32_t mid = (lo + hi) / 2;
                if (halving) {
                    w /= 2;
                    h /= 2;
                } else {
                    w = h = step * mid;
                }
                if (w < 2 * step && h < 2 * step)
                    break;
                const bool fits = trial(w, h);
                if (search.cancelled)
                    return;
                if (fits) {
                    hi = mid - 1;
                    if (w < search.bestWidth && h < search.bestHeight) {
                        search.bestWidth = w;
                        search.bestHeight = h;
                    }
                } else {
                    lo = mid + 1;
                    if (halving)
                        break;
                }
            }
        }
        // One side at a time, the other held at its best: the bounds start at
        // the best side in texels, so the first trials are larger than it.
        for (int32_t axis = 1; axis >= 0; --axis) {
            int32_t& best = axis ? search.bestHeight : search.bestWidth;
            int32_t lo = 0;
            int32_t hi = best;
            int32_t side = best;
            while (lo < hi) {
                const int32_t mid = (lo + hi) / 2;
                side = halving ? side / 2 : step * mid;
                if (side < 2 * step)
                    break;
                const bool fits = axis ? trial(search.bestWidth, side) : trial(side, search.bestHeight);
                if (search.cancelled)
                    return;
                if (fits) {
                    hi = mid - 1;
                    best = std::min(best, side);
                } else {
                    lo = mid + 1;
                    if (halving)
                        break;
                }
            }
        }
        if (search.bestWidth != pageSize || search.bestHeight != pageSize)
            RebakeLastPage(lastCharts, last, search.bestWidth, search.bestHeight);
    }

    const int32_t passes = (flags & LM_BLEED_ALL) ? -1 : 1;
    auto bleed = [&]() {
        for (int32_t basis = 0; basis < basisCount; ++basis)
            for (int32_t page = 0; page < atlases[basis].GetPageCount(); ++page)
                atlases[basis].GetPage(page)->GetBitmap().BleedEdges(0, passes, false, true);
    };
    bleed();
    FixSeams();
    bleed();
    if (basisCount == 3)
        PackThirdBasis();
    LogLine::Printf("build atlas took %d msec", int(stopwatch.Stop()));
    LogLine::Printf("Number of atlases: %d (num_bases=%d)", atlases[0].GetPageCount(), basisCount);
}

void Lightmapper::RebakeLastPage(const Array<LightmapGroup*>& lastCharts, int32_t last, int32_t w, int32_t h)
{
    LogLine::Printf("Re-baking last atlas to %d x %d", w, h);
    ReportProgress(0, 100, String("Optimizing atlas, final pass"));
    LightmapScratchAtlases scratch(w, h);
    if (!PlaceCharts(w, h, lastCharts, scratch.slots, true))
        LogLine::Print("Fatal: failed to build last optimized atlas!");
    // The placement above wrote page 0 of the scratch atlas into the charts
    // and into the instances of static-model charts.
    for (LightmapGroup* chart : lastCharts) {
        if (chart->page < 0)
            continue;
        chart->page = last;
        if (chart->staticModelChart && chart->instance)
            chart->instance->page = last;
        for (int32_t triangle : chart->triangles)
            triangles[triangle].page = last;
    }
    if (scratch.slots[0].GetPageCount() == 0)
        return;   // cancelled before the first chart
    if (flags & LM_EXTEND_POW2) {
        const int32_t q = LightmapCeilPowerOfTwo(w);
        const int32_t r = LightmapCeilPowerOfTwo(h);
        LogLine::Printf("Extending last atlas to %d x %d", q, r);
        for (int32_t basis = 0; basis < basisCount; ++basis)
            scratch.slots[basis].GetPage(0)->GetBitmap().Resize(q, r, kLightmapPageFill);
        const float scaleU = float(w) / float(q);
        const float scaleV = float(h) / float(r);
        // A point of the shrunk page where it lies on the extended one.
        const auto extend = [&](Geom::Vec2& uv) {
            uv.x = 0.5f / float(q) + (uv.x - 0.5f / float(w)) * scaleU;
            uv.y = 0.5f / float(r) + (uv.y - 0.5f / float(h)) * scaleV;
        };
        for (const LightmapGroup* chart : lastCharts) {
            if (chart->page < 0)
                continue;
            if (chart->staticModelChart && chart->instance) {
                LightmapInstance& instance = *chart->instance;
                extend(instance.lightmapOffset);
                instance.lightmapScale.x *= scaleU;
                instance.lightmapScale.y *= scaleV;
            }
            for (int32_t triangle : chart->triangles) {
                for (Geom::Vec2& uv : triangles[triangle].lightmapCoords)
                    extend(uv);
            }
        }
    }
    for (int32_t basis = 0; basis < basisCount; ++basis)
        atlases[basis].GetPage(last)->GetBitmap() = scratch.slots[basis].GetPage(0)->GetBitmap();
}

void Lightmapper::PackThirdBasis()
{
    for (int32_t page = 0; page < atlases[0].GetPageCount(); ++page) {
        Bitmap& first = atlases[0].GetPage(page)->GetBitmap();
        Bitmap& second = atlases[1].GetPage(page)->GetBitmap();
        const Bitmap& third = atlases[2].GetPage(page)->GetBitmap();
        for (int32_t y = 0; y < first.Height(); ++y) {
            uint32_t* a = first.Row(y);
            uint32_t* b = second.Row(y);
            const uint32_t* c = third.Row(y);
            for (int32_t x = 0; x < first.Width(); ++x)
                PackThirdBasisAlpha(a[x], b[x], c[x]);
        }
    }
}
