#pragma once
// WavFilePlayback: writes what would be heard to a 16-bit WAV file of the
// started rate and channels (the host's s_output_wav, or a test). Each start
// creates the file anew; Stop closes it, rewriting its header.
#include "audio/files/SoundFile.h"
#include "audio/playback/PacedPlayback.h"

class File;

class WavFilePlayback : public PacedPlayback {
public:
    explicit WavFilePlayback(const String& path);  // available when the path is not empty
    ~WavFilePlayback() override;

    const String& GetPath() const { return path_; }

protected:
    bool OpenOutput(const PlaybackInfo& info) override;
    bool WriteBlock(const int16_t* samples, int32_t frames) override;
    void CloseOutput() override;
    const char* DeviceName() const override { return "WavFilePlayback"; }

private:
    String path_;
    Ref<File> file_;
    SoundFile sound_;
};
