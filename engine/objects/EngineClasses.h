#pragma once
// The sixteen engine classes in the class registry: registered after Core,
// Geom and Image start-up (their properties need the geometry and colour
// types; a missing type is fatal) and withdrawn before those shut down.
// Objects of these classes must be gone before ShutdownEngineClasses: their
// destroy callbacks live in the descriptors. Main thread only.
void InitEngineClasses();                             // the table, first entry first
void ShutdownEngineClasses();                         // the table, last entry first
