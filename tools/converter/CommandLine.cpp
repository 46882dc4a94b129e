/*
 * Turns the argument vector into ConverterSettings in one pass driven by a table. ParseArguments
 * sends an argument without a leading '-' to the plain slots and looks the others up in kOptions;
 * the row found tells whether the next argument is its value, and ApplyOption stores the result.
 * Nothing is range-checked here, so a bad scale is still in the settings when the pass ends.
 */
#include "tools/converter/CommandLine.h"

#include <cstdlib>
#include <cstring>

namespace {

enum class OptionKind { Movers, Prescale, Postscale, MaterialPrefix };

struct Option {
    const char* shortName;
    const char* longName;
    OptionKind kind;
    bool takesValue;  // the value is the next argument
};

// A new option needs a row here, an OptionKind and a case in ApplyOption; the usage text is
// separate and has to be kept in step by hand.
constexpr Option kOptions[] = {
    {"-m", "--movers", OptionKind::Movers, false},
    {"-s", "--scale", OptionKind::Prescale, true},
    {"-p", "--post-scale", OptionKind::Postscale, true},
    {"-x", "--material-prefix", OptionKind::MaterialPrefix, true},
};

constexpr char kUsageText[] =
    "usage: brushport [args] <inputfile.t3d> [tex_folder]\n"
    "args:\n"
    "\t-m or --movers            ... export movers as well\n"
    "\t-s or --scale n           ... specify prescale before CSG\n"
    "\t-p or --post-scale n      ... specify postscale before export\n"
    "\t-x or --material-prefix s ... specify custom material prefix for export\n"
    "\n"
    "creates outputfile.obj and outputfile.mtl in the path relative to inputfile\n"
    "if you want precise uvs, put all textures in pcx/png format into t3d_tex folder in cwd\n"
    "(custom tex folder can be specified as optional second argument)\n";

const Option* FindOption(const char* arg)
{
    for (const Option& option : kOptions) {
        if (std::strcmp(arg, option.shortName) == 0 || std::strcmp(arg, option.longName) == 0)
            return &option;
    }
    return nullptr;
}

// strtod, narrowed to float: text that is no number reads as 0, which the
// scale checks reject.
float ParseScale(const char* text)
{
    return static_cast<float>(std::strtod(text, nullptr));
}

// value is null for a kind whose row has takesValue false, so its case must not read it. A
// repeated option overwrites: "-s 2 -s 4" leaves prescale at 4.
void ApplyOption(OptionKind kind, const char* value, ConverterSettings& settings)
{
    switch (kind) {
    case OptionKind::Movers: settings.exportMovers = true; break;
    case OptionKind::Prescale: settings.prescale = ParseScale(value); break;
    case OptionKind::Postscale: settings.postscale = ParseScale(value); break;
    case OptionKind::MaterialPrefix: settings.materialPrefix = value; break;
    }
}

// Plain arguments fill the input path, then the texture folder; any further
// one is dropped silently.
void ApplyPlainArgument(const char* arg, ConverterSettings& settings)
{
    if (settings.inputPath.empty())
        settings.inputPath = arg;
    else if (settings.textureFolder.empty())
        settings.textureFolder = arg;
}

}  // namespace

void ParseArguments(int argc, const char* const* argv, ConverterSettings& settings, std::FILE* warnings)
{
    // The index also advances in the body, past an option's value, so that value is not examined
    // as an argument: "-x -m" makes the prefix "-m" and leaves movers off.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // An empty argument counts as plain, while a lone "-" takes the option way and is warned
        // about.
        if (arg[0] != '-') {
            ApplyPlainArgument(arg, settings);
            continue;
        }
        const Option* option = FindOption(arg);
        if (!option) {
            std::fprintf(warnings, "warning: unknown argument: %s\n", arg);
            continue;
        }
        if (!option->takesValue) {
            ApplyOption(option->kind, nullptr, settings);
            continue;
        }
        // A value option in the last position has nothing to take and is ignored.
        if (i + 1 < argc)
            ApplyOption(option->kind, argv[++i], settings);
    }
}

void PrintUsage(std::FILE* out)
{
    std::fputs(kUsageText, out);
}
