#include <cstdint>
#include <cstdio>

#include "core/system/CommandLine.h"
#include "tools/converter/CommandLine.h"
#include "tools/converter/Converter.h"
#include "tools/converter/ConverterSettings.h"
#include "tools/converter/Startup.h"

int main(int argc, char** argv)
{
    ConverterStartup();
    PrintBanner(stdout);
    ConverterSettings settings;
    {
        // The arguments as Core reads them from the system, UTF-8; main's own
        // only where the system's cannot be read.
        int32_t count = 0;
        const char** vector = nullptr;
        const CommandLine commandLine(count, vector);
        if (count > 0)
            ParseArguments(count, vector, settings, stderr);
        else
            ParseArguments(argc, argv, settings, stderr);
    }
    const int exitCode = RunConversion(settings, stdout, stderr);
    ConverterShutdown();
    return exitCode;
}
