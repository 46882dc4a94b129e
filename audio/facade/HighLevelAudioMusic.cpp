// HighLevelAudio: module and streamed music, and the music clock.
#include <algorithm>

#include "audio/HighLevelAudio.h"
#include "audio/module/ModuleData.h"
#include "core/io/MemoryStream.h"
#include "core/io/Vfs.h"
#include "core/io/VfsFile.h"

namespace {

// A plain case-sensitive suffix test: "x.Wav" is a module.
bool IsStreamedMusicName(const String& name)
{
    static const char* const kStreamedSuffixes[] = {"wav", "WAV", "kwl", "KWL", "mood", "MOOD"};
    for (const char* suffix : kStreamedSuffixes)
        if (name.EndsWith(suffix))
            return true;
    return false;
}

}  // namespace

bool HighLevelAudio::PlayMusic(const String& name, float fadeSeconds, bool loop)
{
    Ref<VfsFile> file = Vfs::OpenFile(name);
    return PlayMusicSource(IsStreamedMusicName(name), Ref<Stream>(file.Get()), fadeSeconds, loop);
}

bool HighLevelAudio::PlayMusicFromMemory(const String& name, float fadeSeconds, bool loop)
{
    Ref<VfsFile> file = Vfs::OpenFile(name);
    if (!IsStreamedMusicName(name))
        return PlayMusicSource(false, Ref<Stream>(file.Get()), fadeSeconds, loop);
    Ref<Stream> copy = file ? CopyToMemory(*file) : Ref<Stream>();
    if (file)
        file->Close();
    return PlayMusicSource(true, copy, fadeSeconds, loop);
}

// A file too large for memory is a stream that does not open, never a fatal
// allocation failure.
Ref<Stream> HighLevelAudio::CopyToMemory(Stream& file)
{
    Ref<MemoryStream> memory(new MemoryStream);
    if (!memory)
        return Ref<Stream>();
    const int64_t size = file.Size();
    if (size > INT32_MAX || (size > 0 && !memory->Reserve(int32_t(size))))
        return Ref<Stream>();
    if (!memory->CopyFrom(file, -1) || !memory->Rewind())
        return Ref<Stream>();
    return Ref<Stream>(memory.Get());
}

bool HighLevelAudio::PlayMusicSource(bool streamed, const Ref<Stream>& stream, float fadeSeconds, bool loop)
{
    {
        // The old music stops before the new one is known to load, so a failed load leaves no new
        // music playing. The lock is given up before a module loads because MixCallback needs it
        // for its device requests.
        MutexLock lock(audioLock_);
        StopMusicLocked(fadeSeconds);
    }
    if (streamed) {
        MutexLock lock(audioLock_);
        ResetMusicClocks();
        musicHandle_ = streaming_.Open(stream, 2, loop, fadeSeconds, 1.0f, kStreamMusic);
        return true;
    }
    Ref<ModuleData> module(new ModuleData);
    if (!module || !stream || !module->Load(*stream, kModuleFormatDetect, 0))
        return false;
    MutexLock lock(audioLock_);
    // Reset again, since a stream still fading out may have been mixed, and counted, while the
    // module loaded without the lock.
    ResetMusicClocks();
    modulePlayer_.SetModule(module.Get());
    modulePlayer_.Play(fadeSeconds);
    return true;
}

void HighLevelAudio::StopMusic(float fadeSeconds)
{
    MutexLock lock(audioLock_);
    StopMusicLocked(fadeSeconds);
}

// Needs audioLock_ held. A module stops at once, whereas a stream gets the fade; its handle is
// forgotten immediately, so a later stop does not close it again.
void HighLevelAudio::StopMusicLocked(float fadeSeconds)
{
    ResetMusicClocks();
    modulePlayer_.Stop(0);
    modulePlayer_.SetModule(nullptr);
    if (musicHandle_ >= 0) {
        streaming_.Close(musicHandle_, fadeSeconds);
        musicHandle_ = -1;
    }
}

void HighLevelAudio::PauseMusic()
{
    MutexLock lock(audioLock_);
    // MixCallback then skips module and streams alike, so sounds started by PlayStream fall silent
    // too and the music frame count stands still.
    musicEnabled_ = false;
}

void HighLevelAudio::ResumeMusic()
{
    MutexLock lock(audioLock_);
    musicEnabled_ = true;
}

void HighLevelAudio::ToggleMusic()
{
    MutexLock lock(audioLock_);
    musicEnabled_ = !musicEnabled_;
}

float HighLevelAudio::GetMusicTime(float elapsedSeconds)
{
    MutexLock lock(audioLock_);
    if (musicEnabled_) {
        // The frame count grows by whole requests, so the clock closes only part of the gap to raw
        // per call. With 48000 frames at 48000 Hz and a latency of 0.05, raw is 0.95; from a clock
        // of 0.90 with 0.01 elapsed, k is 0.2 and the clock moves to 0.91.
        const double raw = double(musicFramesMixed_) / double(deviceRate_) - double(deviceLatency_);
        const double k = deviceLatency_ > 0.0f ? std::min(1.0, double(elapsedSeconds) / double(deviceLatency_)) : 1.0;
        musicClock_ += (raw - musicClock_) * k;
    }
    // raw is negative until more than the latency has been mixed; the clock may follow it there,
    // but callers get 0.
    return float(std::max(0.0, musicClock_));
}
