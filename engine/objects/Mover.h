#pragma once
// Engine::Mover: a brush that moves (a door, lift or platform) along up to
// ten keyframes, driven by a four-state machine (closed, opening, open,
// closing) with timers, sounds, events and a fading shader parameter. A new
// mover is closed, collides as a brush and moves as one.
#include <cstdint>

#include "core/text/Name.h"
#include "core/text/String.h"
#include "engine/objects/Brush.h"
#include "geom/Mat3.h"
#include "geom/Vec2.h"
#include "geom/Vec3.h"
#include "geom/Vec4.h"

namespace Engine {

class Mover : public Brush {
public:
    static constexpr int32_t kMaxKeyframes = 10;

    struct Keyframe {
        Geom::Vec3 origin{0.0f, 0.0f, 0.0f};          // relative to the mover in map data, absolute once loaded
        Geom::Vec3 angles{0.0f, 0.0f, 0.0f};          // degrees
        float timeScale = 1.0f;                       // -1 teleports to the next keyframe
    };

    enum MoverState : int32_t { MOV_CLOSED = 0, MOV_OPEN = 1, MOV_OPENING = 2, MOV_CLOSING = 3 };

    // Where EvaluateKeyframes puts the mover: the travel position (0 closed
    // end, 1 open end), the keyframe segment it lies on (-1 none) and the
    // fraction of that segment.
    struct Travel {
        float position = 0.0f;
        int32_t segment = -1;
        float fraction = 0.0f;
    };

    Mover();
    ~Mover() override;

    // The state machine. Each acts only in the state it starts from (and
    // ToggleOpening only at rest); script classes cannot override them.
    virtual void StartOpening();                      // closed -> opening
    virtual void StartClosing();                      // open -> closing, the navigation area blocked
    virtual void FinishOpening();                     // opening -> open, the area opened, endOpenEvent
    virtual void FinishClosing();                     // closing -> closed, endCloseEvent
    virtual void ToggleOpening();                     // closed: StartOpening, open: StartClosing
    // shaderParamTarget := the shader parameter of the current state.
    void UpdateShaderParamTarget();
    // Touch, use and trigger may toggle: closed, or open without a timer.
    bool CanToggle() const;
    // The travel after seconds more of the current move along the eased
    // curve; no segment at rest or without two keyframes and a positive
    // total duration.
    Travel EvaluateKeyframes(float seconds) const;

    // Shader parameter fade, the open and closed timers, portal blocking.
    void Tick(float seconds) override;
    // One step of travel: the mover placed, riders carried, actors in the
    // way pushed, or the step undone and the travel reversed when one of
    // them cannot be pushed.
    void TickPhysics(float seconds) override;
    // Keyframes made absolute (not when restoring), sounds precached, the
    // serial physics pass asked for, the navigation area blocked unless open.
    void Loaded() override;
    void Trigger(Actor* instigator) override;
    void Use(Actor* user) override;
    void Bump(PhysActor* other) override;
    void TakeDamage(Core::Object* instigator, float amount, Name damageType) override;

    static void RegisterClass(bool doRegister);
    static void RegisterProperties(ClassDesc* classDesc, const Mover& sample);
    static ClassDesc* StaticClass() { return staticClass; }
    static inline ClassDesc* staticClass = nullptr;

    Geom::Vec3 moverRotation{0.0f, 0.0f, 0.0f};       // degrees per second while moving
    int32_t numKeyframes = 0;                         // in use; at most kMaxKeyframes are read
    Keyframe keyframes[kMaxKeyframes];
    String startOpenSound;
    String endOpenSound;
    String startCloseSound;
    String endCloseSound;
    String useSound;
    String useFailSound;
    String blockSound;
    Name endOpenEvent;                                // tag of the actors triggered when fully open
    Name endCloseEvent;
    float startMoveDelay = 0.0f;                      // seconds
    float stayOpenTime = 5.0f;                        // < 0: open until toggled
    float stayClosedTime = -1.0f;                     // < 0: never opens by itself
    float moveTime = 0.5f;                            // seconds for the whole travel
    Geom::Vec2 moveCurve{0.33333334f, 0.6666666f};    // inner control values of the easing curve
    float moveCurvePower = 1.0f;
    MoverState moverState = MOV_CLOSED;
    float moverDelay = 0.0f;                          // countdown, seconds
    Name touchOpenClass{"Engine::PhysActor"};
    Name useOpenClass;
    Name useNeedInventoryClass;
    String useHoverMessage;
    String useMessage;
    String useFailMessage;
    Geom::Vec4 shaderParamOpen{0.0f, 0.0f, 0.0f, 0.0f};
    Geom::Vec4 shaderParamClosed{0.0f, 0.0f, 0.0f, 0.0f};
    Geom::Vec4 shaderParamOpening{0.0f, 0.0f, 0.0f, 0.0f};
    Geom::Vec4 shaderParamClosing{0.0f, 0.0f, 0.0f, 0.0f};
    Geom::Vec4 shaderParamTarget{0.0f, 0.0f, 0.0f, 0.0f};
    float shaderParamFadeSpeed = 32.0f;               // per second
    float interpolationAlpha = 0.0f;                  // 0 closed end, 1 open end
    bool blockPortalVisibility = false;
    bool triggerOnDamage = false;
    bool triggerOnce = false;
    bool triggered = false;

private:
    // TickPhysics' stages: D the step's move, dA its turn, R the rotation of dA.
    void CarryRiders(const Geom::Vec3& move, const Geom::Vec3& turn, const Geom::Mat3& rotation);
    // False when an actor in the way cannot be pushed: the step is then undone.
    bool PushActors(const Geom::Vec3& move, const Geom::Vec3& turn, const Geom::Mat3& rotation);
    void UndoBlockedStep(PhysActor& blocker);
};

inline const char* ReflectedTypeName(const Mover*) { return "Engine::Mover"; }
inline const char* ReflectedTypeName(const Mover::Keyframe*) { return "Engine::Mover::Keyframe"; }
inline const char* ReflectedTypeName(const Mover::MoverState*) { return "Engine::Mover::MoverState"; }

}  // namespace Engine
