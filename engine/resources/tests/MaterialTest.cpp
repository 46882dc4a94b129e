// The record's own operations: define normalisation, timers and the
// inheritance copy.
#include "engine/resources/Material.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// One case for NormalizeDefines: the material's own list, the global list merged into it, and the
// exact text expected, so the order of the parts counts as well as their set.
struct DefinesRow {
    const char* defines;
    const char* globalDefines;
    const char* normalized;
};

// Parts are compared whole, value included: "A=1,A" with "A=1" sorts to A, A=1, A=1 and loses just
// the repeated A=1.
const DefinesRow kDefinesRows[] = {
    {"B,A=,A", "C", "A,C,B"},                 // sorted A,A,B,C; the duplicate's slot takes C
    {"", "", ""},
    {"", "G", "G"},
    {"X", "", "X"},
    {",,X,,", ",", "X"},
    {" b = , a ", "", "a,b"},                 // trimmed around the dropped '='
    {"A==", "", "A="},                        // one '=' only
    {"A=1,A", "A=1", "A,A=1"},
    {"C,B,A,C,B,A", "", "A,C,B"},             // A,A,B,B,C,C: slot 5 goes, slots 3 and 1 take the last part, C
    {"b,a,B", "", "B,a,b"},                   // bytes: upper case first
};

// One AdvanceTimers step: value + rate * elapsed, wrapped once it reaches the period. The fifth
// row gives 1 + 2 * 3 = 7, below its period of 10, so it stays.
struct TimerRow {
    float rate, period, value, elapsed;
    float expected;
};

const TimerRow kTimerRows[] = {
    {1.0f, 1.0f, 0.75f, 2.5f, 0.25f},         // 3.25 - 1 = 2.25, then fmod
    {1.0f, 1.0f, 0.5f, 0.25f, 0.75f},
    {1.0f, 1.0f, 0.5f, 0.5f, 0.0f},           // reaching the period wraps
    {1.0f, 1.0f, 0.5f, 1.25f, 0.75f},         // one subtraction is enough
    {2.0f, 10.0f, 1.0f, 3.0f, 7.0f},
    {-1.0f, 1.0f, 0.25f, 0.5f, -0.25f},       // a negative value is not wrapped
    {-1.0f, 1.0f, -3.0f, 10.0f, -13.0f},
    {1.0f, 0.0f, 5.0f, 2.0f, 7.0f},           // period 0: grows, no NaN
};

}  // namespace

TEST(Material, NormalizeDefines)
{
    for (const DefinesRow& row : kDefinesRows) {
        SCOPED_TRACE(std::string(row.defines) + " | " + row.globalDefines);
        Material m;
        m.defines = String(row.defines);
        m.NormalizeDefines(String(row.globalDefines));
        EXPECT_STREQ(m.defines.CStr(), row.normalized);
    }
}

TEST(Material, AdvanceTimers)
{
    for (const TimerRow& row : kTimerRows) {
        SCOPED_TRACE(std::to_string(row.rate) + " " + std::to_string(row.period) + " " + std::to_string(row.value));
        Material m;
        MaterialTimer timer;
        timer.rate = row.rate;
        timer.period = row.period;
        timer.value = row.value;
        m.timers.Add(timer);
        // The same timer goes in twice to show that the call also advances entries after the
        // first.
        m.timers.Add(timer);
        m.AdvanceTimers(row.elapsed);
        // Exact comparison works because the table's numbers and their sums are binary fractions
        // that a float holds without rounding.
        EXPECT_EQ(m.timers[0].value, row.expected);
        EXPECT_EQ(m.timers[1].value, row.expected);
    }

    // Period 0 stays finite however long it runs.
    Material zero;
    MaterialTimer timer;
    timer.period = 0.0f;
    zero.timers.Add(timer);
    for (int32_t frame = 0; frame < 1000; ++frame)
        zero.AdvanceTimers(0.016f);
    EXPECT_TRUE(std::isfinite(zero.timers[0].value));
    // The bound sits below 1000 * 0.016 = 16 to leave room for float rounding in the repeated sum;
    // it relies on the rate a new MaterialTimer starts with.
    EXPECT_GT(zero.timers[0].value, 15.0f);
}

TEST(Material, CopyFromLeavesIdentityAndDeviceState)
{
    Material base;
    base.name = String("base");
    base.shader = String("world");
    base.flags = 0x7ff;
    base.lightmapUnits[1] = 4;
    base.loaded = true;
    Material shadow;
    base.shadowMaterial = &shadow;
    base.params.Add(MaterialParam());
    base.timers.Add(MaterialTimer());
    base.plants.Add(FoliagePlant());

    Material derived;
    derived.name = String("derived");
    derived.CopyFrom(base);
    EXPECT_STREQ(derived.name.CStr(), "derived");
    EXPECT_EQ(derived.shader, base.shader);
    EXPECT_EQ(derived.flags, 0x7ffu);
    EXPECT_EQ(derived.lightmapUnits[1], 4);
    EXPECT_EQ(derived.shadowMaterial, nullptr);
    EXPECT_EQ(derived.owner, nullptr);
    EXPECT_FALSE(derived.loaded);
    ASSERT_EQ(derived.params.count, 1);
    // Different item pointers show that the copy has buffers of its own; with a shared one, a
    // change to the derived material would reach the base.
    EXPECT_NE(derived.params.items, base.params.items);
    EXPECT_NE(derived.timers.items, base.timers.items);
    EXPECT_NE(derived.plants.items, base.plants.items);
}

TEST(Material, UsesVariableOnlyThroughVariableParameters)
{
    Material m;
    MaterialParam constant;
    constant.name = String("rcp_resolution");
    constant.kind = 2;
    m.params.Add(constant);
    EXPECT_FALSE(m.UsesVariable("rcp_resolution"));
    MaterialParam variable;
    variable.name = String("rcp_resolution");
    variable.kind = 4;
    variable.variableIndex = 3;
    m.params.Add(variable);
    // The constant of the same name was added first, so the search has to go on past a name match
    // of the wrong kind.
    EXPECT_TRUE(m.UsesVariable("rcp_resolution"));
    // Names must match in full; a prefix is not enough.
    EXPECT_FALSE(m.UsesVariable("rcp_resolutio"));
}
