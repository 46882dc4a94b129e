#include <cstdio>

#include "tools/converter/CommandLine.h"
#include "tools/converter/Converter.h"
#include "tools/converter/ConverterSettings.h"

int main(int argc, char** argv)
{
    PrintBanner(stdout);
    ConverterSettings settings;
    ParseArguments(argc, argv, settings, stderr);
    return RunConversion(settings, stdout, stderr);
}
