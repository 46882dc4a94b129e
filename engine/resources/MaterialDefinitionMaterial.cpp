// Definition files: the material statement and its entries.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/io/MemoryStream.h"
#include "core/lex/NumberParse.h"
#include "core/system/Log.h"
#include "engine/resources/MaterialCache.h"
#include "engine/resources/MaterialDefinitionReader.h"

// One material keyword: its reader (none for a flag alone) and the flags
// that reading it sets.
using MaterialEntryRead = bool (*)(MaterialCache& cache, MaterialDefinitionReader& reader, Material& material);

struct MaterialEntryRule {
    HashedName keyword;
    uint32_t flags;
    MaterialEntryRead read;
};

// The readers of the entries that take arguments, each after its keyword.
struct MaterialEntryReaders {
    static const MaterialEntryRule kRules[];
    static const MaterialEntryRule* FindRule(StringView word);   // null for no keyword

    // The member is a template argument, so each instantiation is a plain function that fits the
    // rule table's pointer type, and an entry that stores one string needs no reader of its own.
    template <String Material::*field>
    static bool Name(MaterialCache& cache, MaterialDefinitionReader& reader, Material& material)
    {
        return cache.ReadString(reader, material.*field);
    }

    template <float Material::*field>
    static bool Number(MaterialCache&, MaterialDefinitionReader& reader, Material& material)
    {
        return reader.ReadNumber(material.*field);
    }

    static bool Timer(MaterialCache& cache, MaterialDefinitionReader& reader, Material& material);
    static bool Variable(MaterialCache& cache, MaterialDefinitionReader& reader, Material& material);
    static bool Constant(MaterialCache& cache, MaterialDefinitionReader& reader, Material& material);
    static bool Foliage(MaterialCache& cache, MaterialDefinitionReader& reader, Material& material);
    static bool Emissive(MaterialCache& cache, MaterialDefinitionReader& reader, Material& material);
    static bool ReflectUnits(MaterialCache& cache, MaterialDefinitionReader& reader, Material& material);
    static bool Reflect(MaterialCache& cache, MaterialDefinitionReader& reader, Material& material);
    static bool ReflectNormalized(MaterialCache& cache, MaterialDefinitionReader& reader, Material& material);
    static bool DynamicLightDefines(MaterialCache& cache, MaterialDefinitionReader& reader, Material& material);
    static bool Define(MaterialCache& cache, MaterialDefinitionReader& reader, Material& material);
    static bool Blend(MaterialCache& cache, MaterialDefinitionReader& reader, Material& material);
    static bool DrawBufferMask(MaterialCache& cache, MaterialDefinitionReader& reader, Material& material);
    static bool Unit(MaterialCache& cache, MaterialDefinitionReader& reader, Material& material);
};

// A null reader marks a word without arguments. Rows may share a reader and differ only in flags,
// as the two reflect_unit words do. An entry whose effect is a flag bit gets it from here, not
// from its reader, so a new keyword needs its flags in its row.
const MaterialEntryRule MaterialEntryReaders::kRules[] = {
    {"shadow_material", 0, &Name<&Material::shadowMaterialName>},
    {"time", MaterialFlags::kTimers, &Timer},
    {"variable", 0, &Variable},
    {"constant", 0, &Constant},
    {"foliage", MaterialFlags::kFoliage, &Foliage},
    {"editor", 0, &Name<&Material::editorTexture>},
    {"editor_secondary", 0, &Name<&Material::editorTexture2>},
    {"emissive", MaterialFlags::kEmissiveOrReflect, &Emissive},
    {"emissive_scale", 0, &Number<&Material::emissiveScale>},
    {"reflect_monochromatic", MaterialFlags::kReflectMonochromatic, nullptr},
    {"reflect_unit", MaterialFlags::kEmissiveOrReflect, &ReflectUnits},
    {"reflect_unit_normalized", MaterialFlags::kEmissiveOrReflect | MaterialFlags::kReflectNormalized, &ReflectUnits},
    {"reflect", MaterialFlags::kEmissiveOrReflect, &Reflect},
    {"reflect_normalized", MaterialFlags::kEmissiveOrReflect | MaterialFlags::kReflectNormalized, &ReflectNormalized},
    {"reflect_scale", 0, &Number<&Material::reflectScale>},
    {"vertex", 0, &Name<&Material::vertexShader>},
    {"fragment", 0, &Name<&Material::fragmentShader>},
    {"shader", 0, &Name<&Material::shader>},
    {"world_dynamic_light", 0, &DynamicLightDefines},
    {"define", 0, &Define},
    {"nocull", MaterialFlags::kNoCull, nullptr},
    {"noprepass", MaterialFlags::kNoPrepass, nullptr},
    {"nocolorwrite", MaterialFlags::kNoColorWrite, nullptr},
    {"nodepthwrite", MaterialFlags::kNoDepthWrite, nullptr},
    {"polygonoffset", MaterialFlags::kPolygonOffset, nullptr},
    {"tracealpha", MaterialFlags::kTraceAlpha, nullptr},
    {"blend", 0, &Blend},
    {"draw_buffer_mask", 0, &DrawBufferMask},
    {"unit", 0, &Unit},
};

const MaterialEntryRule* MaterialEntryReaders::FindRule(StringView word)
{
    for (const MaterialEntryRule& rule : kRules)
        if (word == rule.keyword)
            return &rule;
    return nullptr;
}

namespace {

struct MaterialBlendName {
    HashedName word;
    int32_t mode;
};

// A word missing from this list makes the blend entry fail, and with it the whole parse.
constexpr MaterialBlendName kMaterialBlendNames[] = {
    {"none", MaterialBlend::kNone}, {"alpha", MaterialBlend::kAlpha},
    {"add", MaterialBlend::kAdd},   {"mod", MaterialBlend::kMod},
    {"mod2x", MaterialBlend::kMod2x}, {"premult_alpha", MaterialBlend::kPremultipliedAlpha},
};

// Unit names of textures the renderer supplies, and the field each sets to
// the unit's index. "*lightmap" is followed by the entry's number.
struct MaterialSpecialUnit {
    const char* name;
    int32_t Material::*field;
};

// These names are compared whole. Another name starting with '*' is still stored as the unit's
// name but sets no field.
constexpr MaterialSpecialUnit kMaterialSpecialUnits[] = {
    {"*copy", &Material::copyUnit},
    {"*depth", &Material::depthUnit},
    {"*deferred_diffuse", &Material::deferredDiffuseUnit},
    {"*deferred_normal", &Material::deferredNormalUnit},
    {"*deferred_specular", &Material::deferredSpecularUnit},
    {"*shadowmap", &Material::shadowmapUnit},
};

constexpr const char* kMaterialLightmapUnitPrefix = "*lightmap";

// The rest of "*lightmapN" read as a decimal number (nothing reads as 0)
// selects lightmapUnits[N] for N 0 or 1; other numbers select nothing.
void SetMaterialLightmapUnit(Material& material, const String& name, int32_t unit)
{
    // For "*lightmap1" the prefix takes 9 of the 10 characters and the rest "1" selects
    // lightmapUnits[1].
    const int32_t prefixLength = int32_t(std::strlen(kMaterialLightmapUnitPrefix));
    MemoryStream rest = MemoryStream::FromBuffer(name.CStr() + prefixLength, name.Length() - prefixLength);
    const int32_t entry = ParseIntFromStream(rest);
    if (entry == 0 || entry == 1)
        material.lightmapUnits[entry] = unit;
}

void SetMaterialSpecialUnit(Material& material, const String& name, int32_t unit)
{
    // Tested by prefix before the table, because a number may follow the name and a whole-name
    // comparison would miss it.
    if (name.StartsWith(kMaterialLightmapUnitPrefix)) {
        SetMaterialLightmapUnit(material, name, unit);
        return;
    }
    for (const MaterialSpecialUnit& special : kMaterialSpecialUnits)
        if (name == special.name)
            material.*special.field = unit;
}

// Truncated toward zero; out of range saturated, NaN is no unit (-1).
int32_t MaterialUnitFromNumber(float value)
{
    if (std::isnan(value))
        return -1;
    // Converting a float outside the integer's range is undefined in C++, so both ends are caught
    // before the cast.
    if (value <= float(INT32_MIN))
        return INT32_MIN;
    // The negated minimum is exactly 2147483648 as a float. INT32_MAX has no exact float and would
    // round up to the same value, so the bound is written from the end that is exact.
    if (value >= -float(INT32_MIN))
        return INT32_MAX;
    return int32_t(value);
}

bool ReadMaterialColor(MaterialDefinitionReader& reader, Geom::Vec3& color)
{
    float r, g, b, scale;
    if (!reader.ReadNumber(r) || !reader.ReadNumber(g) || !reader.ReadNumber(b) || !reader.ReadNumber(scale))
        return false;
    // The scale is a required fourth number and is multiplied in at once: "1 0.5 0 2" stores (2,
    // 1, 0). A failure before this line leaves the colour as it was.
    color = Geom::Vec3(r * scale, g * scale, b * scale);
    return true;
}

}  // namespace

// Reads the optional base, then the entries, into a record held only by a local reference, which
// frees it on any early return. The base must already be in the table, so it has to be defined
// earlier. A material may name its own previous definition as base, since the old record stays in
// the table until PutMaterial replaces it.
bool MaterialCache::ParseMaterial(MaterialDefinitionReader& reader)
{
    // Outside the table until its '}': a failure leaves the table as it was.
    Ref<Material> material(new Material());
    material->owner = this;
    String name;
    if (!reader.ReadName(name))
        return reader.Fail("Expected material name");
    // The colon is optional, so it is only peeked at: any other token must remain for the brace
    // check below.
    if (reader.Peek() == TokenColon) {
        reader.TakePeeked();
        String baseName;
        if (!reader.ReadName(baseName))
            return reader.Fail("Expected base material name");
        const Material* base = FindMaterial(baseName);
        if (!base)
            return reader.Fail(String::FromFormat("Base material not found (%s)", baseName.CStr()));
        // Copied before the entries are read, so that a single value given in the block overrides
        // the base's, while parameters, timers, plants and defines are added to the inherited
        // ones.
        material->CopyFrom(*base);
    }
    if (!reader.Expect(TokenLeftBrace, "Expected {"))
        return false;
    while (reader.Next() != TokenRightBrace) {
        if (!reader.IsWord())
            return reader.Fail("Expected identifier");
        const MaterialEntryRule* rule = MaterialEntryReaders::FindRule(reader.Text());
        // The skip covers the word and not its arguments. They are read as entries in turn, so one
        // that is not a word ends the parse.
        if (!rule)
            continue;                                // an unknown word alone is skipped
        if (rule->read && !rule->read(*this, reader, *material))
            return false;
        // Set only after the reader succeeded. Flags accumulate and no entry clears one, so a
        // material derived from a "nocull" base stays that way.
        material->flags |= rule->flags;
    }
    material->name = name;
    // Done once, after the last entry, so the inherited, own and global defines are sorted and
    // merged together.
    material->NormalizeDefines(globalDefines_);
    // The table takes its own reference here, so the record outlives the local one.
    return PutMaterial(name, material.Get());
}

bool MaterialEntryReaders::Timer(MaterialCache& cache, MaterialDefinitionReader& reader, Material& material)
{
    MaterialTimer timer;
    // The order in the file is name, rate, period. The chain stops at the first failure, so an
    // incomplete timer is not added; a complete one starts at value 0.
    return cache.ReadString(reader, timer.name) && reader.ReadNumber(timer.rate) && reader.ReadNumber(timer.period) &&
           material.timers.Add(timer) >= 0;
}

bool MaterialEntryReaders::Variable(MaterialCache& cache, MaterialDefinitionReader& reader, Material& material)
{
    MaterialParam param;
    if (!cache.ReadString(reader, param.name))
        return false;
    // Variables are stored as four floats, so such a parameter is bound as a vec4 and its own
    // value is filled in by Material::Bind.
    param.kind = 4;
    // The variable is registered at once, not at the material's '}', because the parameter has to
    // hold its index.
    param.variableIndex = cache.FindOrAddVariable(param.name);
    return param.variableIndex >= 0 && material.params.Add(param) >= 0;
}

bool MaterialEntryReaders::Constant(MaterialCache& cache, MaterialDefinitionReader& reader, Material& material)
{
    MaterialParam param;
    if (!cache.ReadString(reader, param.name))
        return false;
    // The count of numbers decides the uniform's type: "constant NAME 1 2" ends with kind 2 and
    // value (1, 2, 0, 0), bound as a vec2. With no number the kind stays 0 and binding records
    // nothing for it. At most four are read.
    while (param.kind < 4 && reader.ReadOptionalNumber(param.value[param.kind]))
        ++param.kind;
    return material.params.Add(param) >= 0;
}

bool MaterialEntryReaders::Foliage(MaterialCache& cache, MaterialDefinitionReader& reader, Material& material)
{
    return cache.ParseFoliage(reader, material);
}

bool MaterialEntryReaders::Emissive(MaterialCache&, MaterialDefinitionReader& reader, Material& material)
{
    return ReadMaterialColor(reader, material.emissiveColor);
}

bool MaterialEntryReaders::ReflectUnits(MaterialCache&, MaterialDefinitionReader& reader, Material& material)
{
    float first, second;
    if (!reader.ReadNumber(first) || !reader.ReadNumber(second))
        return false;
    // Both numbers are read before either field changes. They are read as floats, so "2.7 5"
    // selects units 2 and 5.
    material.reflectUnit = MaterialUnitFromNumber(first);
    material.reflectUnit2 = MaterialUnitFromNumber(second);
    return true;
}

bool MaterialEntryReaders::Reflect(MaterialCache&, MaterialDefinitionReader& reader, Material& material)
{
    if (!ReadMaterialColor(reader, material.reflectColor))
        return false;
    // A constant colour takes the place of a reflect unit, so one given earlier or inherited from
    // the base is dropped.
    material.reflectUnit = -1;
    return true;
}

// After the scale: a scale keeps only its sign.
bool MaterialEntryReaders::ReflectNormalized(MaterialCache& cache, MaterialDefinitionReader& reader, Material& material)
{
    if (!Reflect(cache, reader, material))
        return false;
    Geom::Vec3& c = material.reflectColor;
    // The largest component by size becomes 1 or -1: "2 -1 0 -3" is first scaled to (-6, 3, 0) and
    // then divided by 6 to (-1, 0.5, 0).
    const float largest = std::max(std::max(std::fabs(c.x), std::fabs(c.y)), std::fabs(c.z));
    // A black colour or a scale of 0 leaves nothing to divide by, so the colour stays zero.
    if (largest != 0.0f)
        c = Geom::Vec3(c.x / largest, c.y / largest, c.z / largest);
    return true;
}

bool MaterialEntryReaders::DynamicLightDefines(MaterialCache& cache, MaterialDefinitionReader& reader,
                                               Material& material)
{
    String defines;
    if (!reader.ReadName(defines))
        return reader.Fail("Expected string");
    // Trimmed before interning, so that spellings differing only in outer blanks share one pooled
    // string.
    defines.Trim();
    cache.InternString(defines);
    // Replaces the earlier value, where "define" appends to it.
    material.dynamicLightDefines = defines;
    return true;
}

bool MaterialEntryReaders::Define(MaterialCache& cache, MaterialDefinitionReader& reader, Material& material)
{
    String define;
    if (!reader.ReadName(define))
        return reader.Fail("Expected string");
    define.Trim();
    cache.InternString(define);
    // Appending after an inherited "A" turns "define B" into "A,B". The empty case avoids a
    // leading comma. Order and duplicates do not matter yet, as ParseMaterial normalises the list
    // at the end.
    if (material.defines.IsEmpty())
        material.defines = define;
    else
        material.defines = material.defines + ',' + define;
    return true;
}

bool MaterialEntryReaders::Blend(MaterialCache&, MaterialDefinitionReader& reader, Material& material)
{
    // Both failures of this entry, a token that is no word and an unknown mode, end the parse
    // without a log line.
    reader.Next();
    if (!reader.IsWord())
        return false;
    for (const MaterialBlendName& blend : kMaterialBlendNames) {
        if (reader.Text() == blend.word) {
            material.blendMode = blend.mode;
            return true;
        }
    }
    return false;
}

bool MaterialEntryReaders::DrawBufferMask(MaterialCache&, MaterialDefinitionReader& reader, Material& material)
{
    uint64_t mask;
    if (!reader.ReadInteger(mask))
        return false;
    // Only the low 32 bits are kept, as a bit pattern: 4294967295 is stored as -1.
    material.drawBufferMask = int32_t(uint32_t(mask));
    return true;
}

bool MaterialEntryReaders::Unit(MaterialCache& cache, MaterialDefinitionReader& reader, Material& material)
{
    uint64_t index;
    if (!reader.ReadInteger(index))
        return false;
    // Compared in 64 bits before narrowing; after a cast, 4294967296 would pass as unit 0.
    if (index >= uint64_t(kMaterialUnitCount)) {
        LogLine::Print("unit id out of range");
        return false;
    }
    const int32_t unit = int32_t(index);
    // The count only grows: "unit 5" alone makes it 6 with units 0 to 4 unnamed, and a later "unit
    // 2" leaves it at 6. Material::Bind walks up to this count, so it must cover the highest unit
    // used.
    material.unitCount = std::max(material.unitCount, unit + 1);
    String name;
    if (!reader.ReadQuoted(name))
        return false;
    cache.InternString(name);
    material.unitNames[unit] = name;
    // A special name is kept in unitNames like any other; the field set here additionally records
    // which unit the renderer has to fill.
    if (name.StartsWith('*'))
        SetMaterialSpecialUnit(material, name, unit);
    return true;
}
