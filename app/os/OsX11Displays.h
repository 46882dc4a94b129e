#pragma once
// X11Displays: the displays of an X screen through RandR 1.2. Every output
// driven by an active CRTC is one display, the primary output first (the
// first output when none is primary), as {CRTC x, y, width, height, output
// name}. A display's modes are its output's modes, with the refresh computed
// from the dot clock (0 when unknown) and the screen's depth. RandR rotates
// CRTCs, not modes, so no mode is marked rotated.
//
// A mode change sets the display's CRTC to the output's mode of that size and
// refresh, keeping the CRTC's position, rotation and outputs; the CRTC's
// configuration from before its first change is kept for the restore.
//
// Without RandR 1.2 the screen's current size is the only mode and the
// display list is empty. Display index -1 is the first display.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "app/application/DisplayMode.h"
#include "core/containers/Array.h"

class X11Displays {
public:
    X11Displays(::Display* display, ::Window root);
    ~X11Displays();

    bool HasRandR() const { return hasRandR_; }
    void List(Array<DisplayRecord>& records);
    void Modes(int32_t display, Array<DisplayMode>& modes);
    bool Change(int32_t display, const DisplayMode& mode);
    void RestoreAll();                               // every changed CRTC back as it was before its first change

private:
    struct ActiveOutput {
        RROutput output;
        RRCrtc crtc;
        bool primary;
    };
    struct SavedCrtc {
        RRCrtc crtc;
        int x;
        int y;
        RRMode mode;
        Rotation rotation;
        Array<RROutput> outputs;
    };

    void FindActiveOutputs(XRRScreenResources& resources, Array<ActiveOutput>& outputs);
    bool FindOutput(int32_t display, ActiveOutput& found);
    RRMode FindModeId(const ActiveOutput& output, XRRScreenResources& resources, const DisplayMode& mode);
    bool SetCrtc(XRRScreenResources& resources, RRCrtc crtc, int x, int y, RRMode mode, Rotation rotation,
                 RROutput* outputs, int count);

    ::Display* display_;
    ::Window root_;
    bool hasRandR_ = false;
    Array<SavedCrtc> saved_;
};
