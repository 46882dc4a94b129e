#pragma once
// DefinitionFiles: the definition files (".mdef", ".sdef", ".pdef") a
// registry has parsed, and the one way they are read: each path at most
// once, marked before it is opened so that a file that fails to open is not
// tried again, through the definition-file reader over a buffered stream.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/HashSet.h"
#include "core/io/BufferedStream.h"
#include "core/io/File.h"
#include "core/io/Path.h"
#include "core/io/Vfs.h"
#include "core/io/VfsFile.h"
#include "core/text/String.h"
#include "engine/resources/MaterialDefinitionReader.h"

class DefinitionFiles {
public:
    static constexpr int32_t kBufferBytes = 8192;

    bool Contains(const String& path) const { return parsed_.Contains(path); }

    // parse(reader) over the file at path, or over stream when one is given;
    // true when the path was parsed before or parse succeeds. A file that
    // cannot be opened is false (the file system logs it).
    template <typename Parse>
    bool Load(const String& path, Stream* stream, Parse&& parse)
    {
        if (parsed_.Contains(path))
            return true;
        if (parsed_.Add(path) < 0)
            return false;
        if (stream) {
            MaterialDefinitionReader reader(*stream, path);
            return parse(reader);
        }
        VfsFile file;
        if (!file.Open(path, File::ModeRead, File::ShareAll))
            return false;
        BufferedStream buffered(&file, kBufferBytes);
        MaterialDefinitionReader reader(buffered, path);
        return parse(reader);
    }

    // loadFile(path) for every file matching pattern in folder (and below it
    // when recursive), in the order the file system lists them; false when
    // any is.
    template <typename LoadFile>
    static bool LoadFolder(const String& folder, const char* pattern, bool recursive, LoadFile&& loadFile)
    {
        Array<String> paths;
        if (Vfs* vfs = Vfs::Get())
            vfs->FindFiles(paths, Path(folder).Append(String(pattern)).GetString(), recursive);
        bool allParsed = true;
        for (const String& path : paths)
            if (!loadFile(path))
                allParsed = false;
        return allParsed;
    }

private:
    HashSet<String> parsed_;
};
