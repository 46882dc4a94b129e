#pragma once
// Shared by the archive and virtual-file-system tests: the ZIP fixtures that
// zip_fixtures.py (beside this file) writes into a temporary folder once per
// test program, and helpers that read entries and files whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/Stream.h"
#include "core/String.h"
#include "core/tests/TestFolder.h"

namespace ZipTest {

inline std::string SourceFolder()
{
    const std::string file = __FILE__;
    return file.substr(0, file.find_last_of('/'));
}

inline bool HasTool(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The fixture folder, made on first use; null when python3 is missing or failed.
inline const TestFolder* Fixtures()
{
    static std::unique_ptr<TestFolder> folder;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (HasTool("python3")) {
            auto made = std::make_unique<TestFolder>();
            const std::string command =
                "python3 '" + SourceFolder() + "/zip_fixtures.py' '" + made->Root().string() + "'";
            if (std::system(command.c_str()) == 0)
                folder = std::move(made);
        }
    }
    return folder.get();
}

#define REQUIRE_ZIP_FIXTURES()                                      \
    const TestFolder* fixtures = ZipTest::Fixtures();               \
    if (!fixtures)                                                  \
        GTEST_SKIP() << "python3 could not write the ZIP fixtures"

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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
