#pragma once
// DynamicLibrary: a shared library loaded at run time and the functions it
// exports, for optional system libraries whose absence the program reports
// itself (graphics, input and audio back ends).
//
// The path is UTF-8; a bare name (a soname such as "libm.so.6") is searched
// the way the system loader searches. Failures are null handles, false
// results and null symbols; nothing is logged here, the callers log and fall
// back. No locking: an object belongs to the thread that made it, and the
// system serialises loading itself.
#include "core/object/RefCounted.h"
#include "core/text/String.h"
#include "core/os/OsDynamicLibrary.h"

class DynamicLibrary : public RefCounted {
public:
    DynamicLibrary() = default;                      // nothing loaded
    explicit DynamicLibrary(const String& path);     // loaded unless the system refuses
    ~DynamicLibrary() override;                      // frees a loaded module

    bool Load(const String& path);                   // frees the loaded module first; true when loaded
    bool Unload();                                   // true when nothing is left loaded
    bool IsLoaded() const { return handle_ != nullptr; }
    // Null when nothing is loaded (the system is not asked: a null handle
    // would mean the whole process to it) or the name is not exported.
    void* GetSymbol(const char* name) const;

private:
    OsDynamicLibrary::Handle handle_ = nullptr;
};
