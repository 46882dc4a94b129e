#include "core/system/ChildProcessReader.h"

#include "core/system/ChildProcess.h"

ChildProcessReader::ChildProcessReader(ChildProcess& owner, uint8_t pipeIndex, OsPipe::Handle pipe, OsPipe::Handle stop)
    : owner_(owner), pipeIndex_(pipeIndex), pipe_(pipe), stop_(stop)
{
}

void ChildProcessReader::Run()
{
    char buffer[kBufferSize];
    for (;;) {
        const uint32_t ready = OsPipe::WaitReadable(pipe_, stop_, -1);
        if (ready & OsPipe::kStopReady) {
            if (AtomicLoad(&ending_) == kDrain)
                Drain(buffer);
            return;
        }
        if (!ReadOnce(buffer))
            return;
    }
}

bool ChildProcessReader::ReadOnce(char* buffer)
{
    const int32_t n = OsPipe::Read(pipe_, buffer, kBufferSize);
    if (n > 0) {
        owner_.OnOutput(buffer, n, pipeIndex_);
        return true;
    }
    owner_.OnPipeClosed(pipeIndex_);
    return false;
}

// The child has ended, so all it wrote is in the pipe already; a program it
// started may still hold the pipe open, so reading stops once it is empty
// rather than waiting for its end.
void ChildProcessReader::Drain(char* buffer)
{
    while (OsPipe::WaitReadable(pipe_, OsPipe::kNone, 0) & OsPipe::kPipeReady)
        if (!ReadOnce(buffer))
            return;
}
