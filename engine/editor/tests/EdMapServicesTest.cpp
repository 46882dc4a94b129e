// Map services: reordering the actors of "*map".
#include <string>
#include <vector>

#include "core/reflect/ClassDesc.h"
#include "core/reflect/PropertyDesc.h"
#include "engine/editor/tests/EdMapTestSupport.h"
#include "engine/objects/Light.h"

namespace {

using namespace EdMapTest;

}  // namespace

// Checks two services of the editor map: moving an actor among the children of "*map", and setting
// a property from text inside an undo step. The tests note the actor order or the value, call the
// service, and compare the result and, for moves, the step count. Undo must then bring back what
// was noted.
class MapServices : public MapTest {
protected:
    std::vector<Core::Object*> Actors() const
    {
        std::vector<Core::Object*> out;
        for (Core::Object* object : map->mapPackage->children)
            out.push_back(object);
        return out;
    }
};

TEST_F(MapServices, ReorderEntityMovesByItsDirectionTable)
{
    struct Case {
        int32_t actor;
        int32_t direction;
        int32_t target;
    };
    // Direction 0 moves one place towards the front, 1 one place towards the end, 2 to the front
    // and 3 to the end. At the limits, and for 7 or -1, the actor stays, yet a step is still
    // recorded.
    const Case cases[] = {
        {0, 0, 0}, {2, 0, 1}, {1, 1, 2}, {3, 1, 3}, {2, 2, 0}, {1, 3, 3}, {1, 7, 1}, {2, -1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.actor << " by " << c.direction);
        TearDown();
        SetUp();
        for (int32_t i = 0; i < 4; ++i)
            map->AddActor(Name("Engine::Light"), Geom::Vec3(float(i), 0, 0));
        std::vector<Core::Object*> order = Actors();
        ASSERT_EQ(order.size(), 4u);
        Core::Object* moved = order[size_t(c.actor)];
        const int32_t steps = StepCount();
        map->ReorderEntity(moved->name.ToString(), c.direction);
        EXPECT_EQ(StepCount(), steps + 1);
        EXPECT_EQ(LastStepName(), "Reorder entity");
        // The target is an index after removal: {1, 3, 3} takes B out of A B C D and puts it at 3,
        // giving A C D B.
        order.erase(order.begin() + c.actor);
        order.insert(order.begin() + c.target, moved);
        EXPECT_EQ(Actors(), order);
        ASSERT_TRUE(Stack().Undo());
        EXPECT_EQ(Actors()[size_t(c.actor)], moved);
    }
}

TEST_F(MapServices, ReorderEntityIgnoresUnknownAndEmptyNames)
{
    map->AddActor(Name("Engine::Light"), Geom::Vec3(0, 0, 0));
    const int32_t steps = StepCount();
    map->ReorderEntity(String(""), 1);
    map->ReorderEntity(String("NoSuchActor"), 1);
    EXPECT_EQ(StepCount(), steps);
}

TEST_F(MapServices, RecordPropertyChangeSetsFromTextIntoTheOpenStep)
{
    auto* light = static_cast<Engine::Light*>(map->AddActor(Name("Engine::Light"), Geom::Vec3(0, 0, 0)));
    const float before = light->lightIntensity;
    const PropertyDesc* intensity = Engine::Light::StaticClass()->FindProperty(Name("lightIntensity"), true);
    ASSERT_NE(intensity, nullptr);
    // The length passed below is 3, so only "7.5" counts and the value does not end at a
    // terminator.
    const char text[] = "7.5 and more";
    map->history.BeginStep(String("Properties"));
    EXPECT_TRUE(map->RecordPropertyChange(light, intensity, light, text, 3));
    map->history.EndStep();
    EXPECT_EQ(light->lightIntensity, 7.5f);
    ASSERT_TRUE(Stack().Undo());
    EXPECT_EQ(light->lightIntensity, before);
}
