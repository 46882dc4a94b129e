#pragma once
// ThreadLocalBlock: per-thread slots of the world queries, zero when a thread
// starts, whether or not it was started through Thread. Only the owning
// thread reads or writes its block.
struct ThreadLocalBlock {
    void* overrideActorTree;                         // the actor tree to query instead of the shared one; null: the shared one
    void* currentStaticModel;                        // the static model instance whose tree is being queried

    static ThreadLocalBlock& Current();              // the calling thread's
};
