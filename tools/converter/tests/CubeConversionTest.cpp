// The subtractive cube of 256 units, converted as `brushport cube.t3d` in a
// folder without textures: the written OBJ and MTL byte for byte, the log,
// and the variants that change its CSG operation or its polygons' winding.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#if ENGINE_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif

#include "tools/converter/ConverterExitCodes.h"
#include "tools/converter/tests/T3dConversionSupport.h"

namespace {

using T3dConversion::FixtureBytes;
using T3dConversion::Replaced;

// Converts variants of one T3D cube and checks the files and log each conversion leaves behind.
// Each test first passes its text to Convert, which has to succeed before the OBJ and MTL are read
// back from the test folder. Where bytes must match, the texts are compared directly. Where face
// order or starting corner may differ, FacesOf parses the OBJ and CyclicKey turns each face into a
// comparable string. NormalPointsToTheOrigin checks the winding separately, and ComparableLog
// takes the build times out of the log before it is compared with this list.
const std::vector<std::string> kCubeLog = {
    "loaded cube.t3d: 3717 bytes",
    "failed to read Wall",
    "70 lines",
    "1 brushes (0 adds, 1 subs, 0 movers)",
    "0 T-verts added",
    "0 T-verts added",
    "0 T-verts added",
    "0 T-verts added",
    "12 polys merged",
    "0 T-verts added",
    "0 T-verts added",
    "0 T-verts added",
    "0 T-verts added",
    "0 T-verts added",
    "0 T-verts added",
    "Building CSG world",
    "0 final polys merged in 1 iterations",
    "CSG world: 12 poly fragments total; 16 unique vertex positions",
    "took <n> msec",
    "0 T-verts added",
};

// The log with its times replaced; the "brush built in" line (and the empty
// line its own "\n" makes) appears only for slow builds and is left out.
std::vector<std::string> ComparableLog(const std::vector<std::string>& lines)
{
    // Used with regex_match below, so the whole line has to fit: "took 12 msec" is replaced, while
    // a line with more text around it is kept as it is.
    static const std::regex took("took [0-9]+ msec");
    std::vector<std::string> kept;
    bool afterBuildTime = false;
    for (const std::string& line : lines) {
        if (line.rfind("brush built in ", 0) == 0) {
            afterBuildTime = true;
            continue;
        }
        // Only an empty line directly after the build time is dropped. Any other line resets the
        // flag, so an unexpected empty line elsewhere still shows up as a difference.
        if (afterBuildTime && line.empty()) {
            afterBuildTime = false;
            continue;
        }
        afterBuildTime = false;
        kept.push_back(std::regex_match(line, took) ? "took <n> msec" : line);
    }
    return kept;
}

// The cube with every polygon's vertex lines in the opposite order.
std::string ReversedWinding(const std::string& t3d)
{
    std::istringstream in(t3d);
    std::string result, line;
    std::vector<std::string> vertices;
    while (std::getline(in, line)) {
        // getline removes only the LF, so a CR stays at the end of the line and adding the LF back
        // restores the CR LF pair. A text without a final line end would grow by one byte, which
        // the size check in the inside-out test would catch.
        line += "\n";
        if (line.find("Vertex ") != std::string::npos) {
            vertices.push_back(line);
            continue;
        }
        // The first line that is not a vertex closes the run: vertices A B C D are written as D C
        // B A in front of it. For lines outside a polygon the list is empty and nothing is added.
        for (auto vertex = vertices.rbegin(); vertex != vertices.rend(); ++vertex)
            result += *vertex;
        vertices.clear();
        result += line;
    }
    return result;
}

// The numbers serve the normal calculation; the texts serve comparison, so that two files match
// only when their digits match and no tolerance is needed.
struct ObjCorner {
    std::array<float, 3> position;
    std::string positionText;
    std::string uvText;
};
using ObjFace = std::vector<ObjCorner>;

// The faces of an OBJ, each corner with its position and texture pair as text.
std::vector<ObjFace> FacesOf(const std::string& obj)
{
    // positions and points grow together, one entry per "v" line, so the same index picks the text
    // and the numbers of one vertex.
    std::vector<std::string> positions, uvs;
    std::vector<std::array<float, 3>> points;
    std::vector<ObjFace> faces;
    std::istringstream in(obj);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        // The size test covers empty lines and lines holding just a keyword, where substr would
        // otherwise start past the end and throw.
        const std::string rest = line.size() > kind.size() ? line.substr(kind.size() + 1) : "";
        if (kind == "v") {
            std::array<float, 3> p{};
            std::sscanf(rest.c_str(), "%f %f %f", &p[0], &p[1], &p[2]);
            points.push_back(p);
            positions.push_back(rest);
        } else if (kind == "vt") {
            uvs.push_back(rest);
        } else if (kind == "f") {
            ObjFace face;
            std::string corner;
            while (words >> corner) {
                int v = 0, t = 0;
                // Reading stops after the second number, so "3/5/2" gives v = 3 and t = 5 and a
                // normal index is ignored.
                std::sscanf(corner.c_str(), "%d/%d", &v, &t);
                // OBJ indices count from 1. With at(), a missing index (0, thus -1 wrapped to a
                // huge size) or one beyond the vertices read so far throws instead of yielding a
                // wrong corner.
                face.push_back({points.at(v - 1), positions.at(v - 1), uvs.at(t - 1)});
            }
            faces.push_back(face);
        }
    }
    return faces;
}

// A face as text that does not depend on where its cycle starts.
std::string CyclicKey(const ObjFace& face)
{
    std::vector<std::string> corners;
    for (const ObjCorner& c : face)
        corners.push_back(c.positionText + "|" + c.uvText);
    // Starting at the smallest corner makes A B C, B C A and C A B all give A B C. The reversed
    // cycle C B A gives A C B, so a flipped winding still yields a different key.
    const auto first = std::min_element(corners.begin(), corners.end());
    std::rotate(corners.begin(), first, corners.end());
    std::string key;
    for (const std::string& c : corners)
        key += c + " ";
    return key;
}

// Newell's normal of the written order against the direction to the centre.
bool NormalPointsToTheOrigin(const ObjFace& face)
{
    std::array<double, 3> normal{}, centre{};
    for (size_t i = 0; i < face.size(); ++i) {
        const auto& a = face[i].position;
        // The modulo joins the last corner to the first, because the sum needs the closed outline.
        const auto& b = face[(i + 1) % face.size()].position;
        // For the square at z = 1 with corners (-1,-1), (1,-1), (1,1), (-1,1), the z sum is 4 + 0
        // + 4 + 0 = 8, twice the area, and x and y cancel. In the opposite order it is -8.
        normal[0] += (double(a[1]) - b[1]) * (double(a[2]) + b[2]);
        normal[1] += (double(a[2]) - b[2]) * (double(a[0]) + b[0]);
        normal[2] += (double(a[0]) - b[0]) * (double(a[1]) + b[1]);
        for (int k = 0; k < 3; ++k)
            centre[k] += a[k] / double(face.size());
    }
    // The centre is also the vector from the origin to the face, so a negative product means the
    // normal looks back. The square above gives 8 * 1 and fails; reversed it passes. A face
    // without area gives 0 and fails too.
    return normal[0] * centre[0] + normal[1] * centre[1] + normal[2] * centre[2] < 0.0;
}

class CubeConversionTest : public T3dConversion::T3dConversionTest {};

TEST_F(CubeConversionTest, TheCubeWritesTheExpectedFilesAndLog)
{
    const std::string cube = FixtureBytes("cube.t3d");
    // The expected log quotes this size, so a fixture whose line ends were changed is reported
    // here and not as a puzzling log difference.
    ASSERT_EQ(cube.size(), 3717u);
    ASSERT_EQ(Convert("cube.t3d", cube), kExitSuccess) << err->Text();
    EXPECT_EQ(folder.Read("cube.obj"), FixtureBytes("cube.obj"));
    EXPECT_EQ(folder.Read("cube.mtl"), FixtureBytes("cube.mtl"));
    EXPECT_EQ(ComparableLog(lines), kCubeLog);
    const std::string written = out->Text();
    EXPECT_TRUE(std::regex_search(written, std::regex("\nexported in [0-9]+ msec\n$"))) << written;
    EXPECT_EQ(err->Text(), "");

    const std::vector<ObjFace> faces = FacesOf(folder.Read("cube.obj"));
    // The log counts 12 fragments, yet the file must hold one face for each side of the cube.
    ASSERT_EQ(faces.size(), 6u);
    for (const ObjFace& face : faces)
        EXPECT_TRUE(NormalPointsToTheOrigin(face)) << CyclicKey(face);
}

TEST_F(CubeConversionTest, AnAdditiveCubeLeavesOnlyTheEmptyWorld)
{
    const std::string cube = Replaced(FixtureBytes("cube.t3d"), "CSG_Subtract", "CSG_Add");
    ASSERT_EQ(Convert("cube.t3d", cube), kExitSuccess) << err->Text();
    // Only the header and the group names are left, with no vertex or face lines. The MTL below
    // still equals the subtractive cube's, so it does not depend on any face surviving.
    EXPECT_EQ(folder.Read("cube.obj"), "mtllib cube.mtl\no world\ng structural\ng detail\ng detail_bothsided\n");
    EXPECT_EQ(folder.Read("cube.mtl"), FixtureBytes("cube.mtl"));
    EXPECT_TRUE(Logged("1 brushes (1 adds, 0 subs, 0 movers)"));
}

TEST_F(CubeConversionTest, ACubeWithoutCsgOperationIsReadAndDropped)
{
    // The CR LF is removed with the text, so no blank line stays in the actor. The brush is then
    // still counted as 1, but neither as an add nor as a sub.
    const std::string cube = Replaced(FixtureBytes("cube.t3d"), "    CsgOper=CSG_Subtract\r\n", "");
    ASSERT_EQ(Convert("cube.t3d", cube), kExitSuccess) << err->Text();
    EXPECT_TRUE(Logged("1 brushes (0 adds, 0 subs, 0 movers)"));
    EXPECT_TRUE(Logged("failed to read Wall"));   // its textures are still looked up
    EXPECT_EQ(folder.Read("cube.obj"), "mtllib cube.mtl\no world\ng structural\ng detail\ng detail_bothsided\n");
}

TEST_F(CubeConversionTest, AnInsideOutCubeWritesTheSameFaces)
{
    const std::string cube = FixtureBytes("cube.t3d");
    const std::string reversed = ReversedWinding(cube);
    // These two checks guard the test itself: the text must really have changed, and equal length
    // fits a change in the order of lines alone.
    ASSERT_NE(reversed, cube);
    ASSERT_EQ(reversed.size(), cube.size());
    ASSERT_EQ(Convert("cube.t3d", reversed), kExitSuccess) << err->Text();
    const std::vector<ObjFace> faces = FacesOf(folder.Read("cube.obj"));
    const std::vector<ObjFace> expected = FacesOf(FixtureBytes("cube.obj"));
    ASSERT_EQ(faces.size(), expected.size());
    std::vector<std::string> keys, expectedKeys;
    for (const ObjFace& face : faces) {
        keys.push_back(CyclicKey(face));
        EXPECT_TRUE(NormalPointsToTheOrigin(face)) << CyclicKey(face);
    }
    for (const ObjFace& face : expected)
        expectedKeys.push_back(CyclicKey(face));
    // The reversed input may write its faces in another order, so both lists are sorted. Unlike
    // sets, sorted lists also reveal a face that is written twice.
    std::sort(keys.begin(), keys.end());
    std::sort(expectedKeys.begin(), expectedKeys.end());
    EXPECT_EQ(keys, expectedKeys);
    EXPECT_EQ(folder.Read("cube.mtl"), FixtureBytes("cube.mtl"));
}

#if ENGINE_HAVE_ASSIMP
// An independent reader: the written cube with its library, the material
// block of the empty name included, passes assimp's validation; its faces
// enclose the cube's volume and all use "Wall" with its diffuse texture.
TEST_F(CubeConversionTest, AssimpReadsTheWrittenCube)
{
    ASSERT_EQ(Convert("cube.t3d", FixtureBytes("cube.t3d")), kExitSuccess) << err->Text();
    Assimp::Importer importer;
    // The importer owns the scene, so it has to stay alive while the scene is read. Triangulation
    // is not requested, which keeps the face count at six and makes the fan loop below necessary.
    const aiScene* scene = importer.ReadFile(folder / "cube.obj", aiProcess_ValidateDataStructure);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    unsigned faces = 0;
    double volume = 0.0;   // divergence theorem over fans of each face
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        // Meshes without faces are skipped so that the material checks apply just to what is
        // drawn.
        if (mesh->mNumFaces == 0)
            continue;
        const aiMaterial* material = scene->mMaterials[mesh->mMaterialIndex];
        aiString name, texture;
        material->Get(AI_MATKEY_NAME, name);
        EXPECT_STREQ(name.C_Str(), "Wall");
        ASSERT_EQ(material->GetTexture(aiTextureType_DIFFUSE, 0, &texture), aiReturn_SUCCESS);
        EXPECT_STREQ(texture.C_Str(), "Wall.png");
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            ++faces;
            const aiVector3D& a = mesh->mVertices[face.mIndices[0]];
            // Fans out from corner 0: a quad gives the triangles 0 1 2 and 0 2 3.
            for (unsigned k = 1; k + 1 < face.mNumIndices; ++k) {
                const aiVector3D& b = mesh->mVertices[face.mIndices[k]];
                const aiVector3D& c = mesh->mVertices[face.mIndices[k + 1]];
                // Signed volume of the tetrahedron between the origin and the triangle: the unit
                // points on x, y and z, in that order, give 1/6. Its sign follows the winding.
                volume += (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) -
                           double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
                           double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) / 6.0;
            }
        }
    }
    EXPECT_EQ(faces, 6u);
    // The 256 units of the cube become 6.2976, a factor of 0.0246. The volume is about 249.76 and
    // the tolerance about 0.025.
    const double side = 2 * 3.1488;
    EXPECT_NEAR(std::fabs(volume), side * side * side, side * side * side * 1e-4);
    EXPECT_LT(volume, 0.0);   // the faces look inwards, into the carved room
}
#endif

}  // namespace
