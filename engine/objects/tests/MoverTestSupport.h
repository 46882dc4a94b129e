#pragma once
// What the mover tests share: a world with sound (each of the mover's seven
// sounds defined with its own near radius, so that a slot's radius tells
// which sound it played last), a record of the navigation area's changes,
// and a small geometric trace: static wall boxes and the boxes the actors
// leave in their tree slots, swept and tested as axis-aligned boxes.
// Boxes that only touch (within kTouch) do not overlap; a sweep ignores
// what it starts inside, so a box may always leave an overlap.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/object/WeakRef.h"
#include "engine/objects/Mover.h"
#include "engine/objects/Registration.h"
#include "engine/objects/tests/SoundActorWorld.h"

class BoxTraceWorld : public SoundActorWorld {
public:
    static constexpr float kTouch = 1e-4f;

    using SoundActorWorld::SoundActorWorld;

    // The actor takes the next tree slot, holding its swept bounds.
    void Add(Engine::PhysActor& actor)
    {
        actor.treeSlot = int32_t(slots.size());
        slots.push_back({&actor, actor.GetSweptBounds()});
    }
    const Geom::Box3& SlotBox(const Engine::PhysActor& actor) const { return slots[size_t(actor.treeSlot)].box; }

    static bool Overlap(const Geom::Box3& a, const Geom::Box3& b)
    {
        for (int32_t k = 0; k < 3; ++k)
            if (!(a.minv[k] < b.maxv[k] - kTouch && b.minv[k] < a.maxv[k] - kTouch))
                return false;
        return true;
    }
    bool InsideAWall(const Geom::Box3& box) const
    {
        return std::any_of(walls.begin(), walls.end(), [&](const Geom::Box3& wall) { return Overlap(box, wall); });
    }

    void UpdateActorBounds(int32_t treeSlot, const Geom::Box3& box) override
    {
        if (treeSlot >= 0 && size_t(treeSlot) < slots.size())
            slots[size_t(treeSlot)].box = box;
    }
    void RemoveActor(int32_t treeSlot) override
    {
        if (treeSlot >= 0 && size_t(treeSlot) < slots.size())
            slots[size_t(treeSlot)].actor = nullptr;
    }
    bool TestBox(const Geom::Box3& box, const Geom::Vec3& position, uint32_t flags, Engine::Actor* ignore) override
    {
        ++boxTests;
        Geom::Box3 placed = box;
        placed.Translate(position);
        bool hit = InsideAWall(placed);
        ForEachObstacle(flags, ignore, [&](const Slot& slot) { hit = hit || Overlap(placed, slot.box); });
        return hit;
    }
    void GetActorsInBox(const Geom::Box3& box, Array<Ref<Core::Object>>& out, Engine::Actor* leaveOut) override
    {
        for (const Slot& slot : slots)
            if (slot.actor != nullptr && slot.actor != leaveOut && Overlap(box, slot.box))
                out.Add(Ref<Core::Object>(slot.actor));
    }
    BoxHit TraceBox(const Geom::Box3& box, const Geom::Ray3& ray, float maxFraction, uint32_t flags,
                    Engine::Actor* ignore) override
    {
        Geom::Box3 start = box;
        start.Translate(ray.c);
        BoxHit first;
        first.fraction = maxFraction;
        auto consider = [&](const Geom::Box3& obstacle, Core::Object* actor) {
            const float t = EntryFraction(start, ray.d, obstacle);
            if (t >= 0.0f && t < first.fraction) {
                first.hit = true;
                first.fraction = t;
                first.actor = Ref<Core::Object>(actor);
            }
        };
        for (const Geom::Box3& wall : walls)
            consider(wall, nullptr);
        ForEachObstacle(flags, ignore, [&](const Slot& slot) { consider(slot.box, slot.actor); });
        return first;
    }
    void SetNavAreaEnabled(int32_t area, bool enabled) override
    {
        navChanges.push_back(std::to_string(area) + (enabled ? " open" : " blocked"));
    }

    std::vector<Geom::Box3> walls;
    std::vector<std::string> navChanges;
    int32_t boxTests = 0;

private:
    struct Slot {
        Engine::PhysActor* actor;                     // null once it left the tree
        Geom::Box3 box;
    };

    template <typename Visit>
    void ForEachObstacle(uint32_t flags, Engine::Actor* ignore, Visit&& visit) const
    {
        for (const Slot& slot : slots)
            if (slot.actor != nullptr && slot.actor != ignore && (slot.actor->collision.collisionCategory & flags) != 0)
                visit(slot);
    }

    // Where along d the moving box first meets the obstacle; -1 when it
    // never does within one d, starts inside it, or only slides along it.
    static float EntryFraction(const Geom::Box3& moving, const Geom::Vec3& d, const Geom::Box3& obstacle)
    {
        if (Overlap(moving, obstacle))
            return -1.0f;
        float enter = 0.0f;
        float leave = 1.0f;
        for (int32_t k = 0; k < 3; ++k) {
            if (d[k] == 0.0f) {
                if (!(moving.minv[k] < obstacle.maxv[k] - kTouch && obstacle.minv[k] < moving.maxv[k] - kTouch))
                    return -1.0f;
                continue;
            }
            const float a = (obstacle.minv[k] - moving.maxv[k]) / d[k];   // the faces meet
            const float b = (obstacle.maxv[k] - moving.minv[k]) / d[k];   // the far faces part
            enter = std::max(enter, std::min(a, b));
            leave = std::min(leave, std::max(a, b));
        }
        return enter < leave ? enter : -1.0f;
    }

    std::vector<Slot> slots;
};

// An actor that notes the text messages it receives.
template <typename Base>
class JournalActor : public Base {
public:
    void TextMessage(Engine::Actor* sender, const String& text, float value) override
    {
        journal.push_back(std::string(sender ? "from an actor: " : "") + text.CStr() + " " + std::to_string(value));
    }

    static inline ClassDesc* staticClass = nullptr;
    static inline std::vector<std::string> journal;
};
using JournalActorPlain = JournalActor<Engine::Actor>;
using JournalPhysActor = JournalActor<Engine::PhysActor>;

class MoverTestBase : public ActorSoundTestBase {
protected:
    // The seven sounds by field, each named as it is used.
    static constexpr struct {
        String Engine::Mover::*field;
        const char* name;
    } kSounds[] = {
        {&Engine::Mover::startOpenSound, "start-open"}, {&Engine::Mover::endOpenSound, "end-open"},
        {&Engine::Mover::startCloseSound, "start-close"}, {&Engine::Mover::endCloseSound, "end-close"},
        {&Engine::Mover::useSound, "use"}, {&Engine::Mover::useFailSound, "use-fail"},
        {&Engine::Mover::blockSound, "block"},
    };

    void SetUp() override
    {
        ActorSoundTestBase::SetUp();
        Engine::RegisterEngineClass<JournalActorPlain>(true, "Engine::JournalActor", Engine::Actor::StaticClass(), 0,
                                                       nullptr);
        Engine::RegisterEngineClass<JournalPhysActor>(true, "Engine::JournalPhysActor",
                                                      Engine::PhysActor::StaticClass(), 0, nullptr);
        JournalActorPlain::journal.clear();
        JournalPhysActor::journal.clear();
        for (size_t i = 0; i < std::size(kSounds); ++i)
            Define(kSounds[i].name).nearRadius = float(i + 2);
    }
    // The journal actors are the test's own, gone by now.
    void TearDown() override
    {
        Engine::RegisterEngineClass<JournalPhysActor>(false, "", nullptr, 0, nullptr);
        Engine::RegisterEngineClass<JournalActorPlain>(false, "", nullptr, 0, nullptr);
        ActorSoundTestBase::TearDown();
    }
    std::unique_ptr<SoundActorWorld> MakeWorld(HighLevelAudio* facade) override
    {
        return std::make_unique<BoxTraceWorld>(facade);
    }
    BoxTraceWorld& Boxes() { return static_cast<BoxTraceWorld&>(*world); }

    // A mover of the package with the seven sounds named.
    Engine::Mover* MakeMover()
    {
        Engine::Mover* mover = Make<Engine::Mover>("Engine::Mover");
        for (const auto& sound : kSounds)
            mover->*sound.field = String(sound.name);
        return mover;
    }
    // An actor held by the test, not in the package.
    template <typename T>
    static Ref<T> MakeOwn()
    {
        return Ref<T>(static_cast<T*>(ClassDesc::CreateInstance(T::staticClass)));
    }
    // A physics actor held by the test standing at a point, a capsule by default.
    template <typename T = Engine::PhysActor>
    static Ref<T> MakeCapsule(const Geom::Vec3& at)
    {
        Ref<T> actor = MakeOwn<T>();
        actor->movement.origin = at;
        actor->movement.prevOrigin = at;
        return actor;
    }
    static void Ride(Engine::Mover& mover, Engine::PhysActor& rider)
    {
        mover.basedActors.Add(WeakRef<Engine::PhysActor>(&rider));
    }

    // Forgets what the slots played last.
    static void ClearSounds(Engine::Actor& actor)
    {
        for (Engine::Actor::SoundSlot& slot : actor.soundSlots)
            slot.nearRadius = 0.0f;
    }
    // "slot:sound" for each slot that played since ClearSounds, space-separated.
    static std::string Played(const Engine::Actor& actor)
    {
        std::string played;
        for (int32_t i = 0; i < Engine::Actor::kSoundSlotCount; ++i) {
            const int32_t sound = int32_t(actor.soundSlots[i].nearRadius) - 2;
            if (sound >= 0 && size_t(sound) < std::size(kSounds))
                played += (played.empty() ? "" : " ") + std::to_string(i) + ":" + kSounds[sound].name;
        }
        return played;
    }
};
