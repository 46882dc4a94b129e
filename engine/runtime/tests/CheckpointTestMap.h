#pragma once
// The compiled map that the checkpoint tests, the checkpoint benchmark and
// the save-game fuzz target save and restore: the "room" fixture with a
// title and physics actors (capsules on a grid above the floor), served by
// a stored ZIP at a relative path, as hosts serve their content. The script
// module must exist while the map is built.
#include <cstdint>
#include <string>

#include "core/io/MemoryStream.h"
#include "core/io/Vfs.h"
#include "engine/objects/PhysActor.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/host/FixtureMaps.h"
#include "script/compiler/tests/ScriptArchive.h"

namespace CheckpointTestMap {

inline constexpr const char* kPath = "maps/room.cmap";
inline constexpr const char* kTitle = "Checkpoint Room";
inline constexpr const char* kArchiveName = "checkpoint-maps.zip";

// The map's bytes, with actorCount objects of the class (a physics actor
// class) spread over the room; empty when a step fails.
inline std::string Build(int32_t actorCount, const char* actorClass = "Engine::PhysActor")
{
    FixtureMapBuilder builder;
    if (!FixtureMaps::Describe(String("room"), builder))
        return {};
    builder.GetMapInfo()->title = String(kTitle);
    const int32_t side = 100;
    for (int32_t i = 0; i < actorCount; ++i) {
        auto* actor = static_cast<Engine::PhysActor*>(builder.AddActor(actorClass));
        if (!actor)
            return {};
        actor->origin = Geom::Vec3(-250.0f + 5.0f * float(i % side), -250.0f + 5.0f * float(i / side % side),
                                   16.0f + float(i / (side * side)) * 8.0f);
        actor->health = float(i % 97);
    }
    if (!builder.Build())
        return {};
    MemoryStream stream;
    if (!builder.GetMap().Save(stream, false))
        return {};
    return std::string(reinterpret_cast<const char*>(stream.GetData()), size_t(stream.GetSize()));
}

// A stored ZIP holding the map at kPath; it must outlive its mount.
inline std::string Archive(const std::string& mapBytes)
{
    return ScriptTest::BuildStoredZip({{kPath, mapBytes}});
}

inline bool Mount(const std::string& archive)
{
    return Vfs::Get()->MountMemory(archive.data(), int32_t(archive.size()), String(kArchiveName), nullptr);
}

}  // namespace CheckpointTestMap
