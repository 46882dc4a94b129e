/*
 * Checks a ModelDefs registry that has had no definitions loaded into it: lookups miss, listing
 * succeeds with nothing, and the lightmap callback can be invoked before one is set. It also pins
 * the defaults of a definition, its import settings and its animation ranges, and that a registry
 * leaves no memory behind once destroyed.
 */
#include "engine/model/ModelDefs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "core/tests/LiveBytes.h"

namespace {

TEST(ModelDefs, EmptyRegistryFindsAndListsNothing)
{
    ModelDefs defs;
    EXPECT_EQ(defs.Find(HashedName("tree_oak")), nullptr);
    EXPECT_EQ(defs.Find(HashedName("")), nullptr);
    // Built from a pointer and a length at run time, unlike the literals above, so both ways of
    // making a key are looked up.
    const char* text = "rock_large";
    HashedName runTime(text, int32_t(strlen(text)));
    EXPECT_EQ(defs.Find(runTime), nullptr);

    Array<ModelDef*> all;
    all.Add(nullptr);                               // replaced, not appended to
    ASSERT_TRUE(defs.GetAll(all));
    EXPECT_EQ(all.count, 0);
}

TEST(ModelDefs, LightmapCallbackStartsEmptyAndIsReplaced)
{
    ModelDefs defs;
    defs.LightmapCallback().Invoke(nullptr, nullptr, 3);   // the empty body does nothing
    // Starts at a value no call here passes, so a callback that is not reached cannot pass for the
    // 7.
    int32_t seen = -1;
    defs.SetLightmapCallback(ModelLightmapCallback::FromLambda(
        [&seen](CommandBufferBase*, Material*, int32_t argument) { seen = argument; }));
    defs.LightmapCallback().Invoke(nullptr, nullptr, 7);
    EXPECT_EQ(seen, 7);
}

TEST(ModelDefs, DefinitionDefaults)
{
    ModelDef def;
    EXPECT_FALSE(def.model);
    EXPECT_FALSE(def.loadFailed);
    EXPECT_EQ(def.verticalOffset, 0.0f);
    EXPECT_TRUE(def.modelPath.IsEmpty() && def.name.IsEmpty());
    EXPECT_EQ(def.groundShadow.x, 0.0f);
    EXPECT_EQ(def.groundShadow.y, 0.0f);
    const ModelImport& import = def.import;
    EXPECT_TRUE(import.source.IsEmpty());
    EXPECT_EQ(import.scale, 1.0f);
    EXPECT_EQ(import.keyframeOffset, 0);
    EXPECT_EQ(import.rotate.x, 0.0f);
    EXPECT_EQ(import.rotate.y, 0.0f);
    EXPECT_EQ(import.rotate.z, 0.0f);
    EXPECT_EQ(import.lightmapScale, 1.0f);
    EXPECT_FALSE(import.lightmapStatic);
    EXPECT_FALSE(import.transparent);
    EXPECT_TRUE(import.remap.IsEmpty() && import.materialFlags.IsEmpty() && import.anims.IsEmpty());
    // No reference has held this record: the strong count is 0, while the weak count starts at 1,
    // not 0.
    EXPECT_EQ(RefCountedRecord<ModelDef>::StrongCount(&def), 0);
    EXPECT_EQ(RefCountedRecord<ModelDef>::WeakCount(&def), 1);

    ModelAnimDef anim;
    EXPECT_EQ(anim.firstFrame, -1);
    EXPECT_EQ(anim.lastFrame, -1);
    EXPECT_EQ(anim.fps, 30.0f);
    EXPECT_FALSE(anim.loop);
}

TEST(ModelDefs, GivesBackEverythingItTook)
{
    // The registry, callback and array are locals of the lambda, so they are gone when it returns.
    // ASSERT_TRUE needs a function returning void, which this lambda is.
    auto registry = [] {
        ModelDefs defs;
        defs.SetLightmapCallback(ModelLightmapCallback::FromLambda([](CommandBufferBase*, Material*, int32_t) {}));
        Array<ModelDef*> all;
        ASSERT_TRUE(defs.GetAll(all));
        EXPECT_EQ(defs.Find(HashedName("x")), nullptr);
    };
    const int64_t kept = LiveBytesKeptBy(registry);
    EXPECT_EQ(kept, 0);
}

}  // namespace
