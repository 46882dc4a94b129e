#include "tools/converter/Converter.h"

#include "tools/converter/CommandLine.h"

namespace {

// Written so that NaN fails as well.
bool IsValidScale(float scale)
{
    return scale > 0.0f;
}

int CheckScales(const ConverterSettings& settings, std::FILE* err)
{
    if (!IsValidScale(settings.prescale)) {
        std::fprintf(err, "invalid prescale: %g\n", static_cast<double>(settings.prescale));
        return kExitInvalidPrescale;
    }
    if (!IsValidScale(settings.postscale)) {
        std::fprintf(err, "invalid postscale: %g\n", static_cast<double>(settings.postscale));
        return kExitInvalidPostscale;
    }
    return kExitSuccess;
}

void PrintInput(const ConverterSettings& settings, std::FILE* out)
{
    std::fprintf(out, "input:\n");
    std::fprintf(out, "\tsource: %s\n", settings.inputPath.c_str());
    std::fprintf(out, "\ttexture folder: %s\n", settings.textureFolder.c_str());
    std::fprintf(out, "\tmaterial prefix: %s\n", settings.materialPrefix.c_str());
    std::fprintf(out, "\tprescale: %g\n", static_cast<double>(settings.prescale));
    std::fprintf(out, "\tpostscale: %g\n", static_cast<double>(settings.postscale));
}

}  // namespace

void PrintBanner(std::FILE* out)
{
    std::fputs("brushport 0.5\n", out);
}

int RunConversion(const ConverterSettings& settings, std::FILE* out, std::FILE* err)
{
    if (int code = CheckScales(settings, err); code != kExitSuccess)
        return code;
    if (settings.inputPath.empty()) {
        PrintUsage(out);
        return kExitSuccess;
    }
    PrintInput(settings, out);
    return kExitSuccess;
}
