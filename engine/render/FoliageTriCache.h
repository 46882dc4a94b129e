#pragma once
// FoliageTriCache: the generated plants of recently seen foliage triangles,
// kept until a triangle goes unused for a while. The map renderer keeps the
// main cache and a staging cache that the frame's jobs fill.
//
// Until the cache's own body comes it holds nothing: Merge and Tick have
// nothing to move or age.
class FoliageTriCache {
public:
    void Merge(FoliageTriCache& other);              // other's plants moved into this cache
    void Tick(float seconds);                        // ages the entries, evicting stale ones
};
