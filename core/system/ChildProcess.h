#pragma once
// ChildProcess: runs a console program, feeds its standard input and hands
// its standard output and standard error, as they arrive, to virtual
// operations that a derived class overrides. A utility for tools that run
// external programs.
//
// The program is started from its path (not searched for on PATH) with an
// argument vector; the arguments text is split by the Microsoft C runtime's
// rule (core/system/ChildProcessArguments.h) and no shell ever sees it, so nothing
// in it is expanded or interpreted. The child's three standard handles are
// pipes; one reader thread per output pipe delivers what the child writes.
//
// Ending: Wait (the child ended by itself: what it left in the pipes is still
// delivered), Kill (ended at once, nothing more delivered) or Close (the
// pipes are closed and the child, if still running, is left to run on its
// own). Each calls OnExited once for a started child.
//
// Concurrency: OnOutput and OnPipeClosed run on the two reader threads,
// concurrently with each other and with the owner's thread; derived classes
// synchronise their own state. Everything else belongs to the owner's
// thread: the callbacks must not start, wait for, kill or close the child
// (ending joins the reader that runs them). The readers call the overrides,
// so a derived class calls Kill (or Wait or Close) in its own destructor; the
// base destructor no longer reaches them.
//
// Failures are false results or missing calls; nothing is logged.
#include <cstdint>

#include "core/object/RefCounted.h"
#include "core/os/OsChildProcess.h"
#include "core/os/OsPipe.h"

class ChildProcessReader;

class ChildProcess {
public:
    static constexpr int32_t kStandardOutput = 0;    // pipe indices
    static constexpr int32_t kStandardError = 1;

    ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    virtual ~ChildProcess();                          // Kill

    // Kills a running child first. folder null or empty: the child starts in
    // this process's current folder. False when the program cannot start.
    bool Start(const char* executable, const char* folder, const char* arguments);
    // One whole write to the child's standard input; length -1 writes up to
    // the NUL. False for null data, without a child, or when the child
    // stopped reading.
    bool Write(const void* data, int32_t length);
    bool CloseInput();                               // the child then reads the end of its input
    // True at once without a child; false when the child still runs after
    // the time (negative: no limit). Otherwise the output it left is
    // delivered, then Close.
    bool Wait(int32_t milliseconds);
    bool IsRunning() const { return child_ != 0; }   // started and not yet waited for, killed or closed
    void Kill();
    void Close();

    virtual void OnStarted() {}
    virtual void OnExited() {}
    // On a reader thread, for every read of 1 to 16000 bytes.
    virtual void OnOutput(const void* data, int32_t size, int32_t pipeIndex) {}
    // On a reader thread, when the child has closed that pipe.
    virtual void OnPipeClosed(int32_t pipeIndex) {}

private:
    bool OpenPipes();
    bool StartReaders();
    // Ends the readers (ending: ChildProcessReader::kStop or kDrain), joins
    // them, then closes every pipe: a descriptor is never closed while a
    // reader may still wait on it.
    void ClosePipes(int32_t ending);
    void ForgetChild();                              // after it was reaped or left to run

    OsChildProcess::Id child_ = 0;
    bool reaped_ = false;
    OsPipe::Handle inputRead_ = OsPipe::kNone;       // the child's end
    OsPipe::Handle inputWrite_ = OsPipe::kNone;
    OsPipe::Handle outputWrite_[2] = {OsPipe::kNone, OsPipe::kNone};  // the child's ends
    OsPipe::Handle outputRead_[2] = {OsPipe::kNone, OsPipe::kNone};
    OsPipe::Handle stopRead_ = OsPipe::kNone;        // signalled once to end both readers
    OsPipe::Handle stopWrite_ = OsPipe::kNone;
    Ref<ChildProcessReader> readers_[2];
};
