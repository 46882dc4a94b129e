// What definitions do to the cache: replacing records, what a failure
// leaves, inheritance, global defines, interning, variables, the animated
// list and Clear.
#include "engine/resources/tests/MaterialFileTestSupport.h"

using namespace MaterialFileTesting;

TEST_F(MaterialFileTest, DefinitionReplacesRecordInPlace)
{
    // Neighbours on both sides let the place check below tell a replacement from a removal
    // followed by an append.
    cache.GetMaterial(String("first"));
    Material* old = cache.GetMaterial(String("a"));
    cache.GetMaterial(String("last"));
    // The weak reference keeps the old record readable after the table has released it; without it
    // the count below would be read from freed memory.
    RefCountedRecord<Material>::AddWeakRef(old);
    // Tick clears the change mark that GetMaterial set, so that the mark seen after the load comes
    // from the definition.
    cache.Tick(0.0f);
    ASSERT_FALSE(cache.MaterialsChanged());

    ASSERT_TRUE(Load("material a { nocull }")) << LogText();
    EXPECT_EQ(RefCountedRecord<Material>::StrongCount(old), 0);   // released by the table
    RefCountedRecord<Material>::ReleaseWeakRef(old);
    EXPECT_TRUE(cache.MaterialsChanged());
    Material* a = Find("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->flags, MaterialFlags::kNoCull);
    EXPECT_EQ(a->owner, &cache);
    EXPECT_EQ(RefCountedRecord<Material>::StrongCount(a), 1);
    ASSERT_EQ(cache.MaterialCount(), 3);
    EXPECT_EQ(cache.MaterialAt(1), a);                              // kept its place
    EXPECT_STREQ(cache.MaterialAt(2)->name.CStr(), "last");
}

// A definition reaches the table only once its whole block has parsed. Variables are registered as
// they are read, so v_kept survives the failure at the number 5.
TEST_F(MaterialFileTest, FailingMaterialLeavesTableButKeepsItsVariables)
{
    ASSERT_TRUE(Load("material a { nocull }"));
    Material* a = Find("a");
    cache.Tick(0.0f);
    EXPECT_FALSE(Load("material a { variable v_kept tracealpha 5 }"));
    EXPECT_EQ(Find("a"), a);
    EXPECT_EQ(a->flags, MaterialFlags::kNoCull);
    EXPECT_EQ(cache.MaterialCount(), 1);
    EXPECT_FALSE(cache.MaterialsChanged());
    EXPECT_EQ(cache.FindVariable("v_kept"), 0);
    EXPECT_EQ(cache.VariableCount(), 1);
}

// Unlike a material, a texture statement works on the live record. What was read before the stray
// 7 stays, nofilter after it is not reached, and a later statement adds to the same record without
// resetting it.
TEST_F(MaterialFileTest, TextureStatementsOnlyAddOptions)
{
    EXPECT_FALSE(Load("texture t { clamp nomips alphasource \"a\" cube + x px 7 nofilter }"));
    MatTexture* t = FindTexture("t");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->clamp && t->nomips && t->cube);
    EXPECT_FALSE(t->nofilter);
    EXPECT_STREQ(t->alphaSource.CStr(), "a");
    EXPECT_STREQ(t->faceNames[0].CStr(), "px");

    ASSERT_TRUE(Load("texture t { nofilter cube - x nx }")) << LogText();
    EXPECT_EQ(FindTexture("t"), t);                                // the same record, changed
    EXPECT_TRUE(t->clamp && t->nomips && t->cube && t->nofilter);
    EXPECT_STREQ(t->alphaSource.CStr(), "a");
    EXPECT_STREQ(t->faceNames[0].CStr(), "px");
    EXPECT_STREQ(t->faceNames[1].CStr(), "nx");
    EXPECT_EQ(cache.TextureCount(), 1);

    // The name alone creates it; the statement then fails.
    EXPECT_FALSE(Load("texture only_name"));
    EXPECT_NE(FindTexture("only_name"), nullptr);
    EXPECT_EQ(cache.TextureCount(), 2);
}

TEST_F(MaterialFileTest, MaterialDerivedFromItsOwnName)
{
    // The base is looked up while the old record still holds the name, so the new a inherits
    // nocull and X from the record it then replaces.
    ASSERT_TRUE(Load("material a { nocull define \"X\" }\nmaterial a : a { tracealpha }")) << LogText();
    const Material* a = Find("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->flags, MaterialFlags::kNoCull | MaterialFlags::kTraceAlpha);
    EXPECT_STREQ(a->defines.CStr(), "X");
    EXPECT_EQ(cache.MaterialCount(), 1);
}

TEST_F(MaterialFileTest, DerivedMaterialCopiesEveryFieldAndOwnsItsArrays)
{
    cache.SetGlobalDefines(String("GLOBAL"));
    ASSERT_TRUE(LoadFromDisk(FixtureFolder() + "/every_keyword.mat")) << LogText();
    ASSERT_TRUE(Load("material derived : every_keyword { }")) << LogText();
    Material* base = Find("every_keyword");
    Material* derived = Find("derived");
    ASSERT_TRUE(base && derived);
    // The name is the only field allowed to differ. GLOBAL is already in the base's defines, so a
    // second copy in the derived material would show up here.
    ExpectFields(MaterialFields(*derived), WithFields(MaterialFields(*base), {{"name", "derived"}}));
    EXPECT_EQ(derived->owner, &cache);

    const FieldRows baseBefore = MaterialFields(*base);
    // Each array gets one element changed and, by adding or removing, its size changed. An array
    // shared with the base would show either change in the comparison below.
    derived->params[0].value[0] = 9.0f;
    derived->params.Add(MaterialParam());
    derived->timers[0].rate = 9.0f;
    derived->timers.RemoveAt(1);
    derived->plants[0].normal = 9.0f;
    derived->plants.Add(FoliagePlant());
    ExpectFields(MaterialFields(*base), baseBefore);
}

// Global defines are merged into a material when it is defined, so early stays as it was. For
// late, E joined with G1,G0 is sorted to E,G0,G1, while the cache's own copy keeps the order
// given.
TEST_F(MaterialFileTest, GlobalDefinesReachOnlyLaterMaterials)
{
    ASSERT_TRUE(Load("material early { define \"E\" }"));
    cache.SetGlobalDefines(String("G1,G0"));
    ASSERT_TRUE(Load("material late { define \"E\" }"));
    EXPECT_STREQ(Find("early")->defines.CStr(), "E");
    EXPECT_STREQ(Find("late")->defines.CStr(), "E,G0,G1");
    EXPECT_STREQ(cache.GlobalDefines().CStr(), "G1,G0");
}

TEST_F(MaterialFileTest, NamesOfOneFileShareBuffers)
{
    ASSERT_TRUE(Load("material a { shader world unit 0 \"stone\" }\n"
                     "material b { shader \"world\" editor stone }\n"
                     "material world { }\n"))
        << LogText();
    const Material* a = Find("a");
    const Material* b = Find("b");
    const Material* world = Find("world");
    ASSERT_TRUE(a && b && world);
    // gtest compares const char pointers by address, so equality here means one shared buffer, not
    // just equal text. The quoted and the bare spelling of world share it, and so do a unit name
    // and an editor texture.
    EXPECT_EQ(a->shader.CStr(), b->shader.CStr());
    EXPECT_EQ(a->unitNames[0].CStr(), b->editorTexture.CStr());
    EXPECT_NE(world->name.CStr(), a->shader.CStr());               // material names are not interned
    // The pool is empty again after a load; the strings stay alive through the records that hold
    // them.
    EXPECT_EQ(cache.PooledStringCount(), 0);

    // The next file starts a fresh pool.
    ASSERT_TRUE(Load("material c { shader world }"));
    EXPECT_NE(Find("c")->shader.CStr(), a->shader.CStr());
    EXPECT_EQ(cache.PooledStringCount(), 0);
}

TEST_F(MaterialFileTest, Variables)
{
    // Indices follow the first mention: rcp_resolution gets 0 in a and is reused in b, where
    // fog_color gets 1. The constant in c registers nothing.
    ASSERT_TRUE(Load("material a { variable rcp_resolution }\n"
                     "material b { variable rcp_resolution variable fog_color }\n"
                     "material c { constant rcp_resolution 1 2 }\n"))
        << LogText();
    EXPECT_EQ(cache.VariableCount(), 2);
    EXPECT_EQ(cache.FindVariable("rcp_resolution"), 0);
    EXPECT_EQ(cache.FindVariable("fog_color"), 1);
    EXPECT_EQ(cache.FindVariable("absent"), -1);
    EXPECT_EQ(Find("a")->params[0].variableIndex, 0);
    EXPECT_EQ(Find("b")->params[0].variableIndex, 0);
    EXPECT_EQ(Find("b")->params[1].variableIndex, 1);

    EXPECT_TRUE(cache.SetVariable("rcp_resolution", 1.0f / 640, 1.0f / 480, 640.0f, 480.0f));
    const Geom::Vec4& value = cache.VariableValue(0);
    EXPECT_EQ(value.x, 1.0f / 640);
    EXPECT_EQ(value.y, 1.0f / 480);
    EXPECT_EQ(value.z, 640.0f);
    EXPECT_EQ(value.w, 480.0f);
    EXPECT_FALSE(cache.SetVariable("absent", 1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(cache.VariableCount(), 2);
    EXPECT_EQ(cache.VariableValue(1).x, 0.0f);
    EXPECT_EQ(cache.VariableValue(0).z, 640.0f);

    EXPECT_TRUE(Find("a")->UsesVariable("rcp_resolution"));
    EXPECT_FALSE(Find("a")->UsesVariable("fog_color"));
    EXPECT_TRUE(Find("b")->UsesVariable("fog_color"));
    EXPECT_FALSE(Find("c")->UsesVariable("rcp_resolution"));      // a constant of that name
}

TEST_F(MaterialFileTest, TickRebuildsAnimatedListOnlyAfterChanges)
{
    ASSERT_TRUE(Load("material t1 { time x 1 10 }\n"
                     "material still { }\n"
                     "material t2 { time y 2 10 time z 3 10 }\n"
                     "material t3 { time w 1 10 }\n"))
        << LogText();
    // The first tick after the load builds the list, clears the change mark and advances the
    // timers: rates 2 and 3 over one second give the values 2 and 3. t2 is listed once in spite of
    // its two timers.
    cache.Tick(1.0f);
    EXPECT_FALSE(cache.MaterialsChanged());
    ASSERT_EQ(cache.AnimatedMaterials().count, 3);
    EXPECT_EQ(cache.AnimatedMaterials()[0], Find("t1"));
    EXPECT_EQ(cache.AnimatedMaterials()[1], Find("t2"));
    EXPECT_EQ(cache.AnimatedMaterials()[2], Find("t3"));
    EXPECT_EQ(Find("t2")->timers[0].value, 2.0f);
    EXPECT_EQ(Find("t2")->timers[1].value, 3.0f);

    // Without a change the list stays, whatever the flags say now.
    Material* still = Find("still");
    MaterialTimer timer;
    still->timers.Add(timer);
    // Changing the record directly does not mark the cache as changed, so the next tick keeps its
    // list and leaves this timer at 0.
    still->flags |= MaterialFlags::kTimers;
    cache.Tick(1.0f);
    EXPECT_EQ(cache.AnimatedMaterials().count, 3);
    EXPECT_EQ(still->timers[0].value, 0.0f);
    EXPECT_EQ(Find("t1")->timers[0].value, 2.0f);

    // Redefining the first keeps it first; the new record runs from 0.
    ASSERT_TRUE(Load("material t1 { time x 1 10 }"));
    EXPECT_TRUE(cache.MaterialsChanged());
    // The redefinition marked the cache, so this tick rebuilds the list before advancing and finds
    // still as well. t1 and still go from 0 to 0.5, and t3 reaches 1 + 1 + 0.5 = 2.5.
    cache.Tick(0.5f);
    ASSERT_EQ(cache.AnimatedMaterials().count, 4);
    EXPECT_EQ(cache.AnimatedMaterials()[0], Find("t1"));
    EXPECT_EQ(cache.AnimatedMaterials()[1], still);
    EXPECT_EQ(Find("t1")->timers[0].value, 0.5f);
    EXPECT_EQ(still->timers[0].value, 0.5f);
    EXPECT_EQ(Find("t3")->timers[0].value, 2.5f);
}

TEST_F(MaterialFileTest, ClearKeepsGlobalDefines)
{
    cache.SetGlobalDefines(String("G"));
    ASSERT_TRUE(Load("texture t { }\nmaterial a { time t 1 1 variable v }"));
    // This tick fills the animated list. Clear must empty that list along with the table, or the
    // later tick could touch released records.
    cache.Tick(0.25f);
    ASSERT_EQ(cache.AnimatedMaterials().count, 1);
    cache.Clear();
    EXPECT_EQ(cache.MaterialCount(), 0);
    EXPECT_EQ(cache.TextureCount(), 0);
    EXPECT_EQ(cache.VariableCount(), 0);
    EXPECT_EQ(cache.AnimatedMaterials().count, 0);
    EXPECT_FALSE(cache.MaterialsChanged());
    EXPECT_STREQ(cache.GlobalDefines().CStr(), "G");
    EXPECT_EQ(FindTexture("t"), nullptr);
    cache.Tick(1.0f);                                              // nothing left to touch
    ASSERT_TRUE(Load("material b { }"));
    EXPECT_STREQ(Find("b")->defines.CStr(), "G");
}
