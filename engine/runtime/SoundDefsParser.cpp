// The definition file grammar (SoundDefs.h): statements, sounds, reverbs and
// the comb and all-pass blocks.
#include <cmath>

#include "core/io/Path.h"
#include "core/system/Log.h"
#include "engine/resources/MaterialDefinitionReader.h"
#include "engine/runtime/SoundDefs.h"

namespace {

// Ties a keyword to a float member of Record, so that one reader serves the sound, reverb, comb
// and all-pass tables. Only float fields fit; anything else needs its own branch in the parser.
template <typename Record>
struct NumberItem {
    HashedName word;
    float Record::*field;
};

// Two spellings may share a field, as "radius_min" and "min_radius" do; whichever comes last in
// the file wins. "is_2d" is handled in ParseSound because it is stored as a flag.
const NumberItem<SoundDef> kSoundNumbers[] = {
    {"pitch", &SoundDef::pitch},
    {"volume", &SoundDef::volume},
    {"radius_min", &SoundDef::nearRadius},
    {"min_radius", &SoundDef::nearRadius},
    {"radius_max", &SoundDef::farRadius},
    {"max_radius", &SoundDef::farRadius},
    {"falloff_curve", &SoundDef::falloff},
    {"doppler_factor", &SoundDef::doppler},
    {"doppler", &SoundDef::doppler},
    {"pitch_random", &SoundDef::pitchSpread},
    {"volume_random", &SoundDef::volumeSpread},
};

const NumberItem<ReverbDef> kReverbNumbers[] = {
    {"gain", &ReverbDef::gain},
    {"convolve_gain", &ReverbDef::convolveGain},
    {"feedback", &ReverbDef::feedback},
    {"delay", &ReverbDef::delay},
    {"delay_offset", &ReverbDef::delayOffset},
    {"delay_offset_right", &ReverbDef::delayOffsetRight},
};

const NumberItem<ReverbCombDef> kCombNumbers[] = {
    {"delay", &ReverbCombDef::delay},
    {"gain", &ReverbCombDef::gain},
    {"feedback", &ReverbCombDef::feedback},
    {"cutoff", &ReverbCombDef::cutoff},
    {"resonance", &ReverbCombDef::resonance},
};

const NumberItem<ReverbAllpassDef> kAllpassNumbers[] = {
    {"delay", &ReverbAllpassDef::delay},
    {"gain", &ReverbAllpassDef::gain},
};

// Hands on Fail's result, so that a caller can report the word and end its parse in one return.
bool FailUnexpected(const MaterialDefinitionReader& reader)
{
    return reader.Fail(String::FromFormat("Unexpected keyword `%s'", reader.Current().Text()));
}

// When the current token is one of the items' words: its number into the
// record (found true); the result is the number's.
template <typename Record, size_t N>
bool ReadNumberItem(MaterialDefinitionReader& reader, const NumberItem<Record> (&items)[N], Record& record,
                    bool& found)
{
    // A false result has two meanings, told apart by found: with found false no word matched and
    // the number was not read, with found true the word matched but its number failed. Callers
    // therefore test found first.
    for (const NumberItem<Record>& item : items) {
        if (reader.Is(item.word)) {
            found = true;
            return reader.ReadNumber(record.*item.field);
        }
    }
    found = false;
    return false;
}

// The definition entered under name at once, replacing an earlier one.
template <typename Def>
Def* Enter(HashMap<String, Ref<Def>>& defs, const String& name, const char* kind)
{
    // A redefinition gets a new object instead of resetting the old one, so a Ref handed out
    // earlier keeps its values.
    Ref<Def> def(new Def);
    auto entry = defs.FindOrAdd(name);
    if (!entry)
        return nullptr;
    // A name seen for the first time has an empty Ref here; a filled one means an earlier
    // definition is about to be replaced.
    if (entry.Value())
        LogLine::Printf("warning: redefinition of %s def `%s'", kind, name.CStr());
    entry.Value() = def;
    // The map's Ref keeps the object alive after the local one ends, so the raw pointer is good
    // until the entry is replaced or removed.
    return def.Get();
}

}  // namespace

bool SoundDefs::Parse(MaterialDefinitionReader& reader, const String& sampleFolder)
{
    for (;;) {
        // Only here, between definitions, does the end of the file count as success; the block
        // loops below succeed only at their closing brace.
        if (reader.Next() == TokenEnd)
            return true;
        if (!reader.IsWord())
            return reader.Fail("Expected identifier");
        bool parsed;
        if (reader.Is("sound"))
            parsed = ParseSound(reader, sampleFolder);
        else if (reader.Is("reverb"))
            parsed = ParseReverb(reader);
        else
            parsed = FailUnexpected(reader);
        if (!parsed)
            return false;
    }
}

bool SoundDefs::ParseSound(MaterialDefinitionReader& reader, const String& sampleFolder)
{
    String name;
    if (!reader.ReadName(name))
        return reader.Fail("Expected sound name");
    // Entered before its body is read: an error further on leaves the sound registered with the
    // values and samples read so far.
    SoundDef* sound = Enter(sounds_, name, "sound");
    if (!sound)
        return false;
    if (!reader.Expect(TokenLeftBrace, "Expected `{'"))
        return false;
    while (reader.Next() != TokenRightBrace) {
        if (reader.Is("sample")) {
            SoundDef::Sample sample;
            // Looks ahead without consuming: a "loop" is taken, any other token stays for ReadName
            // as the file name.
            reader.Peek();
            if (reader.Is("loop")) {
                reader.TakePeeked();
                // Precache sends a negative loop to LoadSound and this 0 to LoadLoopingSound.
                sample.loop = 0;
            }
            String file;
            if (!reader.ReadName(file))
                return reader.Fail("Expected sample filename");
            // With "Sounds/a.sdef/.." as the folder, "hit.wav" becomes "Sounds/hit.wav".
            sample.file = Path(sampleFolder).Append(file).Normalize().GetString();
            if (sound->samples.Add(sample) < 0)
                return false;
            continue;
        }
        if (reader.Is("is_2d")) {
            float value = 0.0f;
            if (!reader.ReadNumber(value))
                return false;
            // Any nonzero number switches it on, 0.5 and -1 included.
            sound->is2D = value != 0.0f;
            continue;
        }
        bool found;
        const bool read = ReadNumberItem(reader, kSoundNumbers, *sound, found);
        if (!found)
            return FailUnexpected(reader);
        if (!read)
            return false;
    }
    return true;
}

bool SoundDefs::ParseReverb(MaterialDefinitionReader& reader)
{
    String name;
    if (!reader.ReadName(name))
        return reader.Fail("Expected reverb name");
    // As with sounds, the entry exists before its body is parsed, so a failed block leaves a
    // partly filled reverb in the map.
    ReverbDef* reverb = Enter(reverbs_, name, "reverb");
    if (!reverb)
        return false;
    reverb->name = name;
    if (!reader.Expect(TokenLeftBrace, "Expected `{'"))
        return false;
    while (reader.Next() != TokenRightBrace) {
        if (reader.Is("convolve")) {
            if (!reader.ReadQuoted(reverb->convolveFile))
                return reader.Fail("Expected string");
            continue;
        }
        if (reader.Is("comb") || reader.Is("allpass")) {
            // The second Is runs before the call, while "comb" or "allpass" is still the current
            // token; ParseFilterBlock then moves the reader on.
            if (!ParseFilterBlock(reader, *reverb, reader.Is("comb")))
                return false;
            continue;
        }
        bool found;
        const bool read = ReadNumberItem(reader, kReverbNumbers, *reverb, found);
        if (!found)
            return FailUnexpected(reader);
        if (!read)
            return false;
    }
    return true;
}

// "comb" or "allpass": index, side, block. Values for both sides are read
// into the left one and copied right when the block closes.
bool SoundDefs::ParseFilterBlock(MaterialDefinitionReader& reader, ReverbDef& reverb, bool comb)
{
    const int32_t count = comb ? ReverbDef::kCombCount : ReverbDef::kAllpassCount;
    float number = 0.0f;
    if (!reader.ReadNumber(number))
        return false;
    // Rounded halves away from zero, the range checked before any conversion
    // (NaN fails it too).
    if (!(number > -0.5f && number < float(count) - 0.5f))
        return reader.Fail(comb ? "Comb index out of range" : "Allpass index out of range");
    // For the six combs, 5.4 gives index 5 and -0.4 gives 0, while 5.5 was refused above because
    // it would round to 6, one past the array.
    const int32_t index = int32_t(std::lround(number));

    reader.Next();
    if (!reader.IsWord())
        return reader.Fail("Expected identifier");
    const bool left = reader.Is("left"), right = reader.Is("right");
    // A block for both sides also gets 0 here, so its values are read into the left filter first.
    const int32_t side = right ? 1 : 0;
    // The filters named start again from their defaults, so a repeated block inherits nothing from
    // the earlier one. A "left" block leaves the right filter as it was, and the reverse.
    if (comb) {
        for (int32_t s = 0; s < 2; ++s)
            if (s == side || (!left && !right))
                reverb.combs[index][s] = ReverbCombDef();
    } else {
        for (int32_t s = 0; s < 2; ++s)
            if (s == side || (!left && !right))
                reverb.allpasses[index][s] = ReverbAllpassDef();
    }

    if (!reader.Expect(TokenLeftBrace, "Expected `{'"))
        return false;
    while (reader.Next() != TokenRightBrace) {
        bool found;
        // Both calls set found, and only the chosen one runs, so a word such as "cutoff" is
        // accepted in a comb block but is unexpected in an all-pass block.
        const bool read = comb ? ReadNumberItem(reader, kCombNumbers, reverb.combs[index][side], found)
                               : ReadNumberItem(reader, kAllpassNumbers, reverb.allpasses[index][side], found);
        if (!found)
            return FailUnexpected(reader);
        if (!read)
            return false;
    }
    // Reached only after the closing brace: an error inside a block for both sides leaves the
    // right filter at the defaults set above. A later "right" block can still replace the copy.
    if (!left && !right) {
        if (comb)
            reverb.combs[index][1] = reverb.combs[index][0];
        else
            reverb.allpasses[index][1] = reverb.allpasses[index][0];
    }
    return true;
}
