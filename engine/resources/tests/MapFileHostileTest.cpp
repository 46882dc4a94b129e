// Hostile and broken files: each load fails cleanly (under AddressSanitizer
// and UBSan in the sanitizer build) and, where the sanitizer counts the
// heap, allocates no more than a small multiple of the file's size. A save
// whose last byte is refused reports failure.
#include <atomic>

#include "engine/resources/tests/MapTestComposer.h"

#if defined(__SANITIZE_ADDRESS__)
// Damages one valid small map in many ways and passes each result to ExpectRefused, which loads it
// from two kinds of stream and holds the load to a memory bound. The damage is a cut, an
// overwritten word in the composed file, or a change to the built map before it is composed. The
// undamaged map is loaded too, so that a refusal can be put down to the damage. HostilePeakBytes
// measures the memory through the sanitizer functions declared here, and the last test checks the
// measuring itself.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                          void (*freeHook)(const volatile void*));
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

class MapFileHostileTest : public MapFileTestBase {};

namespace {

// The most bytes held at once while a load ran, above what was held before
// it; -1 where the sanitizer does not count the heap.
class HostilePeakBytes {
public:
    // Runs the scenario once in either build; only the measuring depends on the sanitizer. The
    // result is a difference from the heap at the start, so memory already held by the caller does
    // not count. Allocations of other threads during the run do count, as the sanitizer reports
    // the whole process.
    template <typename Scenario>
    static int64_t During(Scenario scenario)
    {
#if defined(__SANITIZE_ADDRESS__)
        // The static belongs to one Scenario type: repeated calls with the same lambda type
        // install the hooks once, while a lambda written elsewhere installs them again. If
        // installing fails, the scenario still runs and the result is -1.
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree) != 0;
        const int64_t before = int64_t(__sanitizer_get_current_allocated_bytes());
        // Set before arming, so that the hook compares with the present level and not with an
        // earlier run's peak. A scenario that allocates nothing then gives 0.
        peak_.store(before);
        armed_.store(installed);
        scenario();
        armed_.store(false);
        return installed ? peak_.load() - before : -1;
#else
        scenario();
        return -1;
#endif
    }

private:
#if defined(__SANITIZE_ADDRESS__)
    // Called on whichever thread allocates, hence the atomics. It ignores the size passed in and
    // reads the current total, so memory freed in between is not counted twice.
    static void OnMalloc(const volatile void*, size_t)
    {
        if (!armed_.load(std::memory_order_relaxed))
            return;
        const int64_t now = int64_t(__sanitizer_get_current_allocated_bytes());
        int64_t seen = peak_.load(std::memory_order_relaxed);
        // A failed exchange reloads seen with the stored peak. With now 500 and seen 300, if
        // another thread stores 600 first, seen becomes 600 and the loop ends without lowering the
        // peak.
        while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
        }
    }
    static void OnFree(const volatile void*) {}   // the sanitizer takes both hooks or none
    static inline std::atomic<bool> armed_{false};
    static inline std::atomic<int64_t> peak_{0};
#endif
};

constexpr int64_t kHostileFixedBytes = 1 << 20;   // the inflater, a first 64 KiB piece, packages, log lines
// A file of 100 bytes may use 1048576 + 6400 bytes. An array sized from a count of 0x7FFFFFFF
// would need about 2 GiB even at one byte an element, far beyond that.
constexpr int64_t kHostileBytesPerFileByte = 64;

// Loads the file from a sized stream and from one that cannot tell its size:
// both must fail, within the memory bound.
void ExpectRefused(const MapBytes& file, const std::string& name)
{
    // A sized stream lets a count be held against the bytes that remain. Without a size the loader
    // has to find the end by reading, so both ways need their own run.
    for (bool sized : {true, false}) {
        // Starts as true, so the check passes only if the load itself reported failure.
        bool loaded = true;
        const int64_t peak = HostilePeakBytes::During([&] {
            // The map lives inside the scenario, so all it holds is counted, and it is destroyed
            // before the next run measures its starting level.
            MapFile map;
            loaded = sized ? MapTest::LoadMap(map, file) : MapTest::LoadMapUnsized(map, file);
        });
        EXPECT_FALSE(loaded) << name << (sized ? ", sized" : ", unsized");
        if (peak >= 0) {
            EXPECT_LE(peak, kHostileFixedBytes + kHostileBytesPerFileByte * int64_t(file.size()))
                << name << (sized ? ", sized" : ", unsized");
        }
    }
}

// Takes the file by value, so the caller's composed file stays whole for the next case. The offset
// counts from the start of the file, header included, and offset + 4 must not exceed the file's
// size, since the copy does not check.
MapBytes WithWord(MapBytes file, size_t offset, uint32_t word)
{
    std::memcpy(file.data() + offset, &word, 4);
    return file;
}

// Makes a header, a first count and zeros up to fileSize: 100 gives 16 header bytes, 4 of count
// and 80 zeros. fileSize must be at least 20, as fileSize - 16 is unsigned and the count needs
// four bytes of body.
MapBytes HeaderAndCount(bool compressed, uint32_t count, size_t fileSize)
{
    const uint32_t header[4] = {MapFile::kMagic, MapFile::kVersion, 0, 0};
    MapBytes file(reinterpret_cast<const uint8_t*>(header), reinterpret_cast<const uint8_t*>(header) + 16);
    MapBytes body(fileSize - 16, 0);
    std::memcpy(body.data(), &count, 4);
    file.insert(file.end(), body.begin(), body.end());
    return compressed ? MapTest::Compressed(file) : file;
}

}  // namespace

TEST_F(MapFileHostileTest, AMapCutAnywhereFailsToLoad)
{
    MapFile built;
    MapTest::BuildSmallMap(built);
    const MapTest::ComposedMap composed = MapTest::ComposeMap(built, {});
    const MapBytes& whole = composed.file;
    // Boundaries are offsets into the payload, where a section ends neatly and a missing rest is
    // easiest to overlook. None may be the payload's end, as that cut would leave the whole file.
    std::vector<size_t> cuts(composed.boundaries.begin(), composed.boundaries.end());
    // A fixed seed gives the same cuts in each run, so a failure can be repeated.
    std::mt19937 random(107);
    for (int32_t i = 0; i < 60; ++i)
        cuts.push_back(random() % composed.payloadSize);
    // Cuts at 0, 5, 10 and 15 bytes: from an empty file to a header one byte short.
    for (size_t header = 0; header < 16; header += 5)
        ExpectRefused(MapBytes(whole.begin(), whole.begin() + std::ptrdiff_t(header)), "header cut");
    for (size_t cut : cuts) {
        // The header stays whole, so the payload alone is short; a cut of 0 leaves just the
        // header.
        const MapBytes plain(whole.begin(), whole.begin() + std::ptrdiff_t(16 + cut));
        ExpectRefused(plain, "cut at " + std::to_string(cut));
        // The same payload as a whole zlib stream that ends early.
        ExpectRefused(MapTest::Compressed(plain), "compressed payload cut at " + std::to_string(cut));
    }
    // The compressed file itself cut at random offsets.
    const MapBytes packed = MapTest::Compressed(whole);
    for (int32_t i = 0; i < 60; ++i) {
        // Ranges from 16 to one less than the file's size, so at least one byte is lost. A cut
        // within the last four bytes takes away only part of zlib's checksum and must be refused
        // as well.
        const size_t cut = 16 + random() % (packed.size() - 16);
        ExpectRefused(MapBytes(packed.begin(), packed.begin() + std::ptrdiff_t(cut)),
                      "compressed file cut at " + std::to_string(cut));
    }
    // Whole, both load.
    MapFile map;
    EXPECT_TRUE(MapTest::LoadMap(map, whole));
    EXPECT_TRUE(MapTest::LoadMap(map, packed));
}

TEST_F(MapFileHostileTest, HostileCountsAndBrokenIndicesFailCleanly)
{
    MapFile built;
    MapTest::BuildSmallMap(built);
    const MapTest::ComposedMap composed = MapTest::ComposeMap(built, {});
    // Turns a section name into a file offset by adding the 16 header bytes. The word found there
    // is the section's count or size, which most patches below overwrite.
    const auto at = [&composed](const char* section) { return 16 + composed.sections.at(section); };

    struct Case {
        std::string name;
        MapBytes file;
    };
    std::vector<Case> cases;
    cases.push_back({"position count 0x7FFFFFFF in 100 bytes", HeaderAndCount(false, 0x7FFFFFFF, 100)});
    cases.push_back({"position count 0xFFFFFFFF in 100 bytes", HeaderAndCount(false, 0xFFFFFFFF, 100)});
    // 0x05555556 polys of 48 bytes are 0x100000020 bytes: 32 in 32 bits.
    cases.push_back({"poly count whose size wraps", WithWord(composed.file, at("polys"), 0x05555556)});
    cases.push_back({"string count 0x40000000", WithWord(composed.file, at("strings"), 0x40000000)});
    // Even at 16 bytes each, 0x10000000 elements are 0x100000000 bytes, which is 0 in 32 bits.
    cases.push_back({"cell count 0x10000000", WithWord(composed.file, at("cells"), 0x10000000)});
    cases.push_back({"group count 0x7FFFFFFF", WithWord(composed.file, at("groups"), 0x7FFFFFFF)});
    cases.push_back({"blob of 0x7FFFFFFF bytes", WithWord(composed.file, at("blob"), 0x7FFFFFFF)});
    // Page 1 starts one byte later: its second layer passes the end of the blob.
    cases.push_back({"a page past the blob", WithWord(composed.file, at("pages") + 4 + 24 + 12, 2049)});
    // Page 0 four texels wide (and 64 high, so that its layers still fit): its cells cannot be.
    cases.push_back({"a cell on a page 4 texels wide",
                     WithWord(WithWord(composed.file, at("pages") + 4, 4), at("pages") + 8, 64)});

    // Builds a new map for each case, so the damages never add up. It takes a plain function
    // pointer, so the lambdas passed in cannot capture anything.
    const auto spoiled = [](void (*spoil)(MapFile&)) {
        MapFile map;
        MapTest::BuildSmallMap(map);
        spoil(map);
        return MapTest::ComposeMap(map, {}).file;
    };
    // Poly 2 owns triangles 4 and 5, the last of six, so a third would be triangle 6.
    cases.push_back({"a poly whose triangles pass the end", spoiled([](MapFile& m) { m.polys[2].numTriangles = 3; })});
    // A walk down the tree would go from node 0 to node 1 and back without end. The next case has
    // no loop, yet node 1 is reached twice, so a check for loops alone would not refuse it.
    cases.push_back({"a BSP child pointing back at its parent", spoiled([](MapFile& m) { m.bspNodes[1].front = 0; })});
    cases.push_back({"a BSP node named by both children", spoiled([](MapFile& m) { m.bspNodes[0].back = 1; })});
    cases.push_back({"a kd-tree leaf reference out of range",
                     spoiled([](MapFile& m) { m.groups[0].renderTree.nodes[0].above = -5; })});
    cases.push_back({"a kd-tree leaf element out of range",
                     spoiled([](MapFile& m) { m.groups[1].collisionTree.leafElements[1] = 2; })});
    // The map's triangles are 0 to 5, so 6 is the first number that names none. Several cases use
    // such a value just past the end, where a comparison off by one would let it through.
    cases.push_back({"a kd-tree element naming no triangle",
                     spoiled([](MapFile& m) { m.groups[2].renderTree.elementIds[0] = 6; })});
    cases.push_back({"a nav-mesh neighbour out of range",
                     spoiled([](MapFile& m) { m.navMeshes[0].triangles[1].neighbours[1] = 2; })});
    cases.push_back({"a leaf PVS range past the PVS bytes", spoiled([](MapFile& m) { m.leafs[1].pvsLength = 4; })});
    // 0x04 has only bit 2 set, and the leafs are 0 and 1. Add returns the new byte's index, which
    // becomes the offset, so the range itself is valid and only its content is wrong.
    cases.push_back({"a leaf PVS naming leaf 2", spoiled([](MapFile& m) {
                         m.leafs[0].pvsOffset = m.pvsData.Add(0x04);
                         m.leafs[0].pvsLength = 1;
                     })});
    cases.push_back({"a visportal PVS run naming leafs 0 to 7", spoiled([](MapFile& m) {
                         // The second byte has to be added directly after the first, because the
                         // run is two bytes long from the offset the first Add returned.
                         m.visPortals[1].pvsOffset = m.pvsData.Add(0xFF);
                         m.visPortals[1].pvsLength = 2;
                         m.pvsData.Add(0x00);
                     })});
    cases.push_back({"a leaf's visportals past the visportals",
                     spoiled([](MapFile& m) { m.leafs[1].visPortalCount = 2; })});
    cases.push_back({"a leaf's visportals before the first",
                     spoiled([](MapFile& m) { m.leafs[0].firstVisPortal = -1; })});
    cases.push_back({"a visportal of no portal", spoiled([](MapFile& m) { m.visPortals[1].portal = 1; })});
    cases.push_back({"a visportal to no leaf", spoiled([](MapFile& m) { m.visPortals[0].toLeaf = 2; })});
    cases.push_back({"a visportal to leaf -1", spoiled([](MapFile& m) { m.visPortals[0].toLeaf = -1; })});
    cases.push_back({"a brush whose group is the group count", spoiled([](MapFile& m) {
                         // The cast relies on BuildSmallMap placing a brush third in the map heap;
                         // a change of order there needs a new index here. The groups are 0 to 2,
                         // so 3 is one past the last.
                         static_cast<Engine::Brush*>(m.mapHeap->children[2])->mapBrush = 3;
                     })});
    cases.push_back({"a packed vertex without position", spoiled([](MapFile& m) { m.packedVertices[5].position = -1; })});
    // The three buffers then cover 11 of the 12 packed vertices.
    cases.push_back({"vertex buffers that miss a vertex", spoiled([](MapFile& m) { m.vertexBufferSizes[2] = 3; })});
    cases.push_back({"a portal winding past the indices", spoiled([](MapFile& m) { m.portals[0].pointCount = 40; })});
    cases.push_back({"a cell light of no light", spoiled([](MapFile& m) { m.cellLights[4].light = 2; })});
    cases.push_back({"two cells on the same texels", spoiled([](MapFile& m) { m.lightmapCells[1].index = 0; })});
    cases.push_back({"a light list naming no cell light", spoiled([](MapFile& m) { m.indices[16] = 5; })});

    // Unspoiled, the file loads.
    MapFile control;
    // Composed in the same way as the cases but left unchanged, so a fault in the composer cannot
    // pass for a refusal.
    ASSERT_TRUE(MapTest::LoadMap(control, spoiled([](MapFile&) {})));
    for (const Case& c : cases) {
        ExpectRefused(c.file, c.name);
        // The damage now lies inside an intact zlib stream, so inflating succeeds and the map
        // checks themselves must refuse it. Each case is thus loaded four times.
        ExpectRefused(MapTest::Compressed(c.file), c.name + ", compressed");
    }
}

TEST_F(MapFileHostileTest, ASaveWhoseLastByteIsRefusedFails)
{
    MapFile built;
    MapTest::BuildSmallMap(built);
    for (bool compress : {false, true}) {
        const MapBytes whole = MapTest::SaveMap(built, compress);
        // A limit equal to the file's size must be enough, which shows that the failures below
        // come from the missing byte and not from the limited stream.
        MapTest::LimitedStream exact(int64_t(whole.size()));
        EXPECT_TRUE(built.Save(exact, compress));
        EXPECT_EQ(exact.bytes, whole);
        // One byte less makes only the end of the save fail, so Save has to take the result of its
        // last write into account, compressed or not.
        MapTest::LimitedStream shortOne(int64_t(whole.size()) - 1);
        EXPECT_FALSE(built.Save(shortOne, compress)) << "compressed " << compress;
        // Room for the header alone: the payload is refused from its first byte.
        MapTest::LimitedStream headerOnly(16);
        EXPECT_FALSE(built.Save(headerOnly, compress)) << "compressed " << compress;
    }
}

// Guards the memory checks: if the hooks did not fire, each peak would be 0 and ExpectRefused
// would accept any allocation.
TEST_F(MapFileHostileTest, ThePeakCountSeesALargeAllocation)
{
    const int64_t peak = HostilePeakBytes::During([] {
        Array<uint8_t> large;
        ASSERT_TRUE(large.Resize(8 << 20));
    });
    if (peak < 0)
        GTEST_SKIP() << "the heap is counted only under AddressSanitizer";
    EXPECT_GE(peak, 8 << 20);
    // At most 1 MiB above the array's own 8 MiB, so a count that added the same memory twice fails
    // too.
    EXPECT_LT(peak, 9 << 20);
}
