#pragma once
// The engine modules that brushport runs on, started before the banner and
// stopped after the conversion, in reverse order.
//
// Start-up: Core (no log file), Geom, Image, the engine classes, the script
// module, the plugin archive mounted as "Plugins.dat", the plugin host with
// its plugins compiled, the deferred-call queue bound to PostDeferredCall and
// RunDeferredCalls, and last the standard-output log callback, so nothing
// logged during start-up reaches standard output.
//
// Shut-down: the log goes quiet, the queue is emptied (calls released
// unrun), then the plugin host, the script module, the engine classes, Image,
// Geom, Core. The mounted archive's bytes must outlive Core.
#include "core/text/String.h"
#include "tools/converter/PluginArchive.h"

void ConverterStartup(PluginArchiveBytes archive = EmbeddedPluginArchive());
void ConverterShutdown();

// The converter's log callback: each line and "\n" to standard output, until
// shut-down begins.
void StdoutLogCallback(const String& line);
