#pragma once
// The image module's start-up and shut-down.
//
// Reference-counted like Core and Geom: only the Init that raises the count
// from 0 to 1 starts the module (Core without a log file, the colour lookup
// tables of image/ColorTables.h, the two colour types in the registry's root
// scope) and logs "Image initialized"; only the Shutdown that brings the count
// back to 0 logs "shutting down Image" and releases Core. A Shutdown without a
// matching Init is ignored. Both run on the main thread, before and after any
// other use of the module; the tables are read-only in between.
#include <cstdint>

namespace Image {

void Init();
void Shutdown();
int32_t UserCount();

void BuildTables();
// Enters "Image::Color" (flat) and "Image::PackedColor" into the root scope.
void RegisterColorTypes();
// The types stay in the registry until Core ends it, as Geom's do.
void UnregisterColorTypes();

}  // namespace Image
