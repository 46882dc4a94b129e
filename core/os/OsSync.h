#pragma once
// Operating-system synchronisation primitives, as opaque storage so that
// callers need no system header. Each must be Init()ed before use.
#include <cstdint>

class OsCriticalSection {
public:
    void Init();                    // recursive mutex
    void Destroy();
    void Enter();
    void Leave();
    bool TryEnter();

private:
    alignas(4) unsigned char storage_[24];
};

class OsSemaphore {
public:
    void Init(unsigned count);
    void Destroy();
    void Wait();
    void Post();

private:
    alignas(4) unsigned char storage_[16];
};
