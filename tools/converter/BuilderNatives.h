#pragma once
// Natives of the builder plugins: the general ones (file reading, double
// power; printf and the trigonometry are script/vm/ScriptCommonNatives.h)
// and those of the plugin base class BrushBuilder, declared there as
// protected native static. Each reads its arguments in place from
// the VM stack (first argument at sp[0], 32-bit slots, results in the slots
// right above the arguments) and acts on PluginHost::Current():
//   - the geometry natives on its pending polygons and, through AddBrush, on
//     the map of the running Build;
//   - the posting natives hand PostDeferredCall a call that captures that map
//     (null when no Build runs: the call then does nothing).
#include <cstdint>


class VmStack;

namespace BuilderNative {

// bool readfile(string filename, array<byte> &buf, int maxBytes = -1): from
// disk only; with maxBytes of 0 or more, at most that many bytes from the start
void ReadFile(VmStack* stack);
void DPow(VmStack* stack);                  // double dpow(double b, double e)

// Option fields, one row each in the host's panel (none without a panel). The
// slider natives make edit fields too; each field stores its parsed text
// into the script variable whenever it changes, and text that does not
// parse leaves the variable as it was.
void GuiSliderInt(VmStack* stack);          // (string text, int &value)
void GuiSliderFloat(VmStack* stack);        // (string text, float &value)
void GuiCheckbox(VmStack* stack);           // (string text, bool &value)
void GuiEdit(VmStack* stack);               // (string text, string &value)

void AddActor(VmStack* stack);              // (Vec3 position, string classname, Vec3 angles)
void AddLight(VmStack* stack);              // (Vec3 position, float intensity, Vec3 color, float radius, ...)
void AddPoly(VmStack* stack);               // (Vec3[] verts, bool flip)
void AddPolyTex(VmStack* stack);            // (string material, Vec3[] verts, ulong flags, Vec3 o, u, v, bool flip)
void AddBrush(VmStack* stack);              // (BrushCSG kind)
void CleanupGeometry(VmStack* stack);
void UnselectAll(VmStack* stack);
void SelectAll(VmStack* stack);
void RebuildCsg(VmStack* stack);
void MergeSelection(VmStack* stack);
void TriangulateSelection(VmStack* stack);
void FailBuild(VmStack* stack);             // marks the running Build as failed

}  // namespace BuilderNative

// Script values of the BrushCSG enumeration; 0 to 5 are the brush CSG types.
enum BrushCsgKind : int32_t {
    BCSG_NONE = 0,
    BCSG_ACTIVE = 1,
    BCSG_ADD = 2,
    BCSG_ADD_SEMISOLID = 3,
    BCSG_ADD_NONSOLID = 4,
    BCSG_SUBTRACT = 5,
    BCSG_MOVER = 6,
};
