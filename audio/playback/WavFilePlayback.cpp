/*
 * Sends each played block to a PCM WAV file. The sound_ encoder writes through file_, so the file
 * is opened before it and closed after it.
 */
#include "audio/playback/WavFilePlayback.h"

#include "core/io/File.h"
#include "core/system/Log.h"

WavFilePlayback::WavFilePlayback(const String& path) : path_(path) { available_ = !path.IsEmpty(); }

// Stop runs here because the base destructor could no longer reach this class's CloseOutput.
WavFilePlayback::~WavFilePlayback() { Stop(); }

bool WavFilePlayback::OpenOutput(const PlaybackInfo& info)
{
    file_ = Ref<File>(new File);
    if (!file_->OpenWrite(path_, File::ShareRead) ||
        !sound_.Create(file_.Get(), 2, info.sampleRate, info.channels, kWaveTagPcm)) {
        LogLine::Printf("WavFilePlayback: cannot write %s", path_.CStr());
        file_.Reset();
        return false;
    }
    return true;
}

bool WavFilePlayback::WriteBlock(const int16_t* samples, int32_t frames)
{
    const int32_t channels = sound_.GetChannels();
    int32_t written = 0;
    // A short write counts as a failure even when Write itself returns true.
    return sound_.Write(samples, frames, channels, written, 2) && written == frames;
}

void WavFilePlayback::CloseOutput()
{
    sound_.Close();
    if (file_)
        file_->Close();
    file_.Reset();
}
