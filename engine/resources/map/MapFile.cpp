// MapFile: construction, Load and Save as their stages. The payload sections
// are in MapFilePayload.cpp, the lightmaps in MapFileLightmaps.cpp.
#include "engine/resources/map/MapFile.h"

#include <new>

#include "core/compression/DeflateStream.h"
#include "core/compression/InflateStream.h"
#include "core/io/Stream.h"
#include "core/system/Profiler.h"
#include "core/threads/Job.h"

MapFile::MapFile()
{
    ReplaceAsyncJob();
}

void MapFile::ReplaceAsyncJob()
{
    Job* job = Job::Create();
    if (job)
        job->SetBody(Job::Body::FromMethod(this, &MapFile::AsyncLightmapJob));
    if (asyncJob_)
        asyncJob_->Release();
    asyncJob_ = job;
}

MapFile::~MapFile()
{
    WaitForAsyncLoad();
    if (asyncJob_)
        asyncJob_->Release();
}

void MapFile::WaitForAsyncLoad()
{
    ProfileScope scope("MapFile::WaitForAsyncLoad");
    if (asyncJob_)
        asyncJob_->Wait();
}

bool MapFile::Load(Stream& source, bool skipLightmaps, bool async)
{
    ProfileScope scope("MapFile::Load");
    WaitForAsyncLoad();
    dirtyCells.Clear();
    if (!ReadHeader(source))
        return false;
    // The inflater goes with this scope, whatever the outcome.
    Ref<Stream> inflater;
    Stream* payload = &source;
    if (flags & kFlagCompressed) {
        void* memory = InflateStream::Allocate();
        if (!memory)
            return false;
        inflater = Ref<Stream>(new (memory) InflateStream(&source, Inflate::FormatZlib, false));
        payload = inflater.Get();
    }
    if (!LoadPayload(*payload) || !LoadLightmapsOrKeep(*payload, skipLightmaps, async) || !BuildPolyTables())
        return false;
    CheckTriangleNormals();
    CreateMissingHeaps();
    return true;
}

bool MapFile::ReadHeader(Stream& source)
{
    // The magic is read, not compared: a file that says otherwise but holds a map loads.
    return source.ReadValue(magic) && source.ReadValue(version) && source.ReadValue(flags) &&
           source.ReadValue(reservedWord) && version <= kVersion;
}

bool MapFile::LoadLightmapsOrKeep(Stream& payload, bool skipLightmaps, bool async)
{
    if (!skipLightmaps)
        return LoadLightmaps(payload, async);
    // The bytes of an earlier load stay; the new pages and cells must fit them.
    return LightmapLayoutFits();
}

bool MapFile::Save(Stream& target, bool compress)
{
    // The job writes lightmapData while it runs.
    WaitForAsyncLoad();
    if (!LightmapLayoutFits())
        return false;
    // The sections written are those of the current version, whatever
    // version the map was loaded from.
    const uint32_t writtenFlags = flags | (compress ? kFlagCompressed : 0u);
    if (!target.WriteValue(magic) || !target.WriteValue(kVersion) || !target.WriteValue(writtenFlags) ||
        !target.WriteValue(reservedWord))
        return false;
    if (!(writtenFlags & kFlagCompressed))
        return SavePayload(target) && SaveLightmaps(target);
    DeflateStream deflate(&target, Deflate::FormatZlib, kCompressionLevel);
    const bool written = SavePayload(deflate) && SaveLightmaps(deflate);
    // The last block and the checksum are written here: a save is whole only when they are.
    const bool finished = deflate.Close();
    return written && finished;
}
