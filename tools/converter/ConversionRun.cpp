/*
 * Runs one import from checked settings to written files. RunImportPlugin looks up the plugin,
 * makes a map, has ImportIntoMap fill it and passes it to WriteConversionOutput, stopping at the
 * first step that fails. Most settings reach the plugin as text in its option fields, so these
 * must be filled after SelectPlugin has created them and before Build runs.
 */
#include "tools/converter/ConversionRun.h"

#include <memory>

#include "app/gui/CheckBox.h"
#include "app/gui/Edit.h"
#include "app/gui/Layout.h"
#include "core/system/Core.h"
#include "core/system/Stopwatch.h"
#include "core/text/Name.h"
#include "core/text/StringBuilder.h"
#include "engine/editor/EdMap.h"
#include "engine/model/ModelDefs.h"
#include "engine/resources/MaterialCache.h"
#include "tools/converter/ConverterExitCodes.h"
#include "tools/converter/ConverterSettings.h"
#include "tools/converter/OutputFiles.h"
#include "tools/converter/PluginHost.h"

namespace {

constexpr const char* kImportPluginClass = "Import_T3D";

// A label the plugin did not create is skipped.
void SetField(PluginHost& host, const char* label, const String& text)
{
    if (Edit** edit = host.textFields.FindValue(String(label)))
        (*edit)->SetText(text);
}

// Apart from the file name, a setting left at its default is not written, so the plugin's own
// initial value for that field stands.
void FillImportFields(PluginHost& host, const ConverterSettings& settings)
{
    SetField(host, "T3D filename", String(settings.inputPath.c_str()));
    if (!settings.textureFolder.empty())
        SetField(host, "Texture folder", String(settings.textureFolder.c_str()));
    if (!settings.materialPrefix.empty())
        SetField(host, "Material prefix", String(settings.materialPrefix.c_str()));
    // The plugin sees the prescale only through its "%g" text.
    if (settings.prescale != 1.0f)
        SetField(host, "Scale", String::FromFormat("%g", double(settings.prescale)));
    // The checkChanged handlers are run here with the new state once the box is ticked; if the
    // plugin made no box with this label, the setting has no effect.
    if (settings.exportMovers) {
        if (CheckBox** box = host.checkBoxes.FindValue(String("Import movers"))) {
            (*box)->SetChecked(true);
            (*box)->checkChanged.Invoke(*box, true);
        }
    }
}

}  // namespace

int32_t FindImportPlugin(std::FILE* err)
{
    PluginHost* host = PluginHost::Current();
    // A missing host and an unregistered class both give -1 and the same message.
    const int32_t plugin = host ? host->FindPlugin(Name(kImportPluginClass)) : -1;
    if (plugin < 0)
        std::fprintf(err, "plugin not found: %s\n", kImportPluginClass);
    return plugin;
}

int ImportIntoMap(const ConverterSettings& settings, int32_t plugin, EdMap& map, std::FILE* err)
{
    PluginHost* host = PluginHost::Current();
    // Destroyed before the map: the panel with its rows.
    auto panel = std::make_unique<VertLayout>(0, 0);
    // The panel must be in place before SelectPlugin runs InitGui, because the field natives make
    // no rows without one.
    host->SetGuiPanel(panel.get());
    host->SelectPlugin(plugin);
    FillImportFields(*host, settings);

    const bool built = host->Build(&map, plugin);
    // The panel dies with this function, so the host must let go of it and of the rows in its
    // tables. This comes before the result is tested, so that a failed build does it too.
    host->SetGuiPanel(nullptr);
    host->textFields.Clear();
    host->checkBoxes.Clear();
    if (!built) {
        std::fprintf(err, "failed to convert %s\n", settings.inputPath.c_str());
        return kExitConversionFailed;
    }
    // The posted calls capture the map, so they have to run here, while the caller's map is still
    // alive.
    RunDeferredCalls.Invoke();
    RunDeferredCalls.Invoke();   // what the first drain's calls posted
    return kExitSuccess;
}

int RunImportPlugin(const ConverterSettings& settings, std::FILE* out, std::FILE* err)
{
    Stopwatch watch;
    watch.Start();
    // Nothing is made, not even the map, without the plugin.
    const int32_t plugin = FindImportPlugin(err);
    if (plugin < 0)
        return kExitConversionFailed;
    // Destroyed in reverse: the map, then the caches.
    MaterialCache materials;
    ModelDefs modelDefs;
    EdMap map(&materials, &modelDefs);
    const int imported = ImportIntoMap(settings, plugin, map, err);
    if (imported != kExitSuccess)
        return imported;

    // Reached only after a successful import, so a failed one touches neither output file. The
    // time reported below covers the plugin lookup, the import and the writing.
    const int code = WriteConversionOutput(map, settings, OutputPathsFor(String(settings.inputPath.c_str())), err);
    if (code == kExitSuccess)
        std::fprintf(out, "exported in %d msec\n", int32_t(watch.Stop()));
    return code;
}
