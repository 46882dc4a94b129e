// The array accessors of the reflected dynamic arrays, driven by operation
// number as generic code (the package reader, scripts) drives them.
#include <gtest/gtest.h>

#include "core/object/Package.h"
#include "engine/objects/Actor.h"
#include "engine/objects/MapInfo.h"
#include "engine/objects/Model.h"
#include "engine/objects/Mover.h"
#include "engine/objects/PhysActor.h"
#include "engine/objects/tests/EngineTestSupport.h"

namespace {

using namespace Engine;

// Looks the property up by name in the class's reflection data and returns its type, which carries
// the array operations. The property has to exist, because the lookup result is dereferenced
// directly.
const TypeDesc* FieldType(const ClassDesc* owner, const char* property)
{
    return owner->FindProperty(Name(property), false)->type;
}

// Everything is untyped here, so the caller has to match the buffer to the operation: the source
// element for append and insert, the destination for get, the address of a pointer for storage,
// and null where no element is passed.
int32_t Op(const TypeDesc* type, int32_t operation, void* array, void* buffer, int32_t index)
{
    return type->arrayOps.Invoke(operation, array, buffer, index);
}

// Elements made by growing the array must come out constructed, not just zeroed: loops has to
// start at 1.
TEST_F(EngineClassesTest, TimerArrayGrowsWithDefaultElementsAndRemovesBySwap)
{
    Actor actor;
    const TypeDesc* timers = FieldType(Actor::StaticClass(), "timers");
    // For kSetCount the index argument carries the new count.
    Op(timers, ArrayOp::kSetCount, &actor.timers, nullptr, 2);
    ASSERT_EQ(Op(timers, ArrayOp::kCount, &actor.timers, nullptr, 0), 2);
    for (const Actor::TimerInfo& timer : actor.timers) {
        EXPECT_TRUE(timer.param.IsEmpty());
        EXPECT_EQ(timer.loops, 1);
    }
    actor.timers[0].param = "first";
    actor.timers[1].param = "second";
    Actor::TimerInfo third;
    third.param = "third";
    // Append answers with the index of the new element: two were there, so the third lands at 2.
    EXPECT_EQ(Op(timers, ArrayOp::kAppend, &actor.timers, &third, 0), 2);
    // Swap removal does not keep the order: taking index 0 out of first, second, third leaves
    // third, second.
    Op(timers, ArrayOp::kRemoveSwap, &actor.timers, nullptr, 0);
    ASSERT_EQ(actor.timers.count, 2);
    EXPECT_EQ(actor.timers[0].param, String("third")) << "the former last element moves to 0";
    EXPECT_EQ(actor.timers[1].param, String("second"));
    Actor::TimerInfo copy;
    Op(timers, ArrayOp::kGet, &actor.timers, &copy, 1);
    EXPECT_EQ(copy.param, String("second"));
    // The storage operation writes the address of the items through the buffer, so the buffer is a
    // pointer to a pointer.
    Actor::TimerInfo* storage = nullptr;
    Op(timers, ArrayOp::kStorage, &actor.timers, &storage, 0);
    EXPECT_EQ(storage, actor.timers.items);
}

TEST_F(EngineClassesTest, StringArrayKeepsTheStringCountsRight)
{
    MapInfo info;
    const TypeDesc* materials = FieldType(MapInfo::StaticClass(), "decalMaterials");
    void* array = &info.decalMaterials;
    String a("material/a"), b("material/b");
    Op(materials, ArrayOp::kAppend, array, &a, 0);                 // 5
    Op(materials, ArrayOp::kAppend, array, &b, 0);
    Op(materials, ArrayOp::kInsert, array, &b, 0);                 // 4: before index 0
    ASSERT_EQ(info.decalMaterials.count, 3);
    EXPECT_EQ(info.decalMaterials[0], b);
    EXPECT_EQ(info.decalMaterials[1], a);
    // Each local string holds one reference and each array slot another: a is in one slot and
    // counts 2, b is in two and counts 3.
    EXPECT_EQ(a.RefCount(), 2);
    EXPECT_EQ(b.RefCount(), 3);
    // The array b, a, b becomes a, b. The removed slot must release its string, which brings b
    // from 3 to 2.
    Op(materials, ArrayOp::kRemove, array, nullptr, 0);            // 7: order kept
    EXPECT_EQ(info.decalMaterials[0], a);
    EXPECT_EQ(b.RefCount(), 2);
    Op(materials, ArrayOp::kRemoveLast, array, nullptr, 0);        // 9
    EXPECT_EQ(b.RefCount(), 1);
    // Clearing must release what it drops, not merely reset the count, so a falls back to the
    // local's single reference.
    Op(materials, ArrayOp::kClear, array, nullptr, 0);             // 3
    EXPECT_EQ(info.decalMaterials.count, 0);
    EXPECT_EQ(a.RefCount(), 1);
}

TEST_F(EngineClassesTest, InventoryArrayKeepsTheObjectCountsRight)
{
    // The reference taken by hand below keeps the package alive until the matching Release at the
    // end of the test.
    Core::Package* package = static_cast<Core::Package*>(ClassRegistry::Get()->CreateObject(Name("Core::Package")));
    package->AddRef();
    PhysActor* holder = static_cast<PhysActor*>(package->CreateObject(Name("Engine::PhysActor"), false));
    Core::Object* item = package->CreateObject(Name("Engine::Actor"), false);
    const TypeDesc* inventory = FieldType(PhysActor::StaticClass(), "inventory");
    void* array = &holder->inventory;
    {
        // The numbers that follow are the item's strong count. It starts at 1, the package's own
        // reference, and the buffer adds the second.
        Ref<Core::Object> buffer(item);                                // 2
        Op(inventory, ArrayOp::kAppend, array, &buffer, 0);            // 3
        Op(inventory, ArrayOp::kInsert, array, &buffer, 0);            // 4
        EXPECT_EQ(item->strongCount, 4);
        Op(inventory, ArrayOp::kRemove, array, nullptr, 1);
        EXPECT_EQ(item->strongCount, 3);
        // An append and a removal of the last element must cancel out: 3 to 4 and back to 3.
        Op(inventory, ArrayOp::kAppend, array, &buffer, 0);
        Op(inventory, ArrayOp::kRemoveLast, array, nullptr, 0);
        EXPECT_EQ(item->strongCount, 3);
    }
    // The buffer's reference ended with the block above, so the count drops from 3 to 2.
    EXPECT_EQ(item->strongCount, 2) << "the package's and the inventory's";
    Op(inventory, ArrayOp::kClear, array, nullptr, 0);
    EXPECT_EQ(item->strongCount, 1);
    package->Release();
}

TEST_F(EngineClassesTest, NewAnimBlendElementsHaveTheirDefaults)
{
    Model model;
    const TypeDesc* blend = FieldType(Model::StaticClass(), "blendInfo");
    Op(blend, ArrayOp::kSetCount, &model.blendInfo, nullptr, 3);       // past the inline two
    ASSERT_EQ(model.blendInfo.count, 3);
    // The defaults are not zero, so an element that was only cleared would fail here, whether
    // inline or in grown storage.
    for (const Model::AnimBlendInfo& info : model.blendInfo) {
        EXPECT_EQ(info.animWeight, 1.0f);
        EXPECT_EQ(info.targetWeight, 1.0f);
        EXPECT_EQ(info.targetFadeSpeed, 8.0f);
        EXPECT_EQ(info.localAnimAlpha, -1.0f);
        EXPECT_TRUE(info.animName.IsNone());
    }
    const TypeDesc* bones = FieldType(Model::StaticClass(), "boneTransforms");
    Op(bones, ArrayOp::kSetCount, &model.boneTransforms, nullptr, 1);
    EXPECT_EQ(model.boneTransforms[0].bone, 0);
    EXPECT_EQ(model.boneTransforms[0].mat.rows[0].x, 0.0f) << "plain records start zero";
}

TEST_F(EngineClassesTest, FixedArraysAnswerZeroToEveryOperation)
{
    Mover mover;
    const TypeDesc* keyframes = FieldType(Mover::StaticClass(), "keyframes");
    Mover::Keyframe buffer;
    // Relies on the operation numbers being contiguous from kCount to kRemoveLast. Index 3 lies
    // within the ten keyframes and the buffer is a real element, so the zeros do not come from bad
    // arguments.
    for (int32_t operation = ArrayOp::kCount; operation <= ArrayOp::kRemoveLast; ++operation)
        EXPECT_EQ(Op(keyframes, operation, &mover.keyframes, &buffer, 3), 0) << operation;
    // The size of a fixed array comes from ElementCount instead, since even kCount answers 0.
    EXPECT_EQ(keyframes->ElementCount(&mover.keyframes), 10);
}

}  // namespace
