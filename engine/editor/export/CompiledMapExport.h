#pragma once
// CompiledMapExport: the stages of EdMap::ExportCompiledMap besides the
// group build (MapGroupBuild.h) and the BSP tables.
//
//   world group   group 0 with group 1's polygons appended, their brush
//                 groups moved past group 0's so render groups stay apart
//   pages         one info record per page of the first page list, the
//                 pixels of the lists in use (at most two) in the lightmap
//                 bytes (LightmapPagesExport.cpp)
//   cells         EdMap::ExportDynamicLightCells (DynamicLightCellsExport.cpp)
//   nav meshes    EdMap::ExportNavMeshes (NavMeshExport.cpp)
//   summary       the counts, then the arrays trimmed and their sizes in kB
#include "core/object/RefCounted.h"
#include "engine/editor/EdBrush.h"
#include "engine/resources/map/MapFile.h"

class EdMap;

namespace CompiledMapExport {

Ref<EdBrush> MakeWorldGroup(const EdBrush& freePolygons, const EdBrush& csgWorld);
void ExportLightmapPages(EdMap& editorMap, MapFile& map);
void LogSummary(const MapFile& map);
void TrimAndLogSizes(MapFile& map);

}  // namespace CompiledMapExport
