#pragma once
// The stages of one brushport run that the program's entry strings together:
// banner, command line (CommandLine.h), then RunConversion.
// The converter's own messages go straight to the C runtime's streams: reports
// to `out`, failures to `err`.
#include <cstdio>

#include "tools/converter/ConverterSettings.h"

void PrintBanner(std::FILE* out);  // program name and version, one line

// Exit codes of the program. The conversion adds 1 (the OBJ file could not be
// created) and reuses 2 when writing the OBJ body fails.
constexpr int kExitSuccess = 0;            // converted, or usage printed for want of an input file
constexpr int kExitInvalidPrescale = 2;
constexpr int kExitInvalidPostscale = 3;

// Checks the scales (before the input path, so a bad scale is reported even
// without one), prints the usage text when there is no input file, else the
// "input:" block. Returns the process exit code.
int RunConversion(const ConverterSettings& settings, std::FILE* out, std::FILE* err);
