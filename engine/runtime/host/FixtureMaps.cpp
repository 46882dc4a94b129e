#include "engine/runtime/host/FixtureMaps.h"

namespace FixtureMaps {

namespace {

const Geom::Box3 kFirstRoom(Geom::Vec3(-256, -256, 0), Geom::Vec3(256, 256, 256));

void DescribeRooms(FixtureMapBuilder& builder)
{
    FixtureFace faces[FixtureMapBuilder::kFaceCount];
    RoomFaces(faces);
    const Geom::Box3 boxes[4] = {kFirstRoom,
                                 Geom::Box3(Geom::Vec3(256, -256, 0), Geom::Vec3(768, 256, 256)),
                                 Geom::Box3(Geom::Vec3(768, -256, 0), Geom::Vec3(1280, 256, 256)),
                                 Geom::Box3(Geom::Vec3(768, 256, 0), Geom::Vec3(1280, 768, 256))};
    for (const Geom::Box3& box : boxes)
        builder.AddRoom(box, faces);
    builder.AddDoorway(0, 1, Geom::Box3(Geom::Vec3(256, -64, 0), Geom::Vec3(256, 64, 128)), false);
    builder.AddDoorway(1, 2, Geom::Box3(Geom::Vec3(768, -64, 0), Geom::Vec3(768, 64, 128)), false);
    builder.AddDoorway(3, 2, Geom::Box3(Geom::Vec3(960, 256, 0), Geom::Vec3(1088, 256, 128)), true);
    builder.SetLeafPvs(0, {0, 1, 2});
}

}  // namespace

void RoomFaces(FixtureFace (&faces)[FixtureMapBuilder::kFaceCount])
{
    const char* const materials[FixtureMapBuilder::kFaceCount] = {"fixture/red",     "fixture/cyan",
                                                                  "fixture/green",   "fixture/magenta",
                                                                  "fixture/blue",    "fixture/grey"};
    for (int32_t k = 0; k < FixtureMapBuilder::kFaceCount; ++k)
        faces[k] = FixtureFace{String(materials[k]), 0};
}

bool Describe(const String& name, FixtureMapBuilder& builder)
{
    FixtureFace faces[FixtureMapBuilder::kFaceCount];
    RoomFaces(faces);
    if (name == "room") {
        builder.AddRoom(kFirstRoom, faces);
        return true;
    }
    if (name == "rooms") {
        DescribeRooms(builder);
        return true;
    }
    if (name == "mover") {
        builder.AddRoom(kFirstRoom, faces);
        builder.AddMover(Geom::Box3(Geom::Vec3(64, -32, 0), Geom::Vec3(128, 32, 64)), String("fixture/green"));
        return true;
    }
    return false;
}

bool Write(const String& name, const String& path)
{
    FixtureMapBuilder builder;
    return Describe(name, builder) && builder.Build() && builder.Save(path);
}

HostCamera DefaultCamera()
{
    HostCamera camera;
    camera.eye = Geom::Vec3(0.0f, 0.0f, 128.0f);
    return camera;
}

}  // namespace FixtureMaps
