#pragma once
// The engine's script library as the tests compile it: its files in name
// order, each as a unit of its own name.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct ScriptLibraryFile {
    std::string name;                                 // "Actor.script"
    std::string text;
};

inline std::vector<ScriptLibraryFile> ReadScriptLibrary()
{
    std::vector<ScriptLibraryFile> files;
    for (const auto& entry : std::filesystem::directory_iterator(ENGINE_SCRIPT_LIBRARY_DIR)) {
        if (entry.path().extension() != ".script")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        files.push_back({entry.path().filename().string(), text.str()});
    }
    std::sort(files.begin(), files.end(),
              [](const ScriptLibraryFile& a, const ScriptLibraryFile& b) { return a.name < b.name; });
    return files;
}
