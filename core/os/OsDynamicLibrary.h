#pragma once
// Shared libraries loaded at run time: every symbol bound at load
// (unresolved ones fail the load), none of them offered to later loads.
namespace OsDynamicLibrary {

using Handle = void*;                                // null: nothing loaded

Handle Load(const char* path);                       // a soname is searched like the loader's own
// The same, and the library's own symbols go before the process's when it
// binds its calls (so that a library exporting the names of one already
// loaded still calls itself). Sanitizer runtimes refuse such loads.
Handle LoadSelfBound(const char* path);
bool Free(Handle library);                           // false when the system refuses
void* FindSymbol(Handle library, const char* name);  // library not null; null when absent

}  // namespace OsDynamicLibrary
