#pragma once
// NavSystem: the runtime's navigation queries over the loaded map's
// navigation meshes. This declaration carries what the Runtime drives.
class MapFile;

class NavSystem {
public:
    void SetMap(MapFile* map);                       // once, at runtime start

    MapFile* map = nullptr;                          // the runtime's; not owned
};
