#pragma once
// NavSearchScratch: the working memory of route searches and ray walks, one
// per thread, so that searches on every job worker at once share nothing.
// The per-triangle arrays grow to the largest hull searched on the thread
// and are reset lazily: an entry whose stamp is not the current one reads as
// fresh, so a search costs nothing for the triangles it never touches. A
// wrapped stamp clears the stamps and restarts at 1.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/MinHeap.h"
#include "engine/runtime/NavSystem.h"

// Route search state of one triangle: fresh = {1e37, 1e37, -1}.
struct NavSearchNode {
    float g;                                     // cost from the start
    float f;                                     // g plus the straight distance to the goal point
    int32_t parent;
    uint32_t stamp;
};

class NavSearchScratch {
public:
    static NavSearchScratch& Current();          // the calling thread's

    bool BeginSearch(int32_t triangleCount);     // every node fresh; false when storage fails
    NavSearchNode& Node(int32_t triangle)
    {
        NavSearchNode& node = nodes_[triangle];
        if (node.stamp != searchStamp_)
            node = NavSearchNode{Geom::NoHit, Geom::NoHit, -1, searchStamp_};
        return node;
    }

    bool BeginWalk(int32_t triangleCount);       // nothing visited; false when storage fails
    bool Visited(int32_t triangle) const { return walkStamps_[triangle] == walkStamp_; }
    void Visit(int32_t triangle) { walkStamps_[triangle] = walkStamp_; }

    MinHeap<KeyedIndex> open;                    // {f, triangle}
    Array<int32_t> corridor;
    Array<NavPortal> portals;
    Array<int32_t> pathTriangles;

private:
    Array<NavSearchNode> nodes_;
    uint32_t searchStamp_ = 0;
    Array<uint32_t> walkStamps_;
    uint32_t walkStamp_ = 0;
};
