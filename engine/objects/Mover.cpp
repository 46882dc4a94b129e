// Engine::Mover: construction and reflected properties.
#include "engine/objects/Mover.h"

#include "engine/objects/Registration.h"

namespace Engine {

namespace {

// k is a sample instance: each call passes its address together with a member's, and the distance
// between the two is the member's offset within Keyframe. A new Keyframe field has to be added
// here to be reflected.
void AddKeyframeProperties(StructDesc& s, const Mover::Keyframe& k)
{
    s.AddProperty(&k, &k.origin, "origin", 1, nullptr)
        .AddProperty(&k, &k.angles, "angles", 1, nullptr)
        .AddProperty(&k, &k.timeScale, "timeScale", 1, "relative time scale, -1 to teleport to next keyframe");
}

}  // namespace

// Sets the base class's collision and movement kinds; the mover's own members take their defaults
// from the header, which leave it closed with no keyframes in use.
Mover::Mover()
{
    collision.shape = CS_BRUSH;
    movement.type = MT_BRUSH;
}

Mover::~Mover() = default;

// The class name must stay the same as the one ReflectedTypeName returns for Mover. Brush's
// descriptor is fetched at the moment of this call, and RegisterProperties is handed over as a
// callback that fills in the members.
void Mover::RegisterClass(bool doRegister)
{
    RegisterEngineClass<Mover>(doRegister, "Engine::Mover", Brush::StaticClass(), 1, &RegisterProperties);
}

// Memory order, except that moverDelay follows interpolationAlpha.
void Mover::RegisterProperties(ClassDesc* classDesc, const Mover& m)
{
    // The nested struct and the enum are described first, because the keyframes and moverState
    // properties added below are of these types.
    RegisterNestedStruct<Keyframe>(classDesc, &AddKeyframeProperties);
    // The names are paired with the enumerators themselves, so the text follows any change of
    // their values; a new state needs a new pair here and a case in UpdateShaderParamTarget.
    RegisterEnum<MoverState>(classDesc, {{"MOV_CLOSED", MOV_CLOSED}, {"MOV_OPEN", MOV_OPEN},
                                         {"MOV_OPENING", MOV_OPENING}, {"MOV_CLOSING", MOV_CLOSING}});
    // The chain works on the sample m in the same way as AddKeyframeProperties does on its
    // keyframe. Four members are passed 0 where the others have 1: shaderParamTarget,
    // interpolationAlpha, moverDelay and triggered, which the mover's own code writes while it
    // runs. The last argument is a description, or null where there is none. keyframes is added as
    // one property for the whole array, of which numKeyframes tells how many entries are in use.
    classDesc->AddProperty(&m, &m.moverRotation, "moverRotation", 1, nullptr)
        .AddProperty(&m, &m.numKeyframes, "numKeyframes", 1, nullptr)
        .AddProperty(&m, &m.keyframes, "keyframes", 1, nullptr)
        .AddProperty(&m, &m.startOpenSound, "startOpenSound", 1, nullptr)
        .AddProperty(&m, &m.endOpenSound, "endOpenSound", 1, nullptr)
        .AddProperty(&m, &m.startCloseSound, "startCloseSound", 1, nullptr)
        .AddProperty(&m, &m.endCloseSound, "endCloseSound", 1, nullptr)
        .AddProperty(&m, &m.useSound, "useSound", 1, nullptr)
        .AddProperty(&m, &m.useFailSound, "useFailSound", 1, nullptr)
        .AddProperty(&m, &m.blockSound, "blockSound", 1, nullptr)
        .AddProperty(&m, &m.endOpenEvent, "endOpenEvent", 1, nullptr)
        .AddProperty(&m, &m.endCloseEvent, "endCloseEvent", 1, nullptr)
        .AddProperty(&m, &m.startMoveDelay, "startMoveDelay", 1, nullptr)
        .AddProperty(&m, &m.stayOpenTime, "stayOpenTime", 1, nullptr)
        .AddProperty(&m, &m.stayClosedTime, "stayClosedTime", 1, nullptr)
        .AddProperty(&m, &m.moveTime, "moveTime", 1, nullptr)
        .AddProperty(&m, &m.moveCurve, "moveCurve", 1, nullptr)
        .AddProperty(&m, &m.moveCurvePower, "moveCurvePower", 1, nullptr)
        .AddProperty(&m, &m.moverState, "moverState", 1, nullptr)
        .AddProperty(&m, &m.touchOpenClass, "touchOpenClass", 1, nullptr)
        .AddProperty(&m, &m.useOpenClass, "useOpenClass", 1, nullptr)
        .AddProperty(&m, &m.useNeedInventoryClass, "useNeedInventoryClass", 1, nullptr)
        .AddProperty(&m, &m.useHoverMessage, "useHoverMessage", 1, nullptr)
        .AddProperty(&m, &m.useMessage, "useMessage", 1, nullptr)
        .AddProperty(&m, &m.useFailMessage, "useFailMessage", 1, nullptr)
        .AddProperty(&m, &m.shaderParamOpen, "shaderParamOpen", 1, nullptr)
        .AddProperty(&m, &m.shaderParamClosed, "shaderParamClosed", 1, nullptr)
        .AddProperty(&m, &m.shaderParamOpening, "shaderParamOpening", 1, nullptr)
        .AddProperty(&m, &m.shaderParamClosing, "shaderParamClosing", 1, nullptr)
        .AddProperty(&m, &m.shaderParamTarget, "shaderParamTarget", 0, nullptr)
        .AddProperty(&m, &m.shaderParamFadeSpeed, "shaderParamFadeSpeed", 1, nullptr)
        .AddProperty(&m, &m.interpolationAlpha, "interpolationAlpha", 0, nullptr)
        .AddProperty(&m, &m.moverDelay, "moverDelay", 0, nullptr)
        .AddProperty(&m, &m.blockPortalVisibility, "blockPortalVisibility", 1, "block portal visibility when closed")
        .AddProperty(&m, &m.triggerOnDamage, "triggerOnDamage", 1, "trigger when damaged")
        .AddProperty(&m, &m.triggerOnce, "triggerOnce", 1, "trigger only once")
        .AddProperty(&m, &m.triggered, "triggered", 0, nullptr);
}

}  // namespace Engine
