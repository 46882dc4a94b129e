#pragma once
// The engine modules that brushport runs on, started before the banner and
// stopped after the conversion, in reverse order. Nothing logged in between
// reaches standard output: the converter binds no log callback of its own
// before the start-up ends.
void ConverterStartup();    // Core (no log file), Geom, Image, the engine classes, the script module
void ConverterShutdown();   // the script module, the engine classes, Image, Geom, Core
