/*
 * Runs a child program with its standard handles on pipes. Start opens the pipes, starts a reader
 * for each output pipe, then spawns the child; Write and CloseInput serve its input. Wait, Kill
 * and Close all end the readers through ClosePipes before ForgetChild clears the state and calls
 * OnExited. A nonzero child_ marks a started child, and reaped_ records that its exit has already
 * been collected.
 */
#include "core/system/ChildProcess.h"

#include <cstring>

#include "core/containers/Array.h"
#include "core/system/ChildProcessArguments.h"
#include "core/system/ChildProcessReader.h"
#include "core/text/String.h"

ChildProcess::ChildProcess() = default;

ChildProcess::~ChildProcess() { Kill(); }

bool ChildProcess::Start(const char* executable, const char* folder, const char* arguments)
{
    Kill();
    if (!executable || !*executable)
        return false;
    if (!OpenPipes() || !StartReaders()) {
        ClosePipes(ChildProcessReader::kStop);
        return false;
    }
    // The program's own path is its first argument, as the system's loaders
    // and most programs expect.
    Array<String> split;
    split.Add(String(executable));
    SplitCommandArguments(arguments, split);
    // These pointers borrow the text of the strings in split, so split must be complete before the
    // loop and outlive Spawn. The null added last marks the end of the vector.
    Array<const char*> vector;
    for (const String& argument : split)
        vector.Add(argument.CStr());
    vector.Add(nullptr);
    const OsChildProcess::StandardHandles handles = {inputRead_, outputWrite_[0], outputWrite_[1]};
    child_ = OsChildProcess::Spawn(executable, vector.items, folder && *folder ? folder : nullptr, handles);
    // The child holds its own copies now; ours would keep the output pipes
    // from ever reaching their end.
    OsPipe::Close(inputRead_);
    OsPipe::Close(outputWrite_[0]);
    OsPipe::Close(outputWrite_[1]);
    if (!child_) {
        ClosePipes(ChildProcessReader::kStop);
        return false;
    }
    reaped_ = false;
    // The readers have been running since before Spawn, so OnOutput may arrive before this call.
    OnStarted();
    return true;
}

bool ChildProcess::OpenPipes()
{
    return OsPipe::Create(inputRead_, inputWrite_) && OsPipe::Create(outputRead_[0], outputWrite_[0]) &&
           OsPipe::Create(outputRead_[1], outputWrite_[1]) && OsPipe::Create(stopRead_, stopWrite_);
}

bool ChildProcess::StartReaders()
{
    for (uint8_t i = 0; i < 2; ++i) {
        readers_[i] = new ChildProcessReader(*this, i, outputRead_[i], stopRead_);
        readers_[i]->SetName(i == kStandardOutput ? "ChildStdout" : "ChildStderr");
        if (!readers_[i]->Start()) {
            // A reader whose thread never started is dropped here, so ClosePipes does not join it.
            // One started earlier stays in readers_ for Start's failure path to end.
            readers_[i].Reset();
            return false;
        }
    }
    return true;
}

bool ChildProcess::Write(const void* data, int32_t length)
{
    if (!data || !child_ || inputWrite_ == OsPipe::kNone)
        return false;
    if (length < 0)
        length = int32_t(std::strlen(static_cast<const char*>(data)));
    return OsPipe::WriteAll(inputWrite_, data, length);
}

bool ChildProcess::CloseInput()
{
    if (inputWrite_ == OsPipe::kNone)
        return false;
    OsPipe::Close(inputWrite_);
    return true;
}

bool ChildProcess::Wait(int32_t milliseconds)
{
    if (!child_)
        return true;
    if (!OsChildProcess::WaitExit(child_, milliseconds))
        return false;
    // Set before Close, which would otherwise release a child already collected. Draining must
    // also come first, because Close ends readers with kStop and would drop the remaining output.
    reaped_ = true;
    ClosePipes(ChildProcessReader::kDrain);
    Close();
    return true;
}

void ChildProcess::Kill()
{
    if (!child_)
        return;
    ClosePipes(ChildProcessReader::kStop);
    if (!reaped_)
        OsChildProcess::Kill(child_);
    reaped_ = true;
    ForgetChild();
}

void ChildProcess::Close()
{
    ClosePipes(ChildProcessReader::kStop);
    if (!child_)
        return;
    // A child that ended is reaped now; one still running goes on alone and
    // is reaped by the system when this process ends.
    if (!reaped_)
        OsChildProcess::Release(child_);
    ForgetChild();
}

void ChildProcess::ForgetChild()
{
    // Cleared before the callback, so an OnExited override already sees IsRunning as false.
    child_ = 0;
    reaped_ = false;
    OnExited();
}

void ChildProcess::ClosePipes(int32_t ending)
{
    // The ending is chosen before the signal: a reader woken first would still find kRunning and
    // return without draining. SetEnding keeps the first choice, so a later kStop cannot cancel a
    // drain.
    for (Ref<ChildProcessReader>& reader : readers_)
        if (reader)
            reader->SetEnding(ending);
    if (stopWrite_ != OsPipe::kNone)
        OsPipe::Signal(stopWrite_);
    for (Ref<ChildProcessReader>& reader : readers_) {
        if (reader) {
            reader->Join();
            reader.Reset();
        }
    }
    OsPipe::Close(inputRead_);
    OsPipe::Close(inputWrite_);
    for (int32_t i = 0; i < 2; ++i) {
        OsPipe::Close(outputWrite_[i]);
        OsPipe::Close(outputRead_[i]);
    }
    OsPipe::Close(stopRead_);
    OsPipe::Close(stopWrite_);
}
