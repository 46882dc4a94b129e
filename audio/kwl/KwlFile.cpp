// What reading and writing share: the stream, the transform and closing.
#include "audio/kwl/KwlFile.h"

// The result of finishing a writer is dropped here, so a caller that needs it calls Close itself
// first.
KwlFile::~KwlFile() { Close(); }

bool KwlFile::Attach(Stream* stream)
{
    if (!stream)
        return false;
    stream_ = stream;
    return true;
}

bool KwlFile::Close()
{
    // Runs before the releases below: finishing still codes through zlibWriter_ and rewrites the
    // header on stream_.
    const bool finished = writing_ ? FinishWriting() : true;
    zlibWriter_.Reset();
    if (zlibReader_)
        zlibReader_->Close();
    zlibReader_.Reset();
    stream_ = nullptr;
    streamReference_.Reset();
    Reset();
    return finished;
}

// Buffers stay allocated for the next open; the transform too.
void KwlFile::Reset()
{
    framesLeft_ = 0;
    totalFramesWritten_ = 0;
    // A position of N marks the decoded frame as used up.
    framePosition_ = header_.frameLength;
    currentHalf_ = 0;
    transformBuffers_.Fill(0.0f);
    spectrum_.Fill(0.0f);
    reading_ = false;
    dataEnded_ = false;
    writing_ = false;
}

float KwlFile::GetDuration() const
{
    if (!reading_ && !writing_)
        return 0.0f;
    const double rate = double(header_.sampleRate);
    if (header_.flags & kKwlFlagHasTotal)
        return float(double(header_.totalFrames) / rate);
    return float(double(header_.frameCount) * double(header_.frameLength) / rate);
}

bool KwlFile::SetUpTransform(int32_t frameLength, bool scaled)
{
    const int32_t size = 2 * frameLength;
    if (mdct_ && mdct_->GetSize() == size && mdctScaled_ == scaled)
        return true;
    const float n = float(frameLength);
    // Either pair multiplies to 1/N (N = 1024: 2/1024 x 1/2 = 1/1024), so the flag moves the
    // coefficient level, not the round-trip gain.
    mdct_ = Ref<Mdct>(scaled ? new Mdct(size, 2.0f / n, 0.5f) : new Mdct(size, 1.0f, 1.0f / n));
    mdctScaled_ = scaled;
    if (mdct_->IsValid() && mdct_->SetSinePowerWindow())
        return true;
    // Dropped so that a later call with the same size and scaling cannot match a transform whose
    // setup failed.
    mdct_.Reset();
    return false;
}
