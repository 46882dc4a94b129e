#include "audio/files/SoundFile.h"

SoundFile::~SoundFile() { Close(); }

bool SoundFile::Open(Stream* stream)
{
    if (!Close())
        return false;
    if (!stream)
        return false;
    stream_ = stream;
    return ParseHeader();
}

bool SoundFile::Open(const Ref<Stream>& stream)
{
    if (!Close())
        return false;
    if (!stream)
        return false;
    streamReference_ = stream;
    stream_ = stream.Get();
    return ParseHeader();
}

bool SoundFile::Rewind()
{
    if (!stream_ || writing_)
        return false;
    ClearState();
    return stream_->Rewind() && ParseHeader();
}

bool SoundFile::Close()
{
    bool finished = true;
    if (writing_)
        finished = stream_->Rewind() && WriteHeader() && stream_->Flush();
    stream_ = nullptr;
    streamReference_.Reset();
    ClearState();
    imaChannels_.Free();
    raw_.Free();
    decodedBlock_.Free();
    return finished;
}

void SoundFile::ClearState()
{
    format_ = WaveFormat{};
    pendingSilence_ = 0;
    riffBytesLeft_ = 0;
    dataBytesLeft_ = 0;
    blockPosition_ = 0;
    blockLength_ = 0;
    encoding_ = Encoding::None;
    sampleFormat_ = 0;
    framesWritten_ = 0;
    writing_ = false;
}
