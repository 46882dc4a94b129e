#pragma once
// The plugin archive: the ZIP of the plugin scripts that brushport carries,
// packed from tools/converter/plugins at build time (plugin_packer).
#include <cstdint>

struct PluginArchiveBytes {
    const void* data;
    int32_t size;
};

PluginArchiveBytes EmbeddedPluginArchive();
