#include <cstdio>

#include "tools/converter/CommandLine.h"
#include "tools/converter/Converter.h"
#include "tools/converter/ConverterSettings.h"
#include "tools/converter/Startup.h"

int main(int argc, char** argv)
{
    ConverterStartup();
    PrintBanner(stdout);
    ConverterSettings settings;
    ParseArguments(argc, argv, settings, stderr);
    const int exitCode = RunConversion(settings, stdout, stderr);
    ConverterShutdown();
    return exitCode;
}
