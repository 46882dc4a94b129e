#pragma once
// The thread that reads one output pipe of a ChildProcess and hands every
// read to the owner's OnOutput, on this thread. Internal to ChildProcess.
//
// The owner ends it through a shared stop pipe (signalled once for both
// readers) after choosing how: Stop drops whatever is still in the pipe,
// Drain first delivers what the ended child left in it. A reader that meets
// the end of its pipe on its own calls OnPipeClosed and returns.
#include <cstdint>

#include "core/threads/Thread.h"
#include "core/os/OsPipe.h"

class ChildProcess;

class ChildProcessReader : public Thread {
public:
    static constexpr int32_t kRunning = 0;
    static constexpr int32_t kDrain = 1;
    static constexpr int32_t kStop = 2;
    static constexpr int32_t kBufferSize = 16000;

    ChildProcessReader(ChildProcess& owner, uint8_t pipeIndex, OsPipe::Handle pipe, OsPipe::Handle stop);

    // Takes effect once the stop pipe is signalled; the first choice stays.
    void SetEnding(int32_t ending) { AtomicCompareExchange(&ending_, ending, kRunning); }
    void RequestStop() override { SetEnding(kStop); }
    void Run() override;

private:
    bool ReadOnce(char* buffer);                     // false once the pipe is at its end or failed
    void Drain(char* buffer);

    ChildProcess& owner_;
    uint8_t pipeIndex_;
    OsPipe::Handle pipe_;
    OsPipe::Handle stop_;
    volatile int32_t ending_ = kRunning;
};
