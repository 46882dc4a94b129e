// Span columns: insertion with merging, the slot pool and the packing of the
// span array. Spans of one column never overlap or touch; a span that meets
// others becomes one span over all of them, carrying the flags of the highest
// top (the new span's at equal tops), so a walkable surface inserted level
// with an obstacle wins and an obstacle inserted level with a floor wins.
#include <algorithm>

#include "core/containers/TempArray.h"
#include "core/system/Log.h"
#include "engine/editor/NavMeshBuilder.h"

void NavMeshBuilder::AddSpan(int32_t col, int32_t row, float bottom, float top, uint8_t flags)
{
    // Unsigned, so negative columns fall outside too; an empty grid has none.
    if (width <= 0 || height <= 0 || uint32_t(col) >= uint32_t(width) || uint32_t(row) >= uint32_t(height))
        return;
    const int32_t cell = row * width + col;
    float b = bottom, t = top;
    uint32_t f = flags;
    TempArray<int32_t> met;
    for (int32_t i = cellHeads[cell]; i >= 0; i = spans[i].next) {
        const NavSpan& s = spans[i];
        if (b > s.bottom && s.top > t)
            return;                                // inside s: nothing changes
        if (s.bottom > t || b > s.top)
            continue;
        met.Add(i);
        if (s.top > t)
            f = s.flags;
        b = std::min(b, s.bottom);
        t = std::max(t, s.top);
    }

    if (met.IsEmpty()) {
        const int32_t slot = AllocSpan();
        if (slot < 0)
            return;
        spans[slot] = NavSpan{b, t, cellHeads[cell], cell, -1, -1, f};
        cellHeads[cell] = slot;
        return;
    }
    // The span met last keeps its place in the column.
    NavSpan& kept = spans[met.Last()];
    kept = NavSpan{b, t, kept.next, cell, -1, -1, f};
    for (int32_t k = 0; k + 1 < met.count; ++k)
        FreeSpan(met[k]);
}

int32_t NavMeshBuilder::AllocSpan()
{
    const int32_t index = spanSlots.Alloc();
    if (index < spans.count) {
        spans[index].flags &= ~SPAN_FREE;
        return index;
    }
    if (spans.Add(NavSpan()) < 0) {
        spanSlots.Free(index);
        return -1;
    }
    return index;
}

void NavMeshBuilder::FreeSpan(int32_t index)
{
    NavSpan& s = spans[index];
    s.flags |= SPAN_FREE;
    if (s.cell >= 0 && s.cell < cellHeads.count) {
        int32_t* link = &cellHeads[s.cell];
        while (*link >= 0 && *link != index)
            link = &spans[*link].next;
        if (*link == index)
            *link = s.next;
    }
    spanSlots.Free(index);
}

void NavMeshBuilder::CompressSpans()
{
    int32_t freed = 0, live = 0;
    for (int32_t i = 0; i < spans.count; ++i) {
        if ((spans[i].flags & (SPAN_FREE | SPAN_WALKABLE)) == 0) {
            FreeSpan(i);
            ++freed;
        }
        live += (spans[i].flags & SPAN_FREE) == 0;
    }
    LogLine::Printf("%d non-walkable spans freed", freed);

    // Live spans in index order; old index -> new index, -1 for a freed slot
    // and for the end of a list.
    Array<NavSpan> packed;
    Array<int32_t> newIndex;
    if (!packed.Reserve(live) || !newIndex.Resize(spans.count)) {
        // Freed slots stay where they are: every reader skips them.
        LogLine::Printf("error: no memory to compress %d spans", spans.count);
        return;
    }
    for (int32_t i = 0; i < spans.count; ++i) {
        newIndex[i] = -1;
        if ((spans[i].flags & SPAN_FREE) == 0) {
            newIndex[i] = packed.count;
            packed.Add(spans[i]);
        }
    }
    for (NavSpan& s : packed)
        s.next = s.next >= 0 ? newIndex[s.next] : -1;
    for (int32_t& head : cellHeads)
        head = head >= 0 ? newIndex[head] : -1;
    const int32_t oldCount = spans.count;
    spans.Swap(packed);
    packed.Free();
    spanSlots.Reset(spans.count);
    LogLine::Printf("compressed spans from %d to %d", oldCount, spans.count);
}
