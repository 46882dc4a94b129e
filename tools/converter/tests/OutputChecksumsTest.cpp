// The converter's output must not change while it is made faster: the OBJ
// and MTL of the generated maps (and of the real maps, where the shared test
// data is present) are compared with the SHA-256 sums recorded in
// fixtures/output-checksums.txt. A deliberate change of output re-records
// them: run this test with ENGINE_RECORD_OUTPUT_CHECKSUMS=1 (each case
// rewrites its own line; unsharded, one case after the other) and commit the
// file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/digest/Sha256.h"
#include "tools/converter/tests/GeneratedT3dMap.h"
#include "tools/converter/tests/RealMapConversion.h"
#include "tools/converter/tests/RealT3dMaps.h"
#include "tools/converter/tests/T3dConversionSupport.h"

// A map to convert: its text comes from a generator or a file.
struct ChecksumCase {
    std::string name;                  // key in the checksum file
    std::filesystem::path source;      // a real map, or empty for generated text
    int generatedBrushes = 0;
    bool movers = false;
};

void PrintTo(const ChecksumCase& c, std::ostream* out) { *out << c.name; }

namespace {

constexpr const char* kChecksumFile = "output-checksums.txt";

std::string Sha256Hex(const std::string& bytes)
{
    Sha256 digest;
    digest.Feed(bytes.data(), int32_t(bytes.size()));
    digest.Finish();
    return digest.ToHex().CStr();
}

// Under AddressSanitizer the conversion is several times slower: the large
// real maps are left to the normal build there (their bytes are the same).
#if defined(__SANITIZE_ADDRESS__)
constexpr uintmax_t kLargestRealMapBytes = 2u << 20;
#else
constexpr uintmax_t kLargestRealMapBytes = UINTMAX_MAX;
#endif

// The generated maps stay small enough for a quick test; the growth to
// thousands of brushes is the benchmark's.
std::vector<ChecksumCase> Cases()
{
    std::vector<ChecksumCase> cases = {
        {"generated-100", {}, 100, false},
        {"generated-300", {}, 300, false},
        {"generated-300-movers", {}, 300, true},
    };
    for (const auto& map : RealT3dMaps(kLargestRealMapBytes))
        cases.push_back({map.stem().string(), map, 0, false});
    return cases;
}

// "<obj sha256> <mtl sha256>" of one conversion; "failed <exit code>" when it fails.
std::string ConvertAndSum(const ChecksumCase& c)
{
    TestFolder generated;
    std::filesystem::path source = c.source;
    if (source.empty()) {
        generated.Write("generated.t3d", GeneratedT3dMap::Generate(c.generatedBrushes));
        source = generated.Root() / "generated.t3d";
    }
    const ConvertedMap converted = ConvertMapFile(source, c.movers);
    if (converted.exitCode != 0)
        return "failed " + std::to_string(converted.exitCode);
    return Sha256Hex(converted.obj) + " " + Sha256Hex(converted.mtl);
}

std::filesystem::path ChecksumFilePath()
{
    const char* root = std::getenv("ENGINE_SOURCE_DIR");
    const std::filesystem::path self = root ? std::filesystem::path(root) / "tools/converter/tests/x" : __FILE__;
    return self.parent_path() / "fixtures" / kChecksumFile;
}

// name -> "<obj> <mtl>"
std::map<std::string, std::string> ParseChecksums(const std::string& text)
{
    std::map<std::string, std::string> sums;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t blank = line.find(' ');
        sums[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
    }
    return sums;
}

}  // namespace

// One test per map, so that the maps spread over the shards of an emulated run.
class OutputChecksums : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(OutputChecksums, ConversionsKeepTheirRecordedBytes)
{
    const ChecksumCase& c = GetParam();
    const std::string measured = ConvertAndSum(c);
    std::map<std::string, std::string> recorded = ParseChecksums(T3dConversion::FixtureBytes(kChecksumFile));
    if (std::getenv("ENGINE_RECORD_OUTPUT_CHECKSUMS") == nullptr) {
        const auto found = recorded.find(c.name);
        if (found == recorded.end())
            ADD_FAILURE() << c.name << ": no recorded checksums";
        else
            EXPECT_EQ(measured, found->second) << c.name << ": the output changed";
        return;
    }
    // Recording rewrites this map's line and keeps the others.
    recorded[c.name] = measured;
    std::ofstream file(ChecksumFilePath(), std::ios::binary);
    file << "# SHA-256 of the OBJ and of the MTL that brushport writes for each map\n"
            "# (tools/converter/tests/OutputChecksumsTest.cpp says how to re-record).\n";
    for (const auto& [name, sums] : recorded)
        file << name << ' ' << sums << '\n';
    ASSERT_TRUE(file.good()) << "cannot write " << ChecksumFilePath();
}

INSTANTIATE_TEST_SUITE_P(Maps, OutputChecksums, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return MapTestName(info.param.name); });
