#include "geom/TangentFrames.h"

#include <cmath>

#include "core/containers/Array.h"
#include "core/containers/Hash.h"
#include "core/containers/HashMap.h"
#include "core/threads/JobSystem.h"
#include "geom/Mat2.h"
#include "geom/PointWelder.h"

namespace Geom {

namespace {

void NormalizeUnlessZero(Vec3& v)
{
    const float length = v.Length();
    if (length != 0.0f)
        v /= length;
}

Vec3 DividedByLengthOrOne(const Vec3& v)
{
    const float length = v.Length();
    return v / (length != 0.0f ? length : 1.0f);
}

// The angle at corner q of triangle t between its two outgoing edges.
float CornerAngle(const TangentFrameInput& in, int32_t t, int32_t q)
{
    const Vec3& p = *in.positions[3 * t + q];
    const Vec3 e1 = DividedByLengthOrOne(*in.positions[3 * t + (q + 1) % 3] - p);
    const Vec3 e2 = DividedByLengthOrOne(*in.positions[3 * t + (q + 2) % 3] - p);
    float cosine = Dot(e1, e2);
    cosine = cosine < -1.0f ? -1.0f : cosine > 1.0f ? 1.0f : cosine;
    return std::acos(cosine);
}

float TriangleArea(const TangentFrameInput& in, int32_t t)
{
    const Vec3& p0 = *in.positions[3 * t];
    return Cross(*in.positions[3 * t + 1] - p0, *in.positions[3 * t + 2] - p0).Length() * 0.5f;
}

int32_t DominantAxis(const Vec3& n)
{
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (ax >= ay && ax >= az)
        return 0;
    return ay >= ax && ay >= az ? 1 : 2;
}

// A corner's smoothed sums depend only on its position, its smoothing group
// and its triangle's frame: at a position shared by many triangles (a fan
// of degenerate triangles, a face repeating a vertex) corners alike in
// those are summed once, not once each, which would cost the square of
// their number. Positions shared by few triangles are summed each time.
constexpr int32_t kRememberedSumsFrom = 64;      // triangle corners at a position

struct SmoothingKey {
    const Vec3* position;
    uint32_t group;
    Vec3 tangent;
    Vec3 bitangent;
};

struct SmoothingKeyHasher {
    static uint32_t Hash(const SmoothingKey& key)
    {
        return HashCombine4(Hasher<const Vec3*>::Hash(key.position), key.group, key.tangent.Hash(),
                            key.bitangent.Hash());
    }
    static bool Equal(const SmoothingKey& a, const SmoothingKey& b)
    {
        const auto same = [](const Vec3& u, const Vec3& v) { return u.x == v.x && u.y == v.y && u.z == v.z; };
        return a.position == b.position && a.group == b.group && same(a.tangent, b.tangent) &&
               same(a.bitangent, b.bitangent);
    }
};

struct SmoothedSums {
    Vec3 tangent;
    Vec3 bitangent;
};

void WeldAll(Vec3* vectors, int32_t count)
{
    PointWelder welder(0.01f, 0.001f);
    for (int32_t i = 0; i < count; ++i)
        welder.Weld(vectors[i]);
}

}  // namespace

bool TriangleTangentFrame(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec2& t0, const Vec2& t1,
                          const Vec2& t2, Vec3& tangent, Vec3& bitangent)
{
    const Vec3 e1 = p1 - p0;
    const Vec3 e2 = p2 - p0;
    const Vec2 d1 = t1 - t0;
    const Vec2 d2 = t2 - t0;
    const Mat2 mapping(Vec2(d1.x, d1.y), Vec2(d2.x, d2.y));
    const float det = mapping.Determinant();
    if (std::fabs(det) <= 1e-37f)
        return false;
    Mat2 inverse(Vec2(d2.y, -d1.y), Vec2(-d2.x, d1.x));
    inverse.Divide(det);
    const Vec2& r0 = inverse.rows[0];
    const Vec2& r1 = inverse.rows[1];
    tangent = Vec3(r0.x * e1.x + r0.y * e2.x, r0.x * e1.y + r0.y * e2.y, r0.x * e1.z + r0.y * e2.z);
    bitangent = Vec3(r1.x * e1.x + r1.y * e2.x, r1.x * e1.y + r1.y * e2.y, r1.x * e1.z + r1.y * e2.z);
    return true;
}

bool TriangleTangentFrameFromArrays(const Vec3* positions, const Vec2* texCoords, Vec3& tangent, Vec3& bitangent)
{
    return TriangleTangentFrame(positions[0], positions[1], positions[2], texCoords[0], texCoords[1], texCoords[2],
                                tangent, bitangent);
}

void ComputeTangentFrames(const TangentFrameInput& in)
{
    const int32_t n = in.triangleCount;
    const float threshold = float(std::cos(double(in.smoothingAngle * 0.017453292f)));

    HashMap<Vec3, Array<int32_t>> trianglesAt;
    for (int32_t t = 0; t < n; ++t)
        for (int32_t q = 0; q < 3; ++q)
            if (auto entry = trianglesAt.FindOrAdd(*in.positions[3 * t + q]))
                entry.Value().Add(t);

    Array<Vec3> faceTangents, faceBitangents;
    faceTangents.Resize(n);
    faceBitangents.Resize(n);
    for (int32_t t = 0; t < n; ++t) {
        faceTangents[t] = Vec3(0.0f, 0.0f, 0.0f);
        faceBitangents[t] = Vec3(0.0f, 0.0f, 0.0f);
        TriangleTangentFrame(*in.positions[3 * t], *in.positions[3 * t + 1], *in.positions[3 * t + 2],
                             *in.texCoords[3 * t], *in.texCoords[3 * t + 1], *in.texCoords[3 * t + 2],
                             faceTangents[t], faceBitangents[t]);
    }

    HashMap<SmoothingKey, SmoothedSums, SmoothingKeyHasher> remembered;
    for (int32_t j = 0; j < n; ++j) {
        const Vec3& tj = faceTangents[j];
        const Vec3& bj = faceBitangents[j];
        for (int32_t c = 0; c < 3; ++c) {
            const Vec3* position = in.positions[3 * j + c];
            const Vec3& normal = *in.normals[3 * j + c];
            Vec3 sumT(0.0f, 0.0f, 0.0f), sumB(0.0f, 0.0f, 0.0f);
            // A position that is not a number equals nothing, itself included:
            // no triangle is listed at it, and the corner takes the fallback.
            const Array<int32_t>* sharing = trianglesAt.FindValue(*position);
            const int32_t sharingCount = sharing ? sharing->count : 0;
            const SmoothingKey key{position, in.smoothingGroups[j], tj, bj};
            // A frame that is not a number would never be found again.
            const bool remember = sharingCount >= kRememberedSumsFrom && SmoothingKeyHasher::Equal(key, key);
            const SmoothedSums* known = remember ? remembered.FindValue(key) : nullptr;
            for (int32_t s = 0; !known && s < sharingCount; ++s) {
                const int32_t m = (*sharing)[s];
                if (in.smoothingGroups[m] != in.smoothingGroups[j])
                    continue;
                if (!(Dot(tj, faceTangents[m]) >= threshold && Dot(bj, faceBitangents[m]) >= threshold))
                    continue;
                int32_t corner = 0;
                for (int32_t q = 0; q < 3; ++q)
                    if (in.positions[3 * m + q] == position) {
                        corner = q;
                        break;
                    }
                const float weight = CornerAngle(in, m, corner) * TriangleArea(in, m);
                sumT += faceTangents[m] * weight;
                sumB += faceBitangents[m] * weight;
            }
            if (known) {
                sumT = known->tangent;
                sumB = known->bitangent;
            } else {
                NormalizeUnlessZero(sumT);
                NormalizeUnlessZero(sumB);
                if (remember) {
                    if (auto entry = remembered.FindOrAdd(key))
                        entry.Value() = SmoothedSums{sumT, sumB};
                }
            }

            // A zero normal (or one whose square underflows) has no plane to
            // project into; dividing by it would make every output NaN.
            const float along = Dot(normal, sumT);
            const float normalSq = Dot(normal, normal);
            Vec3 tangent = sumT;
            if (normalSq != 0.0f)
                tangent = Vec3(sumT.x - normal.x * along / normalSq, sumT.y - normal.y * along / normalSq,
                               sumT.z - normal.z * along / normalSq);
            if (tangent.Length() <= 1e-37f) {
                tangent = Vec3(0.0f, 0.0f, 0.0f);
                tangent[(DominantAxis(normal) + 2) % 3] = 1.0f;
            }
            NormalizeUnlessZero(tangent);
            Vec3 bitangent = Cross(normal, tangent);
            if (Dot(sumB, bitangent) < 0.0f)
                bitangent = -bitangent;
            in.tangents[3 * j + c] = tangent;
            in.bitangents[3 * j + c] = bitangent;
        }
    }

    // One welder per output array, the two arrays in parallel: equal frames
    // become bit-identical, so callers can merge vertices by exact compare.
    Vec3* const outputs[2] = {in.tangents, in.bitangents};
    const int32_t cornerCount = 3 * n;
    JobSystem::ParallelFor(
        JobSystem::IndexBody::FromLambda([outputs, cornerCount](int32_t index, int32_t) {
            WeldAll(outputs[index], cornerCount);
        }),
        2, 1);
}

}  // namespace Geom
