// The map info while a game runs: time scale fades, camera shake on scaled
// time, the decal ring and its records.
#include <gtest/gtest.h>

#include <limits>

#include "core/io/MemoryStream.h"
#include "core/object/Package.h"
#include "core/reflect/ClassRegistry.h"
#include "engine/objects/MapInfo.h"
#include "engine/objects/tests/EngineTestSupport.h"
#include "engine/objects/tests/NullDelegateHooks.h"

using MapInfoRuntimeTest = EngineClassesTest;

TEST_F(MapInfoRuntimeTest, TimeScaleMovesToItsClampedTarget)
{
    Engine::MapInfo info;
    // With a fade time of 0 the target is taken on the spot, so no step remains for a later Tick.
    info.SetTimeScale(0.25f, 0.0f);
    EXPECT_EQ(info.timeScale, 0.25f);
    EXPECT_EQ(info.timeScaleStep, 0.0f);

    Engine::MapInfo fading;
    // The distance from the starting scale of 1 is 0.75; spread over 1.5 seconds it gives a step
    // of 0.5 a second. The step is a positive size even though the scale falls.
    fading.SetTimeScale(0.25f, 1.5f);
    EXPECT_FLOAT_EQ(fading.timeScaleStep, 0.5f);
    fading.Tick(1.0f);
    EXPECT_FLOAT_EQ(fading.timeScale, 0.5f);
    // A full step would go from 0.5 to 0, past the target. The scale must stop exactly on 0.25 and
    // clear the step, or later ticks would go on moving it.
    fading.Tick(1.0f);
    EXPECT_EQ(fading.timeScale, 0.25f);
    EXPECT_EQ(fading.timeScaleStep, 0.0f);

    // Targets are limited to the range 0 to 1, so 3 becomes 1 and -2 becomes 0.
    info.SetTimeScale(3.0f, 0.0f);
    EXPECT_EQ(info.timeScale, 1.0f);
    info.SetTimeScale(-2.0f, 0.0f);
    EXPECT_EQ(info.timeScale, 0.0f);
}

// A script's bad value must not reach the frame time, which the time scale
// multiplies: a target that is not a number changes nothing, at once or
// fading.
TEST_F(MapInfoRuntimeTest, ATargetThatIsNotANumberLeavesTheTimeScaleAlone)
{
    // One row takes the immediate path, the other the path that works out a step.
    const float fadeTimes[] = {0.0f, 1.0f};
    for (float fadeTime : fadeTimes) {
        SCOPED_TRACE(fadeTime);
        Engine::MapInfo info;
        // 0.5 differs from the starting scale of 1, so an ignored request can be told from a reset
        // to the default.
        info.SetTimeScale(0.5f, 0.0f);
        info.SetTimeScale(std::numeric_limits<float>::quiet_NaN(), fadeTime);
        // A fade started with the bad value would show here, because Tick applies whatever step
        // and target were stored.
        info.Tick(0.5f);
        EXPECT_EQ(info.timeScale, 0.5f);
        EXPECT_EQ(info.targetTimeScale, 0.5f);
        EXPECT_EQ(info.timeScaleStep, 0.0f);
    }
}

TEST_F(MapInfoRuntimeTest, CameraShakeRunsOnScaledTime)
{
    Engine::MapInfo info;
    info.SetTimeScale(0.5f, 0.0f);
    info.cameraShakeTimer = 1.0f;
    // 1.5 seconds at half speed take 0.75 off the timer, leaving 0.25; the next 0.5 seconds take
    // exactly that remainder.
    info.Tick(1.5f);
    EXPECT_FLOAT_EQ(info.cameraShakeTimer, 0.25f);
    info.Tick(0.5f);
    EXPECT_EQ(info.cameraShakeTimer, 0.0f);
    info.Tick(1.0f);
    EXPECT_EQ(info.cameraShakeTimer, 0.0f);           // never below 0
}

TEST_F(MapInfoRuntimeTest, TemporaryDecalsAgeAndComeFree)
{
    Engine::MapInfo::Decal decal;
    decal.vertexCount = 3;
    // Two ticks of 0.6 add up to 1.2, so the record outlives the first and expires in the second.
    // Expiry clears the vertices and sets the lifetime to exactly 0, not -0.2, but leaves bi
    // alone.
    decal.lifetime = 1.0f;
    decal.vertex[2].pos = Geom::Vec3(1.0f, 2.0f, 3.0f);
    decal.bi = 5;
    decal.Tick(0.6f);
    EXPECT_EQ(decal.vertexCount, 3);
    decal.Tick(0.6f);
    EXPECT_EQ(decal.vertexCount, 0);
    EXPECT_EQ(decal.lifetime, 0.0f);
    EXPECT_EQ(decal.vertex[2].pos.z, 0.0f);
    EXPECT_EQ(decal.bi, 5);

    // A lifetime of 0 marks a permanent decal, so a long tick must not count it down or free it.
    Engine::MapInfo::Decal lasting;
    lasting.vertexCount = 3;
    lasting.Tick(10.0f);
    EXPECT_EQ(lasting.vertexCount, 3);
    EXPECT_EQ(lasting.lifetime, 0.0f);
}

TEST_F(MapInfoRuntimeTest, TheRingHandsOutFreeOrTemporaryRecords)
{
    Engine::MapInfo info;
    info.decals.Resize(4);
    for (Engine::MapInfo::Decal& d : info.decals)
        d.vertexCount = 3;                            // permanent: never handed out
    info.decals[2].lifetime = 5.0f;                   // a live temporary one
    info.decalIndex = 1;
    // Record 1 is permanent and is passed over for record 2. The index stays on the record handed
    // out, not on the one after it.
    Engine::MapInfo::Decal* decal = info.AllocDecal(String("blood"));
    ASSERT_EQ(decal, &info.decals[2]);
    EXPECT_EQ(info.decalIndex, 2);
    // The material list was empty, so "blood" becomes entry 0.
    EXPECT_EQ(decal->mi, 0);
    EXPECT_EQ(decal->vertexCount, 3);                 // the caller fills it

    // With vertices and no lifetime, record 2 is now permanent too. The search has to give up
    // after going round the full ring and return null; a ring without records gives null as well.
    info.decals[2].lifetime = 0.0f;
    EXPECT_EQ(info.AllocDecal(String("blood")), nullptr);
    Engine::MapInfo empty;
    EXPECT_EQ(empty.AllocDecal(String("blood")), nullptr);
}

TEST_F(MapInfoRuntimeTest, MaterialsAreListedOnceAndPermanentDecalsAppend)
{
    Engine::MapInfo info;
    EXPECT_EQ(info.FindOrAddDecalMaterial(String("a")), 0);
    EXPECT_EQ(info.FindOrAddDecalMaterial(String("b")), 1);
    EXPECT_EQ(info.FindOrAddDecalMaterial(String("a")), 0);
    EXPECT_EQ(info.decalMaterials.count, 2);
    // "b" is already listed, so the decal refers to entry 1. It goes into permanentDecals, not the
    // ring, and starts without vertices.
    Engine::MapInfo::Decal* decal = info.AddPermanentDecal(String("b"));
    EXPECT_EQ(info.permanentDecals.count, 1);
    EXPECT_EQ(decal->mi, 1);
    EXPECT_EQ(decal->vertexCount, 0);
}

TEST_F(MapInfoRuntimeTest, OutOfRangeIndicesFromAPackageStayInsideTheRecords)
{
    Engine::MapInfo info;
    info.decals.Resize(4);
    // In C++ -7 % 4 is -3, so a plain remainder would still point before the first record.
    info.decalIndex = -7;
    Engine::MapInfo::Decal* decal = info.AllocDecal(String("x"));
    ASSERT_NE(decal, nullptr);
    EXPECT_GE(info.decalIndex, 0);
    EXPECT_LT(info.decalIndex, 4);

    // The count exceeds the vertex array. The box may use only the kDecalVertices stored
    // positions, whose x runs from 0 to 9.
    decal->vertexCount = 40;
    for (int32_t i = 0; i < Engine::MapInfo::kDecalVertices; ++i)
        decal->vertex[i].pos = Geom::Vec3(float(i), 0.0f, 0.0f);
    decal->ComputeBox();
    EXPECT_EQ(decal->box.minv.x, 0.0f);
    EXPECT_EQ(decal->box.maxv.x, 9.0f);
    decal->vertexCount = 0;
    decal->ComputeBox();
    EXPECT_TRUE(decal->box.IsEmpty());
}

// A map file or save game may hold any ring index and vertex count.
TEST_F(MapInfoRuntimeTest, OutOfRangeIndicesLoadedFromAPackageStayInsideTheRecords)
{
    // Both packages are set up alike, hook included. The reference added here is the one each
    // Release below gives back.
    auto newPackage = [] {
        auto* package = static_cast<Core::Package*>(ClassRegistry::Get()->CreateObject(Name("Core::Package")));
        package->AddRef();
        package->name = Name("meta");
        package->hook.BindFunction(&NullDelegateHooks::Install);
        return package;
    };
    Core::Package* saved = newPackage();
    auto* written = static_cast<Engine::MapInfo*>(saved->CreateObject(Name("Engine::MapInfo"), false));
    written->decals.Resize(4);
    written->decalIndex = -7;
    written->decals[1].vertexCount = 40;
    for (int32_t i = 0; i < Engine::MapInfo::kDecalVertices; ++i)
        written->decals[1].vertex[i].pos = Geom::Vec3(float(i), 1.0f, 2.0f);
    written->decals[1].lifetime = 3.0f;
    MemoryStream file;
    ASSERT_TRUE(saved->Save(file, false));
    // The first package is let go before loading, so what is checked below comes from the stream.
    saved->Release();

    Core::Package* loaded = newPackage();
    MemoryStream in = MemoryStream::FromBuffer(file.GetData(), file.GetSize());
    ASSERT_TRUE(loaded->Load(in));
    ASSERT_EQ(loaded->children.count, 1);
    auto* info = static_cast<Engine::MapInfo*>(loaded->children[0]);
    // Loading keeps the raw values. The limits are therefore applied where the values are used, in
    // AllocDecal and ComputeBox, and these two asserts make sure the bad values really got that
    // far.
    ASSERT_EQ(info->decalIndex, -7);
    ASSERT_EQ(info->decals[1].vertexCount, 40);
    Engine::MapInfo::Decal* decal = info->AllocDecal(String("x"));
    ASSERT_NE(decal, nullptr);
    EXPECT_GE(info->decalIndex, 0);
    EXPECT_LT(info->decalIndex, 4);
    info->decals[1].ComputeBox();
    EXPECT_EQ(info->decals[1].box.minv.x, 0.0f);
    EXPECT_EQ(info->decals[1].box.maxv.x, 9.0f);
    EXPECT_EQ(info->decals[1].box.maxv.z, 2.0f);
    loaded->Release();
}
