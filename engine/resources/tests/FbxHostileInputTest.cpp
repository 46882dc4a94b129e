// Files made to hurt the reader: sizes that claim more than the file holds,
// inflated arrays that claim the wrong size, deep nesting, and scene links
// that would close a bone cycle or carry an index past INT32_MAX. Each fails
// (or loads) cleanly; with the heap routed to malloc under the sanitizer the
// test also watches the most memory a read holds at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/system/Core.h"
#include "core/system/Log.h"
#include "engine/resources/import/FbxInput.h"
#include "engine/resources/import/FbxObject.h"
#include "engine/resources/import/FbxReader.h"
#include "engine/resources/tests/FbxTestSupport.h"

#if defined(ENGINE_MALLOC_HEAP) && defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's interface (g++ ships no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace FbxTest {
namespace {

// The most bytes held at once since the last reset, above what was held then.
#if defined(ENGINE_MALLOC_HEAP) && defined(__SANITIZE_ADDRESS__)
size_t g_fbxHeldAtReset = 0;
size_t g_fbxMostHeld = 0;
void FbxRecordHeld(const volatile void*, size_t)
{
    const size_t held = __sanitizer_get_current_allocated_bytes();
    g_fbxMostHeld = held > g_fbxMostHeld ? held : g_fbxMostHeld;
}
void FbxIgnoreFree(const volatile void*) {}
bool FbxCanWatchHeldBytes() { return true; }
void FbxResetHeldBytes()
{
    static const int installed = __sanitizer_install_malloc_and_free_hooks(FbxRecordHeld, FbxIgnoreFree);
    (void)installed;
    g_fbxHeldAtReset = g_fbxMostHeld = __sanitizer_get_current_allocated_bytes();
}
size_t FbxMostHeldSinceReset() { return g_fbxMostHeld - g_fbxHeldAtReset; }
#else
bool FbxCanWatchHeldBytes() { return false; }
void FbxResetHeldBytes() {}
size_t FbxMostHeldSinceReset() { return 0; }
#endif

constexpr size_t kFbxReadOverhead = 256 * 1024;  // the inflater's ring and tables, the tree's first blocks

// The header and one record "A" with the given property bytes and count.
std::string FbxOneNodeFile(const std::string& properties, uint32_t count, const std::string& name = "A")
{
    const uint32_t end = uint32_t(27 + 13 + name.size() + properties.size());
    return "Kaydara FBX Binary  " + std::string("\0\x1A\0", 3) + Bytes(uint32_t(7400)) + Bytes(end) + Bytes(count) +
           Bytes(uint32_t(properties.size())) + std::string(1, char(name.size())) + name + properties;
}

std::string FbxZeros(size_t n) { return Zlib(std::string(n, '\0'), 9); }

// N levels of nodes "N", each holding the next, written without recursion.
std::string FbxNestedFile(int32_t levels)
{
    const std::string head = "Kaydara FBX Binary  " + std::string("\0\x1A\0", 3) + Bytes(uint32_t(7400));
    const size_t record = 14;                    // header and the one-byte name
    const size_t inner = head.size() + size_t(levels) * record;
    std::string out = head;
    out.reserve(inner + size_t(levels + 1) * kNullRecord.size());
    for (int32_t level = 0; level < levels; ++level) {
        // Ends after its own null record and those of every level inside it.
        const size_t end = inner + size_t(levels - level) * kNullRecord.size();
        out += Bytes(uint32_t(end)) + Bytes(uint32_t(0)) + Bytes(uint32_t(0)) + std::string(1, '\x01') + "N";
    }
    for (int32_t level = 0; level <= levels; ++level)
        out += kNullRecord;
    return out;
}

struct FbxHostileCase {
    const char* what;
    std::string bytes;
    bool loads;
    size_t mostHeld;                             // bytes a read may hold at once
};

TEST(FbxHostileInput, ClaimsBeyondTheFileFailBeforeAllocating)
{
    const std::string megabyteOfZeros = FbxZeros(1 << 20);
    const auto inflated = [&](uint32_t length) {
        return FbxOneNodeFile(ArrayHeader('d', length, 1, uint32_t(megabyteOfZeros.size())) + megabyteOfZeros, 1) +
               kNullRecord;
    };
    const size_t inflateBound = kFbxMaxInflateRatio * megabyteOfZeros.size() + kFbxReadOverhead;
    const std::string twenty = Zlib(std::string(64, 'x'), 9).substr(0, 20);
    std::vector<FbxHostileCase> cases = {
        {"property count 0xFFFFFFFF in 40 bytes", FbxOneNodeFile("", 0xFFFFFFFFu, ""), false, 0},
        {"'d' of 0x40000000 raw elements (8 GiB, 0 after a 32-bit wrap)",
         FbxOneNodeFile(ArrayHeader('d', 0x40000000u, 0, 0) + std::string(64, '\0'), 1), false, 0},
        {"'S' of 0xFFFFFFF0 bytes", FbxOneNodeFile("S" + Bytes(uint32_t(0xFFFFFFF0u)) + "abc", 1), false, 0},
        {"'S' of 200 MiB (within the cap of a stream of unknown size)",
         FbxOneNodeFile("S" + Bytes(uint32_t(200u << 20)) + "abc", 1), false, 0},
        {"8 Mi properties (256 MiB, within the cap)", FbxOneNodeFile("C", 8u << 20), false, 0},
        {"'d' of 2^25 raw elements (256 MiB, within the cap)",
         FbxOneNodeFile(ArrayHeader('d', 1u << 25, 0, 0) + std::string(64, '\0'), 1), false, 0},
        {"'d' of 2^25 zlib elements in a 300 KB block that is not there",
         FbxOneNodeFile(ArrayHeader('d', 1u << 25, 1, 300000) + std::string(64, '\0'), 1), false, 0},
        {"'R' longer than the file", FbxOneNodeFile("R" + Bytes(uint32_t(100)) + "abc", 1), false, 0},
        {"an encoding-1 block longer than the file",
         FbxOneNodeFile(ArrayHeader('d', 4, 1, 1000) + std::string(40, '\0'), 1), false, 0},
        {"an encoding-1 'd' of 10^8 elements in 20 bytes", FbxOneNodeFile(ArrayHeader('d', 100000000, 1, 20) + twenty, 1),
         false, 0},
        {"1 MiB of zeros claimed as 16 'd' (more output than claimed)", inflated(16), false, inflateBound},
        {"1 MiB of zeros claimed as 131,073 'd' (less output than claimed)", inflated(131073), false, inflateBound},
        {"1 MiB of zeros as 131,072 'd'", inflated(131072), true, inflateBound},
        {"128 nested levels", FbxNestedFile(128), true, 0},
        {"129 nested levels", FbxNestedFile(129), false, 0},
        {"100,000 nested levels", FbxNestedFile(100000), false, 0},
    };
    EXPECT_EQ(cases[0].bytes.size(), 40u);
    for (FbxHostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t mostHeld = c.mostHeld ? c.mostHeld : 16 * c.bytes.size() + kFbxReadOverhead;
        FbxResetHeldBytes();
        {
            FbxReader reader;
            EXPECT_EQ(ReadTreeFrom(reader, c.bytes), c.loads);
        }
        EXPECT_LE(FbxMostHeldSinceReset(), mostHeld);
        // A stream that cannot tell its size holds no more for its claims than it delivers.
        FbxResetHeldBytes();
        {
            UnsizedStream unsized(c.bytes);
            FbxReader reader;
            EXPECT_EQ(reader.ReadTree(unsized), c.loads);
        }
        EXPECT_LE(FbxMostHeldSinceReset(), mostHeld);
    }
    if (!FbxCanWatchHeldBytes())
        GTEST_SKIP() << "held bytes are watched only with the heap routed to malloc under the sanitizer";
}

// A claim the file cannot back: 4 GiB of 'd' elements with no compressed bytes.
TEST(FbxHostileInput, KeyTimeClaimingFourBillionKeysGivesNone)
{
    const std::vector<Node> top = {
        Node("Objects", {}, {Node("AnimationCurve", {Int64(7), Text("")},
                                  {Node("KeyTime", {Encoded(ArrayHeader('l', 0xFFFFFFFFu, 1, 0))}),
                                   Node("KeyValueFloat", {Floats({1.0f, 2.0f})})})})};
    FbxReader reader;
    ASSERT_TRUE(ReadTreeFrom(reader, EncodeFile(top)));
    const FbxNode* record = reader.root->FindChild("AnimationCurve", true);
    ASSERT_NE(record, nullptr);
    FbxResetHeldBytes();
    FbxAnimationCurve curve(&reader, record);
    EXPECT_EQ(curve.keyTimes.count, 0);
    EXPECT_EQ(curve.keyTimes.capacity, 0);
    EXPECT_EQ(curve.keyValues.capacity, 0);
    EXPECT_EQ(FbxMostHeldSinceReset(), 0u);
}

// Core runs so that the log lines reach the test.
class FbxBoneCycleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::Init(nullptr);
        Log::Get()->AddCallback(LogCallback::FromMethod(this, &FbxBoneCycleTest::Record));
    }
    void TearDown() override
    {
        Log::Get()->RemoveCallback(LogCallback::FromMethod(this, &FbxBoneCycleTest::Record));
        Core::Shutdown();
    }
    void Record(const String& line) { lines.emplace_back(line.CStr()); }

    std::unique_ptr<FbxBone> MakeBone(const char* name)
    {
        records.push_back(MakeNode("Model", {Int64(int64_t(records.size())), Text(name), Text("LimbNode")}));
        auto bone = std::make_unique<FbxBone>(nullptr, records.back().get());
        bone->name = name;
        return bone;
    }

    std::vector<std::string> lines;
    std::vector<std::unique_ptr<FbxNode>> records;
};

TEST_F(FbxBoneCycleTest, LinksThatCloseACycleAreRefused)
{
    auto self = MakeBone("self");
    auto a = MakeBone("a");
    auto b = MakeBone("b");
    auto c = MakeBone("c");
    self->links.Add(self.get());
    a->links.Add(b.get());
    b->links.Add(a.get());
    c->links.Add(a.get());                       // a is still free to be a parent
    for (FbxBone* bone : {self.get(), a.get(), b.get(), c.get()})
        bone->ResolveLinks();
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "warning: limbnode \"self\" parent link would close a cycle => ignored",
                         "warning: limbnode \"b\" parent link would close a cycle => ignored"}));
    EXPECT_EQ(self->parent, nullptr);
    EXPECT_TRUE(self->children.IsEmpty());
    EXPECT_EQ(a->parent, b.get());
    EXPECT_EQ(b->parent, nullptr);               // keeps its earlier parent: none
    ASSERT_EQ(b->children.count, 1);
    EXPECT_EQ(b->children[0], a.get());
    EXPECT_TRUE(a->children.count == 1 && a->children[0] == c.get());
    EXPECT_EQ(self->GetDepth(), 0);
    EXPECT_EQ(b->GetDepth(), 0);
    EXPECT_EQ(a->GetDepth(), 1);
    EXPECT_EQ(c->GetDepth(), 2);
}

// A skin whose geometry starts at vertex 16: "none" stays, an index that
// would pass INT32_MAX becomes -1.
TEST(FbxHostileInput, RemappedClusterIndexesNeverOverflow)
{
    const auto skinRecord = MakeNode("Deformer", {Int64(1), Text("Skin"), Text("Skin")});
    const auto geometryRecord = MakeNode("Geometry", {Int64(2)});
    auto indexes = MakeNode("Indexes", {Int32s({-1, 0x7FFFFFF0, 0x7FFFFFEF, INT32_MIN, 3})});
    const auto clusterRecord = MakeNode("Deformer", {Int64(3), Text("Cluster"), Text("Cluster")}, Children({&indexes}));
    FbxSkin skin(nullptr, skinRecord.get());
    FbxGeometry geometry(nullptr, geometryRecord.get());
    FbxCluster cluster(nullptr, clusterRecord.get());
    geometry.firstVertex = 16;
    skin.geometry = &geometry;
    skin.clusters.Add(&cluster);
    skin.ResolveLinks2();
    EXPECT_EQ(std::vector<int32_t>(cluster.indexes.begin(), cluster.indexes.end()),
              (std::vector<int32_t>{-1, -1, 0x7FFFFFFF, INT32_MIN, 19}));
}

}  // namespace
}  // namespace FbxTest
