#pragma once
// The command line of maphost:
//   maphost [--size WxH] [--frames N] [--png PATH] [--camera X,Y,Z,YAW,PITCH]
//           [--fov DEG] [--set NAME=VALUE]... [--probe X,Y]... [--threads N] MAP
//   maphost --write-fixture NAME PATH
#include <cstdint>
#include <string>
#include <vector>

#include "engine/runtime/host/HostCamera.h"

inline constexpr const char* kMapHostUsageLine =
    "usage: maphost [--size WxH] [--frames N] [--png PATH] [--camera X,Y,Z,YAW,PITCH] [--fov DEG] "
    "[--set NAME=VALUE]... [--probe X,Y]... [--threads N] MAP\n"
    "       maphost --write-fixture NAME PATH";

struct MapHostProbe {
    int32_t x = 0;
    int32_t y = 0;                                   // row 0 on top
};

struct MapHostOptions {
    int32_t width = 64;
    int32_t height = 48;
    int32_t frames = 3;
    std::string pngPath;                             // empty: no picture written
    HostCamera camera;                               // the fixtures' default unless --camera
    std::vector<std::string> sets;                   // "NAME=VALUE", in order
    std::vector<MapHostProbe> probes;
    int32_t threads = 1;
    std::string map;
    std::string fixtureName;                         // --write-fixture
    std::string fixturePath;
};

// False for anything malformed: unknown options, missing or bad values, a
// probe outside the picture, no map, or more than one.
bool ParseMapHostOptions(int argc, const char* const* argv, MapHostOptions& options);
