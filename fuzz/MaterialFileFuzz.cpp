// Fuzz target: arbitrary bytes as a material definition file, read from
// memory by MaterialCache::LoadFile, with the file system on a scratch folder
// that holds two small include files: "fuzz/a.mat" defines a material, a
// texture and a variable and includes "b.mat"; "fuzz/b.mat" derives from
// them and includes "a.mat" back, a cycle. The input is read as "fuzz/main.mat", so "a.mat" and
// "fuzz/a.mat" both reach the first (beside it, and from the roots).
//
// The first byte picks the global defines and whether the text is loaded a
// second time into the same cache (every name redefined). After the loads the
// target checks what every record holds, ticks the cache and clears it.
// Besides the sanitizers' checks it traps when a second run of the same input
// leaves memory allocated.
// fuzz-libraries: engine_resources geom
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/io/AppPaths.h"
#include "core/io/MemoryStream.h"
#include "core/os/OsProcessId.h"
#include "core/system/Core.h"
#include "engine/resources/MaterialCache.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr size_t kMaterialFuzzMaxInput = 1 << 14;

const char* const kMaterialFuzzGlobalDefines[] = {"", "GLOBAL", " B = ,A,,A=", "Z,Y,X,Y"};

const char* const kMaterialFuzzIncludeA =
    "material from_a { variable rcp_resolution time t 1 0.5 unit 0 \"*lightmap1\" }\n"
    "texture from_a_texture { cube + x px clamp }\n"
    "include \"b.mat\"\n";
const char* const kMaterialFuzzIncludeB =
    "material from_b : from_a { define \"B\" constant c 1 2 }\n"
    "texture from_b_texture : from_a_texture { nomips }\n"
    "include \"a.mat\"\n";

void WriteMaterialFuzzFile(const std::filesystem::path& path, const char* text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::filesystem::path MaterialFuzzScratchFolder()
{
    return std::filesystem::temp_directory_path() / ("material-fuzz-" + std::to_string(OsProcessId::Current()));
}

void RemoveMaterialFuzzScratchFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(MaterialFuzzScratchFolder(), ignored);
}

bool StartMaterialFuzz()
{
    Core::Init(nullptr);
    const std::filesystem::path scratch = MaterialFuzzScratchFolder();
    WriteMaterialFuzzFile(scratch / "fuzz/a.mat", kMaterialFuzzIncludeA);
    WriteMaterialFuzzFile(scratch / "fuzz/b.mat", kMaterialFuzzIncludeB);
    std::atexit(&RemoveMaterialFuzzScratchFolder);
    AppPaths::SetAppFolder(String(scratch.string().c_str()));
    return true;
}

// Every special unit was named by a "unit" entry below unitCount; variable
// parameters point into the table; the flags say what the arrays hold.
void CheckMaterial(const MaterialCache& cache, const Material& m)
{
    FuzzCheck(m.unitCount >= 0 && m.unitCount <= kMaterialUnitCount);
    for (int32_t unit : {m.lightmapUnits[0], m.lightmapUnits[1], m.copyUnit, m.depthUnit, m.deferredDiffuseUnit,
                         m.deferredNormalUnit, m.deferredSpecularUnit, m.shadowmapUnit})
        FuzzCheck(unit >= -1 && unit < m.unitCount);
    FuzzCheck(m.blendMode >= 0 && m.blendMode <= 7 && m.blendMode != 5 && m.blendMode != 6);
    for (const MaterialParam& p : m.params) {
        FuzzCheck(p.kind >= 0 && p.kind <= 4 && p.variableIndex >= -1);
        FuzzCheck(p.variableIndex < 0 || (p.kind == 4 && p.variableIndex < cache.VariableCount()));
    }
    FuzzCheck(((m.flags & MaterialFlags::kTimers) != 0) == (m.timers.count > 0));
    FuzzCheck(m.plants.count == 0 || (m.flags & MaterialFlags::kFoliage) != 0);
}

void LoadMaterialFuzzInput(const uint8_t* data, size_t size)
{
    const uint8_t how = data[0];
    MaterialCache cache;
    cache.SetGlobalDefines(String(kMaterialFuzzGlobalDefines[how & 3]));
    const int32_t loads = (how & 4) ? 2 : 1;
    for (int32_t load = 0; load < loads; ++load) {
        MemoryStream stream = MemoryStream::FromBuffer(data + 1, int32_t(size - 1));
        cache.LoadFile(String("fuzz/main.mat"), &stream);
        FuzzCheck(cache.PooledStringCount() == 0);
    }
    for (int32_t i = 0; i < cache.MaterialCount(); ++i) {
        const Material* m = cache.MaterialAt(i);
        FuzzCheck(m && m->owner == &cache && RefCountedRecord<Material>::StrongCount(m) == 1);
        CheckMaterial(cache, *m);
    }
    cache.SetVariable("rcp_resolution", 1.0f, 2.0f, 3.0f, 4.0f);
    cache.Tick(0.5f);
    cache.Tick(0.25f);
    for (const Material* m : cache.AnimatedMaterials())
        FuzzCheck((m->flags & MaterialFlags::kTimers) != 0);
    if (how & 8) {
        cache.Clear();
        FuzzCheck(cache.MaterialCount() == 0 && cache.TextureCount() == 0 && cache.VariableCount() == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = StartMaterialFuzz();
    if (!started || size < 1 || size > kMaterialFuzzMaxInput)
        return 0;
    FuzzTrapOnLeak([data, size] { LoadMaterialFuzzInput(data, size); });
    return 0;
}
