#pragma once
// The conversion itself, once the command line is checked: a fresh editor
// map, the import plugin's option fields filled from the settings, its Build,
// two drains of the deferred calls it posted, then the OBJ and MTL files.
// Returns the exit code (ConverterExitCodes.h).
#include <cstdio>

struct ConverterSettings;

int RunImportPlugin(const ConverterSettings& settings, std::FILE* out, std::FILE* err);
