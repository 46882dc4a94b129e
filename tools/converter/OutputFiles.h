#pragma once
// Where a conversion writes and how: the OBJ and MTL files beside the input,
// each written through a temporary file that replaces an earlier one only once
// it is complete, so a failed run leaves earlier output as it was.
#include <cstdio>

#include "core/containers/Array.h"
#include "core/text/String.h"

class EdMap;
struct ConverterSettings;

struct OutputPaths {
    String obj;                 // the input with the extension "obj" (added when it has none)
    String mtl;                 // the same with "mtl"
};

OutputPaths OutputPathsFor(const String& input);

// An output names the input when both normalise to the same absolute path, or
// when both exist and are one file (a link, a hard link).
bool NamesTheInput(const String& output, const String& input);

// Every material name of every polygon of every group (world-box faces and
// brush groups included), each once, in first-seen order. Names are read as
// the OBJ writer reads them (EdMap::MaterialName: an index past the table is
// the empty name); a polygon without material (-1) adds none.
Array<String> CollectMaterialNames(const EdMap& map);

// One MTL block per name, names written as OBJ readers take them.
String MaterialLibraryText(const Array<String>& names);

// Writes the OBJ file (a "mtllib" line naming the MTL file without its folder,
// then the map) and the MTL file. Returns the exit code: 0, 1 when a file
// cannot be created, 2 when writing, flushing or committing one fails; the
// failure's line goes to `err`.
int WriteConversionOutput(const EdMap& map, const ConverterSettings& settings, const OutputPaths& paths,
                          std::FILE* err);
