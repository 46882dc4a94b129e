/*
 * Decides whether a run may go ahead, and reports what it was asked to do. RunConversion takes its
 * checks in a fixed order and returns the exit code of the first that fails, so the import starts
 * only once the values and the output names have passed. A missing input path is not a failure: it
 * prints the usage text and returns success.
 */
#include "tools/converter/Converter.h"

#include <cfloat>

#include "tools/converter/CommandLine.h"
#include "tools/converter/ConversionRun.h"
#include "tools/converter/OutputFiles.h"

namespace {

// The first bad value decides the code: with both scales 0, only the prescale is reported and 2 is
// returned.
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
    if (!IsValidMaterialPrefix(settings.materialPrefix.c_str())) {
        std::fputs("invalid material prefix\n", err);
        return kExitInvalidMaterialPrefix;
    }
    return kExitSuccess;
}

// An input "maps/a.obj" would have "maps/a.obj" as its OBJ output, so the run stops with code 1.
// Both names are tested before either file is written.
int RefuseOverwritingTheInput(const String& input, std::FILE* err)
{
    const OutputPaths outputs = OutputPathsFor(input);
    for (const String* output : {&outputs.obj, &outputs.mtl}) {
        if (NamesTheInput(*output, input)) {
            std::fprintf(err, "refusing to overwrite the input: %s\n", output->CStr());
            return kExitCannotCreateOutput;
        }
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

// Zero, negative values and text that parsed as 0 fail the lower bound, and infinity fails the
// upper one.
bool IsValidScale(float scale)
{
    // Written so that NaN fails as well.
    return scale >= 1e-37f && scale <= FLT_MAX;
}

// Blanks and control characters would split the name token, and '#' starts a comment in OBJ and
// MTL text. Bytes are compared unsigned so that UTF-8 bytes of 128 and more pass instead of
// looking negative. An empty prefix passes.
bool IsValidMaterialPrefix(const char* prefix)
{
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(prefix); *c; ++c) {
        if (*c <= 32 || *c == '#')
            return false;
    }
    return true;
}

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
    const String input(settings.inputPath.c_str());
    if (int code = RefuseOverwritingTheInput(input, err); code != kExitSuccess)
        return code;
    return RunImportPlugin(settings, out, err);
}
