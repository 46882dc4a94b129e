// Static geometry for drawing: the visible polygons fanned into triangles,
// batched by material and lightmap page, reordered for the vertex cache and
// cut into mesh parts that 16-bit indices can address.
#include <cstdint>

#include "core/io/Stream.h"
#include "core/system/Log.h"
#include "engine/compiler/MeshPart.h"
#include "engine/compiler/VertexCacheOptimizer.h"
#include "engine/editor/EdMap.h"
#include "engine/editor/PolyFlags.h"
#include "geom/Polygon3.h"

namespace {

// A part is closed before a triangle once it holds this many vertices, so it
// never holds more than two over it.
constexpr int32_t kMeshPartVertexLimit = 65532;
constexpr float kMeshPartCollinearTolerance = 1.0f / 1152.0f;

// Either flag alone excludes a polygon. NumberMaterials and CollectTriangles must share this test,
// so that the material of each batch has a number.
bool IsDrawnPolygon(const EdPoly& poly) { return (poly.flags & (PF_SKY | PF_INVISIBLE)) == 0; }

struct MeshBatch {
    int32_t material;                            // map material index, -1 for none
    int32_t lightmapPage;
};

// Holds the state of one extraction. Materials are numbered and triangles collected over the whole
// map first; then parts are filled batch by batch, and a part stays open from one batch to the
// next until it is full.
class MeshPartExtraction {
public:
    MeshPartExtraction(const EdMap& map, Stream& stream) : map_(map), stream_(stream) {}

    bool Run();

private:
    bool NumberMaterials();
    bool CollectTriangles();
    bool AddPolygon(const EdPoly& poly);
    int32_t BatchOf(const EdPoly& poly);
    bool WriteParts();
    bool WriteBatch(int32_t batch, const Array<int32_t>& triangles);
    bool CloseDrawCall();
    bool ClosePart();
    bool WriteNames();

    const EdMap& map_;
    Stream& stream_;
    HashMap<int32_t, int32_t> materialNumbers_;  // map material index -> used-material number
    Array<int32_t> usedMaterials_;               // by number: the map material index
    HashMap<MeshVertex, int32_t> vertexIndex_;
    Array<MeshVertex> vertices_;                 // the unique vertices of all polygons
    HashMap<uint64_t, int32_t> batchIndex_;      // (material, page) -> batch
    Array<MeshBatch> batches_;                   // in order of first appearance
    Array<int32_t> triangleBatch_;               // per triangle
    // Triangle t owns entries 3t to 3t + 2, and its batch is triangleBatch_[t].
    Array<int32_t> corners_;                     // three unique-vertex indices per triangle
    MeshPart part_;
    HashMap<MeshVertex, int32_t> partIndex_;     // the open part's own vertices
    MeshDrawCall drawCall_{};
    int32_t partCount_ = 0;
    int32_t drawCallCount_ = 0;
};

// Writes a header of three 32-bit values (zero, material count, part count), then the parts, then
// the names. The part count is known only at the end, so a zero holds its place at start + 8 and
// is overwritten last. On success the stream therefore stands just after the header, not at the
// end of the data; on failure, partial output may remain.
bool MeshPartExtraction::Run()
{
    const int64_t start = stream_.Tell();
    if (!NumberMaterials() || !CollectTriangles())
        return false;
    if (!stream_.WriteValue(uint32_t(0)) || !stream_.WriteValue(uint32_t(usedMaterials_.count)) ||
        !stream_.WriteValue(uint32_t(0)))
        return false;
    if (!WriteParts() || !WriteNames())
        return false;
    if (start < 0 || !stream_.Seek(start + 8, Stream::FromStart) || !stream_.WriteValue(uint32_t(partCount_)))
        return false;
    LogLine::Printf("%d mesh parts extracted, total drawcalls: %d", partCount_, drawCallCount_);
    return true;
}

bool MeshPartExtraction::NumberMaterials()
{
    for (const Ref<EdBrush>& group : map_.groups)
        for (const EdPoly& poly : group->polys) {
            if (!IsDrawnPolygon(poly) || materialNumbers_.FindValue(poly.material))
                continue;
            const auto entry = materialNumbers_.FindOrAdd(poly.material);
            if (!entry)
                return false;
            entry.Value() = usedMaterials_.count;
            if (usedMaterials_.Add(poly.material) < 0)
                return false;
        }
    return true;
}

bool MeshPartExtraction::CollectTriangles()
{
    for (const Ref<EdBrush>& group : map_.groups)
        for (const EdPoly& poly : group->polys)
            if (IsDrawnPolygon(poly) && !AddPolygon(poly))
                return false;
    return true;
}

int32_t MeshPartExtraction::BatchOf(const EdPoly& poly)
{
    // The casts to uint32_t come before the widening, or a page of -1 would sign-extend over the
    // material half. Material 2 with page -1 gives 0x00000002FFFFFFFF.
    const uint64_t key = (uint64_t(uint32_t(poly.material)) << 32) | uint32_t(poly.lightmapIndex);
    if (const int32_t* found = batchIndex_.FindValue(key))
        return *found;
    const auto entry = batchIndex_.FindOrAdd(key);
    if (!entry)
        return -1;
    entry.Value() = batches_.count;
    return batches_.Add(MeshBatch{poly.material, poly.lightmapIndex});
}

// Enters the polygon's vertices and appends the fans of the pieces its
// outline falls into at nearly collinear corners.
bool MeshPartExtraction::AddPolygon(const EdPoly& poly)
{
    int32_t batch = -1;                          // made at the polygon's first triangle
    // Runs parallel to poly.verts, repeated vertices included, because the piece indices below are
    // used directly as positions in it. This needs the outline to keep the order of poly.verts.
    Array<int32_t> unique;
    for (const EdVertex& v : poly.verts) {
        const MeshVertex vertex{v.pos, v.uv, v.lightmapUv};
        const int32_t* found = vertexIndex_.FindValue(vertex);
        int32_t index = found ? *found : vertices_.count;
        if (!found) {
            const auto entry = vertexIndex_.FindOrAdd(vertex);
            if (!entry || vertices_.Add(vertex) < 0)
                return false;
            entry.Value() = index;
        }
        if (unique.Add(index) < 0)
            return false;
    }
    Geom::Polygon3 outline;
    poly.GetBspInput(outline);
    Array<Geom::PolygonPiece> pieces;
    outline.SplitAtCollinearVertices(pieces, kMeshPartCollinearTolerance);
    for (const Geom::PolygonPiece& piece : pieces) {
        // A piece of five vertices gives the triangles (0,1,2), (0,2,3) and (0,3,4); one with
        // fewer than three gives none. A polygon without triangles thus makes no batch, though its
        // material is already numbered.
        for (int32_t k = 2; k < piece.count; ++k) {
            if (batch < 0 && (batch = BatchOf(poly)) < 0)
                return false;
            const int32_t corners[3] = {unique[piece[0]], unique[piece[k - 1]], unique[piece[k]]};
            if (triangleBatch_.Add(batch) < 0 || corners_.Append(corners, 3) < 0)
                return false;
        }
    }
    return true;
}

bool MeshPartExtraction::WriteParts()
{
    // The triangles of each batch, in the order they came.
    Array<int32_t> firstOfBatch;
    if (!firstOfBatch.Resize(batches_.count + 1))
        return false;
    // A counting sort: counts go one slot up, so that the running sum turns them into start
    // positions. Triangles in batches 0,1,0,1,1 give 0,2,3 and then 0,2,5. The entries must start
    // at zero.
    for (int32_t batch : triangleBatch_)
        ++firstOfBatch[batch + 1];
    for (int32_t b = 0; b < batches_.count; ++b)
        firstOfBatch[b + 1] += firstOfBatch[b];
    Array<int32_t> byBatch;
    Array<int32_t> next;
    if (!byBatch.SetCount(corners_.count) || !next.Assign(firstOfBatch))
        return false;
    for (int32_t t = 0; t < triangleBatch_.count; ++t) {
        // The copy in next advances while firstOfBatch stays intact for the slicing below. In the
        // example, the third triangle is the second of batch 0 and lands at 3 * 1 = 3.
        const int32_t at = 3 * next[triangleBatch_[t]]++;
        for (int32_t c = 0; c < 3; ++c)
            byBatch[at + c] = corners_[3 * t + c];
    }
    for (int32_t b = 0; b < batches_.count; ++b) {
        Array<int32_t> triangles;
        const int32_t first = 3 * firstOfBatch[b];
        if (triangles.Append(byBatch.items + first, 3 * firstOfBatch[b + 1] - first) < 0 ||
            !VertexCacheOptimizer::Optimize(triangles, vertices_) || !WriteBatch(b, triangles))
            return false;
    }
    // The last part is still open here. With no triangles at all, no part is written.
    return part_.positions.IsEmpty() || ClosePart();
}

bool MeshPartExtraction::WriteBatch(int32_t batch, const Array<int32_t>& triangles)
{
    const int32_t* number = materialNumbers_.FindValue(batches_[batch].material);
    // The open part may already hold indices of earlier batches, so the draw call starts after
    // them.
    drawCall_ = MeshDrawCall{number ? *number : -1, batches_[batch].lightmapPage, part_.indices.count, 0};
    for (int32_t i = 0; i < triangles.count; i += 3) {
        // Tested before the triangle: a part with 65531 vertices may still grow to 65534, whose
        // highest index, 65533, fits 16 bits.
        if (part_.positions.count >= kMeshPartVertexLimit) {
            // The draw call must be closed first, since ClosePart writes and clears the part's
            // list of them. Material and page stay in drawCall_, so the batch carries on in the
            // next part with only firstIndex reset.
            if (!CloseDrawCall() || !ClosePart())
                return false;
            drawCall_.firstIndex = 0;
        }
        for (int32_t c = 0; c < 3; ++c) {
            const MeshVertex& vertex = vertices_[triangles[i + c]];
            const int32_t* found = partIndex_.FindValue(vertex);
            const int32_t index = found ? *found : part_.positions.count;
            if (!found) {
                const auto entry = partIndex_.FindOrAdd(vertex);
                if (!entry || part_.positions.Add(vertex.position) < 0 || part_.texCoords.Add(vertex.texCoord) < 0 ||
                    part_.lightmapCoords.Add(vertex.lightmapCoord) < 0)
                    return false;
                entry.Value() = index;
            }
            if (part_.indices.Add(uint16_t(index)) < 0)
                return false;
        }
        drawCall_.indexCount += 3;
    }
    return CloseDrawCall();
}

bool MeshPartExtraction::CloseDrawCall()
{
    // A batch that begins on a full part arrives here with no indices yet; it adds no empty draw
    // call.
    if (drawCall_.indexCount == 0)
        return true;
    ++drawCallCount_;
    const bool added = part_.drawCalls.Add(drawCall_) >= 0;
    drawCall_.indexCount = 0;
    return added;
}

bool MeshPartExtraction::ClosePart()
{
    if (!part_.Write(stream_))
        return false;
    ++partCount_;
    part_.positions.Clear();
    part_.texCoords.Clear();
    part_.lightmapCoords.Clear();
    part_.indices.Clear();
    part_.drawCalls.Clear();
    // Must be emptied together with the arrays, or the next part would reuse indices of vertices
    // it does not hold.
    partIndex_.Clear();
    return true;
}

bool MeshPartExtraction::WriteNames()
{
    static const uint8_t kZeros[4] = {};
    // Names follow the numbering order, so a draw call's material number is the position of its
    // name here.
    for (int32_t material : usedMaterials_) {
        // A polygon without material, or with an index the table lacks, is
        // named by the empty name.
        const bool named = material >= 0 && material < map_.materials.Count();
        // One arm is a temporary, so the expression yields a String of its own, which the
        // reference keeps alive until the end of the loop body.
        const String& name = named ? map_.materials[material].name : String();
        LogLine::Printf("used material: %s", name.CStr());
        const int32_t length = name.Length();
        // Pads the characters to a multiple of four: length 5 gets 3 zero bytes, and length 8 gets
        // none thanks to the outer remainder.
        const int32_t padding = (4 - length % 4) % 4;
        if (!stream_.WriteValue(uint32_t(length)) || (length > 0 && !stream_.WriteAll(name.CStr(), length)) ||
            (padding > 0 && !stream_.WriteAll(kZeros, padding)))
            return false;
    }
    return true;
}

}  // namespace

bool EdMap::ExtractMeshParts(Stream& stream) const
{
    MeshPartExtraction extraction(*this, stream);
    return extraction.Run();
}
