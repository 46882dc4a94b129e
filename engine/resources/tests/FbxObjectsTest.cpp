// Scene objects made from nodes: animation curves and their evaluation,
// curve nodes, layers, clusters, and link resolution with links set here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/resources/import/FbxObject.h"
#include "engine/resources/import/FbxReader.h"
#include "engine/resources/tests/FbxTestSupport.h"

namespace FbxTest {
namespace {

// Ticks in one second of key time. Records store ticks and loaded curves hold seconds, so
// 69279237000 in a file is 1.5 s.
constexpr int64_t kFbxTicks = 46186158000LL;

// An "AnimationCurve" record: key times in seconds (whole ticks), values.
std::unique_ptr<FbxNode> CurveRecord(const std::vector<double>& seconds, const std::vector<float>& values,
                                     double defaultValue = 0.0)
{
    // The cast drops any fraction of a tick. The times used here, such as 0, 1 and 3, are whole
    // seconds and come back exactly.
    std::vector<int64_t> ticks;
    for (double s : seconds)
        ticks.push_back(int64_t(s * double(kFbxTicks)));
    // Times and values go into separate records and may differ in length, which some cases rely
    // on.
    auto fallback = MakeNode("Default", {Double(defaultValue)});
    auto times = MakeNode("KeyTime", {Int64s(ticks)});
    auto keys = MakeNode("KeyValueFloat", {Floats(values)});
    // The name starts with a zero byte, so its length, 2 + 9 = 11, is given explicitly. The
    // literal is split because the A of AnimCurve would otherwise be read as part of the hex
    // escape.
    return MakeNode("AnimationCurve", {Int64(1), Text(std::string("\0\x01" "AnimCurve", 11)), Text("")},
                    Children({&fallback, &times, &keys}));
}

// One curve as stored, the keys expected after construction, and pairs of a time and the exact
// value expected there.
struct FbxCurveCase {
    const char* what;
    std::vector<double> times;
    std::vector<float> values;
    std::vector<double> sortedTimes;
    std::vector<float> sortedValues;
    std::vector<std::pair<double, float>> evaluations;
};

// Builds each curve from a record and checks its sorted keys, then its values between, on and
// outside them. Outside the keys the nearest end value holds; without keys the default holds
// everywhere.
TEST(FbxObjects, CurvesSortTheirKeysAndInterpolate)
{
    // With keys 4 and 8 both at t = 1, the curve reaches 4 at exactly 1 and leaves from 8: at 1.5
    // it is halfway from 8 to 16, which is 12. Equal times must therefore keep their file order.
    // When the two lists differ in length, the shorter one sets the number of keys.
    const FbxCurveCase cases[] = {
        {"keys at 1 s and 3 s", {1, 3}, {10, 30}, {1, 3}, {10, 30},
         {{0.5, 10.0f}, {1.0, 10.0f}, {2.0, 20.0f}, {3.0, 30.0f}, {5.0, 30.0f}}},
        {"stored at 3, 1, 2", {3, 1, 2}, {30, 10, 20}, {1, 2, 3}, {10, 20, 30}, {{1.5, 15.0f}, {2.5, 25.0f}}},
        {"two keys at t = 1: a = 4 then b = 8", {0, 1, 1, 2}, {0, 4, 8, 16}, {0, 1, 1, 2}, {0, 4, 8, 16},
         {{0.5, 2.0f}, {1.0, 4.0f}, {1.5, 12.0f}, {2.0, 16.0f}}},
        {"equal times keep file order when sorted", {2, 1, 1, 0}, {16, 4, 8, 0}, {0, 1, 1, 2}, {0, 4, 8, 16},
         {{0.5, 2.0f}, {1.5, 12.0f}}},
        {"three times, two values", {0, 1, 2}, {5, 6}, {0, 1}, {5, 6}, {{0.5, 5.5f}, {9.0, 6.0f}}},
        {"two times, three values", {0, 1}, {5, 6, 7}, {0, 1}, {5, 6}, {{9.0, 6.0f}}},
        {"no keys: the default", {}, {}, {}, {}, {{-1.0, 2.5f}, {0.0, 2.5f}, {7.0, 2.5f}}},
    };
    for (const FbxCurveCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto node = CurveRecord(c.times, c.values, 2.5);
        // The constructor does the reading, pairing and sorting, and needs no reader for it.
        FbxAnimationCurve curve(nullptr, node.get());
        EXPECT_EQ(curve.GetType(), FbxObjectType::AnimationCurve);
        // The default is read even when the curve has keys.
        EXPECT_EQ(curve.defaultValue, 2.5f);
        EXPECT_EQ(std::vector<double>(curve.keyTimes.begin(), curve.keyTimes.end()), c.sortedTimes);
        EXPECT_EQ(std::vector<float>(curve.keyValues.begin(), curve.keyValues.end()), c.sortedValues);
        // Exact comparison works because the chosen fractions and values are exact in binary: 10
        // and 30 at the midpoint give 20.
        for (const auto& [time, value] : c.evaluations)
            EXPECT_EQ(curve.Evaluate(time), value) << "at " << time;
    }
}

// Checks the step from ticks to seconds for integer and for floating key times.
TEST(FbxObjects, KeyTimesAreSecondsOfTicks)
{
    // Stored as 1 s, 1.5 s and -1 s. Negative times are valid and sort to the front.
    auto times = MakeNode("KeyTime", {Int64s({kFbxTicks, 3 * kFbxTicks / 2, -kFbxTicks})});
    auto values = MakeNode("KeyValueFloat", {Floats({1, 2, 3})});
    const auto node = MakeNode("AnimationCurve", {Int64(1)}, Children({&times, &values}));
    FbxAnimationCurve curve(nullptr, node.get());
    ASSERT_EQ(curve.keyTimes.count, 3);
    EXPECT_EQ(curve.keyTimes[0], -1.0);
    EXPECT_EQ(curve.keyTimes[1], 1.0);
    EXPECT_EQ(curve.keyTimes[2], 1.5);

    // Floating key times are truncated to whole ticks first.
    auto floatTimes = MakeNode("KeyTime", {Doubles({46186158000.75})});
    auto floatValues = MakeNode("KeyValueFloat", {Doubles({4.0})});
    const auto floating = MakeNode("AnimationCurve", {Int64(1)}, Children({&floatTimes, &floatValues}));
    FbxAnimationCurve truncated(nullptr, floating.get());
    // 46186158000.75 loses its fraction and gives exactly 1.0; divided as it stands it would lie
    // slightly above 1.
    ASSERT_EQ(truncated.keyTimes.count, 1);
    EXPECT_EQ(truncated.keyTimes[0], 1.0);
    // Values stored as doubles are accepted too and narrowed to float.
    EXPECT_EQ(truncated.keyValues[0], 4.0f);
}

// Curves linked to their nodes, nodes to a layer, the layer to a stack.
TEST(FbxObjects, CurveNodesLayersAndStacks)
{
    // The channel comes from the part of the name before the zero byte, here S. The length 4 keeps
    // that byte in the string.
    const auto scalingRecord = MakeNode("AnimationCurveNode", {Int64(1), Text(std::string("S\0\x01x", 4))});
    const auto translationRecord = MakeNode("AnimationCurveNode", {Int64(2), Text("T")});
    const auto otherRecord = MakeNode("AnimationCurveNode", {Int64(3), Text("d")});
    // 4 + 2 + 9 = 15 bytes; the stack's name is only the part before the zero byte.
    const auto stackRecord = MakeNode("AnimationStack", {Int64(4), Text(std::string("Walk\0\x01" "AnimStack", 15))});
    const auto plainRecord = MakeNode("AnimationLayer", {Int64(5)});
    const auto unnamedStackRecord = MakeNode("AnimationStack", {Int64(6)});
    FbxAnimationCurveNode scaling(nullptr, scalingRecord.get());
    FbxAnimationCurveNode translation(nullptr, translationRecord.get());
    FbxAnimationCurveNode other(nullptr, otherRecord.get());
    EXPECT_EQ(scaling.channel, FbxAnimationCurveNode::ChannelScaling);
    EXPECT_EQ(translation.channel, FbxAnimationCurveNode::ChannelTranslation);
    EXPECT_EQ(other.channel, FbxAnimationCurveNode::ChannelNone);
    FbxAnimationStack stack(nullptr, stackRecord.get());
    EXPECT_EQ(stack.name, String("Walk"));
    // A record with no name property gives an empty name.
    EXPECT_TRUE(FbxAnimationStack(nullptr, unnamedStackRecord.get()).name.IsEmpty());
    FbxAnimationLayer layer(nullptr, plainRecord.get());

    // Without curves: (1, 1, 1) for scaling, else zeros.
    const Geom::Vec3 unit = scaling.Evaluate(1.0);
    EXPECT_EQ(unit.x, 1.0f);
    EXPECT_EQ(unit.y, 1.0f);
    EXPECT_EQ(unit.z, 1.0f);
    EXPECT_EQ(translation.Evaluate(1.0).y, 0.0f);

    // The curves keep pointers to their records, so the records are declared first and destroyed
    // last.
    std::vector<std::unique_ptr<FbxNode>> records;
    std::vector<std::unique_ptr<FbxAnimationCurve>> curves;
    // The first two curves go to translation, the last two to scaling. The third has no keys.
    const std::vector<std::vector<double>> times = {{0, 1}, {1, 2}, {}, {5, 6}};
    for (size_t i = 0; i < times.size(); ++i) {
        // Curve i holds the constant value i + 1 at its keys and 9 as its default, so a result
        // tells which curve it came from.
        records.push_back(CurveRecord(times[i], std::vector<float>(times[i].size(), float(i + 1)), 9.0));
        curves.push_back(std::make_unique<FbxAnimationCurve>(nullptr, records.back().get()));
        // The two operands have different pointer types, so one is cast to the common base class.
        curves.back()->links.Add(i < 2 ? static_cast<FbxObject*>(&translation) : &scaling);
    }
    // A link points from an object to the one it belongs to; resolving it enters the object in its
    // target's list.
    scaling.links.Add(&layer);
    translation.links.Add(&layer);
    layer.links.Add(&stack);
    for (auto& curve : curves)
        curve->ResolveLinks();
    scaling.ResolveLinks();
    translation.ResolveLinks();
    layer.ResolveLinks();

    ASSERT_EQ(translation.curves.count, 2);
    // The range is the union of the curves' ranges: 0 to 1 and 1 to 2 give 0 to 2.
    EXPECT_EQ(translation.startTime, 0.0);
    EXPECT_EQ(translation.endTime, 2.0);
    // The curve without keys leaves the range: only the (5, 6) curve widens it.
    ASSERT_EQ(scaling.curves.count, 2);
    EXPECT_EQ(scaling.startTime, 5.0);
    EXPECT_EQ(scaling.endTime, 6.0);
    ASSERT_EQ(layer.curveNodes.count, 2);
    // The list follows the order of the ResolveLinks calls, and scaling was resolved before
    // translation.
    EXPECT_EQ(layer.curveNodes[0], &scaling);
    ASSERT_EQ(stack.layers.count, 1);
    EXPECT_EQ(stack.layers[0], &layer);

    const Geom::Vec3 scaled = scaling.Evaluate(5.5);
    EXPECT_EQ(scaled.x, 9.0f);                   // the curve without keys: its default
    // The fourth curve is the second on this node, so it drives y with its constant 4.
    EXPECT_EQ(scaled.y, 4.0f);
    EXPECT_EQ(scaled.z, 1.0f);                   // no third curve: stays 1

    Array<double> keyTimes;
    keyTimes.Add(-7.0);                          // replaced, not appended to
    layer.CollectKeyTimes(keyTimes);
    // The stored times are 0, 1, 1, 2, 5 and 6; the shared 1 is kept once, and the curve without
    // keys adds nothing.
    EXPECT_EQ(std::vector<double>(keyTimes.begin(), keyTimes.end()), (std::vector<double>{0, 1, 2, 5, 6}));
}

// Fills the curve and node lists by hand instead of through links, so only the collecting is
// tested. Times 0, 1 and 1, 2 from two curves must come out as one ascending list without the
// duplicate.
TEST(FbxObjects, CollectKeyTimesMergesAndSorts)
{
    const auto layerRecord = MakeNode("AnimationLayer", {Int64(1)});
    const auto nodeRecord = MakeNode("AnimationCurveNode", {Int64(2), Text("R")});
    FbxAnimationLayer layer(nullptr, layerRecord.get());
    FbxAnimationCurveNode curveNode(nullptr, nodeRecord.get());
    const auto first = CurveRecord({1, 0}, {0, 0});
    const auto second = CurveRecord({2, 1}, {0, 0});
    FbxAnimationCurve a(nullptr, first.get()), b(nullptr, second.get());
    curveNode.curves.Add(&a);
    curveNode.curves.Add(&b);
    layer.curveNodes.Add(&curveNode);
    Array<double> times;
    layer.CollectKeyTimes(times);
    EXPECT_EQ(std::vector<double>(times.begin(), times.end()), (std::vector<double>{0, 1, 2}));
}

// Four curves on a node: only the first three count.
TEST(FbxObjects, CurveNodeUsesAtMostThreeCurves)
{
    const auto nodeRecord = MakeNode("AnimationCurveNode", {Int64(2), Text("R")});
    FbxAnimationCurveNode curveNode(nullptr, nodeRecord.get());
    std::vector<std::unique_ptr<FbxNode>> records;
    std::vector<std::unique_ptr<FbxAnimationCurve>> curves;
    for (int i = 0; i < 4; ++i) {
        // A single key holds its value at every time, so Evaluate returns 10, 11, 12 and 13 for
        // the four curves.
        records.push_back(CurveRecord({0}, {float(10 + i)}));
        curves.push_back(std::make_unique<FbxAnimationCurve>(nullptr, records.back().get()));
        curves.back()->links.Add(&curveNode);
        curves.back()->ResolveLinks();
    }
    // All four curves are attached; the fourth, with 13, is passed over only when the node is
    // evaluated.
    ASSERT_EQ(curveNode.curves.count, 4);
    const Geom::Vec3 value = curveNode.Evaluate(0.0);
    EXPECT_EQ(value.x, 10.0f);
    EXPECT_EQ(value.y, 11.0f);
    EXPECT_EQ(value.z, 12.0f);
}

// Returns n consecutive values starting at first, so that an element's value shows its position; n
// = 0 gives an empty list.
std::vector<double> FbxSequence(int n, double first)
{
    std::vector<double> out;
    for (int i = 0; i < n; ++i)
        out.push_back(first + i);
    return out;
}

// Owns its records through unique_ptr, so a case can be moved but not copied.
struct FbxClusterCase {
    const char* what;
    std::vector<std::unique_ptr<FbxNode>> records;
    bool filled;                                 // Transform and TransformLink hold 0, 1, ... and 100, 101, ...
    std::vector<int32_t> indexes;
    std::vector<float> weights;
};

// Checks that a cluster takes a matrix only from at least 16 elements and otherwise keeps the
// identity, and that its index and weight lists accept arrays and single values.
TEST(FbxObjects, ClustersReadTheirArrays)
{
    // Built with push_back and move, because a braced list would have to copy the cases.
    std::vector<FbxClusterCase> cases;
    {
        FbxClusterCase c{"all data", {}, true, {3, -1, 7}, {0.5f, 1.0f, 0.25f}};
        c.records.push_back(MakeNode("Transform", {Doubles(FbxSequence(16, 0))}));
        // One element more than a matrix needs: 100 to 115 are used and 116 is left out.
        c.records.push_back(MakeNode("TransformLink", {Doubles(FbxSequence(17, 100))}));
        c.records.push_back(MakeNode("Indexes", {Int32s({3, -1, 7})}));
        c.records.push_back(MakeNode("Weights", {Doubles({0.5, 1.0, 0.25})}));
        cases.push_back(std::move(c));
    }
    {
        FbxClusterCase c{"no Transform, 15 elements of TransformLink", {}, false, {}, {}};
        // 15 elements are one short, so transformLink stays the identity instead of being partly
        // filled.
        c.records.push_back(MakeNode("TransformLink", {Doubles(FbxSequence(15, 100))}));
        cases.push_back(std::move(c));
    }
    {
        FbxClusterCase c{"scalar Indexes and Weights", {}, false, {9}, {0.75f}};
        // A single number instead of an array gives a list of one.
        c.records.push_back(MakeNode("Indexes", {Int32(9)}));
        c.records.push_back(MakeNode("Weights", {Float(0.75f)}));
        // The record is there but has no property to read, so the matrix stays the identity.
        c.records.push_back(MakeNode("Transform", {}));
        cases.push_back(std::move(c));
    }
    // Not const, because each case hands its records over to the node below.
    for (FbxClusterCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto node = MakeNode("Deformer", {Int64(1), Text("Cluster"), Text("Cluster")}, std::move(c.records));
        FbxCluster cluster(nullptr, node.get());
        EXPECT_EQ(cluster.GetType(), FbxObjectType::Cluster);
        for (int32_t i = 0; i < 16; ++i) {
            // In a 4 by 4 matrix the elements 0, 5, 10 and 15 form the diagonal.
            const float identity = i % 5 == 0 ? 1.0f : 0.0f;
            // Element i goes to row i / 4 and column i % 4, so element 6 lands in [1][2].
            EXPECT_EQ(cluster.transform[i / 4][i % 4], c.filled ? float(i) : identity) << i;
            EXPECT_EQ(cluster.transformLink[i / 4][i % 4], c.filled ? float(100 + i) : identity) << i;
        }
        EXPECT_EQ(std::vector<int32_t>(cluster.indexes.begin(), cluster.indexes.end()), c.indexes);
        EXPECT_EQ(std::vector<float>(cluster.weights.begin(), cluster.weights.end()), c.weights);
    }
}

// Objects made in a list, linked by the test, and resolved as the reader
// does: every first pass in list order, then every second pass.
class FbxLinkScene {
public:
    // Makes an object of class T with its own record and returns a pointer to it. The scene keeps
    // ownership; the pointer stays valid as the list grows, since the list moves only its
    // unique_ptrs.
    template <typename T>
    T* Make(const char* name)
    {
        // The id is the number of records so far, which makes it unique within the scene.
        std::vector<Property> properties = {Int64(int64_t(records_.size())), Text(name), Text("")};
        records_.push_back(MakeNode("Object", properties));
        // Only clusters need data: these indexes show what the skin's remap does to them. The
        // first record is replaced before the object is made, so nothing points to the old one.
        if constexpr (std::is_same_v<T, FbxCluster>) {
            auto indexes = MakeNode("Indexes", {Int32s({0, 5, -1, 0x7FFFFFF6, 0x7FFFFFF5})});
            records_.back() = MakeNode("Deformer", properties, Children({&indexes}));
        }
        auto object = std::make_unique<T>(nullptr, records_.back().get());
        object->name = name;
        // Taken before the move, which leaves object empty.
        T* made = object.get();
        objects_.push_back(std::move(object));
        return made;
    }
    // The second pass begins only when all first passes are done, so ResolveLinks2 can use links
    // that were set by objects later in the list.
    void Resolve()
    {
        for (auto& object : objects_)
            object->ResolveLinks();
        for (auto& object : objects_)
            object->ResolveLinks2();
    }

private:
    // Declared before objects_ and therefore destroyed after them, so an object's record outlives
    // it.
    std::vector<std::unique_ptr<FbxNode>> records_;
    std::vector<std::unique_ptr<FbxObject>> objects_;
};

// Builds one scene that links most of the classes and checks both ends of each relation after the
// two passes. What a link sets depends on the classes at its two ends.
TEST(FbxObjects, LinksResolveByClass)
{
    FbxLinkScene scene;
    FbxSkin* skin = scene.Make<FbxSkin>("skin");          // first: its remap still sees later clusters
    FbxGeometry* firstGeometry = scene.Make<FbxGeometry>("geometry1");
    FbxGeometry* geometry = scene.Make<FbxGeometry>("geometry2");
    FbxModel* mesh = scene.Make<FbxModel>("mesh");
    FbxModel* parentModel = scene.Make<FbxModel>("parentModel");
    FbxModel* boneChildModel = scene.Make<FbxModel>("boneChild");
    FbxBone* root = scene.Make<FbxBone>("root");
    FbxBone* arm = scene.Make<FbxBone>("arm");
    FbxCluster* cluster = scene.Make<FbxCluster>("cluster");
    FbxAnimationCurve* curve = scene.Make<FbxAnimationCurve>("curve");
    FbxAnimationCurveNode* curveNode = scene.Make<FbxAnimationCurveNode>("curveNode");
    FbxAnimationLayer* layer = scene.Make<FbxAnimationLayer>("layer");
    FbxAnimationStack* stack = scene.Make<FbxAnimationStack>("stack");
    FbxObject* plain = scene.Make<FbxObject>("plain");

    firstGeometry->links.Add(mesh);
    geometry->links.Add(mesh);
    // Chosen with the cluster's indexes in mind: 0x7FFFFFF5 + 10 is exactly INT32_MAX, while
    // 0x7FFFFFF6 + 10 is one too many.
    geometry->firstVertex = 10;
    mesh->links.Add(parentModel);
    // A link to a plain object sets nothing and must not disturb the parent set by the link before
    // it.
    mesh->links.Add(plain);
    boneChildModel->links.Add(root);
    arm->links.Add(root);
    // A bone can have several links: the one to root sets its parent, this one ties it to the
    // cluster.
    arm->links.Add(cluster);
    skin->links.Add(geometry);
    cluster->links.Add(skin);
    curve->links.Add(curveNode);
    curveNode->links.Add(arm);
    curveNode->links.Add(layer);
    layer->links.Add(stack);
    scene.Resolve();

    EXPECT_EQ(mesh->geometry, geometry);          // of two geometries the last
    EXPECT_EQ(mesh->parent, parentModel);
    EXPECT_EQ(boneChildModel->parent, nullptr);   // a bone is no model
    EXPECT_EQ(arm->parent, root);
    ASSERT_EQ(root->children.count, 1);
    EXPECT_EQ(root->children[0], arm);
    EXPECT_EQ(arm->GetDepth(), 1);
    EXPECT_EQ(root->GetDepth(), 0);
    ASSERT_EQ(arm->clusters.count, 1);
    EXPECT_EQ(arm->clusters[0], cluster);
    EXPECT_EQ(cluster->bone, arm);
    EXPECT_EQ(skin->geometry, geometry);
    EXPECT_EQ(cluster->skin, skin);
    ASSERT_EQ(skin->clusters.count, 1);
    EXPECT_EQ(skin->clusters[0], cluster);
    ASSERT_EQ(curveNode->curves.count, 1);
    EXPECT_EQ(curveNode->curves[0], curve);
    // The node's two links are resolved independently, one to the bone it moves and one to its
    // layer.
    EXPECT_EQ(curveNode->bone, arm);
    ASSERT_EQ(layer->curveNodes.count, 1);
    EXPECT_EQ(layer->curveNodes[0], curveNode);
    ASSERT_EQ(stack->layers.count, 1);
    EXPECT_EQ(stack->layers[0], layer);
    // First vertex 10 added; "none" stays; an index carried past INT32_MAX becomes -1.
    EXPECT_EQ(std::vector<int32_t>(cluster->indexes.begin(), cluster->indexes.end()),
              (std::vector<int32_t>{10, 15, -1, -1, 0x7FFFFFFF}));
}

// With firstVertex left at 0 the remap has nothing to add, so even 0x7FFFFFF6, which turns into -1
// with an offset of 10, stays as it is.
TEST(FbxObjects, FirstVertexZeroLeavesClusterIndexes)
{
    FbxLinkScene scene;
    FbxSkin* skin = scene.Make<FbxSkin>("skin");
    FbxGeometry* geometry = scene.Make<FbxGeometry>("geometry");
    FbxCluster* cluster = scene.Make<FbxCluster>("cluster");
    skin->links.Add(geometry);
    cluster->links.Add(skin);
    scene.Resolve();
    EXPECT_EQ(std::vector<int32_t>(cluster->indexes.begin(), cluster->indexes.end()),
              (std::vector<int32_t>{0, 5, -1, 0x7FFFFFF6, 0x7FFFFFF5}));
}

// Pins the values that objects, corners, polygons and a new reader hold before anything is loaded
// or linked. A change to one of these defaults shows up here first.
TEST(FbxObjects, ConstructorsSetTheirDefaults)
{
    // Carries only an id, so what the objects hold beyond it comes from their constructors. One
    // record can serve them all because the class is chosen by the code here.
    const auto record = MakeNode("Model", {Int64(1)});
    FbxObject plain(nullptr, record.get());
    EXPECT_EQ(plain.GetType(), FbxObjectType::Object);
    EXPECT_EQ(plain.node, record.get());
    const Geom::Vec3* zeros[] = {&plain.lclTranslation, &plain.lclRotation, &plain.preRotation, &plain.postRotation,
                                 &plain.rotationOffset, &plain.rotationPivot, &plain.scalingOffset, &plain.scalingPivot};
    for (const Geom::Vec3* v : zeros)
        EXPECT_TRUE(v->x == 0 && v->y == 0 && v->z == 0);
    // Scaling starts at 1 where the other vectors start at 0, so an object without transform data
    // is neither moved nor shrunk to nothing.
    EXPECT_TRUE(plain.lclScaling.x == 1 && plain.lclScaling.y == 1 && plain.lclScaling.z == 1);

    FbxBone bone(nullptr, record.get());
    EXPECT_EQ(bone.GetType(), FbxObjectType::Bone);
    // The cast gives null for an object of another class, which is how a link to a bone is told
    // from a link to a model.
    EXPECT_EQ(FbxObjectAs<FbxModel>(&bone), nullptr);
    EXPECT_EQ(FbxObjectAs<FbxBone>(&bone), &bone);
    EXPECT_EQ(bone.depth, 0);
    EXPECT_EQ(bone.index, -1);
    EXPECT_EQ(bone.scaleFactor, 1.0f);
    EXPECT_EQ(bone.parent, nullptr);
    FbxAnimationLayer layer(nullptr, record.get());
    // The start lies above the end, so the range is empty: a minimum and maximum taken with the
    // times 5 and 6 give exactly 5 and 6.
    EXPECT_EQ(layer.startTime, 1e307);
    EXPECT_EQ(layer.endTime, -1e307);
    FbxGeometry geometry(nullptr, record.get());
    EXPECT_EQ(geometry.GetType(), FbxObjectType::Geometry);
    EXPECT_TRUE(geometry.firstVertex == 0 && geometry.firstPolygon == 0 && geometry.vertexCount == 0 &&
                geometry.polygonCount == 0);
    FbxModel model(nullptr, record.get());
    EXPECT_TRUE(model.geometry == nullptr && model.parent == nullptr);

    // A const object without an initializer compiles only if the type sets its own defaults.
    const FbxCorner corner;
    EXPECT_EQ(corner.flags, 0u);
    EXPECT_EQ(corner.vertex, -1);
    EXPECT_TRUE(corner.normal.x == 0 && corner.tangent.w == 0 && corner.uv.y == 0);
    EXPECT_TRUE(corner.reserved[0] == 0 && corner.reserved[1] == 0 && corner.reservedIndex == -1);
    const FbxPolygon polygon;
    EXPECT_EQ(polygon.material, -1);
    // An empty corner list sits in the polygon's own storage and needs no heap block.
    EXPECT_TRUE(polygon.corners.IsInline());

    const FbxReader reader;
    EXPECT_EQ(reader.root, nullptr);
    EXPECT_EQ(reader.version, 0u);
    EXPECT_TRUE(reader.upAxis == -1 && reader.frontAxis == -1 && reader.coordAxis == -1);
    EXPECT_TRUE(reader.upAxisSign == 1 && reader.frontAxisSign == 1 && reader.coordAxisSign == 1);
    EXPECT_EQ(reader.scale, 1.0f);
    EXPECT_EQ(reader.unitScaleFactor, 0.0);
    EXPECT_TRUE(reader.objects.IsEmpty() && reader.idMap.IsEmpty() && reader.bones.IsEmpty());
}

// An object that reads its node as it goes: the reader must delete it
// before the tree (the sanitizer build sees a read of a freed node).
class FbxNodeReadingObject : public FbxObject {
public:
    // Keeps a reference to seen, so the vector has to outlive the object.
    FbxNodeReadingObject(FbxReader* reader_, const FbxNode* node_, std::vector<std::string>& seen)
        : FbxObject(reader_, node_), seen_(seen)
    {
    }
    // Reads the node while being destroyed, which makes the order of destruction visible.
    ~FbxNodeReadingObject() override { seen_.emplace_back(node->name.CStr()); }

private:
    std::vector<std::string>& seen_;
};

// Puts objects that point into the tree into the reader, lets the reader go out of scope, and
// checks that both destructors still read their node names.
TEST(FbxObjects, ReaderDeletesItsObjectsBeforeTheTree)
{
    // Declared outside the inner block, because the destructors write to it as the reader goes
    // away.
    std::vector<std::string> seen;
    {
        FbxReader reader;
        ASSERT_TRUE(ReadTreeFrom(reader, EncodeFile({Node("First", {Int64(1)}), Node("Second", {Int64(2)})})));
        for (int32_t i = 0; i < reader.root->children.Count(); ++i)
            reader.objects.Add(std::make_unique<FbxNodeReadingObject>(&reader, reader.root->children[i], seen));
    }
    // The names also show that the objects are deleted in list order.
    EXPECT_EQ(seen, (std::vector<std::string>{"First", "Second"}));
}

// Every "AnimationCurve" of two real files holds the keys the Python dumper computes.
TEST(FbxObjects, RealCurvesMatchThePythonDumper)
{
    // The models are optional, so a machine without them skips the test instead of failing it.
    if (!std::filesystem::exists(kAssimpModels + "/huesitos.fbx"))
        GTEST_SKIP() << "assimp-testmodels is not installed";
    const std::vector<std::string> files = {"huesitos.fbx", "animation_with_skeleton.fbx"};
    // One dump for each file, in the same order, so dumps[f] belongs to files[f].
    const std::vector<std::string> dumps = PythonDumps(files, true);
    if (dumps.empty())
        GTEST_SKIP() << "python3 is not available";
    int32_t curves = 0;
    for (size_t f = 0; f < files.size(); ++f) {
        FbxReader reader;
        ASSERT_TRUE(ReadTreeFrom(reader, ReadFile(kAssimpModels + "/" + files[f])));
        const FbxNode* objects = reader.root->FindChild("Objects", false);
        ASSERT_NE(objects, nullptr);
        // Collects the curves in the order of the records under Objects, in the dumper's text
        // format, so that one comparison covers a whole file.
        std::string keys;
        for (int32_t i = 0; i < objects->children.Count(); ++i) {
            if (objects->children[i]->name != "AnimationCurve")
                continue;
            FbxAnimationCurve curve(&reader, objects->children[i]);
            keys += "curve " + std::to_string(curve.keyTimes.count) + "\n";
            for (int32_t k = 0; k < curve.keyTimes.count; ++k) {
                char line[96];
                // 17 significant digits identify a double and 9 a float, so equal text means equal
                // keys; the longest line stays well below 96 characters.
                snprintf(line, sizeof(line), "k %.17g %.9g\n", curve.keyTimes[k], double(curve.keyValues[k]));
                keys += line;
            }
            ++curves;
        }
        EXPECT_EQ(keys, dumps[f]) << files[f];
    }
    // Guards against a run that finds too few curves: 226 must have been compared over the two
    // files.
    EXPECT_EQ(curves, 90 + 136);
}

}  // namespace
}  // namespace FbxTest
