/*
 * Works out the sequence in which a group's polygons are exported and numbers the clusters in it.
 * Run gives each polygon a sort key, sorts by it, cuts the result into runs of equal keys and
 * reorders each run by walking across shared edges. The runs are walked in parallel on shared
 * arrays without locks: a run touches only its own positions and its own polygons' entries, and
 * uses its worker's scratch. Cluster numbers start at 1 in each run and are made continuous
 * afterwards.
 */
#include "engine/editor/export/MapGroupOrder.h"

#include <algorithm>
#include <cstring>

#include "core/threads/JobSystem.h"
#include "engine/editor/PolyFlags.h"

namespace {

constexpr uint32_t kSortedLowFlags = 0x7FFFFFFFu;   // all but PF_NO_PLANE

float FoldZero(float value)
{
    // -0 equals 0, so it comes back as +0. Edge keys are hashed and matched as bytes, where the
    // two zeros differ, and an edge at -0 would miss its neighbour at +0.
    return value == 0.0f ? 0.0f : value;
}

Geom::Vec3 FoldZeros(const Geom::Vec3& v)
{
    return Geom::Vec3(FoldZero(v.x), FoldZero(v.y), FoldZero(v.z));
}

bool LexicographicLess(const Geom::Vec3& p, const Geom::Vec3& q)
{
    if (p.x != q.x)
        return p.x < q.x;
    if (p.y != q.y)
        return p.y < q.y;
    return p.z < q.z;
}

}  // namespace

MapPolySortKey MapPolySortKey::Of(const EdPoly& poly)
{
    const bool renderGroup = (poly.flags & PF_RENDER_GROUP) != 0;
    // brushGroup counts only with PF_RENDER_GROUP, so other polygons can share a run across brush
    // groups. The sky and ladder bits also remain in the flag words; listing them first only moves
    // them ahead in the order.
    return MapPolySortKey{poly.material,
                          poly.lightmapIndex,
                          renderGroup ? poly.brushGroup : -1,
                          uint32_t(poly.flags & (PF_SKY | PF_LADDER)),
                          uint32_t(poly.flags >> 32),
                          uint32_t(poly.flags) & kSortedLowFlags};
}

bool operator<(const MapPolySortKey& a, const MapPolySortKey& b)
{
    if (a.material != b.material)
        return a.material < b.material;
    if (a.lightmapIndex != b.lightmapIndex)
        return a.lightmapIndex < b.lightmapIndex;
    if (a.renderKey != b.renderKey)
        return a.renderKey < b.renderKey;
    if (a.skyLadder != b.skyLadder)
        return a.skyLadder < b.skyLadder;
    if (a.flagsHigh != b.flagsHigh)
        return a.flagsHigh < b.flagsHigh;
    return a.flagsLow < b.flagsLow;
}

MapPolyEdgeKey MapPolyEdgeKey::Of(const Geom::Vec3& p, const Geom::Vec3& q)
{
    // Zeros are folded before the ends are compared. An edge from (8, 0, 0) to (0, 0, 0) and its
    // reverse both give the pair (0, 0, 0), (8, 0, 0).
    const Geom::Vec3 a = FoldZeros(p);
    const Geom::Vec3 b = FoldZeros(q);
    return LexicographicLess(b, a) ? MapPolyEdgeKey{b, a} : MapPolyEdgeKey{a, b};
}

uint32_t MapPolyEdgeKeyHasher::Hash(const MapPolyEdgeKey& key)
{
    static_assert(sizeof(MapPolyEdgeKey) == 6 * sizeof(uint32_t), "no padding");
    uint32_t words[6];
    std::memcpy(words, &key, sizeof(words));
    return HashInt(HashCombine3(HashCombine3(words[0], words[1], words[2]), HashCombine(words[3], words[4]), words[5]));
}

void MapGroupOrder::Run(Array<int32_t>& order, Array<int32_t>& clusters)
{
    const int32_t n = polys_.count;
    keys_.SetCount(n);
    order.SetCount(n);
    clusters.SetCount(n);
    visited_.Resize(n);
    visited_.Fill(0);
    runPosition_.SetCount(n);
    for (int32_t i = 0; i < n; ++i)
        keys_[i] = MapPolySortKey::Of(polys_[i]);
    SortByKey(order);
    runStarts_.Clear();
    // Keys A, A, B give the starts 0 and 2, then the end mark 3. With no polygons only the end
    // mark is left, which makes zero runs.
    for (int32_t first = 0; first < n;) {
        int32_t end = first + 1;
        while (end < n && keys_[order[end]] == keys_[order[first]])
            ++end;
        runStarts_.Add(first);
        first = end;
    }
    runStarts_.Add(n);
    const int32_t runs = runStarts_.count - 1;
    const JobSystem* jobs = JobSystem::Global();
    runClusters_.SetCount(runs);
    scratch_.Resize(jobs ? jobs->GetThreadCount() : 1);
    auto orderRun = [&](int32_t run, int32_t worker) {
        int32_t counter = 0;
        OrderRunByAdjacency(order, clusters, counter, runStarts_[run], runStarts_[run + 1], worker);
        runClusters_[run] = counter;
    };
    JobSystem::ParallelFor(JobSystem::IndexBody::FromLambda(orderRun), runs, 1);
    // Each run numbered its clusters from 1: they follow the runs before it.
    int32_t counted = 0;
    for (int32_t run = 0; run < runs; ++run) {
        for (int32_t k = runStarts_[run]; k < runStarts_[run + 1]; ++k)
            clusters[k] += counted;
        // With 2 clusters in the first run and 3 in the second, the second run's 1 to 3 become 3
        // to 5.
        counted += runClusters_[run];
    }
}

// The order a stable sort by key gives: polygons of lower keys first, equal
// keys in index order.
void MapGroupOrder::SortByKey(Array<int32_t>& order)
{
    const int32_t n = keys_.count;
    distinctKeys_.Clear();
    distinctOrder_.Clear();
    keyNumber_.SetCount(n);
    for (int32_t i = 0; i < n; ++i) {
        if (i > 0 && keys_[i] == keys_[i - 1]) {
            keyNumber_[i] = keyNumber_[i - 1];
            continue;
        }
        // A key's number is how many distinct keys came before it; a grown count shows that
        // FindOrAdd added the key.
        const int32_t before = distinctKeys_.Count();
        auto entry = distinctKeys_.FindOrAdd(keys_[i]);
        if (distinctKeys_.Count() != before) {
            entry.Value() = before;
            distinctOrder_.Add(before);
        }
        keyNumber_[i] = entry.Value();
    }
    // Relies on EntryAt following the order of insertion, which is how the numbers were given.
    const auto keyOfNumber = [this](int32_t number) -> const MapPolySortKey& {
        return distinctKeys_.EntryAt(number).key;
    };
    // Distinct keys never tie, so the sort need not be stable; index order among equal keys comes
    // from the placing loop at the end.
    std::sort(distinctOrder_.begin(), distinctOrder_.end(),
              [&keyOfNumber](int32_t a, int32_t b) { return keyOfNumber(a) < keyOfNumber(b); });
    // Holds counts first, then each key's first place, then its next free place. Polygons with key
    // numbers 0, 1, 0, where key 1 is the lower, give counts 2 and 1, starts 1 and 0, and the
    // order 1, 0, 2.
    rankStart_.SetCount(distinctOrder_.count);
    rankStart_.Fill(0);
    for (int32_t i = 0; i < n; ++i)
        ++rankStart_[keyNumber_[i]];
    int32_t place = 0;
    for (int32_t number : distinctOrder_) {
        const int32_t count = rankStart_[number];
        rankStart_[number] = place;
        place += count;
    }
    for (int32_t i = 0; i < n; ++i)
        order[rankStart_[keyNumber_[i]]++] = i;
}

void MapGroupOrder::BuildEdgeLists(const Array<int32_t>& order, int32_t first, int32_t end, RunScratch& run)
{
    run.edgeMap.Clear();
    run.lists.Clear();
    run.entries.Clear();
    run.edgeStart.Clear();
    run.polyEdges.Clear();
    for (int32_t k = first; k < end; ++k) {
        const EdPoly& poly = polys_[order[k]];
        runPosition_[order[k]] = k - first;
        // A patch gets its start too, so its slot range is empty and later ranges stay aligned
        // with run positions.
        run.edgeStart.Add(run.polyEdges.count);
        if (poly.IsPatch())
            continue;
        const int32_t count = poly.verts.count;
        for (int32_t e = 0; e < count; ++e) {
            const MapPolyEdgeKey key = MapPolyEdgeKey::Of(poly.verts[e].pos, poly.verts[(e + 1) % count].pos);
            const int32_t listsBefore = run.lists.count;
            auto found = run.edgeMap.FindOrAdd(key);
            if (run.edgeMap.Count() > listsBefore)
                found.Value() = run.lists.Add(EdgeList{-1, -1});
            EdgeList& list = run.lists[found.Value()];
            const int32_t entry = run.entries.Add(EdgeEntry{order[k], -1});
            // Appending at the tail keeps the list in run order, which decides ties in
            // BestUnvisited.
            if (list.tail >= 0)
                run.entries[list.tail].next = entry;
            else
                list.head = entry;
            list.tail = entry;
            run.polyEdges.Add(found.Value());
        }
    }
    run.edgeStart.Add(run.polyEdges.count);
}

int32_t MapGroupOrder::BestUnvisited(const RunScratch& run, int32_t list, const Geom::Vec3& normal) const
{
    int32_t best = -1;
    float bestDot = 0.0f;
    for (int32_t e = run.lists[list].head; e >= 0; e = run.entries[e].next) {
        const int32_t candidate = run.entries[e].poly;
        if (visited_[candidate])
            continue;
        const float dot = Geom::Dot(polys_[candidate].plane.n, normal);
        // The strict comparison keeps the first of equals, and a sole candidate is taken even when
        // its normal points the other way.
        if (best < 0 || dot > bestDot) {
            best = candidate;
            bestDot = dot;
        }
    }
    return best;
}

void MapGroupOrder::OrderRunByAdjacency(Array<int32_t>& order, Array<int32_t>& clusters, int32_t& counter,
                                        int32_t first, int32_t end, int32_t worker)
{
    if (end <= first)
        return;
    RunScratch& run = scratch_[worker];
    BuildEdgeLists(order, first, end, run);
    Array<int32_t>& output = run.output;
    Array<int32_t>& queue = run.queue;
    output.Clear();
    int32_t seed = first;                        // run positions before it are all visited
    while (output.count < end - first) {
        ++counter;
        // Stays inside the run: while output is short of the run's length, some polygon in it is
        // still unvisited.
        while (visited_[order[seed]])
            ++seed;
        queue.Clear();
        queue.Add(order[seed]);
        for (int32_t head = 0; head < queue.count; ++head) {
            const int32_t q = queue[head];
            clusters[first + output.count] = counter;
            output.Add(q);
            visited_[q] = 1;
            const Geom::Vec3& normal = polys_[q].plane.n;
            const int32_t at = runPosition_[q];
            for (int32_t slot = run.edgeStart[at]; slot < run.edgeStart[at + 1]; ++slot) {
                const int32_t best = BestUnvisited(run, run.polyEdges[slot], normal);
                if (best >= 0) {
                    queue.Add(best);
                    // Marked when queued, so a polygon reached over two edges enters the queue
                    // once. The current polygon is visited already and is not found through its
                    // own edges.
                    visited_[best] = 1;
                }
            }
        }
    }
    // Written back only now, because the seed search still reads the order the run came in.
    for (int32_t k = 0; k < output.count; ++k)
        order[first + k] = output[k];
}
