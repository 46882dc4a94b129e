// The physics actor's queries against a scripted trace: the boxes and
// spheres they ask about, which shapes search, the references handed out,
// sight and the start of a projectile.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "engine/objects/PhysActor.h"
#include "engine/objects/PhysActorNatives.h"
#include "engine/objects/tests/ScriptedQueryWorld.h"
#include "script/vm/VmStack.h"

namespace {

// Checks what a physics actor asks of the collision world and what it makes of the answers. The
// fixture puts three actors in a scripted world that records each query and replies from preset
// fields such as actorsFound, actorSeen and testBoxAnswers. A test sets those fields, calls the
// actor, then compares the recorded query with numbers worked out by hand; one test goes through
// the script natives on a hand-built stack. These helpers flatten vectors and boxes into float
// lists, which GoogleTest compares exactly and prints part by part.
std::vector<float> QueryParts(const Geom::Vec3& v) { return {v.x, v.y, v.z}; }
std::vector<float> QueryParts(const Geom::Vec4& v) { return {v.x, v.y, v.z, v.w}; }
std::vector<float> QueryParts(const Geom::Box3& b) { return {b.minv.x, b.minv.y, b.minv.z, b.maxv.x, b.maxv.y, b.maxv.z}; }

class PhysActorQueriesTest : public ScriptedWorldTest {
protected:
    void SetUp() override
    {
        ScriptedWorldTest::SetUp();
        actor = Make<Engine::PhysActor>("Engine::PhysActor");
        other = Make<Engine::PhysActor>("Engine::PhysActor");
        third = Make<Engine::PhysActor>("Engine::PhysActor");
        actor->movement.origin = Geom::Vec3(1.0f, 2.0f, 3.0f);
        actor->collision.radius = 0.5f;
        actor->collision.height = 1.5f;
    }

    Engine::PhysActor* actor = nullptr;
    Engine::PhysActor* other = nullptr;
    Engine::PhysActor* third = nullptr;
};

TEST_F(PhysActorQueriesTest, TestCapsuleAtTestsTheBoxOfTheMagnitudes)
{
    world->testBoxAnswers = {true, false};
    const Geom::Vec3 at(4.0f, 5.0f, 6.0f);
    EXPECT_TRUE(actor->TestCapsuleAt(at, -2.0f, -3.0f, 0x21));
    EXPECT_FALSE(actor->TestCapsuleAt(at, 2.0f, 3.0f, 7));
    ASSERT_EQ(world->boxTests.size(), 2u);
    for (const ScriptedQueryWorld::BoxQuery& query : world->boxTests) {
        // The box is relative to position, not moved to it: radius -2 gives -2 to 2 in x and y,
        // height -3 gives -3 to 3 in z. Without the magnitudes the first call's minimum would lie
        // above its maximum.
        EXPECT_EQ(QueryParts(query.box), (std::vector<float>{-2, -2, -3, 2, 2, 3}));
        EXPECT_EQ(QueryParts(query.position), QueryParts(at));
        EXPECT_EQ(query.actor, actor);
    }
    EXPECT_EQ(world->boxTests[0].flags, 0x21u);
    EXPECT_EQ(world->boxTests[1].flags, 7u);
}

// Which shapes each search serves, and the box or sphere it asks for.
TEST_F(PhysActorQueriesTest, EachSearchServesItsShapes)
{
    struct ShapeCase {
        Engine::PhysActor::CollisionShape shape;
        bool searchesBox;
        bool searchesRadius;
    };
    const ShapeCase cases[] = {
        {Engine::PhysActor::CS_NONE, false, false},
        {Engine::PhysActor::CS_BRUSH, true, true},
        {Engine::PhysActor::CS_CAPSULE, true, true},
        {Engine::PhysActor::CS_CAPSULE_TRIGGER, true, false},
    };
    world->actorsFound = {other, third};
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(int(c.shape));
        world->boxSearches.clear();
        world->sphereSearches.clear();
        actor->collision.shape = c.shape;

        Array<Ref<Core::Object>> found;
        actor->GetCollidingActors(found);
        ASSERT_EQ(world->boxSearches.size(), c.searchesBox ? 1u : 0u);
        ASSERT_EQ(found.count, c.searchesBox ? 2 : 0);
        if (c.searchesBox) {
            // Origin (1, 2, 3) with radius 0.5 and height 1.5, which counts to both sides: x 0.5
            // to 1.5, y 1.5 to 2.5, z 1.5 to 4.5.
            EXPECT_EQ(QueryParts(world->boxSearches[0].box), (std::vector<float>{0.5f, 1.5f, 1.5f, 1.5f, 2.5f, 4.5f}));
            EXPECT_EQ(world->boxSearches[0].actor, actor);
            EXPECT_EQ(found[0].Get(), other);
            EXPECT_EQ(found[1].Get(), third);
        }

        // The array still holds the box search's results, so a count of 2 shows that they are
        // replaced, not added to, and the trigger's 0 that they go even when no sphere is
        // searched.
        actor->GetActorsInRadius(4.0f, found);
        ASSERT_EQ(world->sphereSearches.size(), c.searchesRadius ? 1u : 0u);
        EXPECT_EQ(found.count, c.searchesRadius ? 2 : 0);
        if (c.searchesRadius) {
            EXPECT_EQ(QueryParts(world->sphereSearches[0].sphere), (std::vector<float>{1, 2, 3, 4}));
            EXPECT_EQ(world->sphereSearches[0].actor, actor);
        }
    }
}

// The array's earlier references are released, its storage stays, and the
// references it receives are strong.
TEST_F(PhysActorQueriesTest, SearchesReleaseWhatTheArrayHeldAndKeepItsStorage)
{
    // Only differences from this baseline are checked, so references that already exist do not
    // matter.
    const int32_t before = Core::Object::StrongCount(other);
    Array<Ref<Core::Object>> found;
    found.Add(Ref<Core::Object>(other));
    found.Add(Ref<Core::Object>(other));
    found.Add(Ref<Core::Object>(third));
    const int32_t slots = found.SlotCount();
    EXPECT_EQ(Core::Object::StrongCount(other), before + 2);

    actor->collision.shape = Engine::PhysActor::CS_NONE;
    actor->GetCollidingActors(found);
    EXPECT_EQ(found.count, 0);
    EXPECT_EQ(found.SlotCount(), slots);
    EXPECT_EQ(Core::Object::StrongCount(other), before);

    actor->collision.shape = Engine::PhysActor::CS_CAPSULE_TRIGGER;
    world->actorsFound = {other};
    actor->GetCollidingActors(found);
    EXPECT_EQ(Core::Object::StrongCount(other), before + 1);
    actor->GetActorsInRadius(1.0f, found);           // a trigger finds nothing in a radius
    EXPECT_EQ(found.count, 0);
    EXPECT_EQ(Core::Object::StrongCount(other), before);
}

TEST_F(PhysActorQueriesTest, CanSeeLooksFromTheEyeAlongThePitchedForwardVector)
{
    // CanSee starts from actor->origin, while the shape queries use movement.origin; the two
    // differ here. The expected eye lies 1.5 above this point, the collision height set in SetUp.
    actor->origin = Geom::Vec3(10.0f, 0.0f, 0.0f);
    actor->angles = Geom::Vec3(90.0f, 30.0f, 0.0f);
    actor->senses.fov = 60.0f;
    actor->senses.sightRange = 8.0f;
    world->actorSeen = other;

    Ref<Engine::Actor> seen = actor->CanSee(Name("Engine::PhysActor"));
    EXPECT_EQ(seen.Get(), other);
    ASSERT_EQ(world->sightQueries.size(), 1u);
    const ScriptedQueryWorld::SightQuery& query = world->sightQueries[0];
    EXPECT_EQ(query.className, Name("Engine::PhysActor"));
    EXPECT_EQ(QueryParts(query.eye), (std::vector<float>{10.0f, 0.0f, 1.5f}));
    // The view vector carries the sight range as its length. The check after it makes sure that
    // these angles tell the two forward vectors apart, since otherwise this one could not show
    // which is used.
    EXPECT_EQ(QueryParts(query.view), QueryParts(actor->GetForwardVector(false) * 8.0f));
    EXPECT_NE(QueryParts(query.view), QueryParts(actor->GetForwardVector(true) * 8.0f));
    EXPECT_EQ(query.fov, 60.0f);
    EXPECT_EQ(query.actor, actor);

    EXPECT_EQ(actor->CanSee(Name("Engine::NoSuchClass")).Get(), nullptr);
    // A range of zero gives null although actorSeen still names other.
    actor->senses.sightRange = 0.0f;
    EXPECT_EQ(actor->CanSee(Name("Engine::PhysActor")).Get(), nullptr);
    world.reset();
    EXPECT_EQ(actor->CanSee(Name("Engine::PhysActor")).Get(), nullptr);
}

// Capsule at (1, 2, 3), radius 0.5, half height 1.5: with margin 0.1 it is
// R = 0.6 around the segment z 1.9 .. 4.1 (H = 1.1).
TEST_F(PhysActorQueriesTest, AdjustProjectileStartsWhereTheLineOfFireLeavesTheCapsule)
{
    struct ProjectileCase {
        const char* what;
        Geom::Vec3 position;
        Geom::Vec3 direction;
        Geom::Vec3 expected;
    };
    // Outside: 2 from the axis, more than 0.6, so the position is kept although the line points at
    // the capsule. Sideways: z 3.5 lies beside the segment, so x is 1 + 0.6 = 1.6. Upwards: the
    // cap ends at 4.1 + 0.6 = 4.7. Directions of length 2 and 5 do not stretch the result, and a
    // zero direction returns the position.
    const ProjectileCase cases[] = {
        {"outside", {3.0f, 2.0f, 3.0f}, {-1.0f, 0.0f, 0.0f}, {3.0f, 2.0f, 3.0f}},
        {"sideways", {1.0f, 2.0f, 3.5f}, {2.0f, 0.0f, 0.0f}, {1.6f, 2.0f, 3.5f}},
        {"upwards", {1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, 5.0f}, {1.0f, 2.0f, 4.7f}},
        {"zero direction", {1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f}},
    };
    for (const ProjectileCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Geom::Vec3 start = actor->AdjustProjectile(c.position, c.direction, 0.1f);
        EXPECT_NEAR(start.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(start.y, c.expected.y, 1e-5f);
        EXPECT_NEAR(start.z, c.expected.z, 1e-5f);
    }
}

// The natives read their arguments from slot 1 on (a vec3 in three slots, an
// array as its address) and write their result into the slots after them.
TEST_F(PhysActorQueriesTest, TheNativesReadTheirSlotsAndWriteTheirResults)
{
    using namespace Engine::PhysActorNative;
    const auto word = [](float f) { return std::bit_cast<uint32_t>(f); };
    const auto floatAt = [](VmStack& s, int32_t i) { return std::bit_cast<float>(*s.At(i)); };
    VmStack stack(64);
    stack.thisObject = actor;
    uint32_t* const empty = stack.sp;

    world->testBoxAnswers = {true};
    // The result slot goes on first and the arguments in reverse. From the top: slot 0 the this
    // word, 1 to 3 the position, 4 the radius, 5 the height, 6 the flags, 7 the result. The this
    // word can be 0 because the actor comes from stack.thisObject.
    stack.PushZeros(1);
    for (uint32_t w : {0x21u, word(-3.0f), word(-2.0f), word(6.0f), word(5.0f), word(4.0f), 0u})
        stack.Push(w);
    TestCapsuleAt(&stack);
    EXPECT_EQ(*stack.At(7), 1u);
    ASSERT_EQ(world->boxTests.size(), 1u);
    EXPECT_EQ(QueryParts(world->boxTests[0].position), (std::vector<float>{4, 5, 6}));
    EXPECT_EQ(QueryParts(world->boxTests[0].box), (std::vector<float>{-2, -2, -3, 2, 2, 3}));
    EXPECT_EQ(world->boxTests[0].flags, 0x21u);
    stack.sp = empty;

    Array<Ref<Core::Object>> found;
    world->actorsFound = {other, third};
    for (uint32_t w : {VmAddress(&found), word(5.0f), 0u})
        stack.Push(w);
    GetActorsInRadius(&stack);
    EXPECT_EQ(found.count, 2);
    ASSERT_EQ(world->sphereSearches.size(), 1u);
    EXPECT_EQ(world->sphereSearches[0].sphere.w, 5.0f);
    stack.sp = empty;
    stack.Push(VmAddress(&found));
    stack.Push(0u);
    actor->collision.shape = Engine::PhysActor::CS_NONE;
    GetCollidingActors(&stack);
    EXPECT_EQ(found.count, 0);
    actor->collision.shape = Engine::PhysActor::CS_CAPSULE;
    stack.sp = empty;

    // The result slot holds one strong reference: replaced, kept, released.
    const int32_t otherCount = Core::Object::StrongCount(other);
    const int32_t thirdCount = Core::Object::StrongCount(third);
    // The result slot must own what it holds, because CanSee releases the old reference; this
    // AddRef supplies it, and the first call brings third back to thirdCount.
    third->AddRef();
    stack.Push(VmAddress(third));
    stack.Push(Name("Engine::PhysActor").Index());
    stack.Push(0u);
    world->actorSeen = other;
    CanSee(&stack);
    EXPECT_EQ(*stack.At(2), VmAddress(other));
    EXPECT_EQ(Core::Object::StrongCount(third), thirdCount);
    EXPECT_EQ(Core::Object::StrongCount(other), otherCount + 1);
    CanSee(&stack);
    EXPECT_EQ(Core::Object::StrongCount(other), otherCount + 1);
    // A null answer has to release other and clear the slot, so the stack owns nothing when its
    // frame is dropped.
    world->actorSeen = nullptr;
    CanSee(&stack);
    EXPECT_EQ(*stack.At(2), 0u);
    EXPECT_EQ(Core::Object::StrongCount(other), otherCount);
    stack.sp = empty;

    // Three result slots, then the sideways case again: slots 1 to 3 hold the position, 4 to 6 the
    // direction, 7 the margin, and the start comes back in 8 to 10.
    stack.PushZeros(3);
    for (uint32_t w : {word(0.1f), word(0.0f), word(0.0f), word(2.0f), word(3.5f), word(2.0f), word(1.0f), 0u})
        stack.Push(w);
    AdjustProjectile(&stack);
    EXPECT_NEAR(floatAt(stack, 8), 1.6f, 1e-5f);
    EXPECT_NEAR(floatAt(stack, 9), 2.0f, 1e-5f);
    EXPECT_NEAR(floatAt(stack, 10), 3.5f, 1e-5f);
}

TEST_F(PhysActorQueriesTest, WithoutAWorldNothingIsFound)
{
    world.reset();
    Array<Ref<Core::Object>> found;
    // A stale entry, so the count of 0 shows that the array is emptied even without a world.
    found.Add(Ref<Core::Object>(other));
    actor->GetCollidingActors(found);
    EXPECT_EQ(found.count, 0);
    EXPECT_FALSE(actor->TestCapsuleAt(Geom::Vec3(0.0f, 0.0f, 0.0f), 1.0f, 1.0f, 15));
}

}  // namespace
