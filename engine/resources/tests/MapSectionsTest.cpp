// The kd-tree and nav-mesh sections: their stored form, and what their
// readers derive or refuse.
#include "core/threads/JobSystem.h"
#include "engine/resources/KdTreeSection.h"
#include "engine/resources/tests/MapTestSupport.h"
#include "geom/Morton.h"

class MapSectionsTest : public MapFileTestBase {};

namespace {

// Returns the complete stored form. A tree the writer turns down fails the test here, so the
// spoiled trees below must still be writable.
MapBytes WrittenTree(const KdTree3<int32_t>& tree)
{
    MemoryStream out;
    EXPECT_TRUE(WriteKdTree(out, tree));
    return MapBytes(out.GetData(), out.GetData() + out.GetSize());
}

// True needs both a successful read and a fully consumed buffer, so a reader that stops short of
// the stored form's end counts as a failure as well.
bool ReadTree(const MapBytes& bytes, KdTree3<int32_t>& tree)
{
    MemoryStream in = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
    return ReadKdTree(in, tree) && in.BytesLeft() == 0;
}

// Writes and reads back in one step, with the same demand that no bytes are left. The writer has
// to accept even an inconsistent mesh, since the refusals tested below are the reader's.
bool ReadNavMesh(const MapNavMesh& written, MapNavMesh& read)
{
    MemoryStream out;
    EXPECT_TRUE(written.Write(out));
    MemoryStream in = MemoryStream::FromBuffer(out.GetData(), out.GetSize());
    return read.Read(in) && in.BytesLeft() == 0;
}

// Two more nodes, each splitting the elements as the root does; the root's
// children become below and above. The first new node is returned.
KdTree3<int32_t>::Node& AddKdChildren(KdTree3<int32_t>& tree, int32_t below, int32_t above)
{
    // Both nodes are added before the root is touched and before a reference is taken, because
    // growing the list may move its nodes. For the same reason the returned reference holds only
    // until the next Add.
    tree.nodes.Add(MapTest::KdNode(8.0f, 0, -2, -3));
    tree.nodes.Add(MapTest::KdNode(8.0f, 0, -2, -3));
    tree.nodes[0].below = below;
    tree.nodes[0].above = above;
    return tree.nodes[1];
}

}  // namespace

TEST_F(MapSectionsTest, AnEmptyTreeIsFiveZeroCountsAndItsBounds)
{
    // The reader makes one query context per thread of the job system, so the thread count is set
    // before the read and checked at the end.
    JobSystem::Global()->Start(3);
    KdTree3<int32_t> tree(kKdTreeMargin);
    tree.bounds = Geom::Box3(Geom::Vec3(1, 2, 3), Geom::Vec3(4, 5, 6));
    const MapBytes bytes = WrittenTree(tree);
    // Five 4-byte counts give 20 zero bytes, and six floats of bounds add 24, so an empty tree
    // takes 44 bytes.
    MapBytes expected(20, 0);
    const float bounds[6] = {1, 2, 3, 4, 5, 6};
    expected.insert(expected.end(), reinterpret_cast<const uint8_t*>(bounds), reinterpret_cast<const uint8_t*>(bounds) + 24);
    EXPECT_EQ(bytes, expected);

    KdTree3<int32_t> read(kKdTreeMargin);
    // The target is filled beforehand, so the read has to replace old contents and not merely
    // leave an empty tree empty.
    MapTest::FillTree(read, 0, true);
    ASSERT_TRUE(ReadTree(bytes, read));
    // A single sum is enough: counts are not negative, so it is zero only when each of the five
    // lists is empty.
    EXPECT_EQ(read.nodes.count + read.leafs.count + read.elementIds.count + read.leafElements.count +
                  read.elementBoxes.count,
              0);
    EXPECT_EQ(read.bounds, tree.bounds);
    EXPECT_EQ(read.queryContexts.count, JobSystem::Global()->GetThreadCount());
    EXPECT_EQ(read.queryContexts.count, 3);
}

TEST_F(MapSectionsTest, AReadTreeHasAResetContextPerWorker)
{
    JobSystem::Global()->Start(4);
    KdTree3<int32_t> tree(kKdTreeMargin);
    MapTest::FillTree(tree, 10, true);
    KdTree3<int32_t> read(kKdTreeMargin);
    ASSERT_TRUE(ReadTree(WrittenTree(tree), read));
    EXPECT_TRUE(MapTest::SameRecords(read.nodes, tree.nodes));
    EXPECT_TRUE(MapTest::SameRecords(read.elementBoxes, tree.elementBoxes));
    ASSERT_EQ(read.queryContexts.count, 4);
    // Each context holds one stamp per element, two for this tree. The OR is zero only if both
    // stamps are.
    for (const auto& context : read.queryContexts) {
        EXPECT_EQ(context.stamp, 0);
        ASSERT_EQ(context.stamps.count, 2);
        EXPECT_EQ(context.stamps[0] | context.stamps[1], 0);
    }
}

TEST_F(MapSectionsTest, ATreeThatDoesNotHoldTogetherIsRefused)
{
    using Tree = KdTree3<int32_t>;
    struct Case {
        const char* name;
        // Changes a valid tree before it is written, so that each case differs from a readable
        // tree in one respect.
        void (*spoil)(Tree&);
        bool reads;
    };
    // The tree as built has one node, two leaves and two elements. A child from 0 up is a node
    // index, -1 is empty, and -2 and -3 name leaves 0 and 1, so -4 is one past them. INT32_MIN has
    // its own case because its negation does not fit in an int32_t. A node may be named only once,
    // which rules out shared children and cycles. Boxes exist for all elements or for none.
    const Case cases[] = {
        {"as built", [](Tree&) {}, true},
        {"an empty child", [](Tree& t) { t.nodes[0].above = -1; }, true},
        {"no boxes", [](Tree& t) { t.elementBoxes.Clear(); }, true},
        {"a child naming its own node", [](Tree& t) { t.nodes[0].below = 0; }, false},
        {"a child past the nodes", [](Tree& t) { t.nodes[0].below = 1; }, false},
        {"two nodes under the root", [](Tree& t) { AddKdChildren(t, 1, 2); }, true},
        {"both children naming one node", [](Tree& t) { AddKdChildren(t, 1, 1); }, false},
        {"a node named by two parents", [](Tree& t) { AddKdChildren(t, 1, 2).below = 2; }, false},
        {"a leaf reference out of range", [](Tree& t) { t.nodes[0].above = -4; }, false},
        {"the lowest leaf reference", [](Tree& t) { t.nodes[0].above = INT32_MIN; }, false},
        {"axis 3", [](Tree& t) { t.nodes[0].axis = 3; }, false},
        {"axis -1", [](Tree& t) { t.nodes[0].axis = -1; }, false},
        {"a leaf past the leaf list", [](Tree& t) { t.leafs[1].count = 2; }, false},
        {"a negative leaf start", [](Tree& t) { t.leafs[1].first = -1; }, false},
        {"a leaf element out of range", [](Tree& t) { t.leafElements[1] = 2; }, false},
        {"a negative leaf element", [](Tree& t) { t.leafElements[0] = -1; }, false},
        {"boxes for some elements", [](Tree& t) { t.elementBoxes.SetCount(1); }, false},
    };
    for (const Case& c : cases) {
        Tree tree(kKdTreeMargin);
        MapTest::FillTree(tree, 0, true);
        c.spoil(tree);
        Tree read(kKdTreeMargin);
        EXPECT_EQ(ReadTree(WrittenTree(tree), read), c.reads) << c.name;
    }
}

TEST_F(MapSectionsTest, ANavMeshReadBuildsItsBoxTreeAndRouteData)
{
    // The square mesh has triangles with neighbours; in the other one triangle 0 has none, which
    // the end of the test relies on.
    for (bool square : {true, false}) {
        MapNavMesh written = MapTest::NavMesh(square);
        written.triangles[0].flags = 0x15;      // carried as read; the export writes 0
        MapNavMesh mesh;
        ASSERT_TRUE(ReadNavMesh(written, mesh));
        const int32_t triangles = written.triangles.count;
        ASSERT_EQ(mesh.triangleTree.payloads.count, triangles);
        ASSERT_GE(mesh.triangleTree.root, 0);
        std::vector<int32_t> seen;
        // The first nodes of the tree are its leaves, one per triangle, in an order the test does
        // not assume: the triangle is looked up through the node's payload.
        for (int32_t e = 0; e < triangles; ++e) {
            const auto& node = mesh.triangleTree.nodes[e];
            const int32_t t = mesh.triangleTree.payloads[node.payloadIndex];
            seen.push_back(t);
            Geom::Box3 box;
            for (int32_t v : written.triangles[t].vertices)
                box.AddPoint(written.vertices[v]);
            // The comparison is exact, so the margin has to be the reader's own, and the key is
            // computed from the centre of the box after inflating it.
            box.Inflate(0.05f);
            EXPECT_EQ(node.box, box);
            EXPECT_EQ(node.mortonKey, Geom::MortonCode3(box.Center(), 4.0f));
        }
        // Sorted, the payloads must read 0, 1, 2 and so on, which shows that each triangle is in
        // the tree exactly once. With two triangles, a repeated 0 would leave 0 where 1 is
        // expected.
        std::sort(seen.begin(), seen.end());
        for (int32_t t = 0; t < triangles; ++t)
            EXPECT_EQ(seen[size_t(t)], t);

        ASSERT_EQ(mesh.triangleInfo.count, triangles);
        for (int32_t t = 0; t < triangles; ++t) {
            const MapNavTriangle& tri = written.triangles[t];
            // The sum is formed first and then divided by 3, because the check below is for exact
            // equality and another order of operations could round differently.
            const Geom::Vec3 centroid =
                (written.vertices[tri.vertices[0]] + written.vertices[tri.vertices[1]] + written.vertices[tri.vertices[2]]) /
                3.0f;
            EXPECT_EQ(mesh.triangleInfo[t].centroid, centroid);
            EXPECT_EQ(mesh.triangleInfo[t].flags, tri.flags);
            for (int32_t k = 0; k < 3; ++k) {
                EXPECT_EQ(mesh.triangleInfo[t].neighbours[k], tri.neighbours[k]);
                // A missing neighbour gets the distance 1e37. Otherwise it is the distance between
                // centroids, with the neighbour's centroid taken from the mesh that was read; that
                // one is checked in its own turn of the loop.
                const float expected = tri.neighbours[k] < 0
                                           ? 1e37f
                                           : (mesh.triangleInfo[tri.neighbours[k]].centroid - centroid).Length();
                EXPECT_EQ(mesh.triangleInfo[t].neighbourDistances[k], expected);
            }
        }
    }
    MapNavMesh mesh;
    ASSERT_TRUE(ReadNavMesh(MapTest::NavMesh(false), mesh));
    for (float distance : mesh.triangleInfo[0].neighbourDistances)
        EXPECT_EQ(distance, 1e37f);
}

TEST_F(MapSectionsTest, ANavMeshWithIndicesOutOfRangeIsRefused)
{
    struct Case {
        const char* name;
        void (*spoil)(MapNavMesh&);
        bool reads;
    };
    // The mesh has four vertices, two triangles and one region, so vertex 4, neighbour 2 and
    // region 1 are each the first index past the end. For neighbours and regions -1 means none and
    // is accepted, for vertices it is refused. A run must lie within the triangles, so three of
    // them are too many.
    const Case cases[] = {
        {"as built", [](MapNavMesh&) {}, true},
        {"a vertex out of range", [](MapNavMesh& m) { m.triangles[0].vertices[2] = 4; }, false},
        {"a negative vertex", [](MapNavMesh& m) { m.triangles[1].vertices[0] = -1; }, false},
        {"a neighbour out of range", [](MapNavMesh& m) { m.triangles[0].neighbours[0] = 2; }, false},
        {"a neighbour below -1", [](MapNavMesh& m) { m.triangles[0].neighbours[0] = -2; }, false},
        {"no region", [](MapNavMesh& m) { m.triangles[0].region = -1; }, true},
        {"a region out of range", [](MapNavMesh& m) { m.triangles[0].region = 1; }, false},
        {"a run past the triangles", [](MapNavMesh& m) { m.runs[0].triangleCount = 3; }, false},
        {"a negative run", [](MapNavMesh& m) { m.runs[0].firstTriangle = -1; }, false},
    };
    for (const Case& c : cases) {
        MapNavMesh written = MapTest::NavMesh(true);
        c.spoil(written);
        MapNavMesh read;
        EXPECT_EQ(ReadNavMesh(written, read), c.reads) << c.name;
    }
}
