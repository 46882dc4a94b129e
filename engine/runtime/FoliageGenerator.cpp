/*
 * Fills triangles with points from a repeating sample pattern. InitPrecomputed reads the pattern
 * and indexes it in a box tree; Query scales the unit tile to the wanted spacing, walks the tiles
 * under the triangle's bounding rectangle, asks the tree for the samples in each overlap and keeps
 * those inside the triangle. The tree's payloads are indices into samples, so BuildSampleTree must
 * run after every LoadSamples and before the next Query. Of the generator's own state, Query
 * changes only the atomic flag behind its one-time message.
 */
#include "engine/runtime/FoliageGenerator.h"

#include <cmath>

#include "core/io/File.h"
#include "core/io/Stream.h"
#include "core/io/VfsFile.h"
#include "core/system/Log.h"
#include "core/system/Profiler.h"
#include "geom/Box3.h"

namespace {

constexpr int32_t kSampleTreeBranching = 64;
// Two float32 values, x and y, which lets ReadSamples read straight into an array of Vec2.
constexpr int32_t kSampleBytes = 8;
// Samples read at a time from a stream that cannot tell its size, so that a
// forged count costs no more memory than the bytes that really arrive.
constexpr int32_t kSamplesPerPiece = 4096;
// Well inside the int32 range, so the later casts and the j + 1 and i + 1 steps cannot overflow.
constexpr double kMaxTileIndex = 1 << 30;

// Even-odd crossing test in the xy plane over the edges (A, C), (B, A), (C, B).
bool InsideTriangleXY(const Geom::Vec2& q, const Geom::Vec3& a, const Geom::Vec3& b, const Geom::Vec3& c)
{
    const Geom::Vec3* const edges[3][2] = {{&a, &c}, {&b, &a}, {&c, &b}};
    bool inside = false;
    for (const auto& edge : edges) {
        const Geom::Vec3& e1 = *edge[0];
        const Geom::Vec3& e2 = *edge[1];
        // An edge counts only when exactly one end lies above q.y, so a horizontal edge never
        // reaches the division by zero. For A (0,0), B (4,0), C (0,4) and q (1,1), only edge (C,
        // B) crosses to the right, at x = 3, and one crossing means inside.
        if ((e1.y > q.y) != (e2.y > q.y) && q.x < e1.x + (q.y - e1.y) * (e2.x - e1.x) / (e2.y - e1.y))
            inside = !inside;
    }
    return inside;
}

bool ReadSamples(Stream& stream, uint32_t count, Array<Geom::Vec2>& out)
{
    const int64_t bytesLeft = stream.BytesLeft();
    if (bytesLeft >= 0) {
        // Multiplied in 64 bits, because a count of 4294967295 needs 34359738360 bytes and would
        // wrap in 32.
        if (int64_t(count) * kSampleBytes > bytesLeft)
            return false;
        return out.SetCount(int32_t(count)) && (count == 0 || stream.ReadExact(out.items, int32_t(count) * kSampleBytes));
    }
    out.Clear();
    for (uint32_t done = 0; done < count;) {
        // A count of 10000 is read as 4096, 4096 and 1808 samples, each piece appended at the old
        // end of the array.
        const int32_t piece = int32_t(std::min<uint32_t>(count - done, kSamplesPerPiece));
        const int32_t at = out.count;
        if (!out.SetCount(at + piece) || !stream.ReadExact(out.items + at, piece * kSampleBytes))
            return false;
        done += uint32_t(piece);
    }
    return true;
}

}  // namespace

bool FoliageGenerator::InitPrecomputed()
{
    ProfileScope scope("FoliageGenerator::InitPrecomputed");
    VfsFile file;
    bool loaded = file.Open(String("Foliage/samples.bin"), File::ModeRead, File::ShareAll) && LoadSamples(file);
    file.Close();
    if (!loaded) {
        LogLine::Printf("Error: cannot load foliage generator samples!");
        return false;
    }
    BuildSampleTree();
    return true;
}

bool FoliageGenerator::LoadSamples(Stream& stream)
{
    float fileSpacing = 0.0f;
    uint32_t count = 0;
    if (!stream.ReadValue(fileSpacing) || !stream.ReadValue(count))
        return false;
    // Query divides by the spacing, so zero must not get in; the negated comparison also refuses
    // NaN.
    if (!std::isfinite(fileSpacing) || !(fileSpacing > 0.0f))
        return false;
    // Filled apart from the member, so a failed read leaves the old spacing and samples in place.
    Array<Geom::Vec2> read;
    if (!ReadSamples(stream, count, read))
        return false;
    spacing = fileSpacing;
    samples = std::move(read);
    return true;
}

bool FoliageGenerator::SaveSamples(Stream& stream) const
{
    if (!stream.WriteValue(spacing) || !stream.WriteValue(uint32_t(samples.count)))
        return false;
    for (const Geom::Vec2& sample : samples)
        if (!stream.WriteValue(sample.x) || !stream.WriteValue(sample.y))
            return false;
    return true;
}

void FoliageGenerator::BuildSampleTree()
{
    sampleTree.Clear();
    // Query takes a negative root as an empty tree and returns no points.
    sampleTree.root = -1;
    for (int32_t index = 0; index < samples.count; ++index) {
        // Boxes of no size at z = 0, the same plane in which Query builds its search boxes.
        const Geom::Vec3 point(samples[index].x, samples[index].y, 0.0f);
        sampleTree.Add(Geom::Box3(point, point), index);
    }
    sampleTree.Build(kSampleTreeBranching);
}

void FoliageGenerator::Query(const Geom::Vec3& p1, const Geom::Vec3& p2, const Geom::Vec3& p3,
                             Array<Geom::Vec2>& out, float distance) const
{
    ProfileScope scope("FoliageGenerator::Query", 3);
    out.Clear();
    // The negated comparison refuses a NaN distance too. The root test also covers a generator
    // that was never loaded, whose spacing is still 0.
    if (!(distance > 0.0f) || sampleTree.root < 0)
        return;
    Geom::Box3 rect;
    for (const Geom::Vec3* p : {&p1, &p2, &p3})
        rect.AddPoint(Geom::Vec3(p->x, p->y, 0.0f));
    // World size of one tile: a spacing of 0.05 and a distance of 2 give 40 units, and samples
    // 0.05 tiles apart then stand 2 units apart.
    const float tile = distance / spacing;

    // Kept as double until the range check has passed, since casting a huge or NaN value to int32
    // is undefined. With a tile of 40, y from 50 to 130 gives rows 1 to 4; row 4 starts at 160 and
    // drops out as an empty overlap.
    const double firstRow = std::floor(double(rect.minv.y / tile));
    const double lastRow = std::ceil(double(rect.maxv.y / tile));
    const double firstColumn = std::floor(double(rect.minv.x / tile));
    const double lastColumn = std::ceil(double(rect.maxv.x / tile));
    // Tile indices far beyond any map (or from NaN corners) have no grid to
    // walk: such a triangle gets no points.
    for (double index : {firstRow, lastRow, firstColumn, lastColumn})
        if (!(std::fabs(index) < kMaxTileIndex))
            return;
    const double tiles = (lastRow - firstRow + 1.0) * (lastColumn - firstColumn + 1.0);
    if (!(tiles <= double(kMaxTilesPerTriangle))) {
        // The exchange returns the old value, so only the first thread to get here logs.
        if (!tileLimitLogged.exchange(true))
            LogLine::Printf("foliage: triangle needs %d sample tiles, skipped",
                            tiles < 2147483647.0 ? int32_t(tiles) : 2147483647);
        return;
    }

    Array<int32_t> found;
    found.Reserve(kBoxTreeInlineStack);
    for (int32_t i = int32_t(firstRow); i <= int32_t(lastRow); ++i) {
        for (int32_t j = int32_t(firstColumn); j <= int32_t(lastColumn); ++j) {
            const float x0 = float(j) * tile;
            const float y0 = float(i) * tile;
            Geom::Box3 overlap(Geom::Vec3(x0, y0, 0.0f), Geom::Vec3(float(j + 1) * tile, float(i + 1) * tile, 0.0f));
            overlap.Intersect(rect);
            if (overlap.IsEmpty())
                continue;
            // Brings the overlap into the pattern's own 0 to 1 range: with a tile of 40 and j = 2,
            // x from 90 to 110 becomes 0.25 to 0.75.
            const Geom::Vec3 shift(-x0, -y0, 0.0f);
            const Geom::Box3 local((overlap.minv + shift) / tile, (overlap.maxv + shift) / tile);
            sampleTree.Query(local, found);
            for (int32_t index : found) {
                const Geom::Vec2& s = samples[index];
                const Geom::Vec2 q((s.x + float(j)) * tile, (s.y + float(i)) * tile);
                // The tree matched only the bounding rectangle, so each point still needs the
                // exact test.
                if (InsideTriangleXY(q, p1, p2, p3))
                    out.Add(q);
            }
        }
    }
}
