#pragma once
// The sixteen engine classes in the class registry: registered after Core,
// Geom and Image start-up (their properties need the geometry and colour
// types; a missing type is fatal) and withdrawn before those shut down.
// Objects of these classes must be gone before ShutdownEngineClasses: their
// destroy callbacks live in the descriptors. While they are registered the
// script module reaches them through its hooks (engine/objects/EngineScriptHooks.h).
// Main thread only.
void InitEngineClasses();                             // the table, first entry first
void ShutdownEngineClasses();                         // the table, last entry first
