/*
 * Turns the maphost command line into a MapHostOptions, either for writing a fixture or for
 * rendering one map. Arguments are read once from left to right, with the two number-list helpers
 * doing the strict parsing, and the checks that need the final picture size come after the loop.
 * The first malformed argument ends the parse with false, and options may by then hold values from
 * earlier arguments.
 */
#include "tools/maphost/MapHostOptions.h"

#include <cstdio>
#include <cstring>

#include "engine/runtime/host/FixtureMaps.h"

namespace {

constexpr int32_t kMaxSize = 16384;
constexpr int32_t kMaxThreads = 64;

// Exactly count numbers separated by sep, nothing after them.
bool ParseInts(const char* text, char sep, int32_t* out, int32_t count)
{
    // A separator must follow each number but the last, which must end the text. "64" for a size
    // fails for want of the 'x', while "0x48" is read in base 10 as 0 and 48, so it parses here
    // and falls to the caller's minimum of 1.
    for (int32_t i = 0; i < count; ++i) {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (end == text || value < -2147483647L || value > 2147483647L)
            return false;
        out[i] = int32_t(value);
        if (i + 1 < count) {
            if (*end != sep)
                return false;
            text = end + 1;
        } else if (*end != '\0') {
            return false;
        }
    }
    return true;
}

bool ParseFloats(const char* text, float* out, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        char* end = nullptr;
        const float value = std::strtof(text, &end);
        // NaN is the one value unequal to itself; strtof accepts the text "nan", so it is refused
        // here.
        if (end == text || value != value)
            return false;
        out[i] = value;
        if (i + 1 < count) {
            if (*end != ',')
                return false;
            text = end + 1;
        } else if (*end != '\0') {
            return false;
        }
    }
    return true;
}

}  // namespace

bool ParseMapHostOptions(int argc, const char* const* argv, MapHostOptions& options)
{
    // Set before the loop so that --camera and --fov each replace just their own fields, in
    // whichever order they come.
    options.camera = FixtureMaps::DefaultCamera();
    // Needs exactly a name and a path. With another count the flag reaches the loop below and is
    // refused as an unknown option or one without a value. The name itself isn't checked here.
    if (argc == 4 && std::strcmp(argv[1], "--write-fixture") == 0) {
        options.fixtureName = argv[2];
        options.fixturePath = argv[3];
        return true;
    }
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '-' || arg[1] != '-') {
            if (!options.map.empty())
                return false;
            options.map = arg;
            continue;
        }
        // Every option takes a value, so one in last place is refused before its name is looked
        // at.
        if (i + 1 >= argc)
            return false;
        const char* value = argv[++i];
        int32_t numbers[2];
        if (std::strcmp(arg, "--size") == 0) {
            if (!ParseInts(value, 'x', numbers, 2) || numbers[0] < 1 || numbers[1] < 1 || numbers[0] > kMaxSize ||
                numbers[1] > kMaxSize)
                return false;
            options.width = numbers[0];
            options.height = numbers[1];
        } else if (std::strcmp(arg, "--frames") == 0) {
            if (!ParseInts(value, ',', numbers, 1) || numbers[0] < 1)
                return false;
            options.frames = numbers[0];
        } else if (std::strcmp(arg, "--png") == 0) {
            options.pngPath = value;
        } else if (std::strcmp(arg, "--camera") == 0) {
            float c[5];
            if (!ParseFloats(value, c, 5))
                return false;
            options.camera.eye = Geom::Vec3(c[0], c[1], c[2]);
            options.camera.yaw = c[3];
            options.camera.pitch = c[4];
        } else if (std::strcmp(arg, "--fov") == 0) {
            float fov = 0.0f;
            if (!ParseFloats(value, &fov, 1) || !(fov > 0.0f && fov < 180.0f))
                return false;
            options.camera.fov = fov;
        } else if (std::strcmp(arg, "--set") == 0) {
            // Splits nothing: the text is kept whole, and just an empty name is refused. "a="
            // passes, "=1" does not.
            const char* equals = std::strchr(value, '=');
            if (!equals || equals == value)
                return false;
            options.sets.emplace_back(value);
        } else if (std::strcmp(arg, "--probe") == 0) {
            if (!ParseInts(value, ',', numbers, 2) || numbers[0] < 0 || numbers[1] < 0)
                return false;
            options.probes.push_back(MapHostProbe{numbers[0], numbers[1]});
        } else if (std::strcmp(arg, "--threads") == 0) {
            if (!ParseInts(value, ',', numbers, 1) || numbers[0] < 1 || numbers[0] > kMaxThreads)
                return false;
            options.threads = numbers[0];
        } else {
            return false;
        }
    }
    // Waits for the end because --size may follow --probe. At the default 64x48, x runs from 0 to
    // 63, so "64,0" is refused.
    for (const MapHostProbe& probe : options.probes)
        if (probe.x >= options.width || probe.y >= options.height)
            return false;
    return !options.map.empty();
}
