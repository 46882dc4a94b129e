#pragma once
// The converter's command line: options are whole, case-sensitive arguments
// beginning with '-'; the first two plain arguments are the input file and the
// texture folder. Nothing here fails: unknown options are warned about and
// skipped, and the values are checked later by RunConversion.
#include <cstdio>

#include "tools/converter/ConverterSettings.h"

// argv[0] (the program path) is skipped; warnings go to `warnings`.
void ParseArguments(int argc, const char* const* argv, ConverterSettings& settings, std::FILE* warnings);
void PrintUsage(std::FILE* out);
