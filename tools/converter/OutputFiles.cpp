/*
 * Writes a map as an OBJ file and its matching MTL file, each through an OutputFile. Create opens
 * a temporary file, the text goes through a buffered stream, and Commit moves the finished file
 * into place; any return before that leaves the destructor to discard it. The OBJ is committed
 * before the MTL is begun, so a failure in the MTL leaves the new OBJ on disk.
 */
#include "tools/converter/OutputFiles.h"

#include "core/containers/HashSet.h"
#include "core/io/BufferedStream.h"
#include "core/io/File.h"
#include "core/io/FileSystem.h"
#include "core/io/Path.h"
#include "engine/editor/EdMap.h"
#include "engine/editor/ObjExport.h"
#include "tools/converter/ConverterExitCodes.h"
#include "tools/converter/ConverterSettings.h"

namespace {

constexpr int32_t kOutputBufferBytes = 8192;

String WithExtension(const String& input, const char* extension)
{
    Path path(input);
    path.SetExtension(String(extension));
    return path.GetString();
}

// Relative text is resolved against the current folder, so a relative and an absolute spelling of
// one path can compare equal.
Path AbsoluteOf(const String& text)
{
    Path path(text);
    path.MakeAbsolute(Path(FileSystem::GetCurrentDir()));
    return path;
}

// An existing file marked read-only: opening it for writing fails, while
// moving a temporary file over it would not.
bool IsReadOnlyFile(const String& path)
{
    const uint32_t attributes = FileSystem::GetAttributes(path);
    // A path without a file yields InvalidAttributes, which must be ruled out first or its bits
    // would be read as flags.
    return attributes != FileSystem::InvalidAttributes && (attributes & FileSystem::AttrReadOnly);
}

// A temporary-write file whose open, writes and commit report by exit code.
class OutputFile {
public:
    OutputFile(const String& path, std::FILE* err) : path_(path), err_(err) {}
    ~OutputFile() { file_.Discard(); }            // an unfinished file never replaces the old one

    int Create()
    {
        // A folder of that name would only show at the commit, and a read-only
        // file would be replaced: refuse both here.
        if (FileSystem::DirExists(path_) || IsReadOnlyFile(path_) || !file_.OpenWriteTemp(path_, File::ShareRead))
            return Fail("failed to create %s\n", kExitCannotCreateOutput);
        // The stream is attached only once the file is open, so Body and Write may be used only
        // after Create has returned success.
        stream_.Open(&file_);
        return kExitSuccess;
    }
    Stream& Body() { return stream_; }
    bool Write(const String& text)
    {
        // A short write counts as a failure too: the stream must report exactly the length of the
        // text.
        int32_t written = 0;
        return stream_.Write(text.CStr(), text.Length(), written) && written == text.Length();
    }
    int FailedWrite() { return Fail("failed to write %s\n", kExitOutputWriteFailed); }
    // Flushes the buffer and the file to the device, then moves it into place.
    int Commit()
    {
        // The order matters: buffered bytes must reach the file before the file is flushed to the
        // device. Each step runs only if the one before it succeeded, so Close, which puts the
        // file in place, is not reached with incomplete data.
        const bool flushed = stream_.Flush() && stream_.Close() && file_.Flush();
        if (!flushed || !file_.Close())
            return FailedWrite();
        return kExitSuccess;
    }

private:
    int Fail(const char* format, int code)
    {
        std::fprintf(err_, format, path_.CStr());
        return code;
    }

    String path_;
    std::FILE* err_;
    File file_;
    // Declared after file_, so it is destroyed first and does not outlive the file it points at.
    BufferedStream stream_{nullptr, kOutputBufferBytes};
};

int WriteObj(const EdMap& map, const ConverterSettings& settings, const OutputPaths& paths, std::FILE* err)
{
    OutputFile obj(paths.obj, err);
    if (int code = obj.Create(); code != kExitSuccess)
        return code;
    ObjExportOptions options;
    options.stream = &obj.Body();
    options.scale = settings.postscale;
    // Normals are left out in every export; movers are added only on request.
    options.flags = OBJ_NO_NORMALS | (settings.exportMovers ? OBJ_MOVERS : 0);
    // Only the file name is written, so the two files can be moved together: "maps/a.mtl" gives
    // "mtllib a.mtl".
    const String mtllib = String("mtllib ") + Path(paths.mtl).GetFileName() + "\n";
    // The mtllib line goes out before the exporter writes to the same stream, which makes it the
    // first line of the file.
    if (!obj.Write(mtllib) || !map.ExportObj(options))
        return obj.FailedWrite();
    return obj.Commit();
}

int WriteMtl(const EdMap& map, const OutputPaths& paths, std::FILE* err)
{
    OutputFile mtl(paths.mtl, err);
    if (int code = mtl.Create(); code != kExitSuccess)
        return code;
    if (!mtl.Write(MaterialLibraryText(CollectMaterialNames(map))))
        return mtl.FailedWrite();
    return mtl.Commit();
}

}  // namespace

OutputPaths OutputPathsFor(const String& input)
{
    return OutputPaths{WithExtension(input, "obj"), WithExtension(input, "mtl")};
}

bool NamesTheInput(const String& output, const String& input)
{
    // The path comparison needs no file on disk, so it also works for an output that does not
    // exist yet.
    return AbsoluteOf(output) == AbsoluteOf(input) || FileSystem::IsSameFile(output, input);
}

Array<String> CollectMaterialNames(const EdMap& map)
{
    // The set drops repeated names, and the loop below relies on it to iterate in insertion order;
    // a container that scatters its keys would reorder the MTL blocks.
    HashSet<String> seen;
    for (const auto& group : map.groups) {
        for (const EdPoly& poly : group->polys) {
            if (poly.material >= 0)                // the OBJ writer's rule: past the table, the empty name
                seen.Add(map.MaterialName(poly.material));
        }
    }
    Array<String> names;
    for (const auto& entry : seen)
        names.Add(entry.key);
    return names;
}

String MaterialLibraryText(const Array<String>& names)
{
    String text;
    for (const String& name : names) {
        // The written form serves both as the material's name and as the stem of its texture file:
        // one written as "brick" gives "newmtl brick" and "map_Kd brick.png". No names give an
        // empty text.
        const String written = ObjMaterialName(name);
        text += String("newmtl ") + written + "\n";
        text += "Ka 1.000 1.000 1.000\n"
                "Kd 1.000 1.000 1.000\n"
                "Ks 0.000 0.000 0.000\n"
                "d 1.0\n"
                "illum 2\n";
        text += String("map_Kd ") + written + ".png\n\n";
    }
    return text;
}

int WriteConversionOutput(const EdMap& map, const ConverterSettings& settings, const OutputPaths& paths,
                          std::FILE* err)
{
    if (int code = WriteObj(map, settings, paths, err); code != kExitSuccess)
        return code;
    return WriteMtl(map, paths, err);
}
