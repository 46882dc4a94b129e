#pragma once
// The conversion itself, once the command line is checked: a fresh editor
// map, the import plugin's option fields filled from the settings, its Build,
// two drains of the deferred calls it posted, then the OBJ and MTL files.
// Returns the exit code (ConverterExitCodes.h).
#include <cstdint>
#include <cstdio>

class EdMap;
struct ConverterSettings;

int RunImportPlugin(const ConverterSettings& settings, std::FILE* out, std::FILE* err);

// The import plugin's index in the current host, or -1 after saying so on err.
int32_t FindImportPlugin(std::FILE* err);

// The import alone, with the plugin FindImportPlugin found, into the caller's
// map: the fields filled, Build and both drains. kExitSuccess, or the
// failure's exit code with its reason on err.
int ImportIntoMap(const ConverterSettings& settings, int32_t plugin, EdMap& map, std::FILE* err);
