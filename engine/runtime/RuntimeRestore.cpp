// Restoring a save stream: the map it names loaded again, then its objects
// replaced by the saved ones.
#include <cstring>

#include "core/io/MemoryStream.h"
#include "core/object/Package.h"
#include "core/system/Log.h"
#include "core/system/Profiler.h"
#include "engine/objects/Game.h"
#include "engine/runtime/Runtime.h"

namespace {

// The header's texts are a date line, a map path and an actor name: a
// length beyond this is a damaged or hostile stream, refused before any
// allocation.
constexpr int32_t kMaxSaveTextBytes = 1 << 20;

bool ReadSaveText(Stream& stream, Array<char>& text)
{
    int32_t length = 0;
    if (!stream.ReadValue(length) || length < 0 || length > kMaxSaveTextBytes)
        return false;
    const int64_t left = stream.BytesLeft();
    if (left >= 0 && length > left)
        return false;
    return text.SetCount(length) && stream.ReadExact(text.items, length);
}

bool IsSavePathSeparator(char c)
{
    return c == '/' || c == '\\';
}

// The stream comes from outside: its map path may only name a map below the
// content folders, as the hosts load them, never any other readable file.
bool IsContentRelativePath(const Array<char>& path)
{
    if (!path.IsEmpty() && IsSavePathSeparator(path[0]))
        return false;
    if (path.count >= 2 && path[1] == ':')
        return false;
    int32_t componentStart = 0;
    for (int32_t i = 0; i <= path.count; ++i) {
        if (i < path.count && path[i] == 0)
            return false;
        if (i == path.count || IsSavePathSeparator(path[i])) {
            if (i - componentStart == 2 && path[componentStart] == '.' && path[componentStart + 1] == '.')
                return false;
            componentStart = i + 1;
        }
    }
    return true;
}

String SaveTextString(const Array<char>& text)
{
    return String(text.items, text.count);
}

bool NamesPath(const Array<char>& text, const String& path)
{
    return !path.IsEmpty() && text.count == path.Length() &&
           std::memcmp(text.items, path.CStr(), size_t(text.count)) == 0;
}

}  // namespace

// A failure once the map path was accepted leaves fresh empty heaps, so no
// half-restored object graph stays live.
bool Runtime::LoadGameStream(Stream& stream, String& actorName)
{
    ProfileScope scope("Runtime::LoadGameStream");
    Array<char> info;
    Array<char> path;
    if (!ReadSaveText(stream, info) || !ReadSaveText(stream, path))
        return false;
    // The map in play came from the host, whatever its path: its own
    // checkpoints name it.
    if (!IsContentRelativePath(path) && !NamesPath(path, mapPath)) {
        LogLine::Printf("refusing map path `%s' in saved game", SaveTextString(path).CStr());
        return false;
    }
    Array<char> name;
    if (!ReadSaveText(stream, name) || !LoadMap(SaveTextString(path), false) || !RestoreObjectHeaps(stream)) {
        ClearObjectHeaps();
        return false;
    }
    actorName = SaveTextString(name);
    if (Engine::Game* game = GetGame())
        game->playing = 1;
    return true;
}

bool Runtime::RestoreObjectHeaps(Stream& stream)
{
    mapFile.CreateObjectHeaps();
    if (!mapFile.mapHeap->Load(stream) || !mapFile.metaHeap->Load(stream))
        return false;
    mapFile.FindMapInfo();
    renderer.mapRenderer.AttachActors(true);
    trace.UpdateTree();
    return true;
}

// The renderer and the trace drop what they held of the objects let go.
void Runtime::ClearObjectHeaps()
{
    mapFile.CreateObjectHeaps();
    mapFile.FindMapInfo();
    renderer.mapRenderer.AttachActors(true);
    trace.UpdateTree();
}

bool Runtime::LoadCheckpointBuffer(String& actorName)
{
    return LoadCheckpointBuffer(actorName, checkpointBuffer);
}

// A checkpoint job still out may be writing the bytes (checkpointBuffer):
// they are read once it is done.
bool Runtime::LoadCheckpointBuffer(String& actorName, const Array<uint8_t>& bytes)
{
    ProfileScope scope("Runtime::LoadCheckpointBuffer");
    WaitForCheckpointAsync();
    MemoryStream stream = MemoryStream::FromBuffer(bytes.items, bytes.count);
    if (LoadGameStream(stream, actorName))
        return true;
    ClearObjectHeaps();
    return false;
}
