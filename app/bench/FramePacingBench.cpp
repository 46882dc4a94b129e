// Frame pacing of the main loop on an X11 window (Xvfb in the test runs):
// 1,000 empty frames with the default pacing (sleep to the 6 ms minimum
// frame time) and with precise pacing (spin to 1 / 150 s), reporting the
// mean frame time and the mean and worst deviation from the goal. Goal:
// precise pacing's mean within 2% of 1 / 150 s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/application/GameApplication.h"

namespace {

constexpr int kPacedFrames = 1000;

// Runs the loop until kPacedFrames frame times after the first are in.
bool RunPacedFrames(bool precise, std::vector<double>& milliseconds, int32_t& minFrameMilliseconds,
                    int32_t& targetRate)
{
    GameApplication app(nullptr);
    if (!app.Create(64, 64, AppFlag::kRunWhileInactive, "frame pacing"))
        return false;
    app.SetPrecisePacing(precise);
    minFrameMilliseconds = app.GetMinFrameMilliseconds();
    targetRate = app.GetTargetFrameRate();
    int frame = 0;
    app.tickDelegate = GameApplication::FrameDelegate::FromLambda([&](float seconds) {
        if (frame++ > 0 && int(milliseconds.size()) < kPacedFrames)
            milliseconds.push_back(double(seconds) * 1000.0);
        if (int(milliseconds.size()) == kPacedFrames && frame == kPacedFrames + 1)
            app.Close();
    });
    app.RunMainLoop();
    app.tickDelegate.Reset();
    return int(milliseconds.size()) == kPacedFrames;
}

void BM_FramePacing(benchmark::State& state)
{
    const bool precise = state.range(0) != 0;
    std::vector<double> milliseconds;
    int32_t minFrameMilliseconds = 0;
    int32_t targetRate = 0;
    for (auto _ : state) {
        milliseconds.clear();
        if (!RunPacedFrames(precise, milliseconds, minFrameMilliseconds, targetRate)) {
            state.SkipWithError("no X display");
            return;
        }
    }
    const double goal = precise ? 1000.0 / targetRate : double(minFrameMilliseconds);
    double sum = 0.0;
    double deviationSum = 0.0;
    double worstDeviation = 0.0;
    for (double frame : milliseconds) {
        sum += frame;
        deviationSum += std::fabs(frame - goal);
        worstDeviation = std::max(worstDeviation, std::fabs(frame - goal));
    }
    const double mean = sum / double(milliseconds.size());
    state.counters["goal_ms"] = goal;
    state.counters["mean_ms"] = mean;
    state.counters["mean_off_percent"] = 100.0 * (mean - goal) / goal;
    state.counters["mean_dev_ms"] = deviationSum / double(milliseconds.size());
    state.counters["worst_dev_ms"] = worstDeviation;
}

}  // namespace

// Argument 0: the default pacing; 1: precise pacing.
BENCHMARK(BM_FramePacing)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
