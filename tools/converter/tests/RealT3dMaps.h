#pragma once
// The real T3D maps of the shared test data (ENGINE_TESTDATA_DIR/t3d), by
// name; none where the test data is absent. They are read in place and
// copied to temporary folders, never into the repository.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

// Maps of at most maxBytes (all of them by default).
inline std::vector<std::filesystem::path> RealT3dMaps(uintmax_t maxBytes = UINTMAX_MAX)
{
    std::vector<std::filesystem::path> maps;
    const char* root = std::getenv("ENGINE_TESTDATA_DIR");
    if (!root)
        return maps;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(root) / "t3d", error))
        if (entry.path().extension() == ".t3d" && entry.file_size(error) <= maxBytes)
            maps.push_back(entry.path());
    std::sort(maps.begin(), maps.end());
    return maps;
}
