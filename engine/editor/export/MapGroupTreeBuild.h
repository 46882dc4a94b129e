#pragma once
// MapGroupTreeBuild: a compiled group's render and collision kd-trees over
// its triangles, as the map export builds them: invisible polygons stay out
// of the render tree and non-colliding ones out of the collision tree; a
// triangle that straddles a split is bounded exactly on each side; one
// partition builds both trees when no polygon is left out of either.
#include <cstdint>

#include "engine/resources/map/MapFile.h"

class MapGroupTreeBuild {
public:
    static constexpr int32_t kRenderLeafElements = 8;
    static constexpr int32_t kCollisionLeafElements = 16;

    static void Build(MapFile& map, int32_t group);

private:
    explicit MapGroupTreeBuild(MapFile& map) : map_(map) {}
    bool SplitTriangle(float position, int32_t axis, const Geom::Box3& box, const int32_t& triangle,
                       Geom::Box3* halves) const;

    MapFile& map_;
};
