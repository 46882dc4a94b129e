#pragma once
// Shared by the archive and virtual-file-system tests: the ZIP fixtures that
// zip_fixtures.py (beside this file) writes into a temporary folder, and
// helpers that read entries and files whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/io/Stream.h"
#include "core/text/String.h"
#include "core/tests/TestFolder.h"

namespace ZipTest {

// This folder in the source tree. ctest names the tree in ENGINE_SOURCE_DIR:
// the build records source paths relative to it, so __FILE__ serves only
// when the program is started by hand from the repository root.
inline std::string SourceFolder()
{
    const char* root = std::getenv("ENGINE_SOURCE_DIR");
    const std::string file = root ? std::string(root) + "/core/tests/ZipTestSupport.h" : __FILE__;
    return file.substr(0, file.find_last_of('/'));
}

inline bool HasTool(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The fixture folder, made on first use; null when python3 is missing or
// failed. Every test runs in a process of its own, so the folder is shared
// through the temporary folder: one per version of the script and set of
// Info-ZIP tools, written under a private name and then renamed into place.
inline const TestFolder* Fixtures()
{
    static std::unique_ptr<TestFolder> folder;
    static bool tried = false;
    if (tried)
        return folder.get();
    tried = true;
    if (!HasTool("python3"))
        return nullptr;
    const std::string script = SourceFolder() + "/zip_fixtures.py";
    std::string version = ReadFile(script);
    if (version.empty()) {
        ADD_FAILURE() << script << " not found: set ENGINE_SOURCE_DIR to the repository";
        return nullptr;
    }
    for (const char* tool : {"zip", "unzip", "zipinfo"})
        version += HasTool(tool) ? '1' : '0';
    const std::filesystem::path shared =
        std::filesystem::temp_directory_path() / ("engine-zip-fixtures-" + std::to_string(std::hash<std::string>()(version)));
    const char* const kComplete = "complete";
    std::error_code error;
    if (!std::filesystem::exists(shared / kComplete, error)) {
        TestFolder made;
        const std::string command = "python3 '" + script + "' '" + made.Root().string() + "'";
        if (std::system(command.c_str()) != 0)
            return nullptr;
        made.Write(kComplete, "");
        // Another process may have won the race; its folder is as good.
        std::filesystem::rename(made.Root(), shared, error);
        if (!std::filesystem::exists(shared / kComplete, error))
            return nullptr;
    }
    folder = std::make_unique<TestFolder>(shared, TestFolder::Keep);
    return folder.get();
}

#define REQUIRE_ZIP_FIXTURES()                                      \
    const TestFolder* fixtures = ZipTest::Fixtures();               \
    if (!fixtures)                                                  \
        GTEST_SKIP() << "python3 could not write the ZIP fixtures"

inline std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline uint32_t ReadLe32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | uint8_t(bytes[at + size_t(i)]);
    return value;
}

// Everything a stream delivers from its position; ok is false when a read failed.
inline std::string ReadRest(Stream& stream, bool& ok, int32_t piece = 4096)
{
    std::string bytes;
    std::vector<char> buffer(static_cast<size_t>(piece));
    ok = true;
    for (;;) {
        int32_t got = 0;
        if (!stream.Read(buffer.data(), piece, got)) {
            ok = false;
            bytes.append(buffer.data(), size_t(got > 0 ? got : 0));
            return bytes;
        }
        if (got == 0)
            return bytes;
        bytes.append(buffer.data(), size_t(got));
    }
}

}  // namespace ZipTest
