// HighLevelAudio: the listener, 3D placement of sources and the HRTF switch.
#include <algorithm>
#include <cmath>

#include "audio/HighLevelAudio.h"
#include "core/containers/StackArray.h"
#include "core/io/Vfs.h"
#include "core/io/VfsFile.h"
#include "core/system/Log.h"

namespace {

// Doppler term of one speed: its sign times min(|speed| x factor, the limit).
float DopplerTerm(float speed, float factor)
{
    const float magnitude = std::min(std::fabs(speed) * factor, HighLevelAudio::kMaxDopplerSpeed);
    return speed > 0.0f ? magnitude : speed < 0.0f ? -magnitude : 0.0f;
}

// Distance roll-off: 0 inside near, 1 at far; with far equal to near, 0 up
// to that distance and 1 beyond (0/0 never reaches the clamp).
float RolloffPosition(float d, float nearDistance, float farDistance)
{
    if (farDistance == nearDistance)
        return d <= nearDistance ? 0.0f : 1.0f;
    const float t = (d - nearDistance) / (farDistance - nearDistance);
    return t > 0.0f ? std::min(t, 1.0f) : 0.0f;
}

// A response of taps taps (zeros after its end), reversed in place: the
// filter weights the newest input with its last tap.
bool PrepareHrirTaps(Array<float>& response, int32_t taps)
{
    if (!response.Resize(taps))
        return false;
    response.Reverse();
    return true;
}

}  // namespace

void HighLevelAudio::SetListener(const Geom::Vec3& position, const Geom::Mat3& axes, const Geom::Vec3& velocity)
{
    listenerPosition_ = position;
    listenerAxes_ = axes;
    listenerVelocity_ = velocity;
    listenerSpeed_ = velocity.Length();
}

void HighLevelAudio::SetSource3D(MixSource* source, const Geom::Vec3& position, const Geom::Vec3& velocity,
                                 float nearDistance, float farDistance, float rolloff, float volume, float pitch,
                                 float dopplerFactor)
{
    if (!source)
        return;
    const Geom::Vec3 rel = position - listenerPosition_;
    const float d = std::max(rel.Length(), kMinDistance);
    if (dopplerFactor > 0.0f && (velocity.x != 0.0f || velocity.y != 0.0f || velocity.z != 0.0f)) {
        const float listenerSpeed = Geom::Dot(listenerVelocity_, rel) / d;
        const float sourceSpeed = Geom::Dot(velocity, rel) / d;
        const float num = kSpeedOfSound + DopplerTerm(listenerSpeed, dopplerFactor);
        const float den = kSpeedOfSound + DopplerTerm(sourceSpeed, dopplerFactor);
        pitch *= std::max(num / den, 0.001f);
    }
    const Geom::Vec3 dir = listenerAxes_.MulColumn(rel) / d;
    const float t = RolloffPosition(d, nearDistance, farDistance);
    const float gain = float(std::pow(double(1.0f - t), double(rolloff))) * volume;
    const float pan = 0.5f - 0.5f * dir.y;

    source->Lock();
    source->SetVolume(gain, true);
    source->SetPan(pan, true);
    source->SetPitch(pitch, true);
    if (hrtfEnabled_ && gain != 0.0f)
        QueueHrir(*source, dir);
    source->Unlock();
}

// With the source's queue lock held.
void HighLevelAudio::QueueHrir(MixSource& source, const Geom::Vec3& dir)
{
    const float azimuth = dir.x == 0.0f && dir.y == 0.0f ? 0.0f : -std::atan2(dir.y, dir.x) * kDegreesPerRadian;
    const float length = dir.Length();
    const float n = length == 0.0f ? 1.0f : length;
    const float elevation = 90.0f - std::acos(std::clamp(dir.z / n, -1.0f, 1.0f)) * kDegreesPerRadian;
    StackArray<float, kInlineHrirTaps> left;
    StackArray<float, kInlineHrirTaps> right;
    hrtf_.Lookup(elevation, azimuth, left, right);
    const int32_t taps = std::max(left.count, right.count);
    if (!PrepareHrirTaps(left, taps) || !PrepareHrirTaps(right, taps))
        return;
    source.SetHrir(left.items, right.items, taps, true);
}

void HighLevelAudio::SetHrtfEnabled(bool on)
{
    MutexLock lock(audioLock_);
    if (on) {
        const String path = String::FromFormat("HRIR/hrir_%d.dat", deviceRate_);
        Ref<VfsFile> file = Vfs::OpenFile(path);
        if (!file || !hrtf_.Read(*file)) {
            LogLine::Printf("HRTF data not available for samplerate %d", deviceRate_);
            return;
        }
    }
    hrtfEnabled_ = on;
    mixer_.SetHrtfTable(on ? &hrtf_ : nullptr);
}
