// CsgGroupIndex: hashed grids over a group's live polygons, one per level
// of cell size (16 units doubling), each polygon in the cell of its box's
// minimum corner at the smallest level whose cell is at least as large as
// the box; polygons larger than the largest cell are always scanned. Box
// queries read the cells around the box, axis-aligned rays the columns
// around the ray's line, other rays every element.
//
// Why the answers equal BoxTree's (the tree over the same list, more than one
// element): the tree returns an element when its own box passes the test and
// every inner box above it does; inner boxes are unions of their children.
// - Box overlap (closed intervals, non-empty child) holds for every box that
//   contains a box it holds for: pruning never drops a touching element.
// - Box3::IntersectsRay per axis: an axis with a non-zero direction is a slab
//   whose entry and exit only widen as the box grows; one with a zero
//   direction (either sign) holds the ray when lo <= c <= hi, faces included,
//   which then holds for every box around it.
// The order: descending position in the Morton-sorted list, i.e. descending
// key, exact wherever no two returned elements share a key.
#include "engine/editor/CsgGroupIndex.h"

#include <cmath>

#include "core/containers/Sort.h"

namespace {

constexpr float kCsgIndexBaseCell = 16.0f;
constexpr int32_t kCsgIndexLevels = 15;                    // cells of 16 to 262144 units
constexpr int32_t kCsgIndexOverflowLevel = kCsgIndexLevels;  // boxes no cell holds
constexpr int32_t kCsgIndexCoordBits = 19;
constexpr int32_t kCsgIndexCoordBias = 1 << (kCsgIndexCoordBits - 1);
constexpr int32_t kCsgIndexKindLevel = 0;
constexpr int32_t kCsgIndexKindCell = 1;
constexpr int32_t kCsgIndexKindColumn = 2;                 // + the column's axis
// A cell at k holds boxes starting in [k, k + 1) cells and at most one cell
// long; the margin of two also covers rounding of the box's extent.
constexpr int32_t kCsgIndexReachBelow = 2;

float CsgIndexCellSize(int32_t level)
{
    return std::ldexp(kCsgIndexBaseCell, level);
}

int32_t CsgIndexCellOf(float coordinate, int32_t level)
{
    return int32_t(std::floor(coordinate / CsgIndexCellSize(level)));
}

bool CsgIndexFinite(const Geom::Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

uint64_t CsgIndexListKey(int32_t level, int32_t kind, int32_t k0, int32_t k1, int32_t k2)
{
    const uint64_t mask = (uint64_t(1) << kCsgIndexCoordBits) - 1;
    return (uint64_t(level) << 60) | (uint64_t(kind) << 57) | ((uint64_t(k2 + kCsgIndexCoordBias) & mask) << 38) |
           ((uint64_t(k1 + kCsgIndexCoordBias) & mask) << 19) | (uint64_t(k0 + kCsgIndexCoordBias) & mask);
}

int32_t CsgIndexClampCell(int64_t k)
{
    if (k < -kCsgIndexCoordBias)
        return -kCsgIndexCoordBias;
    if (k >= kCsgIndexCoordBias)
        return kCsgIndexCoordBias - 1;
    return int32_t(k);
}

// BoxTree's own overlap test, scalar.
bool CsgIndexTouches(const Geom::Box3& query, const Geom::Box3& child)
{
    return child.minv.x <= query.maxv.x && query.minv.x <= child.maxv.x && child.minv.y <= query.maxv.y &&
           query.minv.y <= child.maxv.y && child.minv.z <= query.maxv.z && query.minv.z <= child.maxv.z &&
           child.minv.x <= child.maxv.x;
}

}  // namespace

EdPolyIndexTree CsgTreeOver(const Array<EdPoly>& polys, const Array<int32_t>& list, int32_t branching)
{
    EdPolyIndexTree tree;
    for (int32_t index : list) {
        Geom::Box3 box = polys[index].bounds;
        box.Expand(kCsgGroupTreeMargin);
        tree.Add(box, index);
    }
    tree.Build(branching);
    return tree;
}

// --- keeping up with the group ---

void CsgGroupIndex::MarkChanged(int32_t poly)
{
    changed_.Add(poly);
}

void CsgGroupIndex::Sync(const Array<EdPoly>& polys)
{
    if (polys.count < indexed_)
        *this = CsgGroupIndex();                 // not the group it followed: start over
    for (int32_t index : changed_) {
        if (index < 0 || index >= indexed_)
            continue;
        Remove(index);
        Insert(polys[index], index);
    }
    changed_.Clear();
    elementOfPoly_.Resize(polys.count, -1);
    category_.Resize(polys.count, kNotCounted);
    for (int32_t index = indexed_; index < polys.count; ++index)
        Insert(polys[index], index);
    indexed_ = polys.count;
}

void CsgGroupIndex::Insert(const EdPoly& poly, int32_t index)
{
    if (poly.IsPatch()) {
        category_[index] = kNotCounted;
        return;
    }
    const bool structural = (poly.flags & PF_STRUCTURAL) != 0;
    category_[index] = structural ? kCountedStructural : kCountedNonPatch;
    ++nonPatch_;
    structural_ += structural;
    if (poly.verts.count == 0)
        return;

    Element element;
    element.box = poly.bounds;
    element.box.Expand(kCsgGroupTreeMargin);
    element.mortonKey = EdPolyIndexTree::MortonKeyOf(element.box);
    element.poly = index;
    element.structural = structural;
    for (int32_t kind = 0; kind < kListKinds; ++kind)
        element.list[kind] = element.slot[kind] = -1;
    const Geom::Box3& box = element.box;
    if (box.IsEmpty() || box.minv.y > box.maxv.y || box.minv.z > box.maxv.z || !CsgIndexFinite(box.minv) ||
        !CsgIndexFinite(box.maxv))
        unusable_ = true;                        // live bounds always cover their vertices; trust the tree

    int32_t id;
    if (freeElements_.count > 0) {
        id = freeElements_.Last();
        freeElements_.SetCount(freeElements_.count - 1);
        elements_[id] = element;
    } else {
        id = elements_.Add(element);
    }
    elementOfPoly_[index] = id;

    const int32_t level = LevelOf(box);
    Link(id, kCsgIndexKindLevel, CsgIndexListKey(level, kCsgIndexKindLevel, 0, 0, 0));
    if (level == kCsgIndexOverflowLevel)
        return;
    const int32_t k[3] = {CsgIndexCellOf(box.minv.x, level), CsgIndexCellOf(box.minv.y, level),
                          CsgIndexCellOf(box.minv.z, level)};
    Link(id, kCsgIndexKindCell, CsgIndexListKey(level, kCsgIndexKindCell, k[0], k[1], k[2]));
    Link(id, kCsgIndexKindColumn + 0, CsgIndexListKey(level, kCsgIndexKindColumn + 0, 0, k[1], k[2]));
    Link(id, kCsgIndexKindColumn + 1, CsgIndexListKey(level, kCsgIndexKindColumn + 1, k[0], 0, k[2]));
    Link(id, kCsgIndexKindColumn + 2, CsgIndexListKey(level, kCsgIndexKindColumn + 2, k[0], k[1], 0));
}

void CsgGroupIndex::Remove(int32_t index)
{
    if (category_[index] != kNotCounted) {
        --nonPatch_;
        structural_ -= category_[index] == kCountedStructural;
        category_[index] = kNotCounted;
    }
    const int32_t id = elementOfPoly_[index];
    if (id < 0)
        return;
    for (int32_t kind = 0; kind < kListKinds; ++kind)
        Unlink(id, kind);
    elementOfPoly_[index] = -1;
    freeElements_.Add(id);
}

void CsgGroupIndex::Link(int32_t element, int32_t kind, uint64_t listKey)
{
    int32_t listId = FindList(listKey);
    if (listId < 0) {
        listId = lists_.Add(Array<int32_t>());
        listOfKey_.FindOrAdd(listKey).Value() = listId;
    }
    elements_[element].list[kind] = listId;
    elements_[element].slot[kind] = lists_[listId].Add(element);
}

void CsgGroupIndex::Unlink(int32_t element, int32_t kind)
{
    Element& e = elements_[element];
    if (e.list[kind] < 0)
        return;
    Array<int32_t>& list = lists_[e.list[kind]];
    const int32_t moved = list.Last();
    list[e.slot[kind]] = moved;
    elements_[moved].slot[kind] = e.slot[kind];
    list.SetCount(list.count - 1);
    e.list[kind] = e.slot[kind] = -1;
}

int32_t CsgGroupIndex::FindList(uint64_t listKey) const
{
    const int32_t entry = listOfKey_.FindIndex(listKey);
    return entry < 0 ? -1 : listOfKey_.EntryAt(entry).value;
}

int32_t CsgGroupIndex::LevelOf(const Geom::Box3& box) const
{
    const float extent =
        std::fmax(box.maxv.x - box.minv.x, std::fmax(box.maxv.y - box.minv.y, box.maxv.z - box.minv.z));
    for (int32_t level = 0; level < kCsgIndexLevels; ++level) {
        if (!(extent <= CsgIndexCellSize(level)))
            continue;
        for (float corner : {box.minv.x, box.minv.y, box.minv.z}) {
            const float cell = std::floor(corner / CsgIndexCellSize(level));
            if (!(cell >= float(-kCsgIndexCoordBias + kCsgIndexReachBelow) && cell < float(kCsgIndexCoordBias)))
                return kCsgIndexOverflowLevel;
        }
        return level;
    }
    return kCsgIndexOverflowLevel;
}

// --- answering ---

void CsgGroupIndex::GatherList(int32_t list, Array<int32_t>& hits) const
{
    for (int32_t element : lists_[list])
        hits.Add(element);
}

void CsgGroupIndex::GatherBox(const Geom::Box3& box, bool allGroupPolys, Array<int32_t>& hits) const
{
    Array<int32_t> near;
    for (int32_t level = 0; level <= kCsgIndexOverflowLevel; ++level) {
        const int32_t levelList = FindList(CsgIndexListKey(level, kCsgIndexKindLevel, 0, 0, 0));
        if (levelList < 0 || lists_[levelList].count == 0)
            continue;
        if (level == kCsgIndexOverflowLevel) {
            GatherList(levelList, near);
            continue;
        }
        int32_t lo[3], hi[3];
        int64_t cells = 1;
        for (int32_t axis = 0; axis < 3; ++axis) {
            lo[axis] = CsgIndexClampCell(int64_t(CsgIndexCellOf(box.minv[axis], level)) - kCsgIndexReachBelow);
            hi[axis] = CsgIndexClampCell(CsgIndexCellOf(box.maxv[axis], level));
            cells *= int64_t(hi[axis] - lo[axis] + 1);
        }
        if (cells > lists_[levelList].count) {
            GatherList(levelList, near);
            continue;
        }
        for (int32_t z = lo[2]; z <= hi[2]; ++z)
            for (int32_t y = lo[1]; y <= hi[1]; ++y)
                for (int32_t x = lo[0]; x <= hi[0]; ++x)
                    if (const int32_t list = FindList(CsgIndexListKey(level, kCsgIndexKindCell, x, y, z)); list >= 0)
                        GatherList(list, near);
    }
    for (int32_t id : near)
        if (Accepts(elements_[id], allGroupPolys) && CsgIndexTouches(box, elements_[id].box))
            hits.Add(id);
}

void CsgGroupIndex::GatherAxisRay(const Geom::Ray3& ray, int32_t axis, float limit, bool allGroupPolys,
                                  Array<int32_t>& hits) const
{
    Array<int32_t> near;
    const int32_t a1 = axis == 0 ? 1 : 0;
    const int32_t a2 = axis == 2 ? 1 : 2;
    for (int32_t level = 0; level <= kCsgIndexOverflowLevel; ++level) {
        const int32_t levelList = FindList(CsgIndexListKey(level, kCsgIndexKindLevel, 0, 0, 0));
        if (levelList < 0 || lists_[levelList].count == 0)
            continue;
        const int32_t columns = (kCsgIndexReachBelow + 1) * (kCsgIndexReachBelow + 1);
        if (level == kCsgIndexOverflowLevel || lists_[levelList].count <= columns) {
            GatherList(levelList, near);
            continue;
        }
        const int32_t c1 = CsgIndexCellOf(ray.c[a1], level), c2 = CsgIndexCellOf(ray.c[a2], level);
        const int32_t first1 = CsgIndexClampCell(int64_t(c1) - kCsgIndexReachBelow), last1 = CsgIndexClampCell(c1);
        const int32_t first2 = CsgIndexClampCell(int64_t(c2) - kCsgIndexReachBelow), last2 = CsgIndexClampCell(c2);
        for (int32_t k2 = first2; k2 <= last2; ++k2) {
            for (int32_t k1 = first1; k1 <= last1; ++k1) {
                int32_t k[3] = {0, 0, 0};
                k[a1] = k1;
                k[a2] = k2;
                const int32_t list = FindList(CsgIndexListKey(level, kCsgIndexKindColumn + axis, k[0], k[1], k[2]));
                if (list >= 0)
                    GatherList(list, near);
            }
        }
    }
    for (int32_t id : near)
        if (Accepts(elements_[id], allGroupPolys) && elements_[id].box.IntersectsRay(ray, limit))
            hits.Add(id);
}

bool CsgGroupIndex::SortedWithoutTies(Array<int32_t>& hits, Array<int32_t>& out) const
{
    if (hits.count > 1)
        QuickSort(hits.items, 0, hits.count - 1,
                  [this](int32_t a, int32_t b) { return elements_[a].mortonKey > elements_[b].mortonKey; });
    out.Clear();
    for (int32_t i = 0; i < hits.count; ++i) {
        if (i > 0 && elements_[hits[i]].mortonKey == elements_[hits[i - 1]].mortonKey)
            return false;
        out.Add(elements_[hits[i]].poly);
    }
    return true;
}

bool CsgGroupIndex::Collect(const Geom::Box3& box, bool allGroupPolys, Array<int32_t>& out) const
{
    if (unusable_ || box.IsEmpty() || !CsgIndexFinite(box.minv) || !CsgIndexFinite(box.maxv))
        return false;
    Array<int32_t> hits;
    GatherBox(box, allGroupPolys, hits);
    out.Clear();
    for (int32_t id : hits)
        out.Add(elements_[id].poly);
    if (out.count > 1)
        QuickSort(out.items, 0, out.count - 1, [](int32_t a, int32_t b) { return a < b; });
    return true;
}

bool CsgGroupIndex::Query(const Geom::Box3& box, bool allGroupPolys, Array<int32_t>& out) const
{
    if (unusable_ || box.IsEmpty() || !CsgIndexFinite(box.minv) || !CsgIndexFinite(box.maxv))
        return false;
    Array<int32_t> hits;
    GatherBox(box, allGroupPolys, hits);
    return SortedWithoutTies(hits, out);
}

bool CsgGroupIndex::QueryRay(const Geom::Ray3& ray, float limit, bool allGroupPolys, Array<int32_t>& out) const
{
    if (unusable_ || !CsgIndexFinite(ray.c) || !CsgIndexFinite(ray.d))
        return false;
    int32_t movingAxes = 0, axis = 0;
    for (int32_t i = 0; i < 3; ++i) {
        if (ray.d[i] != 0.0f) {
            ++movingAxes;
            axis = i;
        }
    }
    if (movingAxes == 0)
        return false;
    Array<int32_t> hits;
    if (movingAxes == 1) {
        GatherAxisRay(ray, axis, limit, allGroupPolys, hits);
    } else {
        for (int32_t poly = 0; poly < indexed_; ++poly) {
            const int32_t id = elementOfPoly_[poly];
            if (id >= 0 && Accepts(elements_[id], allGroupPolys) && elements_[id].box.IntersectsRay(ray, limit))
                hits.Add(id);
        }
    }
    return SortedWithoutTies(hits, out);
}

// --- the clipper's candidate source ---

const EdPolyIndexTree& EdPolyCandidates::Tree() const
{
    if (tree_)
        return *tree_;
    if (!fallbackBuilt_) {
        const Array<EdPoly>& polys = *polys_;
        Array<int32_t> list;
        for (int32_t i = 0; i < index_->IndexedCount(); ++i)
            if (!polys[i].IsPatch() && (allGroupPolys_ || (polys[i].flags & PF_STRUCTURAL)))
                list.Add(i);
        fallback_ = CsgTreeOver(polys, list, kCsgGroupTreeBranching);
        fallbackBuilt_ = true;
    }
    return fallback_;
}

void EdPolyCandidates::Query(const Geom::Box3& box, Array<int32_t>& out) const
{
    // A one-element tree answers every query with its element; the index does not.
    if (index_ && !fallbackBuilt_ && index_->TakingPartCount(allGroupPolys_) >= 2 &&
        index_->Query(box, allGroupPolys_, out))
        return;
    Tree().Query(box, out);
}

void EdPolyCandidates::QueryRay(const Geom::Ray3& ray, Array<int32_t>& out, float limit) const
{
    if (index_ && !fallbackBuilt_ && index_->TakingPartCount(allGroupPolys_) >= 2 &&
        index_->QueryRay(ray, limit, allGroupPolys_, out))
        return;
    Tree().QueryRay(ray, out, limit);
}
