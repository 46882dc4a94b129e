// Arbitrary bytes as the input of a navigation mesh's voxel stage: the nine
// floats of the hull settings (which an editor map file brings in its "*meta"
// package), an area box, then triangles of nine floats and a flag byte. Any
// float may be NaN, infinite or huge. The grid is kept small; the stage may
// refuse it. Spans that come out must form proper columns: no free span in a
// list, the spans of a column neither overlapping nor touching, every span in
// the column its cell names; the area and neighbour passes and the packing
// stay inside the arrays. Nothing may be left allocated.
// fuzz-libraries: engine_compiler engine_editor geom
#include <cstddef>
#include <cstdint>

#include "engine/editor/NavMeshBuilder.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/NavMeshFuzzInput.h"

namespace {

void CheckNavColumns(const NavMeshBuilder& b)
{
    if (b.width <= 0 || b.height <= 0)
        return;
    for (int32_t cell = 0; cell < b.cellHeads.count; ++cell) {
        int32_t steps = 0;
        for (int32_t i = b.cellHeads[cell]; i >= 0; i = b.spans[i].next) {
            if (i >= b.spans.count || ++steps > b.spans.count)
                __builtin_trap();
            const NavSpan& s = b.spans[i];
            if ((s.flags & SPAN_FREE) != 0 || s.cell != cell)
                __builtin_trap();
            for (int32_t j = s.next; j >= 0; j = b.spans[j].next) {
                const NavSpan& o = b.spans[j];
                if (!(o.bottom > s.top || s.bottom > o.top) && s.bottom == s.bottom && o.bottom == o.bottom &&
                    s.top == s.top && o.top == o.top)
                    __builtin_trap();  // overlapping or touching (NaN heights compare as neither)
            }
        }
    }
}

void RunNavVoxelStage(const uint8_t* data, size_t size)
{
    NavMeshBuilder b;
    const Engine::MapInfo::NavAgentHull hull = ReadNavFuzzInput(data, size, b);
    if (b.BuildVoxelStage(hull, true)) {
        CheckNavColumns(b);
        b.ApplyAreaBoxes();
        for (const NavSpan& s : b.spans) {
            if ((s.flags & SPAN_FREE) != 0)
                continue;
            int32_t neighbours[4];
            const int32_t count = b.GetWalkableNeighbours(s, neighbours);
            for (int32_t k = 0; k < count; ++k)
                if (neighbours[k] < 0 || neighbours[k] >= b.spans.count)
                    __builtin_trap();
            b.GetNeighbourPosX(s, b.width);
            b.GetNeighbourPosY(s, b.height);
            b.GetNeighbourNegY(s, 0);
        }
        b.CompressSpans();
        CheckNavColumns(b);
        for (const NavSpan& s : b.spans)
            if ((s.flags & SPAN_WALKABLE) == 0)
                __builtin_trap();
    }
    b.ReleaseWorkingStorage();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzTrapOnLeak([&] { RunNavVoxelStage(data, size); });
    return 0;
}
