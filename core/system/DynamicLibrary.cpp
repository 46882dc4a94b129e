#include "core/system/DynamicLibrary.h"

namespace {

// The system takes an empty name for the program itself, whose symbols are
// not a library's exports.
OsDynamicLibrary::Handle LoadModule(const String& path)
{
    return path.IsEmpty() ? nullptr : OsDynamicLibrary::Load(path.CStr());
}

}  // namespace

DynamicLibrary::DynamicLibrary(const String& path) : handle_(LoadModule(path)) {}

DynamicLibrary::~DynamicLibrary() { Unload(); }

bool DynamicLibrary::Load(const String& path)
{
    Unload();
    // A module the system refused to free stays loaded; this object holds
    // the new one all the same.
    handle_ = LoadModule(path);
    return handle_ != nullptr;
}

bool DynamicLibrary::Unload()
{
    if (!handle_)
        return true;
    if (!OsDynamicLibrary::Free(handle_))
        return false;
    handle_ = nullptr;
    return true;
}

void* DynamicLibrary::GetSymbol(const char* name) const
{
    if (!handle_ || !name)
        return nullptr;
    return OsDynamicLibrary::FindSymbol(handle_, name);
}
