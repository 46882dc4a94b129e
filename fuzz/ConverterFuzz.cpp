// Fuzz target: arbitrary bytes as a T3D file through the converter's whole
// road: the carried plugin archive's importer run by the plugin host in the
// script VM, the editor map with its clean-up, merge and CSG build, and the
// OBJ writer into memory.
// fuzz-libraries: converter
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/io/MemoryStream.h"
#include "core/os/OsProcessId.h"
#include "core/threads/JobSystem.h"
#include "engine/editor/EdMap.h"
#include "engine/editor/ObjExport.h"
#include "engine/model/ModelDefs.h"
#include "engine/resources/MaterialCache.h"
#include "tools/converter/ConversionRun.h"
#include "tools/converter/ConverterSettings.h"
#include "tools/converter/Startup.h"

namespace {

constexpr size_t kConverterFuzzMaxInput = 1 << 13;

// The input goes through the importer's own file read: one file per
// process, rewritten for every input.
std::string ConverterFuzzInputPath()
{
    return "/tmp/converter-fuzz-" + std::to_string(OsProcessId::Current()) + ".t3d";
}

void ConvertFuzzInput(const uint8_t* data, size_t size)
{
    const std::string path = ConverterFuzzInputPath();
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    ConverterSettings settings;
    settings.inputPath = path;
    settings.exportMovers = true;
    static std::FILE* const discarded = std::fopen("/dev/null", "w");
    const int32_t plugin = FindImportPlugin(discarded);
    if (plugin < 0)
        __builtin_trap();   // the carried archive always registers the importer
    MaterialCache materials;
    ModelDefs modelDefs;
    EdMap map(&materials, &modelDefs);
    if (ImportIntoMap(settings, plugin, map, discarded) != 0)
        return;
    MemoryStream obj;
    ObjExportOptions options;
    options.stream = &obj;
    options.flags = OBJ_NO_NORMALS | OBJ_MOVERS;
    map.ExportObj(options);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kConverterFuzzMaxInput)
        return 0;
    // A whole converter per input: start-up and shut-down are on the road
    // too, and nothing of one input lives on into the next.
    ConverterStartup();
    JobSystem::Global()->Start(1);   // repeatable coverage: the CSG build on this thread
    ConvertFuzzInput(data, size);
    ConverterShutdown();
    return 0;
}
