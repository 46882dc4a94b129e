// Engine::MapInfo: construction and reflected properties.
#include "engine/objects/MapInfo.h"

#include "engine/objects/Registration.h"

namespace Engine {

namespace {

// Like the other helpers here, it describes its struct through a sample object: the sample's
// address and a member's address go in as a pair, so both have to come from the same object.
void AddLightmappingProperties(StructDesc& s, const MapInfo::Lightmapping& l)
{
    s.AddProperty(&l, &l.blurDirect, "blurDirect", 1, nullptr);
}

void AddDecalVertexProperties(StructDesc& s, const MapInfo::DecalVertex& v)
{
    s.AddProperty(&v, &v.pos, "pos", 0, nullptr).AddProperty(&v, &v.uv, "uv", 0, nullptr);
}

// The one Decal member left out is plane: it can be worked out again from the first three
// vertices, so reflection need not carry it.
void AddDecalProperties(StructDesc& s, const MapInfo::Decal& d)
{
    s.AddProperty(&d, &d.vertexCount, "vertexCount", 0, nullptr)
        .AddProperty(&d, &d.lifetime, "lifetime", 0, nullptr)
        .AddProperty(&d, &d.flags, "flags", 0, nullptr)
        .AddProperty(&d, &d.box, "box", 0, nullptr)
        .AddProperty(&d, &d.vertex, "vertex", 0, nullptr)
        .AddProperty(&d, &d.lifetimeMin, "lifetimeMin", 0, nullptr)
        .AddProperty(&d, &d.ti, "ti", 0, nullptr)
        .AddProperty(&d, &d.pi, "pi", 0, nullptr)
        .AddProperty(&d, &d.mi, "mi", 0, nullptr)
        .AddProperty(&d, &d.bi, "bi", 0, nullptr);
}

// Covers every member of the hull; one added to the struct needs its own entry here, or reflection
// will not know it.
void AddNavAgentHullProperties(StructDesc& s, const MapInfo::NavAgentHull& h)
{
    s.AddProperty(&h, &h.voxelSize, "voxelSize", 1, nullptr)
        .AddProperty(&h, &h.voxelHeight, "voxelHeight", 1, nullptr)
        .AddProperty(&h, &h.maxSlope, "maxSlope", 1, nullptr)
        .AddProperty(&h, &h.agentRadius, "agentRadius", 1, nullptr)
        .AddProperty(&h, &h.agentHeight, "agentHeight", 1, nullptr)
        .AddProperty(&h, &h.agentStepHeight, "agentStepHeight", 1, nullptr)
        .AddProperty(&h, &h.minRegionSurface, "minRegionSurface", 1, nullptr)
        .AddProperty(&h, &h.cellSize, "cellSize", 1, nullptr)
        .AddProperty(&h, &h.simplifyThreshold, "simplifyThreshold", 1, nullptr);
}

}  // namespace

// The starting values come from the member initialisers in the header. The decal ring starts
// empty, so AllocDecal returns null until decals is given a size.
MapInfo::MapInfo() = default;

MapInfo::~MapInfo() = default;

// The parent class is fetched from Core::Object when this runs. RegisterProperties goes in as a
// function pointer, so the properties are described when RegisterEngineClass calls it, not here.
void MapInfo::RegisterClass(bool doRegister)
{
    RegisterEngineClass<MapInfo>(doRegister, "Engine::MapInfo", Core::Object::StaticClass(), 0,
                                 &RegisterProperties);
}

// Memory order, except that decalMaterials follows decalIndex.
void MapInfo::RegisterProperties(ClassDesc* classDesc, const MapInfo& m)
{
    // The nested structs are registered ahead of the class's own properties, and DecalVertex ahead
    // of Decal, which holds an array of it. Keep a new struct before the first property that uses
    // it.
    RegisterNestedStruct<Lightmapping>(classDesc, &AddLightmappingProperties);
    RegisterNestedStruct<DecalVertex>(classDesc, &AddDecalVertexProperties);
    RegisterNestedStruct<Decal>(classDesc, &AddDecalProperties);
    RegisterNestedStruct<NavAgentHull>(classDesc, &AddNavAgentHullProperties);
    // Map settings such as the title, fog and hulls pass 1; values that change in play, such as
    // the time scale, camera shake and decals, pass 0. decalIndex is registered too, which is why
    // AllocDecal brings it into range before use.
    classDesc->AddProperty(&m, &m.title, "title", 1, nullptr)
        .AddProperty(&m, &m.author, "author", 1, nullptr)
        .AddProperty(&m, &m.description, "description", 1, nullptr)
        .AddProperty(&m, &m.musicFile, "musicFile", 1, nullptr)
        .AddProperty(&m, &m.totalKills, "totalKills", 1, nullptr)
        .AddProperty(&m, &m.totalSecrets, "totalSecrets", 1, nullptr)
        .AddProperty(&m, &m.timeScale, "timeScale", 0, nullptr)
        .AddProperty(&m, &m.targetTimeScale, "targetTimeScale", 0, nullptr)
        .AddProperty(&m, &m.timeScaleStep, "timeScaleStep", 0, nullptr)
        .AddProperty(&m, &m.cameraShakeAmount, "cameraShakeAmount", 0, nullptr)
        .AddProperty(&m, &m.cameraShakeTimer, "cameraShakeTimer", 0, nullptr)
        .AddProperty(&m, &m.nearClip, "nearClip", 1, nullptr)
        .AddProperty(&m, &m.farClip, "farClip", 1, nullptr)
        .AddProperty(&m, &m.fogNear, "fogNear", 1, nullptr)
        .AddProperty(&m, &m.fogFar, "fogFar", 1, nullptr)
        .AddProperty(&m, &m.fogPower, "fogPower", 1, nullptr)
        .AddProperty(&m, &m.fogColor, "fogColor", 1, nullptr)
        .AddProperty(&m, &m.lightmapping, "lightmapping", 1, nullptr)
        .AddProperty(&m, &m.semisolidsBlockVis, "semisolidsBlockVis", 1, nullptr)
        .AddProperty(&m, &m.editorDrawHullIndex, "editorDrawHullIndex", 1, nullptr)
        .AddProperty(&m, &m.numNavHulls, "numNavHulls", 1, nullptr)
        .AddProperty(&m, &m.navHulls, "navHulls", 1, nullptr)
        .AddProperty(&m, &m.decals, "decals", 0, nullptr)
        .AddProperty(&m, &m.permanentDecals, "permanentDecals", 0, nullptr)
        .AddProperty(&m, &m.decalIndex, "decalIndex", 0, nullptr)
        .AddProperty(&m, &m.decalMaterials, "decalMaterials", 0, nullptr)
        .AddProperty(&m, &m.permanentDecalsBackdrop, "permanentDecalsBackdrop", 0, nullptr);
}

}  // namespace Engine
