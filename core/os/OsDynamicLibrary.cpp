/*
 * Thin wrappers over dlopen, dlclose and dlsym that keep no state; a failed load comes back as
 * dlopen's null.
 */
#include "core/os/OsDynamicLibrary.h"

#include <dlfcn.h>

namespace OsDynamicLibrary {

Handle Load(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

Handle LoadSelfBound(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND); }

bool Free(Handle library) { return dlclose(library) == 0; }

void* FindSymbol(Handle library, const char* name) { return dlsym(library, name); }

}  // namespace OsDynamicLibrary
