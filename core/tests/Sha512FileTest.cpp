// Driven by tests/sha512sum_check.py, which writes random files and a
// manifest of their digests made by the system's sha512sum, then runs this
// test with ENGINE_SHA512_MANIFEST naming the manifest. Run on its own, the
// test has nothing to compare and skips.
#include "core/digest/Sha512.h"
#include "core/digest/Sha512Stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file.good()) << path;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Writes the bytes through a digest stream in pieces that straddle block boundaries.
std::string StreamedDigest(const std::vector<uint8_t>& bytes)
{
    static const int32_t kPieces[] = {1, 127, 128, 1000, 3};
    Sha512Stream stream;
    size_t done = 0;
    for (size_t i = 0; done < bytes.size(); ++i) {
        const size_t piece = std::min(bytes.size() - done, size_t(kPieces[i % 5]));
        int32_t written = 0;
        EXPECT_TRUE(stream.Write(bytes.data() + done, int32_t(piece), written));
        done += piece;
    }
    return stream.GetDigest().ToHex().CStr();
}

TEST(Sha512File, AgreesWithSha512sum)
{
    const char* manifestPath = std::getenv("ENGINE_SHA512_MANIFEST");
    if (!manifestPath)
        GTEST_SKIP() << "run through sha512sum_check.py";
    std::ifstream manifest(manifestPath);
    ASSERT_TRUE(manifest.good()) << manifestPath;

    int files = 0;
    std::string line;
    while (std::getline(manifest, line)) {
        // sha512sum's format: 128 hexadecimal digits, two spaces, the path.
        ASSERT_GT(line.size(), 130u) << line;
        const std::string expected = line.substr(0, 128);
        const std::string path = line.substr(130);
        SCOPED_TRACE(path);
        const std::vector<uint8_t> bytes = ReadFileBytes(path);

        Sha512 oneShot;
        EXPECT_TRUE(oneShot.Feed(bytes.data(), int32_t(bytes.size())));
        oneShot.Finish();
        EXPECT_EQ(std::string(oneShot.ToHex().CStr()), expected);
        EXPECT_EQ(StreamedDigest(bytes), expected);
        ++files;
    }
    EXPECT_GT(files, 0) << "an empty manifest compares nothing";
}

}  // namespace
