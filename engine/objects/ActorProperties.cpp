// Engine::Actor's reflected properties: its six nested structs, then the
// class's own fields. Render bounds, lightmap offset and corona colour need
// the registered Geom and Image types.
#include "engine/objects/Actor.h"
#include "engine/objects/Model.h"
#include "engine/objects/ParticleEffect.h"
#include "engine/objects/Registration.h"
#include "engine/objects/ZoneInfo.h"

namespace Engine {

namespace {

// Describes the struct's fields for reflection. Each call passes the address of the sample object
// and of one member, and the distance between the two is the member's offset; the sample's values
// are not read. The other Add functions here work the same way.
void AddEditorVarsProperties(StructDesc& s, const Actor::EditorVars& v)
{
    s.AddProperty(&v, &v.icon, "icon", 1, "skin icon name")
        .AddProperty(&v, &v.scale, "scale", 1, nullptr)
        .AddProperty(&v, &v.height, "height", 1, nullptr);
}

void AddTimerInfoProperties(StructDesc& s, const Actor::TimerInfo& t)
{
    // A member missing from this chain is not described, so a new TimerInfo field that reflection
    // has to know needs its own call here.
    s.AddProperty(&t, &t.param, "param", 0, nullptr)
        .AddProperty(&t, &t.period, "period", 0, nullptr)
        .AddProperty(&t, &t.counter, "counter", 0, nullptr)
        .AddProperty(&t, &t.flags, "flags", 0, nullptr)
        .AddProperty(&t, &t.loops, "loops", 0, nullptr);
}

// model and particleEffect are strong references (Ref<>): a load takes the
// reference that the actor drops when it is destroyed.
void AddRenderInfoProperties(StructDesc& s, const Actor::RenderInfo& r)
{
    // The names and the objects they go with are separate properties: modelName and
    // particleEffectName pass 1 as the fourth argument, the model and particleEffect references
    // pass 0.
    s.AddProperty(&r, &r.zone, "zone", 0, nullptr)
        .AddProperty(&r, &r.box, "box", 0, nullptr)
        .AddProperty(&r, &r.localBox, "localBox", 0, nullptr)
        .AddProperty(&r, &r.lightmapIndex, "lightmapIndex", 0, nullptr)
        .AddProperty(&r, &r.lightmapOffset, "lightmapOffset", 0, nullptr)
        .AddProperty(&r, &r.modelName, "modelName", 1, nullptr)
        .AddProperty(&r, &r.modelMaterialOverride, "modelMaterialOverride", 1, nullptr)
        .AddProperty(&r, &r.particleEffectName, "particleEffectName", 1, nullptr)
        .AddProperty(&r, &r.model, "model", 0, nullptr)
        .AddProperty(&r, &r.particleEffect, "particleEffect", 0, nullptr);
}

void AddAmbientSoundProperties(StructDesc& s, const Actor::AmbientSound& a)
{
    // The quoted names do not follow the members: renaming volume in C++ leaves the reflected name
    // unchanged until the string is edited too.
    s.AddProperty(&a, &a.sound, "sound", 1, nullptr)
        .AddProperty(&a, &a.volume, "volume", 1, nullptr)
        .AddProperty(&a, &a.pitch, "pitch", 1, nullptr);
}

void AddCoronaProperties(StructDesc& s, const Actor::Corona& c)
{
    // The fourth argument differs within this struct: fadeOut and fadeTo pass 0, the fields before
    // them 1. Keep each value with its field when lines are moved.
    s.AddProperty(&c, &c.material, "material", 1, nullptr)
        .AddProperty(&c, &c.color, "color", 1, nullptr)
        .AddProperty(&c, &c.range, "range", 1, nullptr)
        .AddProperty(&c, &c.farRange, "farRange", 1, nullptr)
        .AddProperty(&c, &c.nearSize, "nearSize", 1, nullptr)
        .AddProperty(&c, &c.farSize, "farSize", 1, nullptr)
        .AddProperty(&c, &c.fadeOut, "fadeOut", 0, nullptr)
        .AddProperty(&c, &c.fadeTo, "fadeTo", 0, nullptr);
}

void AddStateStackProperties(StructDesc& s, const Actor::StateStack& st)
{
    // These two fields parallel current_state_delegate and current_state in the class's own list
    // below, so a change to how a state is represented concerns both places.
    s.AddProperty(&st, &st.state_delegate, "state_delegate", 0, nullptr)
        .AddProperty(&st, &st.state_name, "state_name", 0, nullptr);
}

}  // namespace

// The actor passed in serves only as a sample to take member addresses from; what its fields
// contain does not matter here.
void Actor::RegisterProperties(ClassDesc* classDesc, const Actor& a)
{
    // The structs come before the class's fields, because fields such as timers, renderInfo and
    // corona are built from them. Each call pairs a struct type with the function that describes
    // it, and that function must take a const reference to the same type.
    RegisterNestedStruct<EditorVars>(classDesc, &AddEditorVarsProperties);
    RegisterNestedStruct<TimerInfo>(classDesc, &AddTimerInfoProperties);
    RegisterNestedStruct<RenderInfo>(classDesc, &AddRenderInfoProperties);
    RegisterNestedStruct<AmbientSound>(classDesc, &AddAmbientSoundProperties);
    RegisterNestedStruct<Corona>(classDesc, &AddCoronaProperties);
    RegisterNestedStruct<StateStack>(classDesc, &AddStateStackProperties);
    // A nested struct appears here as one property: renderInfo is added whole, and its box or
    // model is found through the description of RenderInfo.
    classDesc->AddProperty(&a, &a.tag, "tag", 1, nullptr)
        .AddProperty(&a, &a.origin, "origin", 1, nullptr)
        .AddProperty(&a, &a.scale, "scale", 1, nullptr)
        .AddProperty(&a, &a.angles, "angles", 1, nullptr)
        .AddProperty(&a, &a.velocity, "velocity", 0, nullptr)
        .AddProperty(&a, &a.timers, "timers", 0, nullptr)
        .AddProperty(&a, &a.editor, "editor", 1, nullptr)
        .AddProperty(&a, &a.renderInfo, "renderInfo", 1, nullptr)
        .AddProperty(&a, &a.ambientSound, "ambientSound", 1, nullptr)
        .AddProperty(&a, &a.corona, "corona", 1, nullptr)
        .AddProperty(&a, &a.localToWorld, "localToWorld", 0, nullptr)
        .AddProperty(&a, &a.worldToLocal, "worldToLocal", 0, nullptr)
        .AddProperty(&a, &a.current_state_delegate, "current_state_delegate", 0, nullptr)
        .AddProperty(&a, &a.current_state, "current_state", 0, nullptr)
        .AddProperty(&a, &a.state_wait_counter, "state_wait_counter", 0, nullptr)
        .AddProperty(&a, &a.state_stack, "state_stack", 0, nullptr)
        .AddProperty(&a, &a.audioDamping, "audioDamping", 0, nullptr)
        .AddProperty(&a, &a.targetAudioDamping, "targetAudioDamping", 0, nullptr);
}

}  // namespace Engine
