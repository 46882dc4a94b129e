#include "tools/converter/PluginHost.h"

namespace {

PluginHost* gPluginHost = nullptr;

}  // namespace

PluginHost* PluginHost::Current() { return gPluginHost; }

void PluginHost::SetCurrent(PluginHost* host) { gPluginHost = host; }
