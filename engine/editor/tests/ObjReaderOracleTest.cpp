// The OBJ writer's output read back by two independent readers, assimp (with
// structure validation) and a short reader of this test: both must see the
// map's faces with their positions, texture coordinates, materials and
// groups. Also: the editor map's packages save and load their actors' script
// delegates through the script module's hooks.
#include "engine/editor/tests/EdMapTestSupport.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <tuple>

#include "core/io/MemoryStream.h"
#include "core/reflect/ClassDesc.h"
#include "engine/objects/Mover.h"
#include "engine/objects/ScriptDelegate.h"
#include "script/module/ScriptModule.h"

#if defined(ENGINE_HAVE_ASSIMP)
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif

namespace {

using namespace EdMapTest;

// One face as a reader sees it: the node it belongs to (the last "o" or "g"
// name), its material and its corners (position and texture pair).
struct ReadFace {
    std::string node;
    std::string material;
    std::vector<std::array<float, 5>> corners;

    bool operator<(const ReadFace& o) const { return std::tie(node, material, corners) < std::tie(o.node, o.material, o.corners); }
    bool operator==(const ReadFace& o) const = default;
};

std::ostream& operator<<(std::ostream& out, const ReadFace& f)
{
    out << f.node << "/" << f.material << ":";
    for (const auto& c : f.corners)
        out << " (" << c[0] << " " << c[1] << " " << c[2] << " | " << c[3] << " " << c[4] << ")";
    return out;
}

// A small OBJ reader: v, vt, f with "p/t" or "p/t/n" items, o, g, usemtl.
std::vector<ReadFace> ReadObjText(const std::string& text)
{
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 2>> uvs;
    std::vector<ReadFace> faces;
    std::string node, material;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string keyword;
        in >> keyword;
        if (keyword == "v") {
            std::array<float, 3> p{};
            in >> p[0] >> p[1] >> p[2];
            positions.push_back(p);
        } else if (keyword == "vt") {
            std::array<float, 2> t{};
            in >> t[0] >> t[1];
            uvs.push_back(t);
        } else if (keyword == "o" || keyword == "g") {
            in >> node;
            material.clear();
        } else if (keyword == "usemtl") {
            in >> material;
        } else if (keyword == "f") {
            ReadFace face{node, material, {}};
            for (std::string item; in >> item;) {
                int p = 0, t = 0;
                EXPECT_EQ(std::sscanf(item.c_str(), "%d/%d", &p, &t), 2) << item;
                EXPECT_TRUE(p >= 1 && p <= int(positions.size()) && t >= 1 && t <= int(uvs.size())) << item;
                const auto& pos = positions.at(size_t(p - 1));
                const auto& uv = uvs.at(size_t(t - 1));
                face.corners.push_back({pos[0], pos[1], pos[2], uv[0], uv[1]});
            }
            faces.push_back(face);
        }
    }
    return faces;
}

class ObjOracleTest : public MapTest {
protected:
    // Two quads of two materials, a structural patch and one mover; every
    // coordinate is exact in six decimals.
    void Build()
    {
        const int32_t brick = map->FindOrAddMaterial(String("brick"));
        const int32_t stone = map->FindOrAddMaterial(String("stone"));
        EdPoly quad = Polygon({{0, 0, 0}, {0, 2, 0}, {2, 2, 0}, {2, 0, 0}}, brick);
        quad.flags = PF_STRUCTURAL;
        for (int32_t k = 0; k < 4; ++k)
            quad.verts[k].uv = Geom::Vec2(0.25f * float(k), 0.5f);
        EdPoly other = Polygon({{0, 0, 1.5f}, {2, 0, 1.5f}, {2, -1, 1.5f}, {0, -1, 1.5f}}, stone);
        other.flags = PF_BOTHSIDED;
        other.verts[2].uv = Geom::Vec2(1, 1);
        EdPoly patch;
        patch.flags = PF_STRUCTURAL;
        patch.material = brick;
        patch.patchWidth = 3;
        patch.tessWidth = 3;
        for (int32_t i = 0; i < 9; ++i) {
            const Geom::Vec3 p(float(i % 3), float(i / 3), 4.0f + 0.25f * float(i % 2));
            patch.verts.Add(Vertex(p));
            patch.patchVerts.Add(Vertex(p, Geom::Vec2(0.5f * float(i % 3), 0.5f * float(i / 3))));
        }
        Fill(*map, 0, {quad, other, patch});
        const int32_t g = map->AddGroup();
        auto* mover = static_cast<Engine::Mover*>(map->AddActor(Name("Engine::Mover"), Geom::Vec3(0, 0, 0)));
        mover->mapBrush = g;
        Fill(*map, g, {Polygon({{5, 5, 5}, {6, 5, 5}, {6, 6, 5}}, stone)});
        map->history.EndStep();
    }

    // The faces the map holds, as a reader must see them.
    std::vector<ReadFace> Expected(float s)
    {
        std::vector<ReadFace> faces;
        auto corner = [s](const EdVertex& v) {
            return std::array<float, 5>{v.pos.x * s, v.pos.z * s, -(v.pos.y * s), v.uv.x, 1.0f - v.uv.y};
        };
        auto add = [&](const EdPoly& poly, const std::string& node) {
            const std::string material = map->MaterialName(poly.material).CStr();
            if (!poly.IsPatch()) {
                ReadFace face{node, material, {}};
                for (int32_t k = poly.verts.count - 1; k >= 0; --k)
                    face.corners.push_back(corner(poly.verts[k]));
                faces.push_back(face);
                return;
            }
            const int32_t w = poly.tessWidth;
            auto at = [&](int32_t r, int32_t c) { return corner(poly.patchVerts[r * w + c]); };
            for (int32_t r = 0; r + 1 < poly.patchVerts.count / w; ++r)
                for (int32_t c = 0; c + 1 < w; ++c) {
                    faces.push_back({node, material, {at(r + 1, c), at(r, c + 1), at(r, c)}});
                    faces.push_back({node, material, {at(r + 1, c), at(r + 1, c + 1), at(r, c + 1)}});
                }
        };
        const EdBrush& world = *map->groups[0];
        add(world.polys[0], "structural");
        add(world.polys[1], "detail_bothsided");
        add(world.polys[2], "detail");
        add(map->groups[3]->polys[0], "mover0");
        std::sort(faces.begin(), faces.end());
        return faces;
    }

    std::string Export(float scale)
    {
        MemoryStream out;
        ObjExportOptions options;
        options.stream = &out;
        options.scale = scale;
        options.flags = OBJ_NO_NORMALS | OBJ_MOVERS;
        EXPECT_TRUE(map->ExportObj(options));
        return std::string(reinterpret_cast<const char*>(out.GetData()), size_t(out.GetSize()));
    }
};

TEST_F(ObjOracleTest, TestReaderSeesTheMapsFaces)
{
    Build();
    for (float scale : {1.0f, 2.0f}) {
        std::vector<ReadFace> read = ReadObjText(Export(scale));
        std::sort(read.begin(), read.end());
        EXPECT_EQ(read, Expected(scale)) << "scale " << scale;
    }
}

#if defined(ENGINE_HAVE_ASSIMP)
void CollectAssimpFaces(const aiScene* scene, const aiNode* node, std::vector<ReadFace>& out)
{
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
        const aiMesh* mesh = scene->mMeshes[node->mMeshes[i]];
        aiString material;
        scene->mMaterials[mesh->mMaterialIndex]->Get(AI_MATKEY_NAME, material);
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            ReadFace face{node->mName.C_Str(), material.C_Str(), {}};
            for (unsigned k = 0; k < mesh->mFaces[f].mNumIndices; ++k) {
                const unsigned v = mesh->mFaces[f].mIndices[k];
                const aiVector3D p = mesh->mVertices[v];
                const aiVector3D t = mesh->mTextureCoords[0] ? mesh->mTextureCoords[0][v] : aiVector3D();
                face.corners.push_back({p.x, p.y, p.z, t.x, t.y});
            }
            out.push_back(face);
        }
    }
    for (unsigned i = 0; i < node->mNumChildren; ++i)
        CollectAssimpFaces(scene, node->mChildren[i], out);
}

TEST_F(ObjOracleTest, AssimpSeesTheMapsFaces)
{
    Build();
    const std::string path = ::testing::TempDir() + "ed_map_oracle.obj";
    {
        std::ofstream file(path, std::ios::binary);
        file << "mtllib none.mtl\n" << Export(2.0f);
    }
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, aiProcess_ValidateDataStructure);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    std::vector<ReadFace> read;
    CollectAssimpFaces(scene, scene->mRootNode, read);
    std::sort(read.begin(), read.end());
    EXPECT_EQ(read, Expected(2.0f));
    std::vector<std::string> nodes;
    for (unsigned i = 0; i < scene->mRootNode->mNumChildren; ++i)
        nodes.push_back(scene->mRootNode->mChildren[i]->mName.C_Str());
    EXPECT_EQ(nodes, (std::vector<std::string>{"world", "structural", "detail", "detail_bothsided", "mover0"}));
    std::remove(path.c_str());
}
#else
TEST_F(ObjOracleTest, AssimpSeesTheMapsFaces)
{
    GTEST_SKIP() << "assimp is not installed";
}
#endif

static_assert(sizeof(Engine::ScriptDelegate) == sizeof(ScriptDelegateValue) &&
              offsetof(Engine::ScriptDelegate, function) == offsetof(ScriptDelegateValue, function));

// The engine classes hold script delegates (every actor has two), so an actor
// package saves only through the script module's hooks.
class MapPackageTest : public MapTest {
protected:
    bool SaveAndLoadActors()
    {
        map->AddActor(Name("Engine::Light"), Geom::Vec3(1, 2, 3));
        map->AddActor(Name("Engine::Mover"), Geom::Vec3(4, 5, 6));
        MemoryStream bytes;
        if (!map->mapPackage->Save(bytes, true))
            return false;
        auto* loaded = static_cast<Core::Package*>(ClassDesc::CreateInstance(Core::Package::StaticClass()));
        Ref<Core::Package> held(loaded);
        loaded->hook = map->mapPackage->hook;
        bytes.Rewind();
        if (!loaded->Load(bytes))
            return false;
        EXPECT_EQ(loaded->children.count, 2);
        EXPECT_EQ(loaded->children[1]->name, map->mapPackage->children[1]->name);
        EXPECT_EQ(static_cast<Engine::Actor*>(loaded->children[1])->origin, Geom::Vec3(4, 5, 6));
        return true;
    }
};

TEST_F(MapPackageTest, ActorsSaveThroughAModuleWithoutEngine)
{
    map.reset();
    ScriptModule::Create();
    map = std::make_unique<EdMap>(&cache, &defs);
    EXPECT_FALSE(map->mapPackage->hook.IsEmpty());
    EXPECT_TRUE(map->metaPackage->hook == map->mapPackage->hook);
    EXPECT_TRUE(SaveAndLoadActors());
    EXPECT_TRUE(lines.empty()) << lines.front();
    map.reset();
    ScriptModule::Destroy();
}

TEST_F(MapPackageTest, WithoutAModuleActorsDoNotSave)
{
    EXPECT_TRUE(map->mapPackage->hook.IsEmpty());
    EXPECT_FALSE(SaveAndLoadActors());
}

}  // namespace
