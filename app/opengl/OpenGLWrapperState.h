#pragma once
// The module state of OpenGLWrapper, shared by its source files.
#include <cstdint>

#include "app/opengl/GlEntryPoints.h"
#include "app/os/OsEgl.h"
#include "core/object/RefCounted.h"
#include "core/system/DynamicLibrary.h"
#include "core/text/String.h"

struct OpenGLWrapperState {
    int32_t initCount = 0;
    Ref<DynamicLibrary> ownedLibrary;                 // created by Init
    DynamicLibrary* library = nullptr;                // the loaded driver library, owned or not
    String extensions;
    OsEgl::Api egl;
    GlDriverEntryPoints driver;                       // behind the depth adaptors
    int32_t requestedMajor = 2;
    int32_t requestedMinor = 1;
    bool multisampleAllowed = true;
    int32_t multisampleFormats[4] = {};               // EGL config identifiers, 0: none
    bool multisampleForced = false;                   // ForceMultisampleFormats
    int32_t forcedMultisampleFormats[4] = {};
    int32_t forcedMajor = -1;                         // ForceDriverVersion; -1: the context's own
    int32_t forcedMinor = 0;
};

OpenGLWrapperState& GetOpenGLWrapperState();
