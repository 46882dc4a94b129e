/*
 * Parses the command line, then either writes one named fixture map or renders a map through a
 * headless host. A render goes in a fixed order: mount content, start the host, load materials,
 * apply settings, load the map, run the frames, then read the pixels once for both the probes and
 * the PNG. Probe results go to out, messages and echoed log lines to err. Once the host has
 * started, a failure only sets the exit code, so the teardown at the end still runs.
 */
#include "tools/maphost/MapHost.h"

#include <filesystem>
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

// A fixed step per frame, independent of real time: 30 frames advance the host by half a second.
constexpr float kFrameSeconds = 1.0f / 60.0f;

int WriteFixture(const MapHostOptions& options, std::FILE* err)
{
    // Checked before the modules start, so an unknown name is a usage error with nothing to stop.
    bool known = false;
    for (const char* name : FixtureMaps::kNames)
        known |= options.fixtureName == name;
    if (!known) {
        std::fprintf(err, "unknown fixture `%s'\n%s\n", options.fixtureName.c_str(), kMapHostUsageLine);
        return kMapHostUsage;
    }
    HostModules::Start(1);
    // The result is kept rather than returned at once, so that Stop runs after a failed write too.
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
    // Either character could end or escape the quoted form built below.
    if (value.find_first_of("\"\\") != std::string::npos)
        return false;
    // The bare form goes first, so x=5 is accepted as a number; x=high falls through to x =
    // "high".
    for (const std::string& statement : {name + " = " + value, name + " = \"" + value + "\""}) {
        MemoryStream stream = MemoryStream::FromCString(statement.c_str());
        if (CVar::LoadConfig(stream, String("--set")))
            return true;
    }
    return false;
}

// Paths on the command line count from the folder maphost started in, which
// the host's content mount changes. A map that is not there keeps its path
// as given, so the runtime's failure names it as the user wrote it.
std::string FromStartFolder(const std::string& given, bool mustExist)
{
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(given, error);
    if (error || (mustExist && !std::filesystem::exists(path, error)))
        return given;
    return path.string();
}

int RenderMap(const MapHostOptions& options, std::FILE* out, std::FILE* err)
{
    // Both paths must be resolved before MountContent; the PNG need not exist yet.
    const std::string mapPath = FromStartFolder(options.map, true);
    const std::string pngPath = options.pngPath.empty() ? "" : FromStartFolder(options.pngPath, false);
    HostSettings settings;
    settings.width = options.width;
    settings.height = options.height;
    settings.runtime.jobThreadCount = options.threads;
    HeadlessHost host(settings);
    if (!host.MountContent()) {
        std::fprintf(err, "no content under `%s'\n", HeadlessHost::DefaultSourceRoot().CStr());
        return kMapHostMapFailed;
    }
    String failure;
    if (!host.Start(failure)) {
        std::fprintf(err, "%s\n", failure.CStr());
        // The exit code hangs on the failure's wording: this prefix must match the text Start
        // produces.
        return failure.StartsWith("no OpenGL: ") ? kMapHostNoOpenGl : kMapHostMapFailed;
    }
    // The lambda holds err itself, so the stream must stay open until the callback is removed.
    LogCallback echo;
    echo.BindLambda([err](const String& line) { std::fprintf(err, "%s\n", line.CStr()); });
    Log::Get()->AddCallback(echo);
    int exitCode = kMapHostOk;
    if (!host.LoadMaterials()) {
        std::fprintf(err, "cannot load `fixture.mat'\n");
        exitCode = kMapHostMapFailed;
    }
    // Settings are applied before LoadMap, so they already hold while the map loads; the first bad
    // one ends the run.
    for (const std::string& setting : options.sets)
        if (exitCode == kMapHostOk && !ApplySetting(setting)) {
            std::fprintf(err, "bad setting `%s'\n%s\n", setting.c_str(), kMapHostUsageLine);
            exitCode = kMapHostUsage;
            break;
        }
    if (exitCode == kMapHostOk && !host.LoadMap(String(mapPath.c_str())))
        exitCode = kMapHostMapFailed;
    if (exitCode == kMapHostOk) {
        for (int32_t frame = 0; frame < options.frames; ++frame)
            host.RunFrame(options.camera, kFrameSeconds);
        const Bitmap pixels = host.ReadPixels(0);
        for (const MapHostProbe& probe : options.probes) {
            // An empty bitmap probes as zeros. The top byte is printed last: 0x80FF4020 gives "255
            // 64 32 128".
            const uint32_t p = pixels.IsEmpty() ? 0 : pixels.Row(probe.y)[probe.x];
            std::fprintf(out, "probe %d %d %u %u %u %u\n", int(probe.x), int(probe.y), (p >> 16) & 0xFF,
                         (p >> 8) & 0xFF, p & 0xFF, p >> 24);
        }
        if (!options.pngPath.empty() && !HeadlessHost::WritePng(pixels, String(pngPath.c_str()))) {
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
