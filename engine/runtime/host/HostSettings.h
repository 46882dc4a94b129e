#pragma once
// HostSettings: what a headless host is started with.
#include <cstdint>

#include "engine/runtime/Runtime.h"

struct HostSettings {
    Runtime::HostSettings runtime{.jobThreadCount = 1};   // JobSystem::Start's count: 1 runs every job inline
    int32_t width = 64;                              // the targets' size in pixels
    int32_t height = 48;
    uint8_t clearColor[4] = {10, 20, 30, 255};       // the scene target's clear, each frame
    bool earlyVisibility = false;                    // Runtime::SetView before RenderScene (flag 8)
    int32_t llvmpipeThreads = 1;                     // LP_NUM_THREADS unless the environment sets it
};
