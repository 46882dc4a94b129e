/*
 * Finds a song's length, or the state at a given time, by running a second player over the same
 * module instead of calculating positions. StartPrivatePlayer prepares that player, which then
 * advances tick by tick until the song ends or enough frames have passed. Seeking finally copies
 * the simulated state into this player, so lock_ is held only briefly at both ends.
 */
#include <cmath>

#include "audio/module/ModulePlayer.h"

namespace {

constexpr int32_t kModuleDurationRate = 44100;

}  // namespace

// A private player on the same module at start (the current order when
// negative), with auto-stop and no fade, playing.
bool ModulePlayer::StartPrivatePlayer(ModulePlayer& player, int32_t rate, int32_t startOrder)
{
    Ref<ModuleData> module;
    int32_t order = startOrder;
    {
        MutexLock lock(lock_);
        module = module_;
        if (order < 0)
            order = state_.order < 0 ? 0 : state_.order;
    }
    if (!module || !player.SetSampleRate(rate) || !player.SetModule(module.Get()) || !player.SetOrder(order, false))
        return false;
    player.SetAutoStop(true, 0.0f);
    player.Play(0.0f);
    return true;
}

double ModulePlayer::GetDuration(int32_t startOrder)
{
    Ref<ModulePlayer> player(new ModulePlayer);
    if (!StartPrivatePlayer(*player, kModuleDurationRate, startOrder))
        return 0.0;
    const int64_t limit = int64_t(kModuleMaxDurationSeconds * kModuleDurationRate);
    int64_t frames = 0;
    while (frames < limit) {
        player->Tick();
        // The tick that raises songEnded is not counted.
        if (player->state_.songEnded)
            break;
        frames += player->state_.samplesPerTick;
    }
    return double(frames) / kModuleDurationRate;
}

bool ModulePlayer::Seek(double seconds, int32_t startOrder)
{
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds > kModuleMaxDurationSeconds)
        return false;
    int32_t rate;
    {
        MutexLock lock(lock_);
        rate = state_.rate;
    }
    Ref<ModulePlayer> player(new ModulePlayer);
    if (!StartPrivatePlayer(*player, rate, startOrder))
        return false;
    ModulePlayState& s = player->state_;
    const int64_t target = int64_t(std::llround(seconds * rate));
    int64_t elapsed = 0;
    player->Tick();
    for (;;) {
        if (s.songEnded)
            return false;
        s.playTime += s.samplesPerTick;
        elapsed += s.samplesPerTick;
        player->MixChannels(s.samplesPerTick, 0, true);
        // The seek lands on a tick boundary, at or after the target: at 44100 Hz with 882 samples
        // per tick, 1.51 seconds is 66591 frames and stops at 67032.
        if (elapsed >= target)
            break;
        player->Tick();
    }
    MutexLock lock(lock_);
    // The simulation ran without lock_, so its result is dropped if the module or rate changed
    // meanwhile.
    if (module_.Get() != player->module_.Get() || state_.rate != rate)
        return false;
    MutexLock clock(clockLock_);
    state_ = s;
    state_.songEnded = 0;
    tickRead_ = tickEnd_ = 0;
    return true;
}
