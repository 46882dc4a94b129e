// Scene loading: global settings, objects by record and class, the id map,
// connections and link passes, bone order, the skeleton clean-up, a failed
// load after a good one, and Rebuild over the tree in memory.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/system/Core.h"
#include "core/system/Log.h"
#include "core/tests/TestFolder.h"
#include "engine/resources/import/FbxReader.h"
#include "engine/resources/tests/FbxSceneWriter.h"

namespace FbxTest {

// Collects log lines for the length of one test, so that a case can compare the warnings a load or
// a skeleton clean-up writes.
class FbxSceneLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Core comes up before the log is used, and TearDown undoes the two steps in reverse
        // order.
        Core::Init(nullptr);
        Log::Get()->AddCallback(LogCallback::FromMethod(this, &FbxSceneLoadTest::Record));
    }
    void TearDown() override
    {
        // The callback is named by the same object and method as in SetUp. It points at this
        // fixture, which gtest destroys after TearDown, so it has to go while the fixture and the
        // log still exist.
        Log::Get()->RemoveCallback(LogCallback::FromMethod(this, &FbxSceneLoadTest::Record));
        Core::Shutdown();
    }
    // Copies the text, so lines stays valid whatever happens to the String passed in.
    void Record(const String& line) { lines.emplace_back(line.CStr()); }

    // Grows for the whole test; a test that loads several scenes clears it before each one.
    std::vector<std::string> lines;
};

namespace {

// Corners (0,0,0), (1,0,0) and (0,1,0). The scenes index them with {0, 1, -3}: the last corner of
// a polygon is stored as its bitwise complement, so -3 is ~2 and closes a triangle on point 2.
const std::vector<double> kTrianglePoints = {0, 0, 0, 1, 0, 0, 0, 1, 0};

// Keeps the order of r.bones, so comparing the result checks the sorting as well as the names.
std::vector<std::string> BoneNames(const FbxReader& r)
{
    std::vector<std::string> out;
    for (const FbxBone* bone : r.bones)
        out.emplace_back(bone->name.CStr());
    return out;
}

// One row of the table below. Its scene is written to bytes, loaded by a new reader and handed to
// check.
struct FbxSceneCase {
    const char* what;
    Scene scene;
    bool prepare;                                // run the skeleton clean-up after the load
    std::vector<std::string> expectedLines;      // in this order
    // Runs last, after the warnings are compared. An ASSERT inside it leaves only this function,
    // so the later rows still run.
    std::function<void(const FbxReader&)> check;
};

using Names = std::vector<std::string>;

}  // namespace

TEST_F(FbxSceneLoadTest, PassesBuildTheScene)
{
    const FbxSceneCase cases[] = {
        {"no Objects: an empty scene", {{}, {}, {}, false, true}, false, {},
         [](const FbxReader& r) {
             // With no settings the GlobalSettings record is left out too, so these are the values
             // for "not given": -1 for an axis, 0.0 for the unit.
             EXPECT_EQ(r.objects.Count(), 0);
             EXPECT_EQ(r.upAxis, -1);
             EXPECT_EQ(r.unitScaleFactor, 0.0);
         }},
        {"no Connections: models without geometry",
         {{}, {Geometry(1, kTrianglePoints, {0, 1, -3}), Model(2, "mesh", "Mesh")}, {Connection("OO", 1, 2)}, true, false},
         false, {},
         [](const FbxReader& r) {
             // The row lists an OO link, but its last flag is false, so no Connections record is
             // written and the mesh stays without geometry. The triangle is still built, because
             // it depends on the geometry object and not on a model.
             ASSERT_EQ(r.models.count, 1);
             EXPECT_EQ(r.models[0]->geometry, nullptr);
             EXPECT_EQ(r.models[0]->name, "mesh");
             EXPECT_EQ(r.triangles.count, 1);
         }},
        {"an OO link gives a mesh its geometry; PO is ignored",
         {{},
          {Geometry(1, kTrianglePoints, {0, 1, -3}), Model(2, "a", "Mesh"), Model(3, "b", "Mesh")},
          {Connection("OO", 1, 2), Connection("PO", 1, 3)}},
         false, {},
         [](const FbxReader& r) {
             ASSERT_EQ(r.models.count, 2);
             // A link runs from source to destination, here from geometry 1 to model 2. Had the PO
             // link counted, model b would hold the geometry too.
             EXPECT_EQ(r.models[0]->geometry, r.geometries[0]);
             EXPECT_EQ(r.models[1]->geometry, nullptr);
         }},
        {"objects of one id: the later is found; those without an Int64 id share -1",
         {{},
          {Geometry(1, kTrianglePoints, {0, 1, -3}), Model(2, "a", "Mesh"), Model(2, "b", "Mesh"),
           Node("Model", {Int32(4), ObjectName("c", "Model"), Text("Mesh")}),
           Node("Model", {Int32(5), ObjectName("d", "Model"), Text("Mesh")})},
          {Connection("OO", 1, 2), Connection("OO", 1, -1)}},
         false, {},
         [](const FbxReader& r) {
             // Both links start at geometry 1. Id 2 belongs to a and b, and the link reaches b,
             // the later one. The Int32 ids of c and d are not accepted, so both get -1, and the
             // link to -1 reaches d.
             ASSERT_EQ(r.models.count, 4);
             EXPECT_EQ(r.models[0]->geometry, nullptr);
             EXPECT_EQ(r.models[1]->geometry, r.geometries[0]);
             EXPECT_EQ(r.models[2]->geometry, nullptr);
             EXPECT_EQ(r.models[3]->geometry, r.geometries[0]);
         }},
        {"a camera model is a plain object",
         {{}, {Model(5, "cam", "Camera"), Node("Model", {Int64(6), ObjectName("short", "Model")})}, {}}, false, {},
         [](const FbxReader& r) {
             // Neither model counts as a mesh or a bone: the first has the class Camera and the
             // second has no class property at all. Both still become objects, the first without
             // its name, and the second is found in the id map under 6.
             EXPECT_EQ(r.models.count, 0);
             EXPECT_EQ(r.bones.count, 0);
             ASSERT_EQ(r.objects.Count(), 2);
             EXPECT_EQ(r.objects[0]->GetType(), FbxObjectType::Object);
             EXPECT_TRUE(r.objects[0]->name.IsEmpty());
             EXPECT_EQ(*const_cast<FbxReader&>(r).idMap.FindValue(int64_t(6)), r.objects[1]);
         }},
        {"GlobalSettings axes, a P of 4 properties, UnitScaleFactor as Double",
         {{P("UpAxis", {Int32(2)}), P("UpAxisSign", {Int32(-1)}),
           Node("P", {Text("FrontAxis"), Text(""), Text(""), Text("A")}), P("UnitScaleFactor", {Double(2.54)})},
          {}, {}},
         false, {},
         [](const FbxReader& r) {
             // FrontAxis stops after four properties, so it has no value to read and stays at -1,
             // just like CoordAxis, which the scene leaves out.
             EXPECT_EQ(r.upAxis, 2);
             EXPECT_EQ(r.upAxisSign, -1);
             EXPECT_EQ(r.frontAxis, -1);
             EXPECT_EQ(r.coordAxis, -1);
             EXPECT_EQ(r.unitScaleFactor, 2.54);
         }},
        {"UnitScaleFactor as Int32 and as String",
         {{P("UnitScaleFactor", {Int32(100)}), P("CoordAxis", {Int32(0)})}, {}, {}}, false, {},
         [](const FbxReader& r) {
             // The integer 100 is widened to 100.0. CoordAxis shows that 0 is a real axis,
             // distinct from the -1 of an absent one.
             EXPECT_EQ(r.unitScaleFactor, 100.0);
             EXPECT_EQ(r.coordAxis, 0);
         }},
        {"bones read child first end parent first",
         {{}, {Model(11, "child", "LimbNode"), Model(10, "parent", "LimbNode")}, {Connection("OO", 11, 10)}}, false, {},
         [](const FbxReader& r) {
             // The link's source is the child and its destination the parent. The load alone sorts
             // the bones, since this row runs no clean-up, and each index is the position after
             // sorting. The root has depth 0, so its child has depth 1.
             EXPECT_EQ(BoneNames(r), (Names{"parent", "child"}));
             EXPECT_EQ(r.bones[0]->index, 0);
             EXPECT_EQ(r.bones[1]->index, 1);
             EXPECT_EQ(r.bones[1]->parent, r.bones[0]);
             EXPECT_EQ(r.bones[1]->depth, 1);
         }},
        {"a Material adds its name and is a plain object",
         {{}, {MaterialObject(20, "steel"), MaterialObject(21, "wood")}, {}}, false, {},
         [](const FbxReader& r) {
             // Names are added in file order, and the material objects themselves keep the plain
             // type.
             ASSERT_EQ(r.materialNames.count, 2);
             EXPECT_EQ(r.materialNames[0], "steel");
             EXPECT_EQ(r.materialNames[1], "wood");
             EXPECT_EQ(r.objects[0]->GetType(), FbxObjectType::Object);
         }},
        {"Hand with 3 clusters is split into Hand, Hand_0, Hand_1",
         {{},
          {Model(10, "Hand", "LimbNode", {P("Lcl Translation", {Double(1), Double(2), Double(3)})}),
           Cluster(30, {0}, {1.0}), Cluster(31, {0}, {1.0}), Cluster(32, {0}, {1.0})},
          {Connection("OO", 10, 30), Connection("OO", 10, 31), Connection("OO", 10, 32)}},
         true,
         {"warning: limbnode \"Hand\" had 3 clusters => split into virtual child bones",
          "warning: renamed non-unique bone \"Hand\" => \"Hand_0\"",
          "warning: renamed non-unique bone \"Hand\" => \"Hand_1\""},
         [](const FbxReader& r) {
             // Hand keeps its first cluster, and the other two each move to a new bone. These
             // start out with the name Hand too, which is why two rename warnings follow the split
             // warning.
             EXPECT_EQ(BoneNames(r), (Names{"Hand", "Hand_0", "Hand_1"}));
             for (int32_t i = 0; i < 3; ++i) {
                 ASSERT_EQ(r.bones[i]->clusters.count, 1);
                 // The link has to hold in both directions: each cluster points back at the bone
                 // that now owns it.
                 EXPECT_EQ(r.bones[i]->clusters[0]->bone, r.bones[i]);
                 EXPECT_EQ(r.bones[i]->index, i);
             }
             // A split bone knows its parent, but the parent does not list it among its children,
             // so a walk down through children does not meet it.
             EXPECT_EQ(r.bones[1]->parent, r.bones[0]);
             EXPECT_EQ(r.bones[0]->children.count, 0);
             // One model, three clusters and two split bones make six objects.
             EXPECT_EQ(r.objects.Count(), 6);
             // Only Hand reads its transform; the split bones keep the identity.
             EXPECT_EQ(r.bones[0]->GetLocalTransform().rows[3].z, 3.0f);
             EXPECT_TRUE(r.bones[1]->GetLocalTransform() == Geom::Mat4::Identity);
             EXPECT_TRUE(r.bones[2]->GetLocalTransform() == Geom::Mat4::Identity);
         }},
        {"Arm, Arm, Arm_0 become Arm, Arm_0, Arm_0_0",
         {{}, {Model(10, "Arm", "LimbNode"), Model(11, "Arm", "LimbNode"), Model(12, "Arm_0", "LimbNode")}, {}}, true,
         {"warning: renamed non-unique bone \"Arm\" => \"Arm_0\"",
          "warning: renamed non-unique bone \"Arm_0\" => \"Arm_0_0\""},
         [](const FbxReader& r) { EXPECT_EQ(BoneNames(r), (Names{"Arm", "Arm_0", "Arm_0_0"})); }},
        {"the smallest free suffix: A, A_1, A, A, A",
         {{},
          {Model(10, "A", "LimbNode"), Model(11, "A_1", "LimbNode"), Model(12, "A", "LimbNode"),
           Model(13, "A", "LimbNode"), Model(14, "A", "LimbNode")},
          {}},
         true,
         {"warning: renamed non-unique bone \"A\" => \"A_0\"", "warning: renamed non-unique bone \"A\" => \"A_2\"",
          "warning: renamed non-unique bone \"A\" => \"A_3\""},
         [](const FbxReader& r) { EXPECT_EQ(BoneNames(r), (Names{"A", "A_1", "A_0", "A_2", "A_3"})); }},
        {"a skin moves its clusters' indexes into the shared vertices",
         {{},
          {Geometry(1, kTrianglePoints, {0, 1, -3}), Geometry(2, kTrianglePoints, {0, 1, -3}), Skin(40),
           Cluster(30, {0, 2}, {0.5, 1.0}), Model(10, "b", "LimbNode")},
          {Connection("OO", 40, 2), Connection("OO", 30, 40), Connection("OO", 10, 30)}},
         false, {},
         [](const FbxReader& r) {
             // Both geometries have three points and share one vertex list, so the points of
             // geometry 2 start at 3. The skin is linked to geometry 2, which turns the cluster's
             // indexes 0 and 2 into 3 and 5.
             ASSERT_EQ(r.clusters.count, 1);
             EXPECT_EQ(r.clusters[0]->indexes[0], 3);
             EXPECT_EQ(r.clusters[0]->indexes[1], 5);
             EXPECT_EQ(r.clusters[0]->bone, r.bones[0]);
         }},
        {"animation objects link stack, layer, curve node, curve and bone",
         {{},
          {Model(10, "b", "LimbNode"), AnimationStack(50, "Take"), AnimationLayer(51), AnimationCurveNode(52, "T"),
           AnimationCurve(53, {0.0, 1.0}, {0.0, 4.0})},
          {Connection("OO", 51, 50), Connection("OO", 52, 51), Connection("OP", 52, 10), Connection("OP", 53, 52)}},
         false, {},
         [](const FbxReader& r) {
             // The chain goes upwards: curve to curve node, curve node to layer, layer to stack. A
             // second link from the curve node names the bone it moves.
             ASSERT_EQ(r.animationStacks.count, 1);
             EXPECT_EQ(r.animationStacks[0]->name, "Take");
             ASSERT_EQ(r.animationStacks[0]->layers.count, 1);
             const FbxAnimationLayer* layer = r.animationStacks[0]->layers[0];
             ASSERT_EQ(layer->curveNodes.count, 1);
             EXPECT_EQ(layer->curveNodes[0]->bone, r.bones[0]);
             // The layer's range matches the curve's first and last key, written at 0 and 1
             // second.
             EXPECT_EQ(layer->startTime, 0.0);
             EXPECT_EQ(layer->endTime, 1.0);
         }},
    };
    for (const FbxSceneCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture's list is shared by the rows, so warnings of the row before would otherwise
        // be counted here.
        lines.clear();
        FbxReader reader;
        ASSERT_TRUE(LoadScene(reader, SceneFile(c.scene)));
        // The renaming rows show that only names of earlier bones block a suffix. In A, A_1, A, A,
        // A the third bone takes A_0, the fourth skips A_1 and takes A_2, the fifth takes A_3. In
        // Arm, Arm, Arm_0 the second bone takes Arm_0 although a later one has it, and that one
        // becomes Arm_0_0.
        if (c.prepare)
            reader.PrepareSkeleton();
        // Other log lines may come and go without failing a row. Warnings must match exactly and
        // in order, so a row with an empty list also proves that none was written.
        std::vector<std::string> warnings;
        for (const std::string& line : lines)
            if (line.rfind("warning:", 0) == 0)
                warnings.push_back(line);
        EXPECT_EQ(warnings, c.expectedLines);
        c.check(reader);
    }
}

TEST_F(FbxSceneLoadTest, AFailedLoadLeavesAnEmptyScene)
{
    // One reader serves both loads, so whatever the failed one leaves behind would show.
    FbxReader reader;
    const std::string good = SceneFile(
        {{}, {Geometry(1, kTrianglePoints, {0, 1, -3}), Model(10, "b", "LimbNode"), MaterialObject(20, "m")}, {}});
    ASSERT_TRUE(LoadScene(reader, good));
    EXPECT_EQ(reader.triangles.count, 1);
    EXPECT_GT(reader.objects.Count(), 0);
    const std::string cut = good.substr(0, good.size() - 40);
    EXPECT_FALSE(LoadScene(reader, cut));
    // The good load had filled these lists, so each zero shows that the failure dropped old
    // content rather than kept it.
    EXPECT_EQ(reader.vertices.count, 0);
    EXPECT_EQ(reader.polygons.count, 0);
    EXPECT_EQ(reader.triangles.count, 0);
    EXPECT_EQ(reader.materialNames.count, 0);
    EXPECT_EQ(reader.objects.Count(), 0);
    EXPECT_EQ(reader.bones.count, 0);
    EXPECT_EQ(reader.geometries.count, 0);
    // The map leads to objects by id, so it must not outlive the emptied object list.
    EXPECT_TRUE(reader.idMap.IsEmpty());
}

namespace {

// A quad with normals and UVs under a two-bone chain.
std::string QuadUnderTwoBones()
{
    // The UVs repeat the x and y of the corners. The geometry is not linked to the bones; only tip
    // hangs under root.
    return SceneFile(
        {{P("UpAxis", {Int32(1)})},
         {Geometry(1, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 2, -4},
                   {NormalLayer("ByPolygonVertex", {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}), UvLayer({0, 0, 1, 0, 1, 1, 0, 1})}),
          Model(10, "root", "LimbNode"), Model(11, "tip", "LimbNode"), MaterialObject(20, "m")},
         {Connection("OO", 11, 10)}});
}

// Flattens the parts worth comparing into one list, so that == covers them all. The comparison is
// exact, without tolerance, and includes the scale, so both readers must have loaded with the same
// one. Names and normals are not compared.
std::vector<float> Snapshot(const FbxReader& r)
{
    // The casts are required: braces do not allow narrowing a variable int to float.
    std::vector<float> out = {float(r.upAxis), float(r.objects.Count()), float(r.materialNames.count), r.scale};
    for (const Geom::Vec3& v : r.vertices)
        out.insert(out.end(), {v.x, v.y, v.z});
    for (const FbxTriangle& t : r.triangles)
        for (const FbxCorner* c : t.corners)
            out.insert(out.end(), {float(c->vertex), c->uv.x, c->uv.y, c->tangent.x, c->tangent.w});
    for (const FbxBone* b : r.bones)
        out.insert(out.end(), {float(b->index), b->scaleFactor});
    return out;
}

}  // namespace

TEST_F(FbxSceneLoadTest, AReloadResetsTheAxesAndTheUnitButNotTheSigns)
{
    FbxReader reader;
    ASSERT_TRUE(LoadScene(reader, SceneFile({{P("UpAxis", {Int32(2)}), P("UpAxisSign", {Int32(-1)}),
                                              P("FrontAxisSign", {Int32(-1)}), P("UnitScaleFactor", {Double(2.54)})},
                                             {},
                                             {}})));
    // Without this check the kept signs below would prove nothing, since the first load might not
    // have read them.
    ASSERT_EQ(reader.upAxisSign, -1);
    ASSERT_TRUE(LoadScene(reader, SceneFile({{P("FrontAxis", {Int32(1)})}, {}, {}})));
    // The second scene gives only FrontAxis. The other axis and the unit fall back to "not given",
    // while both signs keep the -1 of the first scene, so a reused reader carries its signs from
    // file to file.
    EXPECT_EQ(reader.upAxis, -1);
    EXPECT_EQ(reader.frontAxis, 1);
    EXPECT_EQ(reader.unitScaleFactor, 0.0);
    EXPECT_EQ(reader.upAxisSign, -1);
    EXPECT_EQ(reader.frontAxisSign, -1);
}

TEST_F(FbxSceneLoadTest, RebuildGivesTheSceneOfTheLoad)
{
    const std::string bytes = QuadUnderTwoBones();
    FbxReader reader;
    // With a scale of 1 a factor that is lost or applied twice would not show.
    ASSERT_TRUE(LoadScene(reader, bytes, 0.5f));
    // Taken before Rebuild, which replaces the scene in the same reader without being given the
    // bytes again.
    const std::vector<float> loaded = Snapshot(reader);
    ASSERT_TRUE(reader.Rebuild());
    EXPECT_EQ(Snapshot(reader), loaded);
}

TEST_F(FbxSceneLoadTest, AFileLoadsAsItsBytesDoAndAMissingOrCutFileFails)
{
    const std::string bytes = QuadUnderTwoBones();
    FbxReader fromMemory;
    ASSERT_TRUE(LoadScene(fromMemory, bytes, 0.5f));
    TestFolder folder;
    folder.Write("quad.fbx", bytes);
    folder.Write("cut.fbx", bytes.substr(0, bytes.size() - 40));

    FbxReader fromFile;
    // The same reader goes on to load a good file, so a failed open must not spoil it for later
    // use.
    EXPECT_FALSE(fromFile.LoadFile(folder.Path("absent.fbx"), 0.5f, 0.0f, 0.0f, 0.0f));
    ASSERT_TRUE(fromFile.LoadFile(folder.Path("quad.fbx"), 0.5f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(Snapshot(fromFile), Snapshot(fromMemory));
    // The reader still holds the quad here; the failed load has to empty it, as a failed load from
    // memory does.
    EXPECT_FALSE(fromFile.LoadFile(folder.Path("cut.fbx"), 0.5f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(fromFile.triangles.count, 0);
    EXPECT_EQ(fromFile.objects.Count(), 0);
}

}  // namespace FbxTest
