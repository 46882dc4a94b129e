/*
 * Checks the binary record that a BSP tree writes and reads back. A small tree is filled by hand
 * with values that can be told apart, written to memory, and the bytes are then read intact, in
 * older layouts, cut short or with one field overwritten. Reads go through a memory stream and, in
 * several tests, also through a stream that cannot seek, because the two make the reader size its
 * lists differently. A second writer spells out the version differences, and byte offsets worked
 * out from the layout aim the damage at single fields, so a change to the record format has to be
 * followed in both.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/tests/BitSetOf.h"
#include "engine/compiler/BspTree.h"
#include "engine/compiler/tests/BspTestSupport.h"

#if defined(ENGINE_MALLOC_HEAP) && defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's hook interface (g++ ships no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace {

using Geom::Box3;
using Geom::Plane3;
using Geom::Vec3;

// With every block going through malloc under the sanitizer, the largest
// single request since the last reset; elsewhere nothing to see (0).
#if defined(ENGINE_MALLOC_HEAP) && defined(__SANITIZE_ADDRESS__)
size_t g_largestMalloc = 0;
// Runs inside each malloc call of the process once installed, so it must not allocate: that would
// enter the hook again.
void RecordMalloc(const volatile void*, size_t size)
{
    g_largestMalloc = std::max(g_largestMalloc, size);
}
// The install call takes its hooks as a pair; freeing needs no record.
void IgnoreFree(const volatile void*) {}
size_t LargestMallocSinceReset()
{
    return g_largestMalloc;
}
void ResetLargestMalloc()
{
    // A function-local static, so the hooks are installed on the first reset and stay for the rest
    // of the process, however many cases reset the figure.
    static const int installed = __sanitizer_install_malloc_and_free_hooks(RecordMalloc, IgnoreFree);
    (void)installed;
    g_largestMalloc = 0;
}
#else
size_t LargestMallocSinceReset()
{
    return 0;
}
void ResetLargestMalloc() {}
#endif

// Two leafs on either side of z = 0, joined by one portal; a zone-portal
// winding; two zones. Every stored field holds a value of its own.
void PopulateTwoLeafTree(BspTree& tree)
{
    // Node links and leaf, portal and zone indices have to be in range here, because reading
    // rejects a record with bad ones. Plane and boxes only need distinct values, as no test in
    // this file looks up a point in this tree.
    tree.nodes.Resize(3);
    tree.nodes[0].plane = Plane3(Vec3(0, 0, 1), -0.5f);
    tree.nodes[0].front = 1;
    tree.nodes[0].back = 2;
    tree.nodes[1].leaf = 0;
    tree.nodes[1].parent = 0;
    tree.nodes[2].leaf = 1;
    tree.nodes[2].parent = 0;
    tree.leafs.Resize(2);
    for (int32_t i = 0; i < 2; ++i) {
        BspLeaf& leaf = tree.leafs[i];
        leaf.portals.Add(0);
        // Bit 33 lies in the second 32-bit word, so a round trip that kept just the first word
        // would be noticed. The 40 bits are deliberately no multiple of 32: they come back as 64.
        leaf.portalSides = BitSetOf(40, {i, 33});
        leaf.polys.Add(1 + i);
        leaf.polys.Add(5);
        leaf.node = 1 + i;
        leaf.zone = i;
        leaf.bounds = Box3(Vec3(-1, -1, float(i)), Vec3(1, 1, float(i) + 1));
        for (int32_t k = 0; k < 3; ++k)
            leaf.volumeVerts.Add(Vec3(float(k), float(i), 0.25f));
        leaf.volumePlanes.Add(Plane3(Vec3(1, 0, 0), float(-i)));
        leaf.volumePlanes.Add(Plane3(Vec3(0, -1, 0), 2.5f));
        // Sample points, like polySet below, are not part of the record. They are filled so that a
        // read into a tree that already holds them must empty them.
        leaf.samplePoints.Add(Vec3(9, 9, 9));
        leaf.visportals.Add(i);
        leaf.pvs = BitSetOf(2, {0, 1});
        leaf.polySet.Add(4);
    }
    tree.portals.Resize(2);
    tree.portals[0].leafA = 0;
    tree.portals[0].leafB = 1;
    tree.portals[0].winding = BspTest::Poly({{0, 0, 0.5f}, {0, 1, 0.5f}, {1, 1, 0.5f}});
    tree.portals[0].winding.user0 = 1;
    // user1 and user2 differ so that a swap shows, and user2 is not zero so that its absence from
    // older records can be told from a stored value.
    tree.portals[0].winding.user1 = 0xABCD0123u;
    tree.portals[0].winding.user2 = 0x00001234u;
    tree.portals[0].bounds = Box3(Vec3(0, 0, 0.5f), Vec3(1, 1, 0.5f));
    // Not stored: a nonzero value here must come back as 0, even when the reading tree held 77
    // itself.
    tree.portals[0].zoneFlags = 77;
    tree.portals[1].winding = BspTest::Poly({{2, 0, 0}, {2, 1, 0}, {2, 1, 1}, {2, 0, 1}});
    tree.portals[1].winding.user1 = 0x1000;
    tree.portals[1].zonePortal = 0;
    tree.visportals.Resize(2);
    for (int32_t i = 0; i < 2; ++i) {
        BspVisPortal& visportal = tree.visportals[i];
        visportal.portal = 0;
        visportal.fromLeaf = i;
        visportal.toLeaf = 1 - i;
        visportal.vis = BitSetOf(2, {1 - i});
        visportal.side = uint8_t(i);
        // The flow count, flow bits and done mark are working state outside the record; each gets
        // a nonzero value for the same reason as zoneFlags.
        visportal.flowCount = 5;
        visportal.flow = BitSetOf(2, {0});
        visportal.done = 1;
    }
    tree.zonePortals.Resize(1);
    // The last value, 9, is the damping that the version tests look for. Portal 1 refers to this
    // entry through its zonePortal of 0.
    tree.zonePortals[0] = {1, 0, 1, 1, 9};
    tree.zones.Resize(2);
    tree.zones[0].leafs = BitSetOf(2, {0});
    tree.zones[0].zonePortals.Add(0);
    tree.zones[1].leafs = BitSetOf(2, {1});
    tree.bounds = Box3(Vec3(-1, -1, 0), Vec3(1, 1, 2));
    tree.polyCount = 6;
}

// Stored bit sets come back with their words and the count raised to a
// multiple of 32.
void ExpectSameBits(const BitSet& read, const BitSet& written)
{
    // Rounds up to whole words: 40 bits give 71 / 32 = 2 words, so 64; 2 bits give 32; an empty
    // set stays at 0.
    EXPECT_EQ(read.BitCount(), (written.BitCount() + 31) / 32 * 32);
    // Fatal, because the loop below indexes both word lists by the count of the first. An ASSERT
    // in a helper leaves just the helper; the calling test goes on.
    ASSERT_EQ(read.Words().count, written.Words().count);
    for (int32_t i = 0; i < read.Words().count; ++i)
        EXPECT_EQ(read.Words()[i], written.Words()[i]);
}

// Copies into a std::vector so that gtest compares element by element and prints both lists on a
// mismatch.
template <typename T>
std::vector<T> Values(const Array<T>& a)
{
    return std::vector<T>(a.begin(), a.end());
}

void ExpectSameWinding(const Geom::Polygon3& a, const Geom::Polygon3& b)
{
    EXPECT_EQ(Values(a.points), Values(b.points));
    EXPECT_EQ(a.plane, b.plane);
    EXPECT_EQ(a.user0, b.user0);
    EXPECT_EQ(a.user1, b.user1);
    EXPECT_EQ(a.user2, b.user2);
}

// Every stored field of read equals written's; fields that are not stored
// are as new.
void ExpectSameStoredTree(const BspTree& read, const BspTree& written, bool zones = true)
{
    // Each list's count is asserted before its loop, since the loops index both trees with the
    // same i.
    ASSERT_EQ(read.nodes.count, written.nodes.count);
    for (int32_t i = 0; i < read.nodes.count; ++i) {
        EXPECT_EQ(read.nodes[i].plane, written.nodes[i].plane);
        EXPECT_EQ(read.nodes[i].leaf, written.nodes[i].leaf);
        EXPECT_EQ(read.nodes[i].front, written.nodes[i].front);
        EXPECT_EQ(read.nodes[i].back, written.nodes[i].back);
        EXPECT_EQ(read.nodes[i].parent, written.nodes[i].parent);
    }
    ASSERT_EQ(read.leafs.count, written.leafs.count);
    for (int32_t i = 0; i < read.leafs.count; ++i) {
        const BspLeaf &r = read.leafs[i], &w = written.leafs[i];
        EXPECT_EQ(Values(r.portals), Values(w.portals));
        ExpectSameBits(r.portalSides, w.portalSides);
        EXPECT_EQ(Values(r.polys), Values(w.polys));
        EXPECT_EQ(r.node, w.node);
        EXPECT_EQ(r.zone, w.zone);
        EXPECT_EQ(r.bounds, w.bounds);
        EXPECT_EQ(Values(r.volumeVerts), Values(w.volumeVerts));
        EXPECT_EQ(Values(r.volumePlanes), Values(w.volumePlanes));
        EXPECT_EQ(Values(r.visportals), Values(w.visportals));
        ExpectSameBits(r.pvs, w.pvs);
        // From here the expectation is the empty state, not the written tree's value, which is
        // nonzero on purpose.
        EXPECT_EQ(r.samplePoints.count, 0);
        EXPECT_EQ(r.polySet.Count(), 0);
    }
    ASSERT_EQ(read.portals.count, written.portals.count);
    for (int32_t i = 0; i < read.portals.count; ++i) {
        const BspPortal &r = read.portals[i], &w = written.portals[i];
        EXPECT_EQ(r.leafA, w.leafA);
        EXPECT_EQ(r.leafB, w.leafB);
        ExpectSameWinding(r.winding, w.winding);
        EXPECT_EQ(r.bounds, w.bounds);
        EXPECT_EQ(r.zonePortal, w.zonePortal);
        EXPECT_EQ(r.zoneFlags, 0u);
    }
    ASSERT_EQ(read.visportals.count, written.visportals.count);
    for (int32_t i = 0; i < read.visportals.count; ++i) {
        const BspVisPortal &r = read.visportals[i], &w = written.visportals[i];
        EXPECT_EQ(r.portal, w.portal);
        EXPECT_EQ(r.fromLeaf, w.fromLeaf);
        EXPECT_EQ(r.toLeaf, w.toLeaf);
        ExpectSameBits(r.vis, w.vis);
        EXPECT_EQ(r.side, w.side);
        // The written tree has 5 here, along with flow bits and a done mark; the reader must leave
        // all three cleared.
        EXPECT_EQ(r.flowCount, 0);
        EXPECT_EQ(r.flow.BitCount(), 0);
        EXPECT_EQ(r.done, 0);
    }
    if (zones) {
        ASSERT_EQ(read.zonePortals.count, written.zonePortals.count);
        for (int32_t i = 0; i < read.zonePortals.count; ++i) {
            const BspZonePortal &r = read.zonePortals[i], &w = written.zonePortals[i];
            EXPECT_EQ(r.portal, w.portal);
            EXPECT_EQ(r.zone, w.zone);
            EXPECT_EQ(r.otherZone, w.otherZone);
            EXPECT_EQ(r.reversed, w.reversed);
            EXPECT_EQ(r.damping, w.damping);
        }
        ASSERT_EQ(read.zones.count, written.zones.count);
        for (int32_t i = 0; i < read.zones.count; ++i) {
            ExpectSameBits(read.zones[i].leafs, written.zones[i].leafs);
            EXPECT_EQ(Values(read.zones[i].zonePortals), Values(written.zones[i].zonePortals));
        }
    }
    EXPECT_EQ(read.bounds, written.bounds);
    EXPECT_EQ(read.polyCount, written.polyCount);
}

std::vector<uint8_t> Written(const BspTree& tree)
{
    // A failed write is reported but does not stop the caller, which then works on whatever bytes
    // the stream holds.
    MemoryStream stream;
    EXPECT_TRUE(tree.Write(stream));
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

// The record as files of an older version stored it.
std::vector<uint8_t> WrittenAs(const BspTree& tree, uint32_t version)
{
    // Nodes, leafs, visportals and zones go through their own Write, so comparing with the tree's
    // output checks the counts, the section order and the portal and zone-portal fields, but not
    // the layout inside those four.
    MemoryStream s;
    auto count = [&](int32_t n) { EXPECT_TRUE(s.WriteValue(uint32_t(n))); };
    count(tree.nodes.count);
    for (const BspNode& node : tree.nodes)
        EXPECT_TRUE(node.Write(s));
    count(tree.leafs.count);
    for (const BspLeaf& leaf : tree.leafs)
        EXPECT_TRUE(leaf.Write(s));
    count(tree.portals.count);
    // Portals are spelled out field by field because the winding inside them changes with the
    // version: user2 follows user1 only from the wide user field on.
    for (const BspPortal& portal : tree.portals) {
        const Geom::Polygon3& w = portal.winding;
        EXPECT_TRUE(s.WriteValue(portal.leafA) && s.WriteValue(portal.leafB));
        count(w.points.count);
        for (const Vec3& p : w.points)
            EXPECT_TRUE(p.Write(s));
        EXPECT_TRUE(w.plane.Write(s) && s.WriteValue(w.user0) && s.WriteValue(w.user1));
        if (version >= kBspFileVersionWideUserField) {
            EXPECT_TRUE(s.WriteValue(w.user2));
        }
        EXPECT_TRUE(portal.bounds.Write(s) && s.WriteValue(portal.zonePortal));
    }
    count(tree.visportals.count);
    for (const BspVisPortal& visportal : tree.visportals)
        EXPECT_TRUE(visportal.Write(s));
    // Before zones existed both sections are left out altogether, without even a zero count, so
    // bounds follow the visportals directly.
    if (version >= kBspFileVersionZones) {
        count(tree.zonePortals.count);
        for (const BspZonePortal& z : tree.zonePortals) {
            EXPECT_TRUE(s.WriteValue(z.portal) && s.WriteValue(z.zone) && s.WriteValue(z.otherZone));
            EXPECT_TRUE(s.WriteAll(&z.reversed, 1));
            // One byte per zone portal. Missing it shifts everything after it by one, including
            // the zone count.
            if (version >= kBspFileVersionDamping) {
                EXPECT_TRUE(s.WriteAll(&z.damping, 1));
            }
        }
        count(tree.zones.count);
        for (const BspZone& zone : tree.zones)
            EXPECT_TRUE(zone.Write(s));
    }
    EXPECT_TRUE(tree.bounds.Write(s) && s.WriteValue(tree.polyCount));
    return std::vector<uint8_t>(s.GetData(), s.GetData() + s.GetSize());
}

bool ReadFrom(BspTree& tree, const std::vector<uint8_t>& bytes, uint32_t version)
{
    MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
    return tree.Read(stream, version);
}

// Cannot seek, so it cannot tell its size: lists grow as elements arrive.
class UnsizedStream : public Stream {
public:
    // Keeps a reference, so the byte vector must outlive the stream.
    explicit UnsizedStream(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    bool Read(void* buffer, int32_t size, int32_t& transferred) override
    {
        // At the end of the data this gives 0. The call still returns true, so a reader learns
        // about missing bytes from the transferred count alone.
        transferred = std::min(size, int32_t(bytes_.size()) - position_);
        // The guard also covers an empty vector, whose data pointer may be null; the truncation
        // test starts with such a record.
        if (transferred > 0)
            std::memcpy(buffer, bytes_.data() + position_, size_t(transferred));
        position_ += std::max(transferred, 0);
        return true;
    }
    // No seek capability is reported, which is what sends the reader down the path that does not
    // know the size.
    uint32_t GetCaps() const override { return CapOpen | CapRead; }

private:
    const std::vector<uint8_t>& bytes_;
    int32_t position_ = 0;
};

TEST(BspTreeFile, WrittenAndReadBackAtTheCurrentVersion)
{
    BspTree written;
    PopulateTwoLeafTree(written);
    const std::vector<uint8_t> bytes = Written(written);
    // Ties the test's own writer to the real one at the current version. Without this, the older
    // layouts derived from it would prove little.
    EXPECT_EQ(bytes, WrittenAs(written, kBspFileVersionCurrent)) << "the test's writer agrees";
    BspTree read;
    ASSERT_TRUE(ReadFrom(read, bytes, kBspFileVersionCurrent));
    ExpectSameStoredTree(read, written);
    EXPECT_EQ(read.leafs[0].portalSides.BitCount(), 64) << "40 bits come back as 64";
    EXPECT_EQ(read.visportals[0].vis.BitCount(), 32);

    BspTree unsized;
    UnsizedStream stream(bytes);
    ASSERT_TRUE(unsized.Read(stream, kBspFileVersionCurrent));
    ExpectSameStoredTree(unsized, written);

    // Reading overwrites what the tree held.
    BspTree reused;
    // The reused tree starts with the unstored fields filled and with more leafs than the record,
    // so leftovers of either kind would fail the comparison.
    PopulateTwoLeafTree(reused);
    reused.leafs.Resize(5);
    reused.visOrder.Add(1);
    ASSERT_TRUE(ReadFrom(reused, bytes, kBspFileVersionCurrent));
    ExpectSameStoredTree(reused, written);
}

TEST(BspTreeFile, OlderVersions)
{
    BspTree written;
    PopulateTwoLeafTree(written);
    // The versions sit on both sides of each layout change: 0x10005 and 0x10006 for zones, 0x1000C
    // and 0x1000D for the wide user field, 0x1000D and 0x1000E for damping.
    struct Case {
        uint32_t version;
        bool zones;          // sections 5 and 6 present
        bool wideUserField;  // 8-byte second user field of windings
        bool damping;
    } cases[] = {
        {0x10005, false, false, false}, {0x10006, true, false, false}, {0x1000C, true, false, false},
        {0x1000D, true, true, false},   {0x1000E, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.version);
        BspTree read;
        PopulateTwoLeafTree(read);  // zone portals and zones are emptied before section 5 whatever the version
        ASSERT_TRUE(ReadFrom(read, WrittenAs(written, c.version), c.version));
        EXPECT_EQ(read.zonePortals.count, c.zones ? 1 : 0);
        EXPECT_EQ(read.zones.count, c.zones ? 2 : 0);
        EXPECT_EQ(read.portals[0].winding.user1, 0xABCD0123u);
        EXPECT_EQ(read.portals[0].winding.user2, c.wideUserField ? 0x1234u : 0u);
        if (c.zones) {
            EXPECT_EQ(read.zonePortals[0].damping, c.damping ? 9 : 0);
        }
        // The polygon count and bounds end the record, so correct values here show that the
        // sections before them consumed exactly their own bytes.
        EXPECT_EQ(read.polyCount, 6u);
        EXPECT_EQ(read.bounds, written.bounds);
        // The same bytes read as the current version do not fit.
        if (c.version != kBspFileVersionCurrent) {
            // The tightest case is 0x1000D: with a single zone portal its record is just one byte
            // shorter than the current one, and the read must still fail.
            BspTree wrong;
            EXPECT_FALSE(ReadFrom(wrong, WrittenAs(written, c.version), kBspFileVersionCurrent));
        }
    }
}

TEST(BspTreeFile, ResetTreeKeepsItsZonesInTheRecord)
{
    BspTree tree;
    PopulateTwoLeafTree(tree);
    tree.Reset();
    const std::vector<uint8_t> bytes = Written(tree);
    // Four counts of 4 bytes each make the 16 bytes compared; the zone sections begin right after
    // them.
    const uint32_t zeroCounts[4] = {0, 0, 0, 0};
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_EQ(std::memcmp(bytes.data(), zeroCounts, 16), 0) << "nodes, leafs, portals, visportals";
    BspTree read;
    ASSERT_TRUE(ReadFrom(read, bytes, kBspFileVersionCurrent));
    BspTree expected;
    PopulateTwoLeafTree(expected);
    // Reading has to accept zone portals although this record holds no portals at all, so a range
    // check of their portal index against the portal list would break this round trip.
    ASSERT_EQ(read.zonePortals.count, 1);
    EXPECT_EQ(read.zonePortals[0].damping, 9);
    ASSERT_EQ(read.zones.count, 2);
    ExpectSameBits(read.zones[0].leafs, expected.zones[0].leafs);
    EXPECT_EQ(Values(read.zones[0].zonePortals), Values(expected.zones[0].zonePortals));
    EXPECT_TRUE(read.bounds.IsEmpty());
    EXPECT_EQ(read.polyCount, 0u);
}

TEST(BspTreeFile, EveryTruncationFails)
{
    BspTree written;
    PopulateTwoLeafTree(written);
    const std::vector<uint8_t> bytes = Written(written);
    // Stops one byte short of the full record. As the polygon count comes last and is required, no
    // proper prefix is a complete record.
    for (size_t length = 0; length < bytes.size(); ++length) {
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(length));
        BspTree read;
        EXPECT_FALSE(ReadFrom(read, cut, kBspFileVersionCurrent)) << length;
        UnsizedStream stream(cut);
        BspTree unsized;
        EXPECT_FALSE(unsized.Read(stream, kBspFileVersionCurrent)) << length;
    }
}

TEST(BspTreeFile, WriteFailsOnAShortTransfer)
{
    // A stream that takes a fixed number of bytes, then no more.
    class FullStream : public Stream {
    public:
        // Counts down from room, and reports success even when it takes only part of the data or
        // nothing.
        explicit FullStream(int32_t room) : room_(room) {}
        bool Write(const void*, int32_t size, int32_t& transferred) override
        {
            // Never more than what is left, so room_ cannot go below zero.
            transferred = std::min(size, room_);
            room_ -= transferred;
            return true;
        }
        uint32_t GetCaps() const override { return CapOpen | CapWrite; }

    private:
        int32_t room_;
    };
    BspTree tree;
    PopulateTwoLeafTree(tree);
    const int32_t size = int32_t(Written(tree).size());
    // Room 0 and 3 end within the node count, 40 ends 4 bytes into node 1 (4 for the count, 32 for
    // node 0), and size - 1 loses the last byte of the polygon count.
    for (int32_t room : {0, 3, 40, size / 2, size - 1}) {
        FullStream stream(room);
        EXPECT_FALSE(tree.Write(stream)) << room;
    }
    // Exactly enough room must succeed, which shows that the failures above come from the shortage
    // and not from the stream.
    FullStream enough(size);
    EXPECT_TRUE(tree.Write(enough));
}

// Byte offsets in the record of Populate's tree.
constexpr size_t kNodeCountAt = 0;
// The node count takes 4 bytes and a node 32: plane 16, then leaf, front, back and parent at
// offsets 16, 20, 24 and 28. With three nodes the leaf count is at 100.
constexpr size_t kLeafCountAt = 4 + 3 * 32;
constexpr size_t kLeaf0PortalsAt = kLeafCountAt + 4;
// Skips the portal count and its one entry (8 bytes), then 4 bytes of the bit set that precede its
// byte count.
constexpr size_t kLeaf0SidesBytesAt = kLeaf0PortalsAt + 8 + 4;       // the bit set's byte count
// Past the byte count (4) and the two words that 40 bits occupy (8).
constexpr size_t kLeaf0PolysAt = kLeaf0SidesBytesAt + 4 + 8;
// Past the polygon list (a count and two entries, 12), node and zone (8) and the bounds (24),
// which puts the vertex count at 172.
constexpr size_t kLeaf0VertsAt = kLeaf0PolysAt + 12 + 8 + 24;

// Writes the sections before the portals again and takes the size reached as the offset, so this
// position follows changes to the node or leaf layout, unlike the constants above.
size_t PortalCountAt(const std::vector<uint8_t>& bytes, const BspTree& tree)
{
    MemoryStream s;
    s.WriteValue(uint32_t(tree.nodes.count));
    for (const BspNode& node : tree.nodes)
        node.Write(s);
    s.WriteValue(uint32_t(tree.leafs.count));
    for (const BspLeaf& leaf : tree.leafs)
        leaf.Write(s);
    EXPECT_LT(size_t(s.GetSize()), bytes.size());
    return size_t(s.GetSize());
}

TEST(BspTreeFile, HostileRecordsFailCleanly)
{
    BspTree written;
    PopulateTwoLeafTree(written);
    const std::vector<uint8_t> bytes = Written(written);
    const size_t portalCountAt = PortalCountAt(bytes, written);
    // Skips the portal count and portal 0's two leaf indices.
    const size_t winding0PointsAt = portalCountAt + 4 + 8;
    int32_t leafValue = 0;
    // Checks the hand-computed offsets against a known field before they are used: if the node
    // layout moved, the cases below would damage something else and could fail for the wrong
    // reason.
    std::memcpy(&leafValue, bytes.data() + 4 + 16, 4);
    ASSERT_EQ(leafValue, -1) << "node 0's leaf field";
    // Each case replaces one 32-bit value. Some counts are picked for their products: with 4-byte
    // entries, 0x20000000 needs 2^31 bytes, one more than an int32_t holds, and 0x40000000 needs
    // 2^32, which is 0 in 32 bits. A node count of 4 makes the reader take the first 32 bytes of
    // the leaf section for a node. Indices go one past the end or to -2, as -1 is the legal
    // "none". Links back to the same node would let a walk go round without end.
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"node count 0xFFFFFFFF", kNodeCountAt, 0xFFFFFFFFu},
        {"node count 0x7FFFFFFF", kNodeCountAt, 0x7FFFFFFFu},
        {"node count one more than stored", kNodeCountAt, 4},
        {"leaf count 0x10000000", kLeafCountAt, 0x10000000u},
        {"leaf portals 0x20000000", kLeaf0PortalsAt, 0x20000000u},
        {"portal sides 0xFFFFFFFF bytes", kLeaf0SidesBytesAt, 0xFFFFFFFFu},
        {"leaf polys 0x40000000", kLeaf0PolysAt, 0x40000000u},
        {"volume vertices 0x7FFFFFFF", kLeaf0VertsAt, 0x7FFFFFFFu},
        {"portal count 0x08000000", portalCountAt, 0x08000000u},
        {"winding points 0x7FFFFFFF", winding0PointsAt, 0x7FFFFFFFu},
        {"node 0's leaf 2 of 2", 4 + 16, 2},
        {"node 0's leaf -2", 4 + 16, 0xFFFFFFFEu},
        {"node 0's front child is itself", 4 + 20, 0},
        {"node 0's back child is its front child", 4 + 24, 1},
        {"node 1's back child 3 of 3", 4 + 32 + 24, 3},
        {"node 1's parent is itself", 4 + 32 + 28, 1},
        {"leaf 0's node 3 of 3", kLeaf0PolysAt + 12, 3},
        {"leaf 0's portal 2 of 2", kLeaf0PortalsAt + 4, 2},
        {"portal 0's leafB 2 of 2", portalCountAt + 8, 2},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> hostile = bytes;
        std::memcpy(hostile.data() + c.at, &c.value, 4);
        // Reset after the damaged copy is made and before either read, so the figure covers both
        // reads of this case.
        ResetLargestMalloc();
        BspTree read;
        EXPECT_FALSE(ReadFrom(read, hostile, kBspFileVersionCurrent)) << c.name;
        UnsizedStream stream(hostile);
        BspTree unsized;
        EXPECT_FALSE(unsized.Read(stream, kBspFileVersionCurrent)) << c.name;
        // The genuine record is far below 64 KB, so a larger single request means memory was
        // reserved on the word of a damaged count before the data arrived.
        EXPECT_LT(LargestMallocSinceReset(), 64u * 1024u) << c.name;
    }
}

TEST(BspTreeFile, ReadTreesAreSafeToQuery)
{
    // Whatever a read tree holds, the queries stay inside its arrays: a
    // built tree read back answers as the original.
    BspTree built;
    // Two parallel squares, at z = 1 and z = -1, give the build two planes to split by.
    std::vector<Geom::Polygon3> faces;
    faces.push_back(BspTest::Poly({{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}));
    faces.push_back(BspTest::Poly({{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}}));
    built.Build({faces.data(), faces.size()}, {});
    BspTree read;
    ASSERT_TRUE(ReadFrom(read, Written(built), kBspFileVersionCurrent));
    // One point between the planes, one above, one below, and one lying exactly in the plane z =
    // 1, where the answer depends on how a zero distance is treated. The original tree supplies
    // the expected leaf, so no numbering is assumed.
    for (const Vec3& p : {Vec3(0, 0, 0), Vec3(0, 0, 3), Vec3(0, 0, -3), Vec3(0, 0, 1)})
        EXPECT_EQ(read.FindLeaf(p, 0), built.FindLeaf(p, 0));
}

}  // namespace
