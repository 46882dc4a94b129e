// Building models from FBX scenes written in the test: degenerate
// triangles, skin weights, axes and mirroring, bone scales, materials, the
// bone limit, quantised samples, names, the vertex-cache pass, submesh
// compaction, the bounds of skinned keyframes and bones, and a saved model
// that saves again byte for byte; and the inputs the file gets wrong.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/system/Log.h"
#include "engine/model/ModelFile.h"
#include "engine/model/tests/ModelTestSupport.h"
#include "engine/resources/import/FbxReader.h"
#include "engine/resources/tests/FbxSceneWriter.h"

// Builds models from small FBX scenes and checks geometry, skinning, animation and log output. A
// scene is put together as lists of nodes and connections, turned into bytes by SceneFile, parsed
// by an FbxReader and passed to BuildFromImport; the tests then inspect the resulting ModelFile.
// The fixture listens to the log for the length of a test and stores each line, because many rules
// show only as a warning or a summary line. Build clears those lines between parsing and building,
// so the counts that follow cover the build alone. The helpers in ModelImportFixtures supply the
// shared scenes and a separate CPU skinning to compare with.
class ModelImportTest : public ModelTestBase {
protected:
    void SetUp() override
    {
        ModelTestBase::SetUp();
        Log::Get()->AddCallback(LogCallback::FromMethod(this, &ModelImportTest::Record));
    }
    void TearDown() override
    {
        // The callback holds this, so it must be gone before the fixture is destroyed. It is found
        // again by making an equal callback from the same object and method.
        Log::Get()->RemoveCallback(LogCallback::FromMethod(this, &ModelImportTest::Record));
        ModelTestBase::TearDown();
    }
    void Record(const String& line) { lines.emplace_back(line.CStr()); }
    int Count(const std::string& line) const
    {
        // The whole line must match, so a message with another number in it is not counted.
        int n = 0;
        for (const std::string& l : lines)
            n += l == line;
        return n;
    }
    int CountPrefix(const std::string& prefix) const
    {
        int n = 0;
        // rfind with position 0 can match only at the very start, which makes this a starts-with
        // test that does not search the rest of the line.
        for (const std::string& l : lines)
            n += l.rfind(prefix, 0) == 0;
        return n;
    }
    // Loads the bytes and builds; the build's answer.
    bool Build(ModelFile& model, const std::string& bytes, float scale = 1.0f)
    {
        // The reader dies when Build returns, so whatever the tests look at afterwards has to be
        // held by the model itself.
        FbxReader reader;
        // Not an ASSERT, because googletest's fatal checks can stand only in functions that return
        // void.
        EXPECT_TRUE(FbxTest::LoadScene(reader, bytes, scale));
        // Drops what the parsing logged, and the lines of an earlier Build in the same test.
        lines.clear();
        return model.BuildFromImport(reader);
    }

    std::vector<std::string> lines;
};

namespace ModelImportFixtures {

using namespace FbxTest;

// A strip of four quads along x (x = 0 .. 4, y = 0 .. 1) with normals +z
// and UVs, skinned to two bones: "root" at the origin and "tip" at x = 2,
// child of root. Vertices at x <= 1 follow root, x >= 3 tip, x = 2 both.
inline std::vector<Node> StripObjects()
{
    // Column i gives two points: index 2i at (i, 0) and index 2i + 1 at (i, 1). Neighbouring quads
    // share the two points between them.
    std::vector<double> points;
    for (int32_t i = 0; i <= 4; ++i)
        points.insert(points.end(), {double(i), 0.0, 0.0, double(i), 1.0, 0.0});
    std::vector<int32_t> indexes;
    std::vector<double> normals;
    std::vector<double> uvs;
    for (int32_t q = 0; q < 4; ++q) {
        const int32_t a = 2 * q;
        // FBX marks the last corner of a polygon by storing its index inverted. Quad 0 is written
        // as 0, 2, 3, -2, where ~(-2) = 1 gives the fourth corner back.
        indexes.insert(indexes.end(), {a, a + 2, a + 3, ~(a + 1)});
        for (int32_t k = 0; k < 4; ++k)
            normals.insert(normals.end(), {0.0, 0.0, 1.0});
        uvs.insert(uvs.end(), {q / 4.0, 0.0, (q + 1) / 4.0, 0.0, (q + 1) / 4.0, 1.0, q / 4.0, 1.0});
    }
    // The first argument of each object is its id, which the connections refer to. Points 4 and 5,
    // at x = 2, appear in both clusters with 0.5 each. The second cluster's matrix moves by -2 in
    // x, and that value comes back in the tip's inverse bind matrix.
    return {Geometry(1, points, indexes, {NormalLayer("ByPolygonVertex", normals), UvLayer(uvs)}),
            Model(2, "strip", "Mesh"),
            MaterialObject(3, "skin"),
            Model(10, "root", "LimbNode"),
            Model(11, "tip", "LimbNode", {PVec3("Lcl Translation", 2, 0, 0.5)}),
            Skin(20),
            Cluster(21, {0, 1, 2, 3, 4, 5}, {1, 1, 1, 1, 0.5, 0.5}),
            Cluster(22, {4, 5, 6, 7, 8, 9}, {0.5, 0.5, 1, 1, 1, 1},
                    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -2, 0, 0, 1})};
}

inline std::vector<Node> StripConnections()
{
    // The child's id comes first and the parent's second: geometry and material hang on the mesh,
    // the skin on the geometry, the clusters on the skin, and each bone on its cluster. The tip,
    // 11, is also a child of the root, 10.
    return {Connection("OO", 1, 2), Connection("OO", 3, 2), Connection("OO", 11, 10), Connection("OO", 20, 1),
            Connection("OO", 21, 20), Connection("OO", 22, 20), Connection("OO", 10, 21), Connection("OO", 11, 22)};
}

// "bend": the tip turns about z from 0 to 90 degrees over 1 s, and the root
// moves up by 2 in y with its z at 0.5, the tip's own z (keys at 0, 0.5 and
// 1 s).
inline std::string AnimatedStrip()
{
    // Extends the objects of the plain strip, so the ids from 30 up must not clash with those used
    // there.
    std::vector<Node> objects = StripObjects();
    const std::vector<Node> animation = {
        AnimationStack(30, "bend"),
        AnimationLayer(31),
        AnimationCurveNode(32, "R"),
        AnimationCurve(33, {0.0, 1.0}, {0.0f, 0.0f}),
        AnimationCurve(34, {0.0, 1.0}, {0.0f, 0.0f}),
        AnimationCurve(35, {0.0, 1.0}, {0.0f, 90.0f}),
        AnimationCurveNode(36, "T"),
        AnimationCurve(37, {0.0}, {0.0f}),
        AnimationCurve(38, {0.0, 0.5, 1.0}, {0.0f, 1.0f, 2.0f}),
        AnimationCurve(39, {0.0}, {0.5f}),
    };
    objects.insert(objects.end(), animation.begin(), animation.end());
    std::vector<Node> connections = StripConnections();
    // Curves 33 to 35 are the x, y and z of the rotation node 32, which drives the tip, and 37 to
    // 39 those of the translation node 36, which drives the root. Both nodes belong to the one
    // layer.
    const std::vector<Node> links = {Connection("OO", 31, 30), Connection("OO", 32, 31), Connection("OP", 32, 11),
                                     Connection("OP", 33, 32), Connection("OP", 34, 32), Connection("OP", 35, 32),
                                     Connection("OO", 36, 31), Connection("OP", 36, 10), Connection("OP", 37, 36),
                                     Connection("OP", 38, 36), Connection("OP", 39, 36)};
    connections.insert(connections.end(), links.begin(), links.end());
    return SceneFile({{}, objects, connections});
}

// One triangle per entry of materials (material layer "ByPolygon"), no bones.
inline std::string Triangles(const std::vector<int32_t>& materials, int32_t materialCount,
                             std::vector<Node> settings = {})
{
    // Triangle t has its own three points, (3t, 0, 0), (3t + 1, 0, 0) and (3t, 1, 0). Nothing is
    // shared, so the position of a vertex tells which triangle and which corner it came from.
    std::vector<double> points;
    std::vector<int32_t> indexes;
    for (size_t t = 0; t < materials.size(); ++t) {
        const double x = double(t) * 3.0;
        points.insert(points.end(), {x, 0, 0, x + 1, 0, 0, x, 1, 0});
        indexes.insert(indexes.end(), {int32_t(3 * t), int32_t(3 * t + 1), ~int32_t(3 * t + 2)});
    }
    // The material indexes are written as given, without a check against materialCount, which lets
    // the tests ask for indexes such as 9 or -1.
    std::vector<Node> objects = {Geometry(1, points, indexes, {MaterialLayer("ByPolygon", materials)})};
    for (int32_t m = 0; m < materialCount; ++m)
        objects.push_back(MaterialObject(100 + m, "m" + std::to_string(m)));
    return SceneFile({settings, objects, {}});
}

// Axes are numbered 0 for x, 1 for y and 2 for z, and each sign is 1 or -1 in valid settings. The
// arguments come as up, front, coord: (1, 1, 2, 1, 0, 1) means up y, front z and coord x, all
// positive.
inline std::vector<Node> AxisSettings(int32_t up, int32_t upSign, int32_t front, int32_t frontSign, int32_t coord,
                                      int32_t coordSign)
{
    return {P("UpAxis", {Int32(up)}),       P("UpAxisSign", {Int32(upSign)}), P("FrontAxis", {Int32(front)}),
            P("FrontAxisSign", {Int32(frontSign)}), P("CoordAxis", {Int32(coord)}), P("CoordAxisSign", {Int32(coordSign)})};
}

// The skinning transform of every bone at a keyframe, from the decoded
// samples: local = rotation × scale with the translation row, world =
// local × parent world, skinning = inverse bind × world.
inline std::vector<Geom::Mat4> SkinningAt(const ModelFile& model, const ModelKeyframe& keyframe)
{
    std::vector<Geom::Quat> rotations;
    std::vector<Geom::Vec4> translations;
    // Starts from the rest pose, so a bone for which the keyframe has no sample keeps it. The
    // fourth component of the translation carries the uniform scale.
    for (const ModelBone& bone : model.bones) {
        rotations.push_back(bone.restRotation);
        translations.push_back(Geom::Vec4::FromVec3(bone.restTranslation, bone.restScale));
    }
    for (uint32_t s = 0; s < keyframe.sampleCount; ++s) {
        const ModelAnimSample& sample = model.samples[int32_t(keyframe.firstSample + s)];
        model.DecodeSample(sample, rotations[sample.Bone()], translations[sample.Bone()]);
    }
    std::vector<Geom::Mat4> world;
    for (int32_t b = 0; b < model.bones.count; ++b) {
        const Geom::Vec4& t = translations[size_t(b)];
        Geom::Mat4 local = Geom::Mat4::Compose(rotations[size_t(b)], Geom::Vec3(t.x, t.y, t.z),
                                               Geom::Vec3(t.w, t.w, t.w));
        // Needs the parent's world matrix to be in the list already, so a parent must have a lower
        // index than its children.
        if (model.bones[b].parent >= 0)
            local = local * world[size_t(model.bones[b].parent)];
        world.push_back(local);
    }
    // Done in a loop of its own: with the inverse bind multiplied in any earlier, the children
    // would pick up a skinning matrix instead of their parent's world matrix.
    for (int32_t b = 0; b < model.bones.count; ++b)
        world[size_t(b)] = model.bones[b].inverseBind * world[size_t(b)];
    return world;
}

// The position as it is stored, without the header's root transform.
inline Geom::Vec3 Position(const ModelVertex& v) { return Geom::Vec3(v.position[0], v.position[1], v.position[2]); }

}  // namespace ModelImportFixtures

using namespace ModelImportFixtures;

TEST_F(ModelImportTest, TrianglesWithTwoEqualPositionsAreDroppedAndCounted)
{
    // Triangle 1 has distinct indexes but points 3 and 5 at the same place.
    const std::string bytes = SceneFile(
        {{}, {Geometry(1, {0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5, 6, 5, 5, 5, 5, 5}, {0, 1, -3, 3, 4, -6})}, {}});
    ModelFile model;
    ASSERT_TRUE(Build(model, bytes));
    // The test for dropping goes by position: corners 3 and 5 are different indexes, yet both lie
    // at (5, 5, 5).
    EXPECT_EQ(Count("warning: 1 generate imported tris removed"), 1);
    EXPECT_EQ(model.triangles.count, 1);
    ASSERT_EQ(model.submeshes.count, 1);
    // The submesh and its group must count what is left after the removal, or they would reach
    // past the end of the triangles.
    EXPECT_EQ(model.submeshes[0].triangleCount, 1u);
    EXPECT_EQ(model.submeshGroups[0].submeshCount, 1u);
    EXPECT_TRUE(model.Validate());
}

TEST_F(ModelImportTest, SixInfluencesKeepTheFourHeaviest)
{
    std::vector<Node> objects = {Geometry(1, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, -3}), Skin(20)};
    std::vector<Node> connections = {Connection("OO", 20, 1)};
    // The four heaviest are 0.3, 0.2, 0.15 and 0.1, on bones 1, 3, 4 and 2. Bones 0 and 5, with
    // 0.05 and 0.02, fall out.
    const double weights[6] = {0.05, 0.3, 0.1, 0.2, 0.15, 0.02};
    for (int32_t b = 0; b < 6; ++b) {
        objects.push_back(Model(10 + b, "b" + std::to_string(b), "LimbNode"));
        objects.push_back(Cluster(30 + b, {0}, {weights[b]}));
        connections.push_back(Connection("OO", 30 + b, 20));
        connections.push_back(Connection("OO", 10 + b, 30 + b));
    }
    ModelFile model;
    ASSERT_TRUE(Build(model, SceneFile({{}, objects, connections})));
    const ModelVertex* weighted = nullptr;
    const ModelVertex* bare = nullptr;
    // The conditional picks which of the two pointers is set: the vertex at the origin is the
    // weighted one, and the others have no influences.
    for (const ModelVertex& v : model.vertices)
        (v.position[0] == 0 && v.position[1] == 0 ? weighted : bare) = &v;
    ASSERT_TRUE(weighted && bare);
    const uint8_t* bones = weighted->extra.skin.bones;
    // The slots are ordered by falling weight, not by bone index.
    EXPECT_EQ(std::vector<int>(bones, bones + 4), (std::vector<int>{1, 3, 4, 2}));
    int sum = 0;
    for (int32_t k = 0; k < 4; ++k)
        sum += weighted->extra.skin.weights[k];
    // Each of the four weights is rounded to a byte by itself, so the sum may miss 255 slightly.
    EXPECT_NEAR(sum, 255, 2);
    // The kept weights add up to 0.75 and are scaled back to 1: 0.3 / 0.75 * 255 = 102.
    EXPECT_EQ(weighted->extra.skin.weights[0], uint8_t(std::round(0.3 / 0.75 * 255)));
    // A vertex without influences stays at weight 0 in all four slots instead of being tied to
    // some bone.
    for (int32_t k = 0; k < 4; ++k)
        EXPECT_EQ(bare->extra.skin.weights[k], 0);
}

TEST_F(ModelImportTest, BuildCases)
{
    const struct {
        const char* what;
        std::string bytes;
        bool expected;
        // Each line listed must be logged exactly once. An empty list means that the build must
        // not log a warning at all.
        std::vector<std::string> expectedLines;
        std::function<void(const ModelFile&)> check;
    } cases[] = {
        {"no axis settings: identity and corners 0, 1, 2", Triangles({0}, 1), true, {},
         [](const ModelFile& m) {
             EXPECT_TRUE(m.header.rootTransform == Geom::Mat4::Identity);
             ASSERT_EQ(m.triangles.count, 1);
             // Reads the corner through the triangle's index, so the check does not depend on the
             // order in which the vertices are stored. Corner 1 of the scene triangle is (1, 0,
             // 0).
             EXPECT_EQ(Position(m.vertices[int32_t(m.triangles[0].vertices[1])]).x, 1.0f);
         }},
        {"three positive signs: corners 2, 1, 0", Triangles({0}, 1, AxisSettings(1, 1, 2, 1, 0, 1)), true, {},
         [](const ModelFile& m) {
             // Guards the index below: triangle 0 has to exist before its first corner is read.
             ASSERT_EQ(m.triangles.count, 1);
             // Corner 2 of the scene triangle (0, 1, 0) comes first.
             EXPECT_EQ(Position(m.vertices[int32_t(m.triangles[0].vertices[0])]).y, 1.0f);
             // Front z, coord x, up y: the file's y becomes the engine's z.
             const Geom::Vec3 up = m.header.rootTransform.TransformDirection(Geom::Vec3(0, 1, 0));
             EXPECT_EQ(up.z, 1.0f);
             // Without bones the bounds are those of the turned points (0, 0, 0), (0, 1, 0), (0, 0, 1).
             EXPECT_EQ(m.header.bounds.minv, Geom::Vec3(0, 0, 0));
             EXPECT_EQ(m.header.bounds.maxv, Geom::Vec3(0, 1, 1));
         }},
        {"one negative sign: corners 0, 1, 2", Triangles({0}, 1, AxisSettings(2, 1, 1, -1, 0, 1)), true, {},
         [](const ModelFile& m) {
             // Only corner 2 has y = 1, so a y of 0 shows that the order was not reversed here.
             EXPECT_EQ(Position(m.vertices[int32_t(m.triangles[0].vertices[0])]).y, 0.0f);
             EXPECT_FALSE(m.header.rootTransform == Geom::Mat4::Identity);
         }},
        {"no materials: default with every index 0", Triangles({-1, -1}, 0), true, {},
         [](const ModelFile& m) {
             // The scene has no material objects, yet the triangles need something to refer to, so
             // one entry is made and index 0 is valid.
             ASSERT_EQ(m.materials.count, 1);
             EXPECT_EQ(m.materials[0].name, "default");
             for (const ModelSubmesh& s : m.submeshes)
                 EXPECT_EQ(s.material, 0u);
             for (const ModelTriangle& t : m.triangles)
                 EXPECT_EQ(t.material, 0u);
             EXPECT_FALSE(m.header.bounds.IsEmpty());
             // The second triangle spans x = 3 to 4, so both triangles are inside the bounds.
             EXPECT_EQ(m.header.bounds.maxv.x, 4.0f);
         }},
        {"submeshes per run of material", Triangles({1, 0, 1, 0}, 2), true, {},
         [](const ModelFile& m) {
             // The materials alternate, 1, 0, 1, 0, but the triangles are gathered by material:
             // two of material 0 first, then two of material 1 starting at triangle 2.
             ASSERT_EQ(m.submeshes.count, 2);
             EXPECT_EQ(m.submeshes[0].material, 0u);
             EXPECT_EQ(m.submeshes[1].firstTriangle, 2u);
             EXPECT_EQ(m.materials[1].name, "m1");
         }},
        {"fault: material 9 of 2 and -1 take an added default", Triangles({9, 0, -1, 1}, 2), true, {},
         [](const ModelFile& m) {
             // The two materials of the scene keep indexes 0 and 1 and the default is appended as
             // 2, so valid references do not move.
             ASSERT_EQ(m.materials.count, 3);
             EXPECT_EQ(m.materials[2].name, "default");
             std::vector<uint32_t> materials;
             for (const ModelSubmesh& s : m.submeshes)
                 materials.push_back(s.material);
             // The order matches the scene's own indexes sorted as -1, 0, 1, 9. The first and the
             // last both end up on the default, but they stay two separate submeshes.
             EXPECT_EQ(materials, (std::vector<uint32_t>{2, 0, 1, 2}));
             EXPECT_TRUE(m.Validate());
         }},
        {"fault: axes (7, 1, 2) are ignored", Triangles({0}, 1, AxisSettings(7, 1, 1, 1, 2, 1)), true,
         {"warning: invalid axis settings => ignored"},
         [](const ModelFile& m) {
             // The result is the same as without any settings: no turn, and corner 1 still in
             // second place.
             EXPECT_TRUE(m.header.rootTransform == Geom::Mat4::Identity);
             EXPECT_EQ(Position(m.vertices[int32_t(m.triangles[0].vertices[1])]).x, 1.0f);
         }},
        {"fault: axes (2, 2, 0) are ignored", Triangles({0}, 1, AxisSettings(2, 1, 2, 1, 0, 1)), true,
         {"warning: invalid axis settings => ignored"},
         [](const ModelFile& m) { EXPECT_TRUE(m.header.rootTransform == Geom::Mat4::Identity); }},
        {"fault: a sign of 0 is ignored", Triangles({0}, 1, AxisSettings(2, 0, 1, 1, 0, 1)), true,
         {"warning: invalid axis settings => ignored"},
         [](const ModelFile& m) { EXPECT_TRUE(m.header.rootTransform == Geom::Mat4::Identity); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModelFile model;
        EXPECT_EQ(Build(model, c.bytes), c.expected);
        for (const std::string& line : c.expectedLines)
            EXPECT_EQ(Count(line), 1) << line;
        if (c.expectedLines.empty()) {
            // Ties the absence of a warning to the plain cases, so a valid axis setting that
            // suddenly warned would fail here.
            EXPECT_EQ(CountPrefix("warning:"), 0);
        }
        // Runs even if the build's answer was wrong, which is why several checks assert a count
        // before they index.
        c.check(model);
    }
}

TEST_F(ModelImportTest, TheImportRotationTurnsAfterTheAxisConversion)
{
    // Angles (90, 0, 0) turn 90 degrees about z. Front z, coord x and up y
    // take the file's x to the engine's y, which the turn then takes to -x.
    const struct {
        const char* what;
        std::string bytes;
        // Where the file's x axis must point once both the axis conversion and the rotation are
        // applied.
        Geom::Vec3 fileX;
    } rows[] = {
        {"no axis settings", Triangles({0}, 1), {0, 1, 0}},
        {"front z, coord x, up y", Triangles({0}, 1, AxisSettings(1, 1, 2, 1, 0, 1)), {-1, 0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        FbxReader reader;
        MemoryStream stream = MemoryStream::FromBuffer(row.bytes.data(), int32_t(row.bytes.size()));
        // Loads directly instead of through Build, which can pass on a scale but no angles.
        ASSERT_TRUE(reader.Load(stream, 1.0f, 90.0f, 0.0f, 0.0f));
        ModelFile model;
        ASSERT_TRUE(model.BuildFromImport(reader));
        const Geom::Vec3 x = model.header.rootTransform.TransformDirection(Geom::Vec3(1, 0, 0));
        // The turn goes through sines and cosines, so the zeros and ones come out only
        // approximately.
        EXPECT_NEAR(x.x, row.fileX.x, 1e-6f);
        EXPECT_NEAR(x.y, row.fileX.y, 1e-6f);
        EXPECT_NEAR(x.z, row.fileX.z, 1e-6f);
    }
}

TEST_F(ModelImportTest, BoneScaleFactorsAreRoundedBeforeTheyAreCompared)
{
    // The first row is off by 0.00004 either way, which rounding removes, so there is no warning
    // and the scale is 1. The second gives one warning and the mean, (1 + 1 + 2) / 3 = 4/3.
    const struct {
        double x, y, z;
        bool warned;
        float restScale;
    } cases[] = {{1.00004, 1.0, 0.99996, false, 1.0f}, {1.0, 1.0, 2.0, true, float(4.0 / 3.0)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.z);
        ModelFile model;
        // The scene holds a bone and no geometry at all, and the build must still succeed.
        ASSERT_TRUE(Build(model, SceneFile({{}, {Model(10, "b", "LimbNode", {PVec3("Lcl Scaling", c.x, c.y, c.z)})}, {}})));
        EXPECT_EQ(Count("warning: non-uniform scale for bone \"b\""), c.warned ? 1 : 0);
        ASSERT_EQ(model.bones.count, 1);
        EXPECT_FLOAT_EQ(model.bones[0].restScale, c.restScale);
    }
}

TEST_F(ModelImportTest, AnimatedScalingIsAveragedAndANonUniformOneWarned)
{
    // A scaling curve node on bone b: (1, 1, 1) at 0 s, the row's scaling at
    // 1 s. Either way the samples' scales run from 1 to 2.
    const struct {
        // Both rows average 2 at the end: (2 + 2 + 2) / 3 and (1 + 4 + 1) / 3. Only the second has
        // unequal factors and earns the warning.
        float x, y, z;
        bool warned;
    } cases[] = {{2.0f, 2.0f, 2.0f, false}, {1.0f, 4.0f, 1.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.y);
        const std::vector<Node> objects = {
            Model(10, "b", "LimbNode"),     AnimationStack(30, "grow"),           AnimationLayer(31),
            AnimationCurveNode(32, "S"),     AnimationCurve(33, {0.0, 1.0}, {1.0f, c.x}),
            AnimationCurve(34, {0.0, 1.0}, {1.0f, c.y}), AnimationCurve(35, {0.0, 1.0}, {1.0f, c.z})};
        const std::vector<Node> connections = {Connection("OO", 31, 30), Connection("OO", 32, 31),
                                               Connection("OP", 32, 10), Connection("OP", 33, 32),
                                               Connection("OP", 34, 32), Connection("OP", 35, 32)};
        ModelFile model;
        ASSERT_TRUE(Build(model, SceneFile({{}, objects, connections})));
        EXPECT_EQ(Count("warning: non-uniform scale in animation for bone \"b\""), c.warned ? 1 : 0);
        ASSERT_EQ(model.keyframes.count, 2);
        // One bone at two key times gives one sample per keyframe.
        ASSERT_EQ(model.samples.count, 2);
        // One quantisation step of the scale component. A decoded value may miss the true one by
        // up to that much, and the tolerance below grows with it.
        const float step = model.header.animScale.w;
        const float expected[2] = {1.0f, 2.0f};
        for (int32_t k = 0; k < 2; ++k) {
            Geom::Quat rotation;
            Geom::Vec4 translation;
            model.DecodeSample(model.samples[int32_t(model.keyframes[k].firstSample)], rotation, translation);
            EXPECT_NEAR(translation.w, expected[k], step + 1e-6f) << "keyframe " << k;
        }
    }
}

TEST_F(ModelImportTest, OnlyTheFirstLayerOfAStackIsSampled)
{
    // Layer 31 moves b along x from 0 to 1 over 1 s; layer 41, second in the
    // stack, would put it at 5 at 0.25 s.
    const std::vector<Node> objects = {
        Model(10, "b", "LimbNode"),  AnimationStack(30, "move"), AnimationLayer(31), AnimationCurveNode(32, "T"),
        AnimationCurve(33, {0.0, 1.0}, {0.0f, 1.0f}),             AnimationLayer(41), AnimationCurveNode(42, "T"),
        AnimationCurve(43, {0.25}, {5.0f})};
    const std::vector<Node> connections = {Connection("OO", 31, 30), Connection("OO", 41, 30), Connection("OO", 32, 31),
                                           Connection("OP", 32, 10), Connection("OP", 33, 32), Connection("OO", 42, 41),
                                           Connection("OP", 42, 10), Connection("OP", 43, 42)};
    ModelFile model;
    ASSERT_TRUE(Build(model, SceneFile({{}, objects, connections})));
    // A third keyframe would mean that the second layer's key at 0.25 s had been merged into the
    // times.
    ASSERT_EQ(model.keyframes.count, 2);
    EXPECT_EQ(model.keyframes[0].time, 0.0f);
    EXPECT_EQ(model.keyframes[1].time, 1.0f);
    const float step = model.header.animScale.x;
    // The first layer puts the bone at x = 0 at 0 s and at x = 1 at 1 s, so the keyframe's number
    // is also the expected position.
    for (int32_t k = 0; k < 2; ++k) {
        ASSERT_EQ(model.keyframes[k].sampleCount, 1u);
        Geom::Quat rotation;
        Geom::Vec4 translation;
        model.DecodeSample(model.samples[int32_t(model.keyframes[k].firstSample)], rotation, translation);
        EXPECT_NEAR(translation.x, float(k), step + 1e-6f) << "keyframe " << k;
    }
}

TEST_F(ModelImportTest, TheBoneLimitFailsAfterEverythingElseWasBuilt)
{
    // The last count that is accepted and the first that is refused.
    for (int32_t count : {16384, 16385}) {
        SCOPED_TRACE(count);
        std::vector<Node> objects = {Geometry(1, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, -3})};
        // The bones share one name and have neither parents nor a skin, so nothing but their
        // number can make the build fail.
        for (int32_t b = 0; b < count; ++b)
            objects.push_back(Node("Model", {Int64(10 + b), ObjectName("b", "Model"), Text("LimbNode")}));
        ModelFile model;
        lines.clear();
        const bool built = Build(model, SceneFile({{}, objects, {}}));
        EXPECT_EQ(built, count <= 16384);
        // The message must appear once when the limit is passed and not at all just below it.
        EXPECT_EQ(Count("too many bones => import failed"), count <= 16384 ? 0 : 1);
        // Holds in both runs: a refused model keeps the bones, the triangle and the summary line,
        // since the limit decides only the return value.
        EXPECT_EQ(model.bones.count, count);
        EXPECT_EQ(model.triangles.count, 1);
        EXPECT_EQ(Count("3 packed vertices, 1 tris, 1 submeshes, " + std::to_string(count) + " bones"), 1);
    }
}

TEST_F(ModelImportTest, FaultClusterPairsAreBounded)
{
    // Index 7 is past the three points; the weights stop after two entries.
    std::vector<Node> objects = {Geometry(1, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, -3}), Skin(20),
                                 Model(10, "b", "LimbNode"), Cluster(30, {7, 1, 2}, {1.0, 1.0})};
    // The bone with id 10 is tied to cluster 30, so the pairs of that cluster would give weights
    // to bone 0.
    std::vector<Node> connections = {Connection("OO", 20, 1), Connection("OO", 30, 20), Connection("OO", 10, 30)};
    ModelFile model;
    ASSERT_TRUE(Build(model, SceneFile({{}, objects, connections})));
    int weighted = 0;
    // Pair (7, 1.0) points outside the mesh, pair (1, 1.0) is good, and index 2 has no weight to
    // go with it. One influence alone is scaled to the full 255.
    for (const ModelVertex& v : model.vertices)
        weighted += v.extra.skin.weights[0] == 255;
    EXPECT_EQ(weighted, 1);                       // only vertex 1
}

TEST_F(ModelImportTest, FaultAWeightOnBone300FailsTheBuild)
{
    std::vector<Node> objects = {Geometry(1, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, -3}), Skin(20),
                                 Cluster(30, {0}, {1.0})};
    // Makes 301 bones with ids 1000 to 1300, so the cluster's connection to id 1300 refers to bone
    // index 300.
    for (int32_t b = 0; b <= 300; ++b)
        objects.push_back(Node("Model", {Int64(1000 + b), ObjectName("b" + std::to_string(b), "Model"), Text("LimbNode")}));
    std::vector<Node> connections = {Connection("OO", 20, 1), Connection("OO", 30, 20), Connection("OO", 1300, 30)};
    ModelFile model;
    // Vertices store bone indexes as bytes, which end at 255. Cut to a byte, 300 would become 44
    // and skin the vertex to another bone without a word, so the build has to refuse. Many bones
    // alone are no error; it takes a weight on one that is out of reach.
    EXPECT_FALSE(Build(model, SceneFile({{}, objects, connections})));
    EXPECT_EQ(Count("bone 300 cannot be skinned (more than 256 bones) => import failed"), 1);
}

TEST_F(ModelImportTest, AnimatedStripSamplesBoundsAndNames)
{
    ModelFile model;
    ASSERT_TRUE(Build(model, AnimatedStrip()));
    EXPECT_EQ(CountPrefix("warning:"), 0);

    // Names: bones, then animations.
    ASSERT_EQ(model.names.count, 3);
    EXPECT_EQ(model.names[0].ToString(), "root");
    EXPECT_EQ(model.names[1].ToString(), "tip");
    EXPECT_EQ(model.names[2].ToString(), "bend");
    ASSERT_EQ(model.bones.count, 2);
    EXPECT_EQ(model.bones[1].parent, 0);
    EXPECT_FLOAT_EQ(model.bones[1].restTranslation.x, 2.0f);
    // Row 3 holds the translation: the inverse bind matrix takes the tip's place at x = 2 back to
    // the origin.
    EXPECT_FLOAT_EQ(model.bones[1].inverseBind[3][0], -2.0f);

    // Keyframes at the union of the layer's key times.
    ASSERT_EQ(model.animations.count, 1);
    const ModelAnimation& animation = model.animations[0];
    // The curves have keys at 0 and 1 s, at 0, 0.5 and 1 s, and at 0 s alone. Together that makes
    // three distinct times.
    ASSERT_EQ(animation.keyframeCount, 3u);
    EXPECT_EQ(animation.length, 1.0f);
    EXPECT_EQ(model.keyframes[0].time, 0.0f);
    EXPECT_EQ(model.keyframes[1].time, 0.5f);
    EXPECT_EQ(model.keyframes[2].time, 1.0f);
    // Two bones in three keyframes.
    EXPECT_EQ(model.samples.count, 6);
    EXPECT_EQ(Count("6 anim keys 3 keyframes 1 anims 3 names"), 1);

    // Every z is 0.5: min = max, stored 0, decodes to the minimum.
    EXPECT_EQ(model.header.animScale.z, 0.0f);
    // One step of the stored values per component, used below as the tolerance. It follows the
    // range of the animation, so a wider motion is stored more coarsely.
    const float step[4] = {model.header.animScale.x, model.header.animScale.y, model.header.animScale.z,
                           model.header.animScale.w};
    for (const ModelKeyframe& keyframe : model.keyframes) {
        for (uint32_t s = 0; s < keyframe.sampleCount; ++s) {
            const ModelAnimSample& sample = model.samples[int32_t(keyframe.firstSample + s)];
            Geom::Quat rotation;
            Geom::Vec4 translation;
            model.DecodeSample(sample, rotation, translation);
            // q and -q are the same rotation. With w kept at 0 or above the sign is settled, and
            // the z component can be compared directly with the sine further down.
            EXPECT_GE(rotation.w, 0.0f);
            EXPECT_EQ(sample.quantised[2], 0);
            // Exact equality is fine here: with a step of 0 the decoded value is the minimum
            // itself.
            EXPECT_EQ(translation.z, 0.5f);
            if (sample.Bone() == 0) {
                // The root rises by 2 in 1 s, so y is 1 at 0.5 s.
                EXPECT_NEAR(translation.y, 2.0f * keyframe.time, step[1] + 1e-6f);
            } else {
                EXPECT_NEAR(translation.x, 2.0f, step[0] + 1e-6f);
                // The turn grows evenly over the second: at 0.5 s the angle is 45 degrees and z is
                // sin(22.5 degrees), about 0.383.
                const float angle = 90.0f * keyframe.time * 3.14159265f / 180.0f;
                EXPECT_NEAR(rotation.z, std::sin(angle / 2), 1e-4f);
            }
            EXPECT_NEAR(translation.w, 1.0f, step[3] + 1e-6f);
        }
    }

    // Every keyframe's bounds hold the CPU-skinned vertices; the animation's
    // hold the keyframes', the model's the animation's.
    for (const ModelKeyframe& keyframe : model.keyframes) {
        // Poses come from the decoded samples and not from the curves, so the bounds must hold for
        // the quantised animation that will be played.
        const std::vector<Geom::Mat4> skinning = SkinningAt(model, keyframe);
        for (const ModelVertex& v : model.vertices) {
            // Sums the vertex as moved by each of its bones, scaled by the weight byte over 255.
            // With row vectors the product applies the skinning first and the root transform after
            // it.
            Geom::Vec3 posed(0, 0, 0);
            for (int32_t k = 0; k < 4; ++k)
                if (v.extra.skin.weights[k] != 0)
                    posed = posed + (skinning[v.extra.skin.bones[k]] * model.header.rootTransform)
                                            .TransformPoint(Position(v)) *
                                        (float(v.extra.skin.weights[k]) / 255.0f);
            EXPECT_TRUE(keyframe.bounds.ContainsPoint(posed, 1e-4f))
                << "t " << keyframe.time << " at " << posed.x << " " << posed.y << " " << posed.z;
        }
        EXPECT_TRUE(animation.bounds.ContainsBox(keyframe.bounds));
    }
    EXPECT_TRUE(model.header.bounds.ContainsBox(animation.bounds));
    // At 1 s the tip points up: x stays near 2, y reaches 2 + 2 (the root's move).
    EXPECT_NEAR(model.keyframes[2].bounds.maxv.y, 4.0f, 0.05f);

    // Each bone's box holds the vertices weighted to it.
    for (int32_t b = 0; b < model.bones.count; ++b) {
        const Geom::OrientedBox3& box = model.bones[b].bounds;
        ASSERT_FALSE(box.IsEmpty());
        for (const ModelVertex& v : model.vertices) {
            bool weighted = false;
            // The weight has to be tested along with the index, because an unused slot may hold 0
            // and would look like a reference to bone 0.
            for (int32_t k = 0; k < 4; ++k)
                weighted = weighted || (v.extra.skin.weights[k] != 0 && v.extra.skin.bones[k] == b);
            if (!weighted)
                continue;
            const Geom::Vec3 d = Position(v) - box.center;
            // The distance from the centre along each axis of the box must not exceed size, which
            // therefore holds half extents and not full lengths.
            for (int32_t a = 0; a < 3; ++a)
                EXPECT_LE(std::fabs(Geom::Dot(d, box.axes[a])), box.size[a] + 1e-4f) << "bone " << b;
        }
    }
}

// A bone's bounds worked out again on their own are those of the build;
// a bone without weighted vertices, one out of range and a static model
// keep what they have.
TEST_F(ModelImportTest, OneBonesBoundsAreThoseOfTheBuild)
{
    ModelFile model;
    ASSERT_TRUE(Build(model, AnimatedStrip()));
    ASSERT_EQ(model.bones.count, 2);
    // Compares the bits, so the recomputed box must come from the same arithmetic as the built one
    // and not just lie close to it.
    const auto sameBox = [](const Geom::OrientedBox3& a, const Geom::OrientedBox3& b) {
        return std::memcmp(&a, &b, sizeof(Geom::OrientedBox3)) == 0;
    };
    // A box that does not fit the strip. If it is still there after a call, the call wrote
    // nothing; if it is gone, the bounds were really worked out again.
    Geom::OrientedBox3 marker;
    marker.center = Geom::Vec3(7, 8, 9);
    marker.size = Geom::Vec3(1, 2, 3);
    marker.axes = Geom::Mat3::Identity;
    for (int32_t b = 0; b < model.bones.count; ++b) {
        // A copy, since the next line overwrites the bounds.
        const Geom::OrientedBox3 built = model.bones[b].bounds;
        model.bones[b].bounds = marker;
        model.ComputeBoneBounds(b);
        EXPECT_TRUE(sameBox(model.bones[b].bounds, built)) << "bone " << b;
    }

    // Bone 1 loses its vertices to bone 0: its bounds stay as they are.
    for (ModelVertex& v : model.vertices)
        for (uint8_t& bone : v.extra.skin.bones)
            bone = 0;
    model.bones[1].bounds = marker;
    model.ComputeBoneBounds(1);
    EXPECT_TRUE(sameBox(model.bones[1].bounds, marker));
    model.bones[0].bounds = marker;
    // Below the range, the first index past the two bones, and one too large for a byte. None may
    // write to bone 0, which still holds the marker.
    for (int32_t bone : {-1, 2, 300})
        model.ComputeBoneBounds(bone);
    EXPECT_TRUE(sameBox(model.bones[0].bounds, marker));
    // Bone 0 now has all the weighted vertices and would get a new box, so only the static flag
    // can explain that the marker stays.
    model.header.flags |= kModelFlagStatic;
    model.ComputeBoneBounds(0);
    EXPECT_TRUE(sameBox(model.bones[0].bounds, marker));
}

TEST_F(ModelImportTest, TheVertexCachePassLogsAndNeverWorsens)
{
    ModelFile model;
    ASSERT_TRUE(Build(model, Triangles({0, 1, 0, 1, 1}, 2)));
    // The pass works on one submesh at a time, and the two materials give two submeshes, of two
    // and three triangles.
    EXPECT_EQ(CountPrefix("old avg cache misses per vertex index: "), 2);
    EXPECT_EQ(CountPrefix("new avg cache misses per vertex index: "), 2);
    // Stops one line early because each match also reads the line after it.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        float before = 0, after = 0;
        int optimized = -1;
        if (sscanf(lines[i].c_str(), "old avg cache misses per vertex index: %g", &before) == 1) {
            // The new figure must follow the old one directly. Both fields have to be parsed, and
            // the -1 set before shows that the flag really came from the line.
            ASSERT_EQ(sscanf(lines[i + 1].c_str(), "new avg cache misses per vertex index: %g (optimized: %d)", &after,
                             &optimized),
                      2);
            // Equal is allowed: the pass may find nothing better and keep the old order.
            EXPECT_LE(after, before);
            EXPECT_TRUE(optimized == 0 || optimized == 1);
        }
    }
}

TEST_F(ModelImportTest, CompactSubmeshesClosesTheGaps)
{
    ModelFile model;
    // Each triangle carries its own number in its corners and its material, so it can be
    // recognised after it has moved.
    for (uint32_t t = 0; t < 10; ++t)
        model.triangles.Add(ModelTriangle{{t, t, t}, t});
    // Submeshes that shrank in place: [0, 2) of 3, [3, 4) of 3, [6, 9) of 4.
    model.submeshes.Add(ModelSubmesh{0, 0, 2, -1});
    // The list uses triangles 0 and 1, 3, and 6 to 8. Triangles 2, 4, 5 and 9 belong to no submesh
    // and must go.
    model.submeshes.Add(ModelSubmesh{1, 3, 1, -1});
    model.submeshes.Add(ModelSubmesh{2, 6, 3, -1});
    model.CompactSubmeshes();
    ASSERT_EQ(model.triangles.count, 6);
    // The first submesh keeps 0 and 1, so the second moves from 3 to 2, and the third, after its
    // single triangle, from 6 to 3.
    EXPECT_EQ(model.submeshes[1].firstTriangle, 2u);
    EXPECT_EQ(model.submeshes[2].firstTriangle, 3u);
    const std::vector<uint32_t> kept = {0, 1, 3, 6, 7, 8};
    // The order within and between the submeshes is kept; only the gaps disappear.
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(model.triangles[i].vertices[0], kept[size_t(i)]);
}

TEST_F(ModelImportTest, ABuiltModelSavesLoadsAndSavesAgainIdentically)
{
    for (uint32_t flags : {0u, kModelFlagStatic}) {
        SCOPED_TRACE(flags);
        ModelFile model;
        // Set before the build, so the same strip is run once with the flag clear and once with
        // kModelFlagStatic.
        model.header.flags = flags;
        ASSERT_TRUE(Build(model, AnimatedStrip()));
        EXPECT_TRUE(model.Validate());
        const ModelBytes saved = ModelTest::SaveModel(model);
        ModelFile loaded;
        ASSERT_TRUE(ModelTest::LoadModel(loaded, saved, true));
        // Byte equality of the second save covers the sections that the build filled, without
        // naming each field.
        EXPECT_EQ(ModelTest::SaveModel(loaded), saved);
        EXPECT_EQ(loaded.vertices.count, model.vertices.count);
    }
}
