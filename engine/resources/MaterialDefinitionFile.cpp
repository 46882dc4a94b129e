// Definition files: the statement loop and includes.
#include "core/io/BufferedStream.h"
#include "core/io/Path.h"
#include "core/io/VfsFile.h"
#include "core/system/Log.h"
#include "engine/resources/MaterialCache.h"
#include "engine/resources/MaterialDefinitionReader.h"

namespace {

constexpr int32_t kMaterialFileBufferBytes = 8192;

// The stack of open files keeps this form, so that "a/./b.mat" and "a/b.mat"
// meet as one path.
String NormalizedMaterialFilePath(const String& path) { return Path(path).GetString(); }

}  // namespace

bool MaterialCache::LoadFile(const String& path, Stream* stream)
{
    stringPool_.Clear();
    const bool parsed = ParseFile(path, stream);
    stringPool_.Clear();
    return parsed;
}

bool MaterialCache::ParseFile(const String& path, Stream* stream)
{
    if (!stream) {
        // The file and its buffer live in this scope, and the nested call finishes the whole parse
        // before they are closed.
        VfsFile file;
        if (!file.Open(path, File::ModeRead, File::ShareAll))
            return false;                            // the file system logged it
        BufferedStream buffered(&file, kMaterialFileBufferBytes);
        return ParseFile(path, &buffered);
    }
    // The path stays on the stack for exactly as long as its statements are read. It is removed on
    // failure too, since both the cycle test and the depth limit rely on the stack; a failed Add
    // has pushed nothing and returns at once.
    if (openFiles_.Add(NormalizedMaterialFilePath(path)) < 0)
        return false;
    MaterialDefinitionReader reader(*stream, path);
    const bool parsed = ParseStatements(reader);
    openFiles_.RemoveAt(openFiles_.count - 1);
    return parsed;
}

bool MaterialCache::ParseStatements(MaterialDefinitionReader& reader)
{
    for (;;) {
        // The end of input is accepted only here, between statements. Each rule reads up to its
        // own last token, so this call starts at a keyword.
        if (reader.Next() == TokenEnd)
            return true;
        if (!reader.IsWord())
            return reader.Fail("Expected identifier");
        bool parsed;
        if (reader.Is("include"))
            parsed = ParseInclude(reader);
        else if (reader.Is("material"))
            parsed = ParseMaterial(reader);
        else if (reader.Is("texture"))
            parsed = ParseTexture(reader);
        else
            return reader.Fail("Unknown identifier");
        if (!parsed)
            return false;
    }
}

bool MaterialCache::ParseInclude(MaterialDefinitionReader& reader)
{
    String include;
    if (!reader.ReadQuoted(include))
        return reader.Fail("Expected string");
    // The stack also counts the outermost file: with it and 32 nested includes open the count is
    // 33, and one more is refused. At 32 an include may still open.
    if (openFiles_.count > kMaxIncludeDepth)
        return reader.Fail(String::FromFormat("Material include cycle (%s)", include.CStr()));
    // Beside the including file first, then as given from the file system's
    // roots. An absolute include string is opened only the first way, which
    // keeps it under the including file's folder.
    VfsFile file;
    // The ".." steps from the file's name to its folder, so "a/b.mat" including "c.mat" tries
    // "a/c.mat".
    const String beside = Path(reader.SourceName()).Append(String("..")).Append(include).GetString();
    String opened = beside;
    if (!file.Open(beside, File::ModeRead, File::ShareAll)) {
        // When both ways give the same path, the second attempt is skipped.
        const bool fromRoots = Path(include).IsRelative() && include != beside;
        if (!fromRoots || !file.Open(include, File::ModeRead, File::ShareAll))
            return reader.Fail(String::FromFormat("Cannot open material include %s", include.CStr()));
        opened = include;
    }
    // This has to follow the opening, because only then is it known which of the two paths was
    // taken.
    if (IsOpenDefinitionFile(opened))
        return reader.Fail(String::FromFormat("Material include cycle (%s)", include.CStr()));
    BufferedStream buffered(&file, kMaterialFileBufferBytes);
    // The pool is emptied on both sides of the nested file. The including file loses only sharing
    // by it: a name read again afterwards is pooled anew.
    stringPool_.Clear();
    const bool parsed = ParseFile(opened, &buffered);
    stringPool_.Clear();
    return parsed;
}

bool MaterialCache::IsOpenDefinitionFile(const String& path) const
{
    // Both sides of the comparison are in normalised form; a raw path could miss a file that is
    // already open.
    const String normalized = NormalizedMaterialFilePath(path);
    for (const String& open : openFiles_)
        if (open == normalized)
            return true;
    return false;
}

bool MaterialCache::ReadString(MaterialDefinitionReader& reader, String& text)
{
    if (!reader.ReadName(text))
        return reader.Fail("Expected string");
    InternString(text);
    return true;
}
