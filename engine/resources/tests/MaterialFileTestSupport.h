/*
 * Compares whole materials as rows of field name and text, so that a test table lists just what
 * differs from a known state. MaterialFields turns a parsed Material into rows, WithFields lays
 * changes over a set of rows to make the expected ones, and ExpectFields matches the two by name.
 * Both sides must spell names and numbers alike, which is why floats go through FloatText. The
 * fixture starts Core and the log recorder before each test and undoes this in reverse order; its
 * tests parse into the one cache it holds and then look materials up by name.
 */
#pragma once
// Shared pieces of the material-definition tests: a fixture that runs Core,
// records log lines and loads definition texts into its cache, on a test
// folder made the application folder (the file system's first root).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/io/AppPaths.h"
#include "core/io/MemoryStream.h"
#include "core/system/Core.h"
#include "core/system/Log.h"
#include "core/tests/LogLineRecorder.h"
#include "core/tests/TestFolder.h"
#include "engine/resources/MaterialCache.h"

namespace MaterialFileTesting {

// The folder of the definition fixtures in the source tree.
inline std::string FixtureFolder()
{
    // Without the variable the path starts at ".", so the program then has to run from the top of
    // the source tree.
    const char* root = std::getenv("ENGINE_SOURCE_DIR");
    return std::string(root ? root : ".") + "/engine/resources/tests/materials";
}

// A float as text that tells every float apart.
inline std::string FloatText(float value)
{
    char text[32];
    // Nine significant digits are enough to tell two different floats apart. 0.5 stays "0.5",
    // while 0.1 becomes "0.100000001". The longest results, such as "-1.17549435e-38", fit well
    // within 32 characters.
    std::snprintf(text, sizeof text, "%.9g", double(value));
    return text;
}

using FieldRows = std::vector<std::pair<std::string, std::string>>;   // field, value as text

inline std::string Vec3Text(const Geom::Vec3& v)
{
    return FloatText(v.x) + " " + FloatText(v.y) + " " + FloatText(v.z);
}

// Every field a definition sets, as text: empty strings and unused units are
// listed too, so that a stray value shows.
inline FieldRows MaterialFields(const Material& m)
{
    // The names are the keys by which ExpectFields finds a row, so a rename here has to be made in
    // the expected tables too.
    FieldRows rows = {
        {"name", m.name.CStr()},
        {"shadowMaterialName", m.shadowMaterialName.CStr()},
        {"defines", m.defines.CStr()},
        {"dynamicLightDefines", m.dynamicLightDefines.CStr()},
        {"editorTexture", m.editorTexture.CStr()},
        {"editorTexture2", m.editorTexture2.CStr()},
    };
    for (int32_t unit = 0; unit < kMaterialUnitCount; ++unit)
        rows.push_back({"unitNames[" + std::to_string(unit) + "]", m.unitNames[unit].CStr()});
    char flags[16];
    // %x reads a 32-bit value here, at most "0xffffffff", so ten characters and the terminator fit
    // in 16.
    std::snprintf(flags, sizeof flags, "0x%x", m.flags);
    const FieldRows more = {
        {"vertexShader", m.vertexShader.CStr()},
        {"fragmentShader", m.fragmentShader.CStr()},
        {"shader", m.shader.CStr()},
        {"emissiveColor", Vec3Text(m.emissiveColor)},
        {"emissiveScale", FloatText(m.emissiveScale)},
        {"reflectColor", Vec3Text(m.reflectColor)},
        {"reflectScale", FloatText(m.reflectScale)},
        {"reflectUnit", std::to_string(m.reflectUnit) + " " + std::to_string(m.reflectUnit2)},
        {"flags", flags},
        {"unitCount", std::to_string(m.unitCount)},
        {"lightmapUnits", std::to_string(m.lightmapUnits[0]) + " " + std::to_string(m.lightmapUnits[1])},
        {"copy depth diffuse normal specular shadowmap",
         std::to_string(m.copyUnit) + " " + std::to_string(m.depthUnit) + " " + std::to_string(m.deferredDiffuseUnit) +
             " " + std::to_string(m.deferredNormalUnit) + " " + std::to_string(m.deferredSpecularUnit) + " " +
             std::to_string(m.shadowmapUnit)},
        {"blendMode", std::to_string(m.blendMode)},
        {"drawBufferMask", std::to_string(m.drawBufferMask)},
        {"foliageDistance", FloatText(m.foliageDistance)},
        {"counts params timers plants",
         std::to_string(m.params.count) + " " + std::to_string(m.timers.count) + " " + std::to_string(m.plants.count)},
    };
    rows.insert(rows.end(), more.begin(), more.end());
    // One row per element: a surplus entry shows both in the counts row and in the number of rows.
    for (int32_t i = 0; i < m.params.count; ++i) {
        const MaterialParam& p = m.params[i];
        // Name, kind, variable, value and locations share one string, so a mismatch prints the
        // whole parameter. The expected tables have to repeat this layout to the space.
        rows.push_back({"params[" + std::to_string(i) + "]",
                        std::string(p.name.CStr()) + " kind " + std::to_string(p.kind) + " variable " +
                            std::to_string(p.variableIndex) + " value " + FloatText(p.value[0]) + " " +
                            FloatText(p.value[1]) + " " + FloatText(p.value[2]) + " " + FloatText(p.value[3]) +
                            " locations " + std::to_string(p.location[0]) + " " + std::to_string(p.location[1]) +
                            " " + std::to_string(p.location[2])});
    }
    for (int32_t i = 0; i < m.timers.count; ++i) {
        const MaterialTimer& t = m.timers[i];
        rows.push_back({"timers[" + std::to_string(i) + "]",
                        std::string(t.name.CStr()) + " rate " + FloatText(t.rate) + " period " + FloatText(t.period) +
                            " value " + FloatText(t.value)});
    }
    for (int32_t i = 0; i < m.plants.count; ++i) {
        const FoliagePlant& p = m.plants[i];
        // A plant has too many values for one readable row, so each gets its own, as in
        // "plants[0].chance".
        const std::string at = "plants[" + std::to_string(i) + "].";
        const FieldRows plant = {
            {at + "model", p.model.CStr()},
            {at + "chance", FloatText(p.chanceMin) + " " + FloatText(p.chanceMax)},
            {at + "angles", Vec3Text(p.angles)},
            {at + "scale", FloatText(p.scaleMin) + " " + FloatText(p.scaleMax)},
            {at + "slopeCos", FloatText(p.slopeMinCos) + " " + FloatText(p.slopeMaxCos)},
            {at + "normal", FloatText(p.normal)},
            {at + "color0", Vec3Text(p.color0)},
            {at + "color1", Vec3Text(p.color1)},
        };
        rows.insert(rows.end(), plant.begin(), plant.end());
    }
    return rows;
}

// Expected rows name only the fields that differ from the defaults (or from
// the base rows given).
inline FieldRows WithFields(FieldRows rows, const FieldRows& changes)
{
    // rows is a copy, so the caller's list is left as it was. A change either replaces the row of
    // the same name or is added at the end.
    for (const auto& change : changes) {
        bool found = false;
        for (auto& row : rows)
            if (row.first == change.first) {
                row.second = change.second;
                found = true;
            }
        // A misspelt name in a table also lands here as an extra row; ExpectFields then reports it
        // as a missing field and the row counts differ.
        if (!found)
            rows.push_back(change);
    }
    return rows;
}

// Field names are unique; expected rows may come in any order.
inline void ExpectFields(const FieldRows& actual, const FieldRows& expected)
{
    // The loop below searches from the expected side, so this count is what catches an actual row
    // that no table names.
    EXPECT_EQ(actual.size(), expected.size());
    for (const auto& want : expected) {
        const std::string* got = nullptr;
        for (const auto& row : actual)
            if (row.first == want.first)
                got = &row.second;
        // Reports the missing name and goes on, so one run shows each mismatch.
        if (!got)
            ADD_FAILURE() << "no field " << want.first;
        else
            EXPECT_EQ(*got, want.second) << want.first;
    }
}

// The slope cosine as the definition computes it: radians in single
// precision, the cosine in double precision.
inline float SlopeCosine(float degrees)
{
    // The order of the casts matters: the factor is rounded to float, the product is taken in
    // float, and then it is widened for the cosine. Working in double throughout could change the
    // last of the nine digits and fail an exact text comparison.
    return float(std::cos(double(degrees * float(3.14159265358979323846 / 180.0))));
}

}  // namespace MaterialFileTesting

// Members are built before SetUp and destroyed after TearDown, so the cache outlives
// Core::Shutdown and its destructor must not need Core.
class MaterialFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::Init(nullptr);
        Log::Get()->AddCallback(LogCallback::FromMethod(&log, &LogLineRecorder::Record));
        // Saved before it is replaced. The folder belongs to the whole process, so without the
        // restore in TearDown later tests would run on this test's folder.
        savedAppFolder_ = AppPaths::GetAppFolder();
        AppPaths::SetAppFolder(folder.Path("."));
    }
    void TearDown() override
    {
        AppPaths::SetAppFolder(savedAppFolder_);
        // Built from the same object and method as in SetUp, which is how the log can tell which
        // callback to drop. It must go before the recorder is destroyed.
        Log::Get()->RemoveCallback(LogCallback::FromMethod(&log, &LogLineRecorder::Record));
        Core::Shutdown();
    }

    // The text read from memory under path.
    bool Load(const std::string& text, const char* path = "test.mat")
    {
        // The stream ends with this call, so the cache has to be done with it when LoadFile
        // returns. No file needs to exist under path.
        MemoryStream stream = MemoryStream::FromBuffer(text.data(), int32_t(text.size()));
        return cache.LoadFile(String(path), &stream);
    }
    bool LoadFromDisk(const std::string& path) { return cache.LoadFile(String(path.c_str())); }

    Material* Find(const char* name) { return cache.FindMaterial(String(name)); }
    MatTexture* FindTexture(const char* name) { return cache.FindTexture(String(name)); }

    // The recorded lines joined for failure messages, so that a failed load shows its reason.
    std::string LogText() const
    {
        std::string text;
        for (const std::string& line : log.lines)
            text += line + "\n";
        return text;
    }

    TestFolder folder;
    MaterialCache cache;
    LogLineRecorder log;

private:
    String savedAppFolder_;
};
