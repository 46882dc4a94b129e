#pragma once
// The stages of one brushport run that the program's entry strings together:
// banner, command line (CommandLine.h), then RunConversion.
// The converter's own messages go straight to the C runtime's streams: reports
// to `out`, failures to `err`.
#include <cstdio>

#include "tools/converter/ConverterExitCodes.h"
#include "tools/converter/ConverterSettings.h"

void PrintBanner(std::FILE* out);  // program name and version, one line

// A scale narrowed to float must be finite and within [1e-37, FLT_MAX]: smaller
// ones collapse vertices through the "%g" text, larger ones overflow.
bool IsValidScale(float scale);
// The prefix goes into every material name token of the OBJ and MTL text.
bool IsValidMaterialPrefix(const char* prefix);

// Checks the scales and then the material prefix (before the input path, so a
// bad value is reported even without one), prints the usage text when there
// is no input file, else the "input:" block, and refuses outputs that would
// overwrite the input. Returns the process exit code (ConverterExitCodes.h).
int RunConversion(const ConverterSettings& settings, std::FILE* out, std::FILE* err);
