#pragma once
// HostModules: the modules a headless host runs on, started as the windowed
// application starts them and stopped in reverse: Core, Geom and Image
// (no window, no audio), the engine class registry, the script module
// without a program (no game object) and the job system's workers.
// Enough on its own for building and loading maps without GL.
#include <cstdint>

namespace HostModules {

void Start(int32_t jobThreadCount);                  // JobSystem::Start's count
void Stop();

}  // namespace HostModules
