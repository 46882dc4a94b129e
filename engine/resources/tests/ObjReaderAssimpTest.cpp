// Generated OBJ texts read by ObjReader and by assimp (no post-processing):
// both must see the same positions, faces, areas per material, texture
// coordinates and normals.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "engine/resources/tests/ObjReaderTestSupport.h"

#if defined(ENGINE_HAVE_ASSIMP)
#include <assimp/cimport.h>
#include <assimp/scene.h>
#endif

namespace ObjTest {

using Point = std::array<double, 3>;

// A face as both readers see it: its material and its corners' positions,
// texcoords (as assimp stores them, (u, v)) and normals, when given.
struct OracleFace {
    std::string material;
    std::vector<Point> positions;
    // Empty when the face has no texcoords; CompareWithAssimp uses that to decide whether to
    // compare them.
    std::vector<std::array<double, 2>> uvs;
    std::vector<Point> normals;
};

// Sums the triangles of a fan around p[0], each half the length of a cross product. The lengths
// carry no sign, so the result is right for convex polygons only. A unit square gives 0.5 + 0.5 =
// 1; fewer than three points give 0.
double PolygonArea(const std::vector<Point>& p)
{
    double area = 0.0;
    for (size_t k = 2; k < p.size(); ++k) {
        const Point a{p[k - 1][0] - p[0][0], p[k - 1][1] - p[0][1], p[k - 1][2] - p[0][2]};
        const Point b{p[k][0] - p[0][0], p[k][1] - p[0][1], p[k][2] - p[0][2]};
        const Point c{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        area += 0.5 * std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    }
    return area;
}

// Values on a 1/256 grid print exactly, so every reader gets the same float.
double OnGrid(double x) { return std::round(x * 256.0) / 256.0; }

// An OBJ text of convex polygons (3 to 8 corners on a circle, at least 0.4
// radians apart, so no corner lies near the line of two others) in random
// planes, with all four corner forms, positive and negative indices,
// comments, blank lines and several materials.
std::string GenerateObjText(uint32_t seed, bool crlf)
{
    // All choices come from this one generator, so a seed gives the same text for both values of
    // crlf, apart from the line ends.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::string text = "# generated\nmtllib none.mtl\n\n";
    int32_t positionCount = 0, uvCount = 0, normalCount = 0;
    char line[200];
    auto emit = [&](const char* format, double a, double b, double c) {
        std::snprintf(line, sizeof line, format, a, b, c);
        text += line;
    };
    const int32_t faces = 40 + int32_t(random() % 30);
    for (int32_t f = 0; f < faces; ++f) {
        // The first face always gets a usemtl, so no face is left without a material. With only
        // five names, materials come back later in the text, which makes one group collect faces
        // from separate places.
        if (f == 0 || random() % 4 == 0)
            text += "usemtl mat" + std::to_string(random() % 5) + "\n";
        if (random() % 5 == 0)
            text += "# a comment\n\n";
        const int32_t n = 3 + int32_t(random() % 6);
        // Corner angles: n gaps of at least 0.4 radians around the circle.
        std::vector<double> angles;
        double angle = 0.0;
        // What is left of the circle after n gaps of 0.4. Each step adds between half and all of
        // its share, spare / n, so the n - 1 steps between corners stay below 2 pi * (n - 1) / n,
        // and the closing gap is more than 2 pi / n, about 0.785 for eight corners.
        const double spare = 2.0 * std::numbers::pi - 0.4 * n;
        for (int32_t k = 0; k < n; ++k) {
            angles.push_back(angle);
            angle += 0.4 + spare / n * (0.5 + 0.5 * (unit(random) + 1.0) / 2.0);
        }
        const Point centre{unit(random) * 50.0, unit(random) * 50.0, unit(random) * 50.0};
        const double radius = 2.0 + 8.0 * (unit(random) + 1.0);
        Point u{unit(random), unit(random), unit(random)}, w{unit(random), unit(random), unit(random)};
        // Gram-Schmidt for the plane's axes.
        const double ul = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        for (double& c : u)
            c /= ul;
        // Removing the part of w that lies along u leaves the two axes perpendicular; without this
        // the corners would lie on an ellipse and the angle spacing would no longer hold.
        const double d = w[0] * u[0] + w[1] * u[1] + w[2] * u[2];
        for (int32_t i = 0; i < 3; ++i)
            w[i] -= d * u[i];
        const double wl = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        for (double& c : w)
            c /= wl;
        for (int32_t k = 0; k < n; ++k) {
            const double cu = std::cos(angles[size_t(k)]) * radius, cw = std::sin(angles[size_t(k)]) * radius;
            // Rounding moves a coordinate by at most 1/512, little against a radius of at least 2,
            // so the polygon stays convex though no longer exactly flat.
            emit("v %.10g %.10g %.10g\n", OnGrid(centre[0] + cu * u[0] + cw * w[0]),
                 OnGrid(centre[1] + cu * u[1] + cw * w[1]), OnGrid(centre[2] + cu * u[2] + cw * w[2]));
        }
        // The counts must include this face's own lines before any index is made, because index()
        // counts back from them.
        positionCount += n;
        const int32_t form = f % 4;  // v, v/vt, v/vt/vn, v//vn
        const bool hasUv = form == 1 || form == 2, hasNormal = form >= 2;
        if (hasUv)
            for (int32_t k = 0; k < n; ++k)
                emit("vt %.10g %.10g %.10g\n", OnGrid((unit(random) + 1.0) / 2.0), OnGrid((unit(random) + 1.0) / 2.0),
                     0.0);  // a third value, dropped
        // These vectors are random, neither unit length nor tied to the face's plane, so a reader
        // that normalised or recomputed them would fail the comparison.
        if (hasNormal)
            for (int32_t k = 0; k < n; ++k)
                emit("vn %.10g %.10g %.10g\n", OnGrid(unit(random)), OnGrid(unit(random)), OnGrid(unit(random)));
        uvCount += hasUv ? n : 0;
        normalCount += hasNormal ? n : 0;
        // Each index 1-based or counted back from the end, at random.
        auto index = [&](int32_t count, int32_t k) {
            // The face's values are the last n of their list. With count 10, n 4 and k 0 this is
            // 7, and the negative form is 7 - 10 - 1 = -4, the fourth from the end.
            const int32_t absolute = count - n + k + 1;
            return random() % 2 ? std::to_string(absolute) : std::to_string(absolute - count - 1);
        };
        text += "f";
        for (int32_t k = 0; k < n; ++k) {
            text += " " + index(positionCount, k);
            if (hasUv)
                text += "/" + index(uvCount, k);
            // Without a texcoord the double slash keeps the normal in third place; a single one
            // would make it a texcoord index.
            if (hasNormal)
                text += (hasUv ? "/" : "//") + index(normalCount, k);
        }
        text += "\n";
    }
    return crlf ? WithCrlf(text) : text;
}

// Built from the polygons, not the triangles, because they keep the file's order and the full
// corner count, which is what assimp returns when it does not triangulate.
std::vector<OracleFace> OurFaces(const ObjReader& r)
{
    std::vector<OracleFace> faces;
    for (const ObjReader::PolygonRecord& p : r.polygons) {
        OracleFace face{p.key.CStr(), {}, {}, {}};
        for (const ObjReader::Corner& c : p.corners) {
            const Geom::Vec3& v = r.positions[c.v];
            face.positions.push_back({v.x, v.y, v.z});
            // The reader stores the second coordinate flipped, so it is flipped back here: a file
            // value of 0.75 is stored as 0.25 and returned as 0.75.
            if (c.vt >= 0)
                face.uvs.push_back({r.texcoords[c.vt].x, 1.0 - double(r.texcoords[c.vt].y)});
            if (c.vn >= 0)
                face.normals.push_back({r.normals[c.vn].x, r.normals[c.vn].y, r.normals[c.vn].z});
        }
        faces.push_back(face);
    }
    return faces;
}

#if defined(ENGINE_HAVE_ASSIMP)
// Appends the faces of this node's meshes, then those of its children. Node transforms are not
// applied, so positions are compared as the meshes hold them.
void CollectAssimpOracleFaces(const aiScene* scene, const aiNode* node, std::vector<OracleFace>& out)
{
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
        const aiMesh* mesh = scene->mMeshes[node->mMeshes[i]];
        aiString material;
        aiGetMaterialString(scene->mMaterials[mesh->mMaterialIndex], AI_MATKEY_NAME, &material);
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            OracleFace face{material.C_Str(), {}, {}, {}};
            for (unsigned k = 0; k < mesh->mFaces[f].mNumIndices; ++k) {
                // One index serves positions, texcoords and normals alike in an assimp mesh,
                // unlike OBJ, where each has its own.
                const unsigned v = mesh->mFaces[f].mIndices[k];
                face.positions.push_back({mesh->mVertices[v].x, mesh->mVertices[v].y, mesh->mVertices[v].z});
                if (mesh->mTextureCoords[0])
                    face.uvs.push_back({mesh->mTextureCoords[0][v].x, mesh->mTextureCoords[0][v].y});
                if (mesh->mNormals)
                    face.normals.push_back({mesh->mNormals[v].x, mesh->mNormals[v].y, mesh->mNormals[v].z});
            }
            out.push_back(face);
        }
    }
    for (unsigned i = 0; i < node->mNumChildren; ++i)
        CollectAssimpOracleFaces(scene, node->mChildren[i], out);
}

// Faces grouped by material, each group in file order.
std::map<std::string, std::vector<OracleFace>> ByMaterial(const std::vector<OracleFace>& faces)
{
    std::map<std::string, std::vector<OracleFace>> groups;
    for (const OracleFace& f : faces)
        groups[f.material].push_back(f);
    return groups;
}

void ExpectNear(const Point& a, const Point& b, double tolerance)
{
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(a[size_t(i)], b[size_t(i)], tolerance);
}

// A failed ASSERT returns from this function only, so the caller's loop still goes on to the next
// text.
void CompareWithAssimp(const ObjReader& reader, const std::string& text)
{
    // Flags of 0 keep polygons whole and vertices unjoined; the "obj" hint picks the importer, as
    // a memory buffer has no file name.
    const aiScene* scene = aiImportFileFromMemory(text.data(), unsigned(text.size()), 0, "obj");
    ASSERT_NE(scene, nullptr) << aiGetErrorString();
    std::vector<OracleFace> theirs;
    CollectAssimpOracleFaces(scene, scene->mRootNode, theirs);
    // The faces hold copies of everything needed, so the scene can go now; it must not be touched
    // below this line.
    aiReleaseImport(scene);

    // The distinct positions.
    std::vector<Point> ourPositions, theirPositions;
    for (const Geom::Vec3& p : reader.positions)
        ourPositions.push_back({p.x, p.y, p.z});
    for (const OracleFace& f : theirs)
        theirPositions.insert(theirPositions.end(), f.positions.begin(), f.positions.end());
    std::sort(ourPositions.begin(), ourPositions.end());
    std::sort(theirPositions.begin(), theirPositions.end());
    // Assimp repeats a position for each corner using it, and unique needs the sorted order. Our
    // list is left as it is, so a duplicate the weld missed would show. Every generated position
    // belongs to a face, so neither side has extras.
    theirPositions.erase(std::unique(theirPositions.begin(), theirPositions.end()), theirPositions.end());
    EXPECT_EQ(ourPositions, theirPositions);

    // Face and triangle counts.
    ASSERT_EQ(reader.polygons.count, int32_t(theirs.size()));
    size_t fanTriangles = 0;
    // A polygon of n corners fans into n - 2 triangles, so a quad counts 2. The totals agree only
    // if the reader skipped no triangle as collinear.
    for (const OracleFace& f : theirs)
        fanTriangles += f.positions.size() - 2;
    EXPECT_EQ(size_t(reader.triangles.count), fanTriangles);

    // Per material: the area of our triangles, and face by face the corners.
    std::map<std::string, double> ourAreas;
    for (const ObjReader::FaceRecord& t : reader.triangles) {
        std::vector<Point> corners;
        for (int32_t v : t.v)
            corners.push_back({reader.positions[v].x, reader.positions[v].y, reader.positions[v].z});
        ourAreas[t.key.CStr()] += PolygonArea(corners);
    }
    // Grouping makes the comparison independent of the order in which assimp hands out its meshes;
    // inside a material the faces still pair up one by one.
    const auto ours = ByMaterial(OurFaces(reader));
    const auto grouped = ByMaterial(theirs);
    ASSERT_EQ(ours.size(), grouped.size());
    for (const auto& [material, faces] : grouped) {
        SCOPED_TRACE(material);
        ASSERT_EQ(ours.count(material), 1u);
        const std::vector<OracleFace>& mine = ours.at(material);
        ASSERT_EQ(mine.size(), faces.size());
        double area = 0.0;
        for (size_t i = 0; i < faces.size(); ++i) {
            area += PolygonArea(faces[i].positions);
            ASSERT_EQ(mine[i].positions.size(), faces[i].positions.size());
            for (size_t k = 0; k < faces[i].positions.size(); ++k)
                ExpectNear(mine[i].positions[k], faces[i].positions[k], 0.0);
            // A mesh can mix faces with and without texcoords, so our face decides whether there
            // is anything to compare.
            if (!mine[i].uvs.empty()) {
                ASSERT_EQ(mine[i].uvs.size(), faces[i].uvs.size());
                for (size_t k = 0; k < mine[i].uvs.size(); ++k) {
                    EXPECT_NEAR(mine[i].uvs[k][0], faces[i].uvs[k][0], 1e-6);
                    EXPECT_NEAR(mine[i].uvs[k][1], faces[i].uvs[k][1], 1e-6);
                }
            }
            if (mine[i].normals.size() == mine[i].positions.size()) {
                // Sorted copies are compared, so the check covers the set of normals on the face,
                // exactly, and not which corner has which.
                std::vector<Point> a = mine[i].normals, b = faces[i].normals;
                std::sort(a.begin(), a.end());
                std::sort(b.begin(), b.end());
                EXPECT_EQ(a, b);
            }
        }
        // The tolerance grows with the area: 1000 square units allow a difference of 0.01.
        EXPECT_NEAR(ourAreas[material], area, 1e-5 * area);
    }
}

TEST_F(ObjReaderTest, ReadsGeneratedFilesAsAssimpDoes)
{
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        for (bool crlf : {false, true}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << (crlf ? " CRLF" : " LF"));
            const std::string text = GenerateObjText(seed, crlf);
            ASSERT_TRUE(Parse(text));
            // Checked before the comparison, whose triangle count depends on it.
            EXPECT_EQ(log.Count("ObjParse: skipping collinear triangle"), 0);
            CompareWithAssimp(reader, text);
        }
    }
}
#else
// The same test name is kept without assimp, so the run reports a skip instead of silently lacking
// the test.
TEST_F(ObjReaderTest, ReadsGeneratedFilesAsAssimpDoes)
{
    GTEST_SKIP() << "assimp is not installed";
}
#endif

}  // namespace ObjTest
