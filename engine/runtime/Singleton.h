#pragma once
// Singleton<T>: the one process-wide instance of T between Create and
// Destroy, for the runtime and the overlays it drives. Create makes it
// (null when the allocation fails; the existing one when there is one),
// Destroy deletes it and clears the pointer, Get reads it. Main thread.
// T befriends Singleton<T> when its constructor is private.
#include <new>

template <typename T>
class Singleton {
public:
    static T* Create()
    {
        if (!instance_)
            instance_ = new (std::nothrow) T();
        return instance_;
    }
    static void Destroy()
    {
        delete instance_;
        instance_ = nullptr;
    }
    static T* Get() { return instance_; }

private:
    static inline T* instance_ = nullptr;
};
