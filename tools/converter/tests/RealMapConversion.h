#pragma once
// One map file converted in process through the carried plugin archive, as
// brushport converts it, with what a test reads back.
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/tests/TestFolder.h"
#include "core/threads/JobSystem.h"
#include "tools/converter/Converter.h"
#include "tools/converter/ConverterSettings.h"
#include "tools/converter/tests/PluginFixtures.h"
#include "tools/converter/tests/StreamCapture.h"
#include "tools/converter/tests/T3dConversionSupport.h"

struct ConvertedMap {
    int exitCode = -1;
    std::string stderrText;
    std::string obj;
    std::string mtl;
};

// workers: the job system's worker count for the CSG build (0: every core).
// The map is copied into a scratch folder first: its outputs go beside it.
inline ConvertedMap ConvertMapFile(const std::filesystem::path& map, bool movers = false, int32_t workers = 0)
{
    TestFolder folder;
    std::filesystem::copy_file(map, folder.Root() / "map.t3d");
    PluginFixture::StartedConverter converter(T3dConversion::EmbeddedArchiveBytes());
    JobSystem::Global()->Start(workers);
    ConverterSettings settings;
    settings.inputPath = folder.Root() / "map.t3d";
    settings.exportMovers = movers;
    StreamCapture out;
    StreamCapture err;
    ConvertedMap result;
    result.exitCode = RunConversion(settings, out.File(), err.File());
    result.stderrText = err.Text();
    result.obj = folder.Read("map.obj");
    result.mtl = folder.Read("map.mtl");
    JobSystem::Global()->Stop();
    return result;
}

// The map's file name as a test parameter's name: letters and digits only.
inline std::string MapTestName(const std::filesystem::path& map)
{
    std::string name = map.stem().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}
