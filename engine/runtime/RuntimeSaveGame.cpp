// Save-game files: the checkpoint written whole over the old file, and
// restored from one.
#include "core/io/BufferedStream.h"
#include "core/io/File.h"
#include "engine/objects/Game.h"
#include "engine/runtime/Runtime.h"

// The new file replaces the old one only once all of it was written, so a
// full disk or a crash midway never costs the previous save.
bool Runtime::SaveGame(const String& path, Engine::Actor* actor)
{
    const Engine::Game* game = GetGame();
    if (!game || !game->playing)
        return true;
    if (!SaveCheckpoint(actor))
        return false;
    File file;
    if (!file.OpenWriteTemp(path, File::ShareRead))
        return false;
    if (!file.WriteAll(checkpointBuffer.items, checkpointBuffer.count)) {
        file.Discard();
        return false;
    }
    return file.Close();
}

bool Runtime::LoadGame(const String& path, String& actorName)
{
    File file;
    if (!file.Open(path, File::ModeRead, File::ShareAll))
        return false;
    BufferedStream stream(&file, kSaveFileBufferBytes);
    return LoadGameStream(stream, actorName);
}
