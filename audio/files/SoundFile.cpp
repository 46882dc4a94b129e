#include "audio/files/SoundFile.h"

#include <cstring>

#include "audio/files/WavLayout.h"
#include "core/io/File.h"
#include "core/system/Log.h"

namespace {

const char* DescribeSoundSource(Stream* stream)
{
    const File* file = dynamic_cast<const File*>(stream);
    return file && !file->GetPath().IsEmpty() ? file->GetPath().CStr() : "(stream)";
}

}  // namespace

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

// A failed parse leaves no format behind: reads fail, and the channels and
// rate read 0.
bool SoundFile::ParseHeader()
{
    uint8_t header[kWavRiffHeaderBytes];
    int32_t got = 0;
    while (got < kWavRiffHeaderBytes) {
        int32_t piece = 0;
        if (!stream_->Read(header + got, kWavRiffHeaderBytes - got, piece)) {
            ClearState();
            return false;
        }
        if (piece == 0)
            break;
        got += piece;
    }
    // Whatever its kind, a stream shorter than the RIFF header is no sound:
    // an empty or cut file must not pass for a mood without chunks.
    bool parsed = false;
    if (got == kWavRiffHeaderBytes) {
        if (memcmp(header, kKwlMagic, 3) == 0)
            parsed = OpenKwl();
        else if (WavLoad32(header) == kWavRiffId)
            parsed = ParseRiffHeader(header);
        else
            parsed = OpenMood();
    }
    if (!parsed)
        ClearState();
    return parsed;
}

// The decoder reads the header itself, from the start.
bool SoundFile::OpenKwl()
{
    if (!stream_->Rewind())
        return false;
    if (!kwl_)
        kwl_ = Ref<KwlFile>(new KwlFile);
    if (!kwl_->Open(stream_))
        return false;
    format_.sampleRate = uint32_t(kwl_->GetSampleRate());
    format_.channels = uint16_t(kwl_->GetChannels());
    if (!CheckSampleRate())
        return false;
    encoding_ = Encoding::Kwl;
    sampleFormat_ = kSampleFloat;
    return true;
}

// The mood reads its chunks through the file system, not through this stream.
bool SoundFile::OpenMood()
{
    if (!stream_->Rewind())
        return false;
    Ref<MoodFile> mood(new MoodFile);
    if (!mood->Parse(*stream_, String("*mood*"), moodSeed_))
        return false;
    format_.sampleRate = uint32_t(mood->GetSampleRate());
    format_.channels = uint16_t(mood->GetChannels());
    if (!CheckSampleRate())
        return false;
    mood_ = mood;
    encoding_ = Encoding::Mood;
    sampleFormat_ = kSampleS16;
    stream_ = nullptr;
    streamReference_.Reset();
    return true;
}

// The cost of converting a rate grows with it: both formats stop at the same limit.
bool SoundFile::CheckSampleRate() const
{
    if (format_.sampleRate != 0 && format_.sampleRate <= kSoundFileMaxSampleRate)
        return true;
    LogLine::Printf("error: cannot read %s: a sample rate of %u frames per second is not supported",
                    DescribeSoundSource(stream_), format_.sampleRate);
    return false;
}

bool SoundFile::Rewind()
{
    if (!stream_ || writing_ || encoding_ == Encoding::Mood)
        return false;
    if (encoding_ == Encoding::Kwl)
        return kwl_->Rewind();
    ClearState();
    return stream_->Rewind() && ParseHeader();
}

bool SoundFile::Close()
{
    bool finished = true;
    if (writing_)
        finished = stream_->Rewind() && WriteHeader() && stream_->Flush();
    kwl_.Reset();
    mood_.Reset();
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

double SoundFile::GetDuration() const { return encoding_ == Encoding::Kwl ? double(kwl_->GetDuration()) : 0.0; }
