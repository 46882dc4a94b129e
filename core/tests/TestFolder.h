#pragma once
// A fresh folder under the system's temporary folder for one test, removed
// with everything in it when the test ends (or an existing folder that is
// kept); helpers to make and read files in it with the standard library,
// independent of the code under test.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>

#include "core/text/String.h"

class TestFolder {
public:
    enum KeepTag { Keep };

    TestFolder()
    {
        std::random_device entropy;
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        std::mt19937_64 random(entropy() ^ uint64_t(now));
        root_ = std::filesystem::temp_directory_path() / ("engine-test-" + std::to_string(random()));
        std::filesystem::create_directories(root_);
    }
    TestFolder(std::filesystem::path existing, KeepTag) : root_(std::move(existing)), keep_(true) {}
    ~TestFolder()
    {
        std::error_code ignored;
        if (!keep_)
            std::filesystem::remove_all(root_, ignored);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::filesystem::path& Root() const { return root_; }
    std::string operator/(const std::string& name) const { return (root_ / name).string(); }
    String Path(const std::string& name) const { return String((root_ / name).string().c_str()); }

    // Writes bytes to name (parent folders made as needed).
    void Write(const std::string& name, const std::string& bytes) const
    {
        const std::filesystem::path path = root_ / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }

    std::string Read(const std::string& name) const
    {
        std::ifstream in(root_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool Exists(const std::string& name) const
    {
        std::error_code ignored;
        return std::filesystem::exists(std::filesystem::symlink_status(root_ / name, ignored));
    }

private:
    std::filesystem::path root_;
    bool keep_ = false;
};
