#pragma once
// What the frame benchmarks share. Each is a program of its own with one
// headless host of its own size: it starts and ends its frames as the host
// does, compares its images with its reference run's, and stops its host
// before the program exits (at exit the main thread's storage is gone).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "app/render/CommandBufferLayouts.h"
#include "engine/runtime/host/HeadlessHost.h"
#include "engine/runtime/host/HostCamera.h"
#include "image/bitmap/Bitmap.h"

namespace HostFrameBench {

// What the host does before the scene: its targets bound (the draw buffers
// of the mask), the viewport over them, colour and depth cleared.
inline void BeginFrame(HeadlessHost& host, int32_t drawBuffers = 15)
{
    CommandBufferPosColorUv& cb = *host.GetCommandBuffer();
    cb.BindFrameBuffer(host.GetFrameBuffer());
    cb.SetDrawBuffers(drawBuffers);
    cb.SetViewport(HostCamera::Viewport(host.GetSettings().width, host.GetSettings().height));
    cb.SetClearColor(host.GetSettings().clearColor);
    cb.SetClearDepth(1.0f);
    cb.Clear(Render::kClearColor | Render::kClearDepth);
}

// The frame's commands executed: a one-pixel read waits for the driver.
inline void EndFrame(HeadlessHost& host)
{
    host.GetCommandBuffer()->Flush(false);
    Bitmap pixel;
    host.GetDevice()->ReadPixels(0, 0, 1, 1, pixel);
}

inline int64_t DifferingPixels(const Bitmap& image, const Bitmap& reference)
{
    if (image.Width() != reference.Width() || image.Height() != reference.Height())
        return int64_t(reference.Width()) * reference.Height();
    int64_t differing = 0;
    for (int32_t y = 0; y < image.Height(); ++y)
        for (int32_t x = 0; x < image.Width(); ++x)
            differing += image.Row(y)[x] != reference.Row(y)[x];
    return differing;
}

// Per frame; every pixel of a frame when the runs' frame counts differ.
inline double DifferingPixelsPerFrame(const std::vector<Bitmap>& images, const std::vector<Bitmap>& reference)
{
    if (images.size() != reference.size()) {
        const Bitmap& any = reference.empty() ? images.front() : reference.front();
        return double(any.Width()) * any.Height();
    }
    if (images.empty())
        return 0.0;
    int64_t differing = 0;
    for (size_t f = 0; f < images.size(); ++f)
        differing += DifferingPixels(images[f], reference[f]);
    return double(differing) / double(images.size());
}

// Google Benchmark's main, with the program's host stopped before it returns.
inline int RunBenchmarks(int argc, char** argv, void (*stopHost)())
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    stopHost();
    benchmark::Shutdown();
    return 0;
}

}  // namespace HostFrameBench
