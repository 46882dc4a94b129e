// Cracks in the converted world: the real maps, converted as a user converts
// them, must not leave more open edges in the structural world than recorded
// here. An open edge is one that an odd number of the world's structural
// faces use once equal written positions are welded. Counted from the OBJ
// text alone, as a reader of the file sees it. Skipped where the shared test
// data is absent.
//
// What the recorded cracks are: dx-paris-club keeps 42 where eight shelf
// brushes end 0.000435 units (just over the weld distance, 1/2304) beside the
// corners of a neighbouring brush. The repair puts such a corner into the
// shelves' edges; in the next pass the collinear removal (tolerance 1/1152)
// then drops the shelves' own corner beside that short edge, and the repair
// (tolerance 1/2304) does not put it back (EdMapCleanupTest:
// ACornerBesideAShortEdgeIsRemovedAndNotPutBack).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tools/converter/tests/RealMapConversion.h"
#include "tools/converter/tests/RealT3dMaps.h"

namespace {

// The most open edges each map may keep; a map not listed is only reported.
const std::map<std::string, int64_t> kRecordedOpenEdges = {
    {"dx-fragment-add-rotated", 0}, {"dx-fragment-mover-sheet", 0}, {"dx-fragment-subtract-prepivot", 0},
    {"dx-nyc-bar", 0},              {"dx-nyc-hotel", 0},            {"dx-paris-club", 42},
    {"dx-training-combat", 0},      {"dx-unatco-island", 0},
};

// Under AddressSanitizer the conversion is several times slower: the large
// real maps are left to the normal build there.
#if defined(__SANITIZE_ADDRESS__)
constexpr uintmax_t kLargestCountedMapBytes = 2u << 20;
#else
constexpr uintmax_t kLargestCountedMapBytes = UINTMAX_MAX;
#endif

// Faces of "o world", "g structural", as lists of welded position numbers.
int64_t CountOpenStructuralEdges(const std::string& obj)
{
    std::map<std::string, int64_t> weld;       // written position text -> number
    std::vector<int64_t> positions;            // OBJ index - 1 -> number
    std::map<std::pair<int64_t, int64_t>, int64_t> uses;
    std::string object, group;
    std::istringstream lines(obj);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "v") {
            const std::string text = line.substr(2);
            positions.push_back(weld.emplace(text, int64_t(weld.size())).first->second);
        } else if (kind == "o") {
            words >> object;
        } else if (kind == "g") {
            words >> group;
        } else if (kind == "f" && object == "world" && group == "structural") {
            std::vector<int64_t> face;
            for (std::string corner; words >> corner;)
                face.push_back(positions.at(size_t(std::stoll(corner.substr(0, corner.find('/'))) - 1)));
            for (size_t k = 0; k < face.size(); ++k) {
                const int64_t a = face[k], b = face[(k + 1) % face.size()];
                if (a != b)
                    ++uses[{std::min(a, b), std::max(a, b)}];
            }
        }
    }
    int64_t open = 0;
    for (const auto& [edge, count] : uses)
        open += count % 2;
    return open;
}

TEST(WorldOpenEdges, CountingSeesOddUsesOfWeldedEdges)
{
    // Two triangles sharing one edge through equal written positions (the
    // second pair written twice): four edges open, the shared one closed.
    // A detail face and a mover are not the structural world.
    const std::string obj = "mtllib map.mtl\no world\n"
                            "v 0.000000 0.000000 0.000000\nv 1.000000 0.000000 0.000000\n"
                            "v 0.000000 1.000000 0.000000\nv 1.000000 0.000000 0.000000\n"
                            "v 0.000000 1.000000 0.000000\nv 1.000000 1.000000 0.000000\n"
                            "vt 0.000000 0.000000\n"
                            "g structural\nf 1/1 2/1 3/1\nf 4/1 6/1 5/1\n"
                            "g detail\nf 1/1 2/1 6/1\n"
                            "g detail_bothsided\no mover0\nf 1/1 3/1 6/1\n";
    EXPECT_EQ(CountOpenStructuralEdges(obj), 4);
    EXPECT_EQ(CountOpenStructuralEdges("o world\ng structural\n"), 0);
}

}  // namespace

// One test per map, so that the maps spread over the shards of an emulated run.
class WorldOpenEdgesOfRealMaps : public ::testing::TestWithParam<std::filesystem::path> {};

TEST_P(WorldOpenEdgesOfRealMaps, AtMostTheRecordedCracks)
{
    const std::string name = GetParam().stem().string();
    const ConvertedMap converted = ConvertMapFile(GetParam());
    ASSERT_EQ(converted.exitCode, 0);
    const int64_t open = CountOpenStructuralEdges(converted.obj);
    const auto recorded = kRecordedOpenEdges.find(name);
    if (recorded == kRecordedOpenEdges.end()) {
        std::printf("%s: %lld open edges in the structural world (not recorded)\n", name.c_str(),
                    static_cast<long long>(open));
        return;
    }
    EXPECT_LE(open, recorded->second) << "more cracks than recorded";
}

// No instance where the shared test data is absent.
INSTANTIATE_TEST_SUITE_P(SharedTestData, WorldOpenEdgesOfRealMaps, ::testing::ValuesIn(RealT3dMaps(kLargestCountedMapBytes)),
                         [](const auto& info) { return MapTestName(info.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WorldOpenEdgesOfRealMaps);
