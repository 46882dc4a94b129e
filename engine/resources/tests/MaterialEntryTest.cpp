// Material entries, one row each: the text inside "material m { ... }" (the
// block's '}' follows the row's last token), the parse result, every log
// line, and the fields that differ from a default record named m.
#include "engine/resources/tests/MaterialFileTestSupport.h"

using namespace MaterialFileTesting;

namespace {

struct MaterialEntryRow {
    const char* entries;
    bool parsed;
    // Must match line for line. An empty list means that nothing is logged, which is also the case
    // for some rows that fail.
    std::vector<std::string> log;
    FieldRows changes;                                 // besides the name
    const char* globalDefines = "";
};

// A default record has no plants[0] fields to change, so the rows of one default plant are taken
// from a holder record. The counts and the flag that a foliage block sets come next, then the
// row's own changes replace what they name.
FieldRows PlantFields(const FieldRows& changes)
{
    FoliagePlant plant;
    Material holder;
    holder.plants.Add(plant);
    FieldRows rows;
    // rfind with position 0 can only match at the start, so this keeps the keys that begin with
    // the prefix.
    for (const auto& row : MaterialFields(holder))
        if (row.first.rfind("plants[0].", 0) == 0)
            rows.push_back(row);
    rows.push_back({"counts params timers plants", "0 0 1"});
    rows.push_back({"flags", "0x400"});
    return WithFields(rows, changes);
}

// Both slope rows expect this text, whether the angles come as 60 30 or 30 60: the value for the
// larger angle is stored first. It must be defined before the table, which uses it during its own
// initialisation.
const std::string kSlope60And30 = FloatText(SlopeCosine(60.0f)) + " " + FloatText(SlopeCosine(30.0f));

const MaterialEntryRow kMaterialEntryRows[] = {
    // Defines: trimmed, '=' dropped, sorted, duplicates replaced by the last part.
    {"define \"B\" define \"A=\" define \"A\"", true, {}, {{"defines", "A,C,B"}}, "C"},
    {"define \" D \" define \"A = \"", true, {}, {{"defines", "A,D"}}},
    {"", true, {}, {{"defines", ",X,Y"}}, " Y, ,X,,"},       // a blank part trims to empty and stays
    {"world_dynamic_light \" X=1 \"", true, {}, {{"dynamicLightDefines", "X=1"}}},
    // Colours and reflection.
    {"emissive 1 2 3 0.5", true, {}, {{"emissiveColor", "0.5 1 1.5"}, {"flags", "0x1"}}},
    {"reflect_normalized -2 1 0.5 1", true, {}, {{"reflectColor", "-1 0.5 0.25"}, {"flags", "0x101"}}},
    {"reflect_normalized -2 1 0.5 2", true, {}, {{"reflectColor", "-1 0.5 0.25"}, {"flags", "0x101"}}},
    {"reflect_normalized -2 1 0.5 -1", true, {}, {{"reflectColor", "1 -0.5 -0.25"}, {"flags", "0x101"}}},
    {"reflect_normalized 0 0 0 1", true, {}, {{"reflectColor", "0 0 0"}, {"flags", "0x101"}}},
    {"reflect 1 2 3 2", true, {}, {{"reflectColor", "2 4 6"}, {"flags", "0x1"}}},
    {"reflect_unit 2.9 -1.5", true, {}, {{"reflectUnit", "2 -1"}, {"flags", "0x1"}}},
    {"reflect_unit_normalized 1 2", true, {}, {{"reflectUnit", "1 2"}, {"flags", "0x101"}}},
    {"reflect_unit 3 4 reflect 1 1 1 1", true, {}, {{"reflectUnit", "-1 4"}, {"flags", "0x1"}}},
    {"reflect_unit 1e30 -1e30", true, {}, {{"reflectUnit", "2147483647 -2147483648"}, {"flags", "0x1"}}},
    {"reflect_monochromatic", true, {}, {{"flags", "0x200"}}},
    // Numbers: signs, and an integer rounded once to float (through double
    // it would round to 2^54).
    {"emissive_scale +2 reflect_scale - 2", true, {}, {{"emissiveScale", "2"}, {"reflectScale", "-2"}}},
    {"emissive_scale 18014399583223809", true, {}, {{"emissiveScale", "1.80144007e+16"}}},
    {"emissive_scale .5e1", true, {}, {{"emissiveScale", "5"}}},
    // Parameters and timers.
    {"constant c 1 2", true, {}, {{"counts params timers plants", "1 0 0"},
                                    {"params[0]", "c kind 2 variable -1 value 1 2 0 0 locations -1 -1 -1"}}},
    {"constant c", true, {}, {{"counts params timers plants", "1 0 0"},
                                {"params[0]", "c kind 0 variable -1 value 0 0 0 0 locations -1 -1 -1"}}},
    {"constant c -", true, {}, {{"counts params timers plants", "1 0 0"},
                                  {"params[0]", "c kind 0 variable -1 value 0 0 0 0 locations -1 -1 -1"}}},
    {"constant c 1 - 2 3 4 5", false, {"Expected identifier at line 1 in file test.mat"}, {}},
    {"variable v", true, {}, {{"counts params timers plants", "1 0 0"},
                              {"params[0]", "v kind 4 variable 0 value 0 0 0 0 locations -1 -1 -1"}}},
    {"time t 1 0", true, {}, {{"counts params timers plants", "0 1 0"}, {"flags", "0x2"},
                              {"timers[0]", "t rate 1 period 0 value 0"}}},
    // Units.
    {"unit 16 \"t\"", false, {"unit id out of range"}, {}},
    {"unit 4294967296 \"t\"", false, {"unit id out of range"}, {}},
    {"unit 0 t", false, {}, {}},
    {"unit -1 \"t\"", false, {}, {}},
    {"unit 3 \"*lightmap1\"", true, {},
     {{"unitNames[3]", "*lightmap1"}, {"unitCount", "4"}, {"lightmapUnits", "-1 3"}}},
    {"unit 0 \"*lightmap\"", true, {}, {{"unitNames[0]", "*lightmap"}, {"unitCount", "1"}, {"lightmapUnits", "0 -1"}}},
    {"unit 2 \"*lightmap0\"", true, {},
     {{"unitNames[2]", "*lightmap0"}, {"unitCount", "3"}, {"lightmapUnits", "2 -1"}}},
    {"unit 2 \"*lightmap2\"", true, {}, {{"unitNames[2]", "*lightmap2"}, {"unitCount", "3"}}},
    {"unit 2 \"*other\"", true, {}, {{"unitNames[2]", "*other"}, {"unitCount", "3"}}},
    {"unit 5 \"*shadowmap\"", true, {}, {{"unitNames[5]", "*shadowmap"}, {"unitCount", "6"},
                                         {"copy depth diffuse normal specular shadowmap", "-1 -1 -1 -1 -1 5"}}},
    {"unit 15 \"*copy\" unit 1 \"t\"", true, {},
     {{"unitNames[15]", "*copy"}, {"unitNames[1]", "t"}, {"unitCount", "16"},
      {"copy depth diffuse normal specular shadowmap", "15 -1 -1 -1 -1 -1"}}},
    // Blending and the draw buffers.
    {"blend mod2x", true, {}, {{"blendMode", "4"}}},
    {"blend premult_alpha", true, {}, {{"blendMode", "7"}}},
    {"blend none", true, {}, {{"blendMode", "0"}}},
    {"blend 5", false, {}, {}},
    {"blend screen", false, {}, {}},
    {"draw_buffer_mask 4294967297", true, {}, {{"drawBufferMask", "1"}}},
    {"draw_buffer_mask 4294967295", true, {}, {{"drawBufferMask", "-1"}}},
    {"draw_buffer_mask -1", false, {}, {}},
    // Foliage.
    {"foliage { distance 50 }", true, {}, {{"foliageDistance", "50"}, {"flags", "0x400"}}},
    {"foliage { plant { chance 25 75 } }", true, {}, PlantFields({{"plants[0].chance", "0.25 0.75"}})},
    {"foliage { plant { slope 60 30 } }", true, {}, PlantFields({{"plants[0].slopeCos", kSlope60And30}})},
    {"foliage { plant { slope 30 60 } }", true, {}, PlantFields({{"plants[0].slopeCos", kSlope60And30}})},
    {"foliage { plant { model m } }", false, {"Expected string at line 1 in file test.mat"}, {}},
    // Unknown words are skipped alone.
    {"shiny bright", true, {}, {}},
    {"shiny 1", false, {"Expected identifier at line 1 in file test.mat"}, {}},
    {"nofilter image", true, {}, {}},
};

}  // namespace

TEST_F(MaterialFileTest, EntryRows)
{
    // A record that belongs to no cache supplies the default values against which a row's changes
    // are stated.
    Material defaults;
    for (const MaterialEntryRow& row : kMaterialEntryRows) {
        SCOPED_TRACE(row.entries);
        // A fresh cache per row keeps names, variable indices and global defines apart; the
        // variable row counts on index 0.
        MaterialCache rowCache;
        // Must come before the load, since a definition takes the global defines as they are at
        // that time.
        rowCache.SetGlobalDefines(String(row.globalDefines));
        // The log belongs to the fixture and spans all rows, so lines of the row before would
        // otherwise be compared too.
        log.lines.clear();
        const std::string text = std::string("material m { ") + row.entries + " }";
        MemoryStream stream = MemoryStream::FromBuffer(text.data(), int32_t(text.size()));
        EXPECT_EQ(rowCache.LoadFile(String("test.mat"), &stream), row.parsed);
        EXPECT_EQ(log.lines, row.log);
        const Material* m = rowCache.FindMaterial(String("m"));
        // A failed row must leave no record at all, not a half-filled one.
        EXPECT_EQ(m != nullptr, row.parsed);
        if (m) {
            FieldRows expected = WithFields(MaterialFields(defaults), {{"name", "m"}});
            // Fields that the row does not name must still have their default, so side effects of
            // an entry show up as well.
            ExpectFields(MaterialFields(*m), WithFields(expected, row.changes));
        }
    }
}
