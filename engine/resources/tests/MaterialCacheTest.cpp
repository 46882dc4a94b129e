/*
 * Checks the cache's name table and string pool through direct calls, without reading any
 * definition file. Each test builds its own cache. GetMaterial adds a default record at the first
 * request for a name and hands out the same pointer from then on, while FindMaterial only looks.
 * Clear empties the table and resets the change mark but keeps the pool of interned strings, which
 * goes away with the cache itself. The last test measures live bytes around a cache's whole life
 * to show that records, names and pool are all given back.
 */
#include "engine/resources/MaterialCache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/tests/LiveBytes.h"

namespace {

TEST(MaterialCache, GetMaterialCreatesOneDefaultRecordPerName)
{
    MaterialCache cache;
    EXPECT_FALSE(cache.MaterialsChanged());
    // The %d must survive as plain text, which it does because the name is passed as an argument
    // and not as the format.
    const String name = String::FromFormat("%s", "walls/brick_%d");   // a buffer of the caller's own
    Material* m = cache.GetMaterial(name);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(cache.GetMaterial(String("walls/brick_%d")), m);
    EXPECT_EQ(cache.FindMaterial(name), m);
    EXPECT_EQ(cache.MaterialCount(), 1);
    EXPECT_TRUE(cache.MaterialsChanged());
    EXPECT_EQ(RefCountedRecord<Material>::StrongCount(m), 1);   // the table's
    EXPECT_EQ(RefCountedRecord<Material>::WeakCount(m), 1);
    EXPECT_EQ(m->name.CStr(), name.CStr());                     // shares the buffer
    EXPECT_EQ(m->owner, &cache);

    // Every default of a record that no definition gave.
    const Material& d = *m;
    EXPECT_EQ(d.blendMode, 0);
    EXPECT_EQ(d.drawBufferMask, 1);
    EXPECT_EQ(d.flags, 0u);
    EXPECT_EQ(d.unitCount, 0);
    // -1 stands for no unit, because 0 is a valid one.
    for (int32_t unit : {d.reflectUnit, d.reflectUnit2, d.lightmapUnits[0], d.lightmapUnits[1], d.copyUnit,
                         d.depthUnit, d.deferredDiffuseUnit, d.deferredNormalUnit, d.deferredSpecularUnit,
                         d.shadowmapUnit})
        EXPECT_EQ(unit, -1);
    for (float c : {d.reflectColor.x, d.reflectColor.y, d.reflectColor.z, d.reflectScale, d.emissiveScale})
        EXPECT_EQ(c, 1.0f);
    for (float c : {d.emissiveColor.x, d.emissiveColor.y, d.emissiveColor.z, d.foliageDistance})
        EXPECT_EQ(c, 0.0f);
    for (const String* s : {&d.shadowMaterialName, &d.defines, &d.dynamicLightDefines, &d.editorTexture,
                            &d.editorTexture2, &d.vertexShader, &d.fragmentShader, &d.shader})
        EXPECT_TRUE(s->IsEmpty());
    for (const String& unitName : d.unitNames)
        EXPECT_TRUE(unitName.IsEmpty());
    EXPECT_TRUE(d.params.IsEmpty() && d.timers.IsEmpty() && d.plants.IsEmpty());
    EXPECT_EQ(d.shadowMaterial, nullptr);
    EXPECT_FALSE(d.loaded);
}

TEST(MaterialCache, NamesAreExactBytes)
{
    MaterialCache cache;
    // The empty string is a name like any other; a default String and one made from an empty
    // literal give the same record.
    Material* empty = cache.GetMaterial(String());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(cache.GetMaterial(String("")), empty);
    EXPECT_TRUE(empty->name.IsEmpty());
    Material* lower = cache.GetMaterial(String("stone"));
    Material* upper = cache.GetMaterial(String("Stone"));
    // The trailing space makes this a name of its own; names are neither trimmed nor folded to one
    // case.
    Material* longer = cache.GetMaterial(String("stone "));
    EXPECT_NE(lower, upper);
    EXPECT_NE(lower, longer);
    EXPECT_NE(lower, empty);
    EXPECT_EQ(cache.MaterialCount(), 4);
}

TEST(MaterialCache, FindMaterialCreatesNothing)
{
    MaterialCache cache;
    EXPECT_EQ(cache.FindMaterial(String("unknown")), nullptr);
    EXPECT_EQ(cache.FindMaterial(String()), nullptr);
    EXPECT_EQ(cache.MaterialCount(), 0);
    EXPECT_FALSE(cache.MaterialsChanged());
    cache.GetMaterial(String("known"));
    EXPECT_EQ(cache.FindMaterial(String("unknown")), nullptr);
    EXPECT_EQ(cache.MaterialCount(), 1);
}

TEST(MaterialCache, ClearForgetsEveryName)
{
    MaterialCache cache;
    const char* names[] = {"a", "b", "", "sky/clouds"};
    for (const char* name : names)
        cache.GetMaterial(String(name));
    cache.Clear();
    EXPECT_EQ(cache.MaterialCount(), 0);
    EXPECT_FALSE(cache.MaterialsChanged());
    for (const char* name : names)
        EXPECT_EQ(cache.FindMaterial(String(name)), nullptr) << name;
    // The address is not compared with the old one, since an allocator may hand out the same
    // memory again.
    Material* again = cache.GetMaterial(String("a"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(RefCountedRecord<Material>::StrongCount(again), 1);
}

TEST(MaterialCache, InternStringSharesEqualText)
{
    MaterialCache cache;
    String first = String::FromFormat("%s", "shaders/world");
    String second = String::FromFormat("%s", "shaders/world");
    String other = String::FromFormat("%s", "shaders/sky");
    // Without separate buffers to begin with, the shared address after interning would prove
    // nothing.
    ASSERT_NE(first.CStr(), second.CStr());
    cache.InternString(first);
    cache.InternString(second);
    cache.InternString(other);
    EXPECT_EQ(first.CStr(), second.CStr());
    EXPECT_NE(first.CStr(), other.CStr());
    EXPECT_EQ(second, "shaders/world");

    String empty;
    // An empty string passes through without being given a buffer.
    cache.InternString(empty);
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.Capacity(), 0);

    // The pool outlives Clear: text interned before still finds its buffer.
    cache.Clear();
    String third = String::FromFormat("%s", "shaders/world");
    cache.InternString(third);
    EXPECT_EQ(third.CStr(), first.CStr());
}

TEST(MaterialCache, GivesBackEverythingItTook)
{
    // The names are built outside the lambdas, so their own bytes are not part of what is
    // measured.
    Array<String> names;
    for (int32_t i = 0; i < 1000; ++i)
        names.Add(String::FromFormat("textures/set%d/material_%04d", i % 7, i));
    const String pooled = String::FromFormat("%s", "pooled");
    int64_t held = 0;
    auto thousandMaterials = [&] {
        const int64_t before = LiveBytes();
        MaterialCache cache;
        // The second pass only finds the records of the first, so the count stays at 1000.
        for (int32_t pass = 0; pass < 2; ++pass)
            for (const String& name : names)
                ASSERT_NE(cache.GetMaterial(name), nullptr);
        String copy = pooled;
        cache.InternString(copy);
        ASSERT_EQ(cache.MaterialCount(), 1000);
        // Taken while the cache is still alive; its destructor runs only when the lambda returns.
        held = LiveBytes() - before;
    };
    auto clearedAndRefilled = [&] {
        MaterialCache cache;
        cache.GetMaterial(names[0]);
        cache.Clear();
        cache.GetMaterial(names[1]);
    };
    const int64_t keptByThousand = LiveBytesKeptBy(thousandMaterials);
    EXPECT_EQ(keptByThousand, 0);
    // A counter that saw nothing would also report 0 bytes kept; this shows that the records were
    // measured.
    EXPECT_GT(held, 1000 * int64_t(sizeof(Material)));
    const int64_t keptByCleared = LiveBytesKeptBy(clearedAndRefilled);
    EXPECT_EQ(keptByCleared, 0);
}

}  // namespace
