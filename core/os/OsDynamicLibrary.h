#pragma once
// Shared libraries loaded at run time: every symbol bound at load
// (unresolved ones fail the load), none of them offered to later loads.
namespace OsDynamicLibrary {

using Handle = void*;                                // null: nothing loaded

Handle Load(const char* path);                       // a soname is searched like the loader's own
bool Free(Handle library);                           // false when the system refuses
void* FindSymbol(Handle library, const char* name);  // library not null; null when absent

}  // namespace OsDynamicLibrary
