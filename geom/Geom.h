#pragma once
// The geometry module's start-up and shut-down.
//
// Reference-counted like Core: only the Init that raises the count from 0 to 1
// starts the module (Core without a log file, the Morton table, the 23
// geometry struct types and the Geom::TreeItem class), and only the Shutdown
// that brings it back to 0 stops it (the TreeItem class is removed; the struct
// types stay in the registry until Core ends it). A Shutdown without an Init
// only drives the count negative. Both run on the main thread, before and
// after any other use of the module.
#include <cstdint>

namespace Geom {

void Init();
void Shutdown();
int32_t UserCount();

// Enters the geometry struct types into the registry's root scope in
// dependency order, then registers the TreeItem class.
void RegisterGeomTypes();
void UnregisterGeomTypes();                      // removes the TreeItem class

}  // namespace Geom
