#pragma once
// A real map imported into an editor map as brushport imports it, for tests
// that go on with the map (save it, compile it). The converter stays started
// and the job system runs one worker until the object goes.
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/tests/TestFolder.h"
#include "core/threads/JobSystem.h"
#include "engine/editor/EdMap.h"
#include "engine/model/ModelDefs.h"
#include "engine/resources/MaterialCache.h"
#include "tools/converter/ConversionRun.h"
#include "tools/converter/ConverterSettings.h"
#include "tools/converter/tests/PluginFixtures.h"
#include "tools/converter/tests/StreamCapture.h"
#include "tools/converter/tests/T3dConversionSupport.h"

struct ImportedRealMap {
    // exitCode is the import's, -1 when no import plugin was found; errors
    // holds what it wrote to the error stream.
    explicit ImportedRealMap(const std::filesystem::path& source)
    {
        std::filesystem::copy_file(source, folder.Root() / "map.t3d");
        JobSystem::Global()->Start(1);
        ConverterSettings settings;
        settings.inputPath = folder.Root() / "map.t3d";
        StreamCapture err;
        const int32_t plugin = FindImportPlugin(err.File());
        if (plugin >= 0)
            exitCode = ImportIntoMap(settings, plugin, map, err.File());
        errors = err.Text();
    }
    ~ImportedRealMap() { JobSystem::Global()->Stop(); }
    ImportedRealMap(const ImportedRealMap&) = delete;
    ImportedRealMap& operator=(const ImportedRealMap&) = delete;

    TestFolder folder;
    PluginFixture::StartedConverter converter{T3dConversion::EmbeddedArchiveBytes()};
    MaterialCache materials;
    ModelDefs modelDefs;
    EdMap map{&materials, &modelDefs};
    int32_t exitCode = -1;
    std::string errors;
};
