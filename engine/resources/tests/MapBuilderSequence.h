#pragma once
// An export-like call sequence for the compiled map's builder, and an
// independent model of the builder's rules on std::unordered_map that must
// give the same arrays, indices and buffer sizes.
//
// The sequence: groups of polygons, each group opened with ResetBuilder and
// closed with NewVertexBuffer, FinishVertexBuffer at the end; per polygon a
// plane, a material, BeginVertexRange and per vertex position, normal,
// tangent, texture uv and lightmap uv before the packed vertex; per triangle
// its flat normal. Values come from small pools, so they repeat, and carry
// -0 for 0 and NaN at random.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/resources/map/MapFile.h"

namespace MapBuilderModel {

// One builder call with its arguments; index fields name earlier results.
struct Call {
    enum Kind { kReset, kPlane, kString, kBegin, kPosition, kNormal, kTangent, kUv, kPacked, kNewBuffer, kFinish };
    Kind kind;
    std::array<float, 4> value{};                // components of the float inserts
    int32_t number = 0;                          // vertex count, or material number
    // A packed vertex: the last position, normal, tangent and two uvs, and this colour.
    uint32_t colour = 0;
};

inline float PoolComponent(std::mt19937& random, int32_t poolSize)
{
    const uint32_t roll = random() % 1000;
    if (roll == 0)
        return std::numeric_limits<float>::quiet_NaN();
    const float value = float(int32_t(random() % uint32_t(poolSize)) - poolSize / 2) * 0.25f;
    // Half of the zeros arrive negative.
    return value == 0.0f && (random() & 1) ? -0.0f : value;
}

// groups groups of polygons with 3 to maxPolyVertices vertices; when
// hugePolygons, the first group also gets two polygons of 40000 vertices, so
// that a buffer fills and breaks inside a group.
inline std::vector<Call> ExportLikeSequence(uint32_t seed, int32_t groups, int32_t polygonsPerGroup,
                                            int32_t maxPolyVertices, bool hugePolygons)
{
    std::mt19937 random(seed);
    std::vector<Call> calls;
    auto component = [&](int32_t pool, int32_t count) {
        Call call{};
        for (int32_t i = 0; i < count; ++i)
            call.value[size_t(i)] = PoolComponent(random, pool);
        return call;
    };
    for (int32_t g = 0; g < groups; ++g) {
        calls.push_back(Call{Call::kReset});
        const int32_t polygons = polygonsPerGroup + (hugePolygons && g == 0 ? 2 : 0);
        for (int32_t p = 0; p < polygons; ++p) {
            Call plane = component(9, 4);
            plane.kind = Call::kPlane;
            calls.push_back(plane);
            calls.push_back(Call{Call::kString, {}, int32_t(random() % 40)});
            const bool huge = hugePolygons && g == 0 && p >= polygonsPerGroup;
            const int32_t n = huge ? 40000 : 3 + int32_t(random() % uint32_t(maxPolyVertices - 2));
            calls.push_back(Call{Call::kBegin, {}, n});
            for (int32_t v = 0; v < n; ++v) {
                Call position = component(huge ? 400 : 24, 3);
                position.kind = Call::kPosition;
                Call normal = component(5, 3);
                normal.kind = Call::kNormal;
                Call tangent = component(5, 4);
                tangent.kind = Call::kTangent;
                Call uv = component(16, 2);
                uv.kind = Call::kUv;
                Call lightmapUv = component(64, 2);
                lightmapUv.kind = Call::kUv;
                calls.insert(calls.end(), {position, normal, tangent, uv, lightmapUv});
                calls.push_back(Call{Call::kPacked, {}, 0, uint32_t(random() % 3) * 0x01010101u});
            }
            for (int32_t t = 0; t + 2 < n && !huge; ++t) {
                Call normal = component(5, 3);
                normal.kind = Call::kNormal;
                calls.push_back(normal);
            }
        }
        calls.push_back(Call{Call::kNewBuffer});
    }
    calls.push_back(Call{Call::kFinish});
    return calls;
}

inline std::string MaterialName(int32_t number)
{
    return "Materials/m" + std::to_string(number);
}

inline MapPackedVertex PackedFrom(const int32_t* last5, uint32_t colour)
{
    return MapPackedVertex{last5[0], last5[1], last5[2], last5[3], last5[4], colour, -1, 0};
}

// Runs the sequence on a MapFile (or anything with its builder operations);
// returns every call's result in order (0 for calls without one).
template <typename Builder>
std::vector<int32_t> RunOnMap(const std::vector<Call>& calls, Builder& map)
{
    std::vector<int32_t> results;
    results.reserve(calls.size());
    int32_t last5[5] = {};
    int32_t uvCount = 0;   // texture uv, then lightmap uv
    for (const Call& call : calls) {
        const auto& c = call.value;
        int32_t result = 0;
        switch (call.kind) {
        case Call::kReset: map.ResetBuilder(); break;
        case Call::kPlane: result = map.AddPlane(Geom::Plane3(Geom::Vec3(c[0], c[1], c[2]), c[3])); break;
        case Call::kString: result = map.AddString(String(MaterialName(call.number).c_str())); break;
        case Call::kBegin: result = map.BeginVertexRange(call.number); break;
        case Call::kPosition: result = last5[0] = map.AddPosition(Geom::Vec3(c[0], c[1], c[2])); break;
        case Call::kNormal: result = last5[1] = map.AddNormal(Geom::Vec3(c[0], c[1], c[2])); break;
        case Call::kTangent: result = last5[2] = map.AddTangent(Geom::Vec4(c[0], c[1], c[2], c[3])); break;
        case Call::kUv: result = last5[3 + (uvCount++ & 1)] = map.AddUV(Geom::Vec2(c[0], c[1])); break;
        case Call::kPacked: result = map.AddPackedVertex(PackedFrom(last5, call.colour)); uvCount = 0; break;
        case Call::kNewBuffer: map.NewVertexBuffer(); break;
        case Call::kFinish: map.FinishVertexBuffer(); break;
        }
        results.push_back(result);
    }
    return results;
}

// The builder's rules written again: a key is its folded bits, and a key
// with a NaN is never entered.
template <size_t N>
struct ModelTable {
    struct BitsHash {
        size_t operator()(const std::array<uint32_t, N>& bits) const
        {
            size_t h = 0;
            for (uint32_t b : bits)
                h = h * 1000003u ^ b;
            return h;
        }
    };
    std::unordered_map<std::array<uint32_t, N>, int32_t, BitsHash> map;
    std::vector<std::array<float, N>> values;

    int32_t Add(std::array<float, N> value)
    {
        std::array<uint32_t, N> bits{};
        bool hasNaN = false;
        for (size_t i = 0; i < N; ++i) {
            if (value[i] == 0.0f)
                value[i] = 0.0f;
            hasNaN |= std::isnan(value[i]);
            std::memcpy(&bits[i], &value[i], 4);
        }
        if (!hasNaN)
            if (auto found = map.find(bits); found != map.end())
                return found->second;
        values.push_back(value);
        if (!hasNaN)
            map.emplace(bits, int32_t(values.size() - 1));
        return int32_t(values.size() - 1);
    }
};

struct Model {
    ModelTable<3> positions, normals;
    ModelTable<4> tangents, planes;
    ModelTable<2> uvs;
    std::unordered_map<std::string, int32_t> stringMap;
    std::vector<std::string> strings;
    std::unordered_map<std::string, int32_t> packedMap;   // the 32 bytes as a string
    std::vector<MapPackedVertex> packed;
    std::vector<uint32_t> sizes;
    int32_t bufferIndex = 0;
    int32_t bufferStart = 0;

    void CloseBuffer()
    {
        packedMap.clear();
        sizes.push_back(uint32_t(int32_t(packed.size()) - bufferStart));
        bufferStart = int32_t(packed.size());
        ++bufferIndex;
    }

    std::vector<int32_t> Run(const std::vector<Call>& calls)
    {
        std::vector<int32_t> results;
        int32_t last5[5] = {};
        int32_t uvCount = 0;   // texture uv, then lightmap uv
        auto a3 = [](const Call& c) { return std::array<float, 3>{c.value[0], c.value[1], c.value[2]}; };
        for (const Call& call : calls) {
            int32_t result = 0;
            switch (call.kind) {
            case Call::kReset:
                positions.map.clear(), normals.map.clear(), tangents.map.clear(), planes.map.clear(), uvs.map.clear();
                packedMap.clear();
                break;
            case Call::kPlane: result = planes.Add(call.value); break;
            case Call::kString: {
                const std::string name = MaterialName(call.number);
                if (auto found = stringMap.find(name); found != stringMap.end()) {
                    result = found->second;
                } else if (strings.size() >= 65536) {
                    result = -1;
                } else {
                    strings.push_back(name);
                    result = stringMap[name] = int32_t(strings.size() - 1);
                }
                break;
            }
            case Call::kBegin:
                if (call.number > 0xFFFF) {
                    result = -1;
                } else {
                    if (call.number + int32_t(packed.size()) - bufferStart > 0x10000)
                        CloseBuffer();
                    result = bufferIndex;
                }
                break;
            case Call::kPosition: result = last5[0] = positions.Add(a3(call)); break;
            case Call::kNormal: result = last5[1] = normals.Add(a3(call)); break;
            case Call::kTangent: result = last5[2] = tangents.Add(call.value); break;
            case Call::kUv: result = last5[3 + (uvCount++ & 1)] = uvs.Add({call.value[0], call.value[1]}); break;
            case Call::kPacked: {
                const MapPackedVertex vertex = PackedFrom(last5, call.colour);
                const std::string key(reinterpret_cast<const char*>(&vertex), sizeof(vertex));
                if (auto found = packedMap.find(key); found != packedMap.end()) {
                    result = found->second;
                } else {
                    packed.push_back(vertex);
                    result = packedMap[key] = int32_t(packed.size() - 1);
                }
                uvCount = 0;
                break;
            }
            case Call::kNewBuffer: CloseBuffer(); break;
            case Call::kFinish:
                if (int32_t(packed.size()) != bufferStart)
                    sizes.push_back(uint32_t(int32_t(packed.size()) - bufferStart));
                break;
            }
            results.push_back(result);
        }
        return results;
    }
};

}  // namespace MapBuilderModel
