// Definition files: a material's foliage block and its plant blocks. Unlike
// material entries, an unknown word here is an error.
#include <algorithm>
#include <cmath>

#include "engine/resources/MaterialCache.h"
#include "engine/resources/MaterialDefinitionReader.h"

namespace {

constexpr float kFoliageDegreesToRadians = float(3.14159265358979323846 / 180.0);

// Values read before a failure stay written, so callers pass a local array and touch the plant
// only after the whole group was read.
bool ReadFoliageNumbers(MaterialDefinitionReader& reader, float* values, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (!reader.ReadNumber(values[i]))
            return false;
    return true;
}

bool ReadFoliageVec3(MaterialDefinitionReader& reader, Geom::Vec3& value)
{
    float xyz[3];
    if (!ReadFoliageNumbers(reader, xyz, 3))
        return false;
    value = Geom::Vec3(xyz[0], xyz[1], xyz[2]);
    return true;
}

// The angle in degrees made radians in single precision, its cosine taken
// in double precision.
float FoliageSlopeCosine(float degrees)
{
    return float(std::cos(double(degrees * kFoliageDegreesToRadians)));
}

bool ReadFoliageSlope(MaterialDefinitionReader& reader, FoliagePlant& plant)
{
    float degrees[2];
    if (!ReadFoliageNumbers(reader, degrees, 2))
        return false;
    const float a = FoliageSlopeCosine(degrees[0]);
    const float b = FoliageSlopeCosine(degrees[1]);
    // The cosine falls as the angle grows, so the steeper limit becomes the minimum: "slope 0 60"
    // gives cosines 1 and 0.5, stored as 0.5 and 1. Sorting here lets the file give the angles in
    // either order.
    plant.slopeMinCos = std::min(a, b);
    plant.slopeMaxCos = std::max(a, b);
    return true;
}

bool ReadFoliageChance(MaterialDefinitionReader& reader, FoliagePlant& plant)
{
    float percent[2];
    if (!ReadFoliageNumbers(reader, percent, 2))
        return false;
    // "chance 25 50" becomes 0.25 and 0.5. Unlike the slopes, the two are kept in the order given
    // and are not clamped.
    plant.chanceMin = percent[0] / 100.0f;
    plant.chanceMax = percent[1] / 100.0f;
    return true;
}

}  // namespace

// Adds to what the material already has: plants go after those copied from a base or read from an
// earlier block, while a new distance replaces the old one.
bool MaterialCache::ParseFoliage(MaterialDefinitionReader& reader, Material& material)
{
    if (!reader.Expect(TokenLeftBrace, "Expected {"))
        return false;
    while (reader.Next() != TokenRightBrace) {
        if (!reader.IsWord())
            return reader.Fail("Expected identifier");
        if (reader.Is("distance")) {
            if (!reader.ReadNumber(material.foliageDistance))
                return false;
        } else if (reader.Is("plant")) {
            FoliagePlant plant;
            // The plant is built in a local and added only after its own '}', so a half-read plant
            // does not reach the material. A failed Add ends the parse without a log line.
            if (!ParsePlant(reader, plant) || material.plants.Add(plant) < 0)
                return false;
        } else {
            return reader.Fail("Unexpected identifier");
        }
    }
    return true;
}

bool MaterialCache::ParsePlant(MaterialDefinitionReader& reader, FoliagePlant& plant)
{
    if (!reader.Expect(TokenLeftBrace, "Expected {"))
        return false;
    // Entries may come in any order. A repeated one overwrites the earlier value, and an omitted
    // one keeps the default of FoliagePlant, such as white for both colours.
    while (reader.Next() != TokenRightBrace) {
        if (!reader.IsWord())
            return reader.Fail("Expected identifier");
        bool read;
        if (reader.Is("model")) {
            // Fail returns false, so the expression both logs the error and leaves read false for
            // the common exit below.
            read = reader.ReadQuoted(plant.model) || reader.Fail("Expected string");
            if (read)
                InternString(plant.model);
        } else if (reader.Is("chance")) {
            read = ReadFoliageChance(reader, plant);
        } else if (reader.Is("angles")) {
            read = ReadFoliageVec3(reader, plant.angles);
        } else if (reader.Is("scale")) {
            read = reader.ReadNumber(plant.scaleMin) && reader.ReadNumber(plant.scaleMax);
        } else if (reader.Is("normal")) {
            read = reader.ReadNumber(plant.normal);
        } else if (reader.Is("color0")) {
            read = ReadFoliageVec3(reader, plant.color0);
        } else if (reader.Is("color1")) {
            read = ReadFoliageVec3(reader, plant.color1);
        } else if (reader.Is("slope")) {
            read = ReadFoliageSlope(reader, plant);
        } else {
            return reader.Fail("Unexpected identifier");
        }
        if (!read)
            return false;
    }
    return true;
}
