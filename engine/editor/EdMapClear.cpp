// Clearing the editor map back to the state of a new one.
#include "engine/editor/EdMap.h"

void EdMap::Clear()
{
    // The resets below read both packages.
    if (!mapPackage)
        mapPackage = NewPackage("*map");
    if (!metaPackage)
        metaPackage = NewPackage("*meta");
    RestorePreview();
    selection.Clear();
    UpdateSelectionBounds();
    ClearActorMarks();
    NotifySelectionChanged();
    history.GetStack()->Clear(true);
    ClearLightmapPages();
    bsp.Reset();
    lightmapLayouts.Clear();

    ClearMaterials();
    toolVector = Geom::Vec3(0.0f, 0.0f, 0.0f);
    extrudeDepth = 0.5f;
    groups.Clear();
    groups.Add(Ref<EdBrush>(new EdBrush()));
    // The front end's mode listener stays bound to the fresh settings.
    const Delegate<void(int32_t)> modeListener = editState.onModeChanged;
    editState = EdMapEditState();
    editState.onModeChanged = modeListener;
    MakeFreshPackages();
    changeLog.EndTracking();
    changeLog.NoteUnknown();
    changeLog.NoteMarksUnknown();
    ResetCsgWorld();
}
