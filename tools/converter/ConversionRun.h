#pragma once
// The conversion itself, once the command line is checked: a fresh editor
// map, the import plugin's option fields filled from the settings, its Build,
// two drains of the deferred calls it posted, then the OBJ and MTL files.
// Returns the exit code (ConverterExitCodes.h).
#include <cstdint>
#include <cstdio>

class EdMap;
class PluginHost;
struct ConverterSettings;

int RunImportPlugin(const ConverterSettings& settings, std::FILE* out, std::FILE* err);

// The import alone, into a map the caller made: the plugin's fields filled,
// its Build run, and the calls it posted drained. False when the build failed
// (nothing was drained then).
bool ImportIntoMap(PluginHost& host, int32_t plugin, EdMap& map, const ConverterSettings& settings);
