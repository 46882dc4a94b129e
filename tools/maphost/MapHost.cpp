#include "tools/maphost/MapHost.h"

#include <string>

#include "core/io/MemoryStream.h"
#include "core/system/CVar.h"
#include "core/system/Log.h"
#include "engine/runtime/host/FixtureMaps.h"
#include "engine/runtime/host/HeadlessHost.h"
#include "engine/runtime/host/HostGlContext.h"
#include "engine/runtime/host/HostModules.h"
#include "tools/maphost/MapHostOptions.h"

namespace {

constexpr float kFrameSeconds = 1.0f / 60.0f;

int WriteFixture(const MapHostOptions& options, std::FILE* err)
{
    bool known = false;
    for (const char* name : FixtureMaps::kNames)
        known |= options.fixtureName == name;
    if (!known) {
        std::fprintf(err, "unknown fixture `%s'\n%s\n", options.fixtureName.c_str(), kMapHostUsageLine);
        return kMapHostUsage;
    }
    HostModules::Start(1);
    const bool written = FixtureMaps::Write(String(options.fixtureName.c_str()), String(options.fixturePath.c_str()));
    HostModules::Stop();
    if (!written) {
        std::fprintf(err, "cannot write `%s'\n", options.fixturePath.c_str());
        return kMapHostMapFailed;
    }
    return kMapHostOk;
}

// "NAME=VALUE" as a console statement; a value that is not a number is
// tried as a string.
bool ApplySetting(const std::string& setting)
{
    const size_t equals = setting.find('=');
    const std::string name = setting.substr(0, equals);
    const std::string value = setting.substr(equals + 1);
    if (value.find_first_of("\"\\") != std::string::npos)
        return false;
    for (const std::string& statement : {name + " = " + value, name + " = \"" + value + "\""}) {
        MemoryStream stream = MemoryStream::FromCString(statement.c_str());
        if (CVar::LoadConfig(stream, String("--set")))
            return true;
    }
    return false;
}

int RenderMap(const MapHostOptions& options, std::FILE* out, std::FILE* err)
{
    HostSettings settings;
    settings.width = options.width;
    settings.height = options.height;
    settings.runtime.jobThreadCount = options.threads;
    HeadlessHost host(settings);
    String failure;
    if (!host.Start(failure)) {
        std::fprintf(err, "%s\n", failure.CStr());
        return failure.StartsWith("no OpenGL: ") ? kMapHostNoOpenGl : kMapHostMapFailed;
    }
    LogCallback echo;
    echo.BindLambda([err](const String& line) { std::fprintf(err, "%s\n", line.CStr()); });
    Log::Get()->AddCallback(echo);
    int exitCode = kMapHostOk;
    for (const std::string& setting : options.sets)
        if (!ApplySetting(setting)) {
            std::fprintf(err, "bad setting `%s'\n%s\n", setting.c_str(), kMapHostUsageLine);
            exitCode = kMapHostUsage;
            break;
        }
    if (exitCode == kMapHostOk && !host.LoadMap(String(options.map.c_str())))
        exitCode = kMapHostMapFailed;
    if (exitCode == kMapHostOk) {
        for (int32_t frame = 0; frame < options.frames; ++frame)
            host.RunFrame(options.camera, kFrameSeconds);
        const Bitmap pixels = host.ReadPixels(0);
        for (const MapHostProbe& probe : options.probes) {
            const uint32_t p = pixels.IsEmpty() ? 0 : pixels.Row(probe.y)[probe.x];
            std::fprintf(out, "probe %d %d %u %u %u %u\n", int(probe.x), int(probe.y), (p >> 16) & 0xFF,
                         (p >> 8) & 0xFF, p & 0xFF, p >> 24);
        }
        if (!options.pngPath.empty() && !HeadlessHost::WritePng(pixels, String(options.pngPath.c_str()))) {
            std::fprintf(err, "cannot write `%s'\n", options.pngPath.c_str());
            exitCode = kMapHostMapFailed;
        }
    }
    Log::Get()->RemoveCallback(echo);
    echo = LogCallback();                            // its lambda lives in the core's pools
    host.Stop();
    return exitCode;
}

}  // namespace

int RunMapHost(int argc, const char* const* argv, std::FILE* out, std::FILE* err)
{
    MapHostOptions options;
    if (!ParseMapHostOptions(argc, argv, options)) {
        std::fprintf(err, "%s\n", kMapHostUsageLine);
        return kMapHostUsage;
    }
    if (!options.fixtureName.empty())
        return WriteFixture(options, err);
    return RenderMap(options, out, err);
}
