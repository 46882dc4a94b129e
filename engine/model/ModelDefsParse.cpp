// The ".mdef" files: scanning a folder, and the statements of one file.
#include <cstdint>

#include "core/system/Log.h"
#include "core/text/HashedName.h"
#include "engine/model/ModelDefs.h"
#include "engine/resources/MaterialDefinitionReader.h"

namespace {

// bit is the position in the 64-bit polygon flag word, not a mask.
struct ModelDefFlagWord {
    HashedName word;
    int32_t bit;
};

// Several spellings may share one bit: nocollision and no_collision both set 4, and navblock and
// nonwalkable both set 29. Positions above 31 are in use, so the word must be shifted as 64 bits.
const ModelDefFlagWord kModelDefFlagWords[] = {
    {"invisible", 5},   {"nocollision", 4},  {"no_collision", 4}, {"nodecals", 39},   {"no_decals", 39},
    {"bothsided", 3},   {"both_sided", 3},   {"noshadow", 13},    {"no_shadow", 13},  {"noraycast", 26},
    {"no_raycast", 26}, {"navskip", 28},     {"nav_skip", 28},    {"navblock", 29},   {"nav_block", 29},
    {"nonwalkable", 29}, {"non_walkable", 29},
};

// Stored truncated toward zero; beyond the int range it saturates.
int32_t ModelDefInteger(float value)
{
    // Only a NaN differs from itself, and converting one to an integer is undefined.
    if (!(value == value))
        return 0;
    // A float cannot hold INT32_MAX: the literal rounds up to 2147483648, the first value that
    // does not fit. The next float below it, 2147483520, converts normally.
    if (value >= 2147483647.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    // In range by now, so the cast is defined: 24.9 gives 24 and -2.7 gives -2.
    return int32_t(value);
}

// Hands back the result of Fail, so a parse method can report and return in one statement. The
// text is printed by its length, as a view need not end in a zero.
bool UnexpectedModelDefKeyword(MaterialDefinitionReader& reader)
{
    const StringView text = reader.Text();
    return reader.Fail(String::FromFormat("Unexpected keyword `%.*s'", int(text.length), text.text));
}

}  // namespace

bool ModelDefs::ScanFolder(const String& folder)
{
    const bool allParsed = DefinitionFiles::LoadFolder(folder, "*.mdef", false,
                                                       [this](const String& path) { return LoadFile(path); });
    // Counts the whole table, including definitions from earlier scans, and is logged even when a
    // file failed.
    LogLine::Printf("%d model defs found", defs_.Count());
    return allParsed;
}

bool ModelDefs::LoadFile(const String& path, Stream* stream)
{
    return files_.Load(path, stream, [this](MaterialDefinitionReader& reader) { return ParseStatements(reader); });
}

bool ModelDefs::ParseStatements(MaterialDefinitionReader& reader)
{
    for (;;) {
        if (reader.Next() == TokenEnd)
            return true;
        if (!reader.IsWord())
            return reader.Fail("Expected identifier");
        if (!reader.Is("model"))
            return UnexpectedModelDefKeyword(reader);
        if (!ParseModelDef(reader))
            return false;
    }
}

// Called with the word model just read. The definition enters the table before its body is parsed,
// so a later error leaves it there with the fields read so far.
bool ModelDefs::ParseModelDef(MaterialDefinitionReader& reader)
{
    String name;
    if (!ReadName(reader, name, false))
        return false;
    ModelDef* def = AddDefinition(name);
    if (!def || !reader.Expect(TokenLeftBrace, "Expected `{'"))
        return false;
    while (reader.Next() != TokenRightBrace) {
        if (!reader.IsWord())
            return reader.Fail("Expected identifier");
        bool parsed;
        if (reader.Is("import")) {
            // The opening brace is consumed here and the closing one by ParseImport.
            parsed = reader.Expect(TokenLeftBrace, "Expected `{'") && ParseImport(reader, def->import);
        } else if (reader.Is("vertical_offset")) {
            parsed = ReadNumber(reader, def->verticalOffset);
        } else if (reader.Is("ground_shadow")) {
            parsed = ReadNumber(reader, def->groundShadow.x) && ReadNumber(reader, def->groundShadow.y);
        } else if (reader.Is("model")) {
            // Inside the body the word model names the file; at the top level it starts a
            // definition.
            String file;
            if (!reader.ReadName(file))
                return reader.Fail("Expected string");
            // The prefix goes on before interning, so the pool holds the full path: crate becomes
            // Models/crate.
            def->modelPath = String("Models/") + file;
            InternString(def->modelPath);
            parsed = true;
        } else {
            return UnexpectedModelDefKeyword(reader);
        }
        if (!parsed)
            return false;
    }
    return true;
}

// Starts behind the opening brace and returns once the closing one is read. A repeated
// single-value statement overwrites the earlier value, while each anim block adds another
// animation.
bool ModelDefs::ParseImport(MaterialDefinitionReader& reader, ModelImport& import)
{
    while (reader.Next() != TokenRightBrace) {
        if (!reader.IsWord())
            return reader.Fail("Expected identifier");
        bool parsed = true;
        float number = 0.0f;
        if (reader.Is("transparent")) {
            import.transparent = true;
        } else if (reader.Is("lightmap_static")) {
            import.lightmapStatic = true;
        } else if (reader.Is("anim")) {
            parsed = ParseAnim(reader, import);
        } else if (reader.Is("remap")) {
            String from, to;
            parsed = ReadName(reader, from, true) && ReadName(reader, to, true);
            if (parsed) {
                // A second remap of the same material replaces the first.
                auto entry = import.remap.FindOrAdd(from);
                if (!entry)
                    return false;
                entry.Value() = to;
            }
        } else if (reader.Is("material")) {
            String material;
            // Starts from zero for each block, so a second block for the same material replaces
            // the earlier flags instead of adding to them.
            uint64_t flags = 0;
            parsed = ReadName(reader, material, true) && ParseFlags(reader, flags);
            if (parsed) {
                auto entry = import.materialFlags.FindOrAdd(material);
                if (!entry)
                    return false;
                entry.Value() = flags;
            }
        } else if (reader.Is("source")) {
            parsed = ReadName(reader, import.source, true);
        } else if (reader.Is("anim_keyframe_offset")) {
            // The conversion below runs even when the read failed; number starts at 0, and the
            // check at the end of the loop body still rejects the statement.
            parsed = ReadNumber(reader, number);
            import.keyframeOffset = ModelDefInteger(number);
        } else if (reader.Is("scale")) {
            parsed = ReadNumber(reader, import.scale);
        } else if (reader.Is("rotate")) {
            parsed = ReadNumber(reader, import.rotate.x) && ReadNumber(reader, import.rotate.y) &&
                     ReadNumber(reader, import.rotate.z);
        } else if (reader.Is("lightmap_scale")) {
            parsed = ReadNumber(reader, import.lightmapScale);
        } else {
            return UnexpectedModelDefKeyword(reader);
        }
        if (!parsed)
            return false;
    }
    return true;
}

// Collects the animation in a local and adds it only after the closing brace, so an error inside
// the block leaves no half-read entry. Statements left out keep the defaults: 30 frames per
// second, no loop and frames of -1.
bool ModelDefs::ParseAnim(MaterialDefinitionReader& reader, ModelImport& import)
{
    ModelAnimDef anim;
    if (!ReadName(reader, anim.name, true) || !reader.Expect(TokenLeftBrace, "Expected `{'"))
        return false;
    while (reader.Next() != TokenRightBrace) {
        if (!reader.IsWord())
            return reader.Fail("Expected identifier");
        float first = 0.0f;
        float last = 0.0f;
        if (reader.Is("fps")) {
            if (!ReadNumber(reader, anim.fps))
                return false;
        } else if (reader.Is("frames")) {
            // Both numbers must be read before either frame is stored. They are truncated, so 10
            // and 24.9 give frames 10 and 24.
            if (!ReadNumber(reader, first) || !ReadNumber(reader, last))
                return false;
            anim.firstFrame = ModelDefInteger(first);
            anim.lastFrame = ModelDefInteger(last);
        } else if (reader.Is("loop")) {
            if (!ReadNumber(reader, first))
                return false;
            // Any number other than zero turns looping on.
            anim.loop = first != 0.0f;
        } else {
            return UnexpectedModelDefKeyword(reader);
        }
    }
    // A negative index means the array could not take the entry, which fails the statement.
    return import.anims.Add(anim) >= 0;
}

// Reads its own opening brace, unlike ParseImport, and ORs bits into flags, so the caller must set
// the starting value. The words nocollision and bothsided set bits 4 and 3, which is 24.
bool ModelDefs::ParseFlags(MaterialDefinitionReader& reader, uint64_t& flags)
{
    if (!reader.Expect(TokenLeftBrace, "Expected `{'"))
        return false;
    while (reader.Next() != TokenRightBrace) {
        if (!reader.IsWord())
            return reader.Fail("Expected identifier");
        bool known = false;
        for (const ModelDefFlagWord& flag : kModelDefFlagWords) {
            if (reader.Is(flag.word)) {
                flags |= uint64_t(1) << flag.bit;
                known = true;
                break;
            }
        }
        if (!known)
            return UnexpectedModelDefKeyword(reader);
    }
    return true;
}

bool ModelDefs::ReadName(MaterialDefinitionReader& reader, String& text, bool intern)
{
    if (!reader.ReadName(text))
        return reader.Fail("Expected name");
    if (intern)
        InternString(text);
    return true;
}

bool ModelDefs::ReadNumber(MaterialDefinitionReader& reader, float& value)
{
    return reader.ReadNumber(value);
}

void ModelDefs::InternString(String& text)
{
    // On a negative index the pool has no entry to offer and text stays as it was; otherwise it is
    // replaced by the pooled string.
    const int32_t index = stringPool_.Add(text);
    if (index >= 0)
        text = stringPool_.KeyAt(index);
}
