// Writing the save stream: the checkpoint kept in memory, built at once or
// as a job, and the stream into any target.
#include <cstring>

#include "core/io/MemoryStream.h"
#include "core/object/Package.h"
#include "core/system/DateTime.h"
#include "core/system/Profiler.h"
#include "core/threads/Job.h"
#include "core/threads/JobSystem.h"
#include "engine/objects/Actor.h"
#include "engine/objects/MapInfo.h"
#include "engine/runtime/Runtime.h"

// The local time, the map's title and, for an actor, a line feed and the
// text its script gives for the save list (empty without a script class).
String Runtime::FormatSaveInfo(Engine::Actor* actor)
{
    const DateTime now = DateTime::Now();
    String info = String::FromFormat("%04d/%02d/%02d %02d:%02d:%02d | ", now.year, now.month, now.day, now.hour,
                                     now.minute, now.second);
    if (mapFile.mapInfo)
        info += mapFile.mapInfo->title;
    if (actor) {
        info += "\n";
        info += actor->CallGetSaveInfoText(mapFile.mapInfo);
    }
    return info;
}

// Three strings, then both object heaps as compressed packages. Without a
// loaded map (no path or no heaps) nothing is written: such a stream could
// never be restored.
bool Runtime::WriteSaveStream(Stream& stream, Engine::Actor* actor)
{
    fixedStepFrames = kFixedStepFrames;
    if (mapPath.IsEmpty() || !mapFile.mapHeap || !mapFile.metaHeap)
        return false;
    const String actorName = actor ? actor->name.ToString() : String();
    return FormatSaveInfo(actor).Write(stream) && mapPath.Write(stream) && actorName.Write(stream) &&
           mapFile.mapHeap->Save(stream, true) && mapFile.metaHeap->Save(stream, true);
}

bool Runtime::SaveCheckpointBuffer(Engine::Actor* actor, Array<uint8_t>& destination)
{
    ProfileScope scope("Runtime::SaveCheckpointBuffer");
    MemoryStream stream;
    if (!WriteSaveStream(stream, actor) || stream.GetSize() == 0 || !destination.SetCount(stream.GetSize()))
        return false;
    std::memcpy(destination.items, stream.GetData(), size_t(destination.count));
    return true;
}

// A checkpoint job still out writes checkpointBuffer too: it finishes first,
// and the later call's content is the one that stays.
bool Runtime::SaveCheckpoint(Engine::Actor* actor)
{
    WaitForCheckpointAsync();
    return SaveCheckpointBuffer(actor, checkpointBuffer);
}

// A job still out would write checkpointBuffer beside the new one, so it
// is finished first.
void Runtime::SaveCheckpointAsync(Engine::Actor* actor)
{
    WaitForCheckpointAsync();
    Job::Body body;
    body.BindMethod(this, &Runtime::CheckpointJob);
    checkpointJob = Job::Allocate(body);
    if (!checkpointJob)
        return;
    checkpointJob->SetUserData(actor);
    JobSystem::Global()->Add(checkpointJob, Job::kFlagWorkerThreads);
}

void Runtime::CheckpointJob(Job* job)
{
    SaveCheckpointBuffer(static_cast<Engine::Actor*>(job->UserData()), checkpointBuffer);
}

void Runtime::WaitForCheckpointAsync()
{
    ProfileScope scope("Runtime::WaitForCheckpointAsync");
    if (!checkpointJob)
        return;
    checkpointJob->Wait();
    checkpointJob->Release();
    checkpointJob = nullptr;
}

void Runtime::ClearCheckpoint()
{
    WaitForCheckpointAsync();
    checkpointBuffer.Clear();
}

// The script natives raise the world's checkpoint request; the host reads
// and clears it here.
void Runtime::SetCheckpointLoadRequested(bool requested)
{
    if (requested)
        RequestCheckpoint();
    else
        ClearCheckpointRequest();
}

bool Runtime::IsCheckpointLoadRequested() const
{
    return IsCheckpointRequested();
}
