// The definition file grammar (ParticleDefs.h): statements, effects, emitter
// blocks and envelope blocks.
#include "core/containers/Sort.h"
#include "core/system/Log.h"
#include "engine/resources/MaterialDefinitionReader.h"
#include "engine/runtime/ParticleDefs.h"

namespace {

using Emitter = ParticleEmitterDef;

// Emitter keywords by the form of their value.
template <typename Field>
struct Item {
    HashedName word;
    // A pointer to member, so one constant table serves every emitter and two rows may share a
    // field as synonyms.
    Field Emitter::*field;
};

const Item<String> kWordItems[] = {
    {"material", &Emitter::material},
    {"spawn", &Emitter::spawnEffect},
    {"spawn_effect", &Emitter::spawnEffect},
};

const Item<float> kNumberItems[] = {
    {"animation", &Emitter::animation},
    {"restitution", &Emitter::restitution},
    {"bounce", &Emitter::restitution},
    {"stretch", &Emitter::stretch},
    {"damping", &Emitter::damping},
    {"damp", &Emitter::damping},
};

const Item<ParticleRange> kPairItems[] = {
    {"emitter_lifetime", &Emitter::emitterLifetime},
    {"lifetime", &Emitter::lifetime},
    {"rate", &Emitter::rate},
    {"direction_angle", &Emitter::directionAngle},
    {"velocity", &Emitter::velocity},
    {"angle", &Emitter::angle},
    {"rotation", &Emitter::rotation},
};

const Item<Geom::Vec3> kVectorItems[] = {
    {"radius", &Emitter::radius},
    {"origin", &Emitter::origin},
    {"direction", &Emitter::direction},
    {"gravity", &Emitter::gravity},
};

// An enumerated keyword: its value words in the order of their numbers.
const HashedName kTypeWords[] = {"sphere", "box"};
const HashedName kModeWords[] = {"particle", "spark"};
// A word's position is the number stored, so a word put in the middle would shift the meaning of
// those after it; "permult_alpha" at 3 has to stay level with kParticleBlendPremultAlpha.
const HashedName kBlendWords[] = {"add", "mod", "alpha", "permult_alpha"};
const HashedName kCollisionWords[] = {"none", "bounce", "spawn"};

// One keyword with a closed set of values. The word list is a bare pointer, so valueCount must be
// kept equal to its array's length by hand.
struct Enumeration {
    HashedName word;
    const char* unknown;                             // message for a word not listed
    const HashedName* values;
    int32_t valueCount;
};

// Row numbers of kEnumerations: ReadEmitterItem passes the index of the matching row and Store
// switches on it, so both lists must keep the same order.
enum EnumeratedField { kTypeField, kModeField, kBlendField, kCollisionField, kCollideField };

const Enumeration kEnumerations[] = {
    {"type", "Unknown emitter type `%s'", kTypeWords, 2},
    {"mode", "Unknown emitter mode `%s'", kModeWords, 2},
    {"blend", "Unknown emitter blend mode `%s'", kBlendWords, 4},
    {"collision", "Unknown emitter collision type `%s'", kCollisionWords, 3},
    {"collide", "Unknown emitter collision type `%s'", kCollisionWords, 3},
};

// Casts without a range check; ReadEnumerated only passes indices below the row's valueCount.
void Store(Emitter& emitter, int32_t field, int32_t value)
{
    switch (field) {
    case kTypeField: emitter.type = ParticleEmitterType(value); break;
    case kModeField: emitter.mode = ParticleMode(value); break;
    case kBlendField: emitter.blend = ParticleBlend(value); break;
    // Takes both kCollisionField and kCollideField, the two spellings of one setting.
    default: emitter.collision = ParticleCollision(value); break;
    }
}

// The format must contain exactly one %s, which receives the text of the current token; call it
// before reading further, or the message names the wrong word.
bool FailNaming(const MaterialDefinitionReader& reader, const char* format)
{
    return reader.Fail(String::FromFormat(format, reader.Current().Text()));
}

// The next token as a word, else "Expected identifier".
bool NextWord(MaterialDefinitionReader& reader)
{
    reader.Next();
    return reader.IsWord() || reader.Fail("Expected identifier");
}

// These overloads let ReadEnvelopeKeys fill a scalar or a colour key through the same float
// pointer.
float* FirstFloat(float& value) { return &value; }
float* FirstFloat(Geom::Vec3& value) { return &value.x; }

// Writes straight into the target, so an error part way keeps the earlier numbers: if the second
// number of "lifetime" is bad, min already holds the new value.
bool ReadNumbers(MaterialDefinitionReader& reader, float* values, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (!reader.ReadNumber(values[i]))
            return false;
    return true;
}

// Turns a value word into its index in the row's list: "blend alpha" matches at 2 and stores
// kParticleBlendAlpha. An unknown word leaves the field as it was.
bool ReadEnumerated(MaterialDefinitionReader& reader, Emitter& emitter, int32_t field)
{
    const Enumeration& enumeration = kEnumerations[field];
    if (!NextWord(reader))
        return false;
    for (int32_t value = 0; value < enumeration.valueCount; ++value) {
        if (reader.Is(enumeration.values[value])) {
            Store(emitter, field, value);
            return true;
        }
    }
    return FailNaming(reader, enumeration.unknown);
}

// The keys up to "}"; false at the first error, keeping those read.
template <typename Key>
bool ReadEnvelopeKeys(MaterialDefinitionReader& reader, Array<Key>& keys, int32_t valueCount)
{
    // The closing brace is consumed here, and an empty block succeeds with no keys.
    while (reader.Next() != TokenRightBrace) {
        if (!reader.IsWord())
            return reader.Fail("Expected identifier");
        if (!reader.Is("time"))
            return reader.Fail("Expected `time'");
        Key key{};
        if (!reader.ReadNumber(key.time) || !NextWord(reader))
            return false;
        if (!reader.Is("value"))
            return reader.Fail("Expected `value'");
        // valueCount must match the floats in Key's value, 1 for a scalar and 3 for a colour; a
        // larger count would write past the key.
        if (!ReadNumbers(reader, FirstFloat(key.value), valueCount))
            return false;
        // The key is added only once complete, so a failed one never reaches the envelope.
        if (keys.Add(key) < 0)
            return false;
    }
    return true;
}

// "{" keys "}" after the type word; the keys replace any earlier envelope of
// the type and are sorted by time, also those a block ending in an error
// keeps: the simulation reads every envelope in time order.
template <typename Key>
bool ReadEnvelope(MaterialDefinitionReader& reader, Array<Key>& keys, int32_t valueCount)
{
    // Tested before the clear, so a missing brace leaves an earlier envelope of this type intact.
    if (!reader.Expect(TokenLeftBrace, "Expected `{'"))
        return false;
    keys.Clear();
    const bool closed = ReadEnvelopeKeys(reader, keys, valueCount);
    // The bounds are inclusive and fewer than two keys need no sorting. Times 0.5, 0, 1 become 0,
    // 0.5, 1; don't rely on the file order of keys with equal times.
    if (keys.count > 1)
        QuickSort(keys.items, 0, keys.count - 1, [](const Key& a, const Key& b) { return a.time < b.time; });
    return closed;
}

// Colour is handled apart because its keys have another type and three numbers; the other
// envelopes share the scalar key and differ only in the array chosen.
bool ReadEnvelopeItem(MaterialDefinitionReader& reader, Emitter& emitter)
{
    if (!NextWord(reader))
        return false;
    if (reader.Is("color"))
        return ReadEnvelope(reader, emitter.colorEnvelope, 3);
    Array<ParticleScalarKey>* keys = reader.Is("alpha")      ? &emitter.alphaEnvelope
                                     : reader.Is("size")     ? &emitter.sizeEnvelope
                                     : reader.Is("rotation") ? &emitter.rotationEnvelope
                                     : reader.Is("burst")    ? &emitter.burstEnvelope
                                                             : nullptr;
    if (!keys)
        return FailNaming(reader, "Unknown envelope type `%s'");
    return ReadEnvelope(reader, *keys, 1);
}

// One keyword at the current token and its value.
bool ReadEmitterItem(MaterialDefinitionReader& reader, Emitter& emitter)
{
    // The keyword is looked up in one table after another, grouped by value form, and the first
    // match reads the value and returns. A repeated keyword or synonym overwrites: "damping 1"
    // followed by "damp 2" leaves 2.
    if (!reader.IsWord())
        return reader.Fail("Expected identifier");
    for (const Item<String>& item : kWordItems)
        if (reader.Is(item.word))
            return reader.ReadName(emitter.*item.field) || reader.Fail("Expected identifier");
    for (const Item<float>& item : kNumberItems)
        if (reader.Is(item.word))
            return reader.ReadNumber(emitter.*item.field);
    // Both numbers are required, min first: "rate 5 10" gives min 5 and max 10, while a fixed rate
    // has to be written twice.
    for (const Item<ParticleRange>& item : kPairItems)
        if (reader.Is(item.word))
            return ReadNumbers(reader, &(emitter.*item.field).min, 2);
    for (const Item<Geom::Vec3>& item : kVectorItems)
        if (reader.Is(item.word))
            return ReadNumbers(reader, &(emitter.*item.field).x, 3);
    if (reader.Is("subuv"))
        return ReadNumbers(reader, &emitter.subuv.x, 2);
    // The row index doubles as the EnumeratedField handed to Store.
    for (int32_t field = 0; field < int32_t(sizeof(kEnumerations) / sizeof(kEnumerations[0])); ++field)
        if (reader.Is(kEnumerations[field].word))
            return ReadEnumerated(reader, emitter, field);
    if (reader.Is("envelope"))
        return ReadEnvelopeItem(reader, emitter);
    return FailNaming(reader, "Unknown emitter keyword `%s'");
}

// The emitter is an element of the effect's array. Nothing called from here adds to that array, so
// the reference stays valid for the whole block.
bool ReadEmitter(MaterialDefinitionReader& reader, Emitter& emitter)
{
    if (!reader.Expect(TokenLeftBrace, "Expected `{'"))
        return false;
    while (reader.Next() != TokenRightBrace)
        if (!ReadEmitterItem(reader, emitter))
            return false;
    return true;
}

}  // namespace

// ReadNumbers walks these structs as plain runs of floats from their first member, so padding or
// an extra member would send numbers to the wrong place.
static_assert(sizeof(ParticleRange) == 2 * sizeof(float) && sizeof(Geom::Vec3) == 3 * sizeof(float) &&
              sizeof(Geom::Vec2) == 2 * sizeof(float));

// End of input counts as success only here, between effects. The first failing effect stops the
// loop, and effects read before it stay registered.
bool ParticleDefs::Parse(MaterialDefinitionReader& reader)
{
    for (;;) {
        if (reader.Next() == TokenEnd)
            return true;
        if (!reader.IsWord())
            return reader.Fail("Expected identifier");
        if (!reader.Is("effect"))
            return FailNaming(reader, "Unexpected keyword `%s'");
        if (!ParseEffect(reader))
            return false;
    }
}

bool ParticleDefs::ParseEffect(MaterialDefinitionReader& reader)
{
    String name;
    if (!reader.ReadName(name))
        return reader.Fail("Expected particle effect name");
    // From here the name refers to the new, empty effect, so even a missing brace leaves an
    // earlier definition replaced. The pointer is borrowed from the registry, whose reference
    // keeps the effect alive while the block is read.
    ParticleEffectDef* effect = AddEffect(name);
    if (!effect || !reader.Expect(TokenLeftBrace, "Expected `{'"))
        return false;
    while (reader.Next() != TokenRightBrace) {
        if (reader.Is("emitter")) {
            // Entered before its block: an error leaves it with what was read.
            if (effect->emitters.Add(ParticleEmitterDef()) < 0)
                return false;
            // The element is fetched after the Add, since growing the array may move its storage.
            if (!ReadEmitter(reader, effect->emitters[effect->emitters.count - 1]))
                return false;
        } else if (reader.Is("warmup")) {
            if (!reader.ReadNumber(effect->warmupTime))
                return false;
        } else if (reader.Is("simulate")) {
            // A bare flag with no value; its presence turns it on, and no keyword turns it off.
            effect->simulate = true;
        } else {
            return FailNaming(reader, "Unexpected keyword `%s'");
        }
    }
    return true;
}
