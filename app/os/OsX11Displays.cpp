/*
 * Answers display queries and mode changes through RandR. A display index is resolved afresh on
 * each call by walking the server's outputs, so an index refers to the outputs active at that
 * moment. Change looks up the output, finds the mode id that matches the asked size and refresh,
 * stores the CRTC's present setup in saved_ if it has none there yet, and then sets the CRTC.
 * RestoreAll replays saved_ and empties it. The destructor does the same, so the X connection must
 * still be open when the object goes.
 */
#include "app/os/OsX11Displays.h"

#include <cmath>

#include "app/os/OsX11ErrorTrap.h"

namespace {

// Refresh is the dot clock divided by the dots of one frame, rounded to whole hertz: 148500000 /
// (2200 * 1125) = 60. Doublescan sends each line twice, so it doubles the lines; an interlaced
// field has half of them, so 74250000 / (2200 * 562.5) is also 60.
int32_t X11ModeRefresh(const XRRModeInfo& mode)
{
    double lines = double(mode.vTotal);
    if (mode.modeFlags & RR_DoubleScan)
        lines *= 2.0;
    if (mode.modeFlags & RR_Interlace)
        lines /= 2.0;
    const double dots = double(mode.hTotal) * lines;
    // Modes without timings would divide by zero; they report 0, the value for an unknown refresh.
    if (mode.dotClock == 0 || dots <= 0.0)
        return 0;
    return int32_t(std::lround(double(mode.dotClock) / dots));
}

// The result points into resources, so it is valid only until those are freed.
const XRRModeInfo* FindX11ModeInfo(const XRRScreenResources& resources, RRMode id)
{
    for (int i = 0; i < resources.nmode; ++i) {
        if (resources.modes[i].id == id)
            return &resources.modes[i];
    }
    return nullptr;
}

}  // namespace

X11Displays::X11Displays(::Display* display, ::Window root) : display_(display), root_(root)
{
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    // The output and CRTC requests used here arrived with RandR 1.2, so an older version counts as
    // no RandR at all.
    hasRandR_ = XRRQueryExtension(display_, &eventBase, &errorBase) && XRRQueryVersion(display_, &major, &minor) &&
                (major > 1 || (major == 1 && minor >= 2));
}

X11Displays::~X11Displays()
{
    RestoreAll();
}

// Display indexes refer to the order built here. An output without a CRTC shows nothing and is
// left out, as is a disconnected one that still has a CRTC.
void X11Displays::FindActiveOutputs(XRRScreenResources& resources, Array<ActiveOutput>& outputs)
{
    const RROutput primary = XRRGetOutputPrimary(display_, root_);
    for (int i = 0; i < resources.noutput; ++i) {
        XRROutputInfo* info = XRRGetOutputInfo(display_, &resources, resources.outputs[i]);
        if (!info)
            continue;
        if (info->crtc != 0 && info->connection != RR_Disconnected) {
            const ActiveOutput active = {resources.outputs[i], info->crtc, resources.outputs[i] == primary};
            // The primary output leads; the others keep the server's order.
            if (active.primary) {
                // Add only grows the array by one; the loop then shifts the rest up from the back.
                // With A, B present and P primary: A B P, then A B B, then A A B, and the last
                // store gives P A B.
                outputs.Add(active);
                for (int32_t j = outputs.count - 1; j > 0; --j)
                    outputs[j] = outputs[j - 1];
                outputs[0] = active;
            } else {
                outputs.Add(active);
            }
        }
        XRRFreeOutputInfo(info);
    }
}

void X11Displays::List(Array<DisplayRecord>& records)
{
    records.Clear();
    if (!hasRandR_)
        return;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display_, root_);
    if (!resources)
        return;
    Array<ActiveOutput> outputs;
    FindActiveOutputs(*resources, outputs);
    for (const ActiveOutput& output : outputs) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(display_, resources, output.crtc);
        XRROutputInfo* info = XRRGetOutputInfo(display_, resources, output.output);
        // Either request can fail when the setup changes between the two walks, and a CRTC without
        // a mode shows no picture. The frees below therefore test each pointer on its own.
        if (crtc && info && crtc->mode != 0) {
            DisplayRecord record;
            record.x = crtc->x;
            record.y = crtc->y;
            record.width = int32_t(crtc->width);
            record.height = int32_t(crtc->height);
            // The length is passed along, and the String is built before XRRFreeOutputInfo
            // releases the name.
            record.name = String(info->name, info->nameLen);
            records.Add(record);
        }
        if (info)
            XRRFreeOutputInfo(info);
        if (crtc)
            XRRFreeCrtcInfo(crtc);
    }
    XRRFreeScreenResources(resources);
}

bool X11Displays::FindOutput(int32_t display, ActiveOutput& found)
{
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display_, root_);
    if (!resources)
        return false;
    Array<ActiveOutput> outputs;
    FindActiveOutputs(*resources, outputs);
    // The entries of outputs are plain ids and a flag, so they outlive the resources they were
    // read from.
    XRRFreeScreenResources(resources);
    // Any negative index picks the first display; an index past the end fails rather than falling
    // back to it.
    const int32_t index = display < 0 ? 0 : display;
    if (index >= outputs.count)
        return false;
    found = outputs[index];
    return true;
}

void X11Displays::Modes(int32_t display, Array<DisplayMode>& modes)
{
    modes.Clear();
    const int screen = DefaultScreen(display_);
    const int32_t depth = DefaultDepth(display_, screen);
    ActiveOutput output;
    if (!hasRandR_ || !FindOutput(display, output)) {
        // Also reached when RandR is there but no active output has this index. Refresh 0 stands
        // for unknown.
        modes.Add(DisplayMode{DisplayWidth(display_, screen), DisplayHeight(display_, screen), depth, 0, false});
        return;
    }
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display_, root_);
    if (!resources)
        return;
    XRROutputInfo* info = XRRGetOutputInfo(display_, resources, output.output);
    for (int i = 0; info && i < info->nmode; ++i) {
        // The output lists mode ids only; sizes and timings are in the screen resources. An id
        // that is not found there is skipped.
        if (const XRRModeInfo* mode = FindX11ModeInfo(*resources, info->modes[i]))
            modes.Add(DisplayMode{int32_t(mode->width), int32_t(mode->height), depth, X11ModeRefresh(*mode), false});
    }
    if (info)
        XRRFreeOutputInfo(info);
    XRRFreeScreenResources(resources);
}

// Gives 0 when the output has no such mode. The refresh is compared after the same rounding that
// Modes reports, so an entry from that list finds its mode again. Modes of 59.94 Hz and 60 Hz both
// round to 60, and the first in the output's list wins.
RRMode X11Displays::FindModeId(const ActiveOutput& output, XRRScreenResources& resources, const DisplayMode& mode)
{
    XRROutputInfo* info = XRRGetOutputInfo(display_, &resources, output.output);
    RRMode found = 0;
    for (int i = 0; info && i < info->nmode && !found; ++i) {
        const XRRModeInfo* candidate = FindX11ModeInfo(resources, info->modes[i]);
        if (candidate && int32_t(candidate->width) == mode.width && int32_t(candidate->height) == mode.height &&
            X11ModeRefresh(*candidate) == mode.refresh)
            found = candidate->id;
    }
    if (info)
        XRRFreeOutputInfo(info);
    return found;
}

bool X11Displays::SetCrtc(XRRScreenResources& resources, RRCrtc crtc, int x, int y, RRMode mode, Rotation rotation,
                          RROutput* outputs, int count)
{
    // A mode the screen cannot hold or a CRTC that vanished is refused with
    // an X error, which must not end the program.
    X11ErrorTrap trap(display_);
    const Status status = XRRSetCrtcConfig(display_, &resources, crtc, CurrentTime, x, y, mode, rotation, outputs,
                                           count);
    // Both must be good: the trap catches a request refused with an X error, the status a request
    // that was answered but not carried out.
    return trap.FirstError() == 0 && status == RRSetConfigSuccess;
}

bool X11Displays::Change(int32_t display, const DisplayMode& mode)
{
    if (!hasRandR_) {
        const int screen = DefaultScreen(display_);
        // With no way to switch, asking for the size already in use counts as success; the refresh
        // is not compared.
        return mode.width == DisplayWidth(display_, screen) && mode.height == DisplayHeight(display_, screen);
    }
    ActiveOutput output;
    if (!FindOutput(display, output))
        return false;
    // FindOutput freed the resources it read, so they are fetched again for the mode lookup and
    // the CRTC request.
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display_, root_);
    if (!resources)
        return false;
    bool changed = false;
    const RRMode modeId = FindModeId(output, *resources, mode);
    XRRCrtcInfo* crtc = modeId ? XRRGetCrtcInfo(display_, resources, output.crtc) : nullptr;
    if (crtc) {
        // Only the first change of a CRTC is stored. Going from 1920x1080 to 1280x720 and then to
        // 800x600 keeps 1920x1080 as the setup to return to.
        bool alreadySaved = false;
        for (const SavedCrtc& saved : saved_)
            alreadySaved = alreadySaved || saved.crtc == output.crtc;
        if (!alreadySaved) {
            SavedCrtc saved = {output.crtc, crtc->x, crtc->y, crtc->mode, crtc->rotation, {}};
            // The outputs are copied because XRRFreeCrtcInfo below releases the list they come
            // from.
            saved.outputs.Append(crtc->outputs, crtc->noutput);
            saved_.Add(std::move(saved));
        }
        // Position, rotation and outputs are passed again because the request replaces the CRTC's
        // whole configuration, not just its mode.
        changed = SetCrtc(*resources, output.crtc, crtc->x, crtc->y, modeId, crtc->rotation, crtc->outputs,
                          crtc->noutput);
        XRRFreeCrtcInfo(crtc);
    }
    XRRFreeScreenResources(resources);
    return changed;
}

void X11Displays::RestoreAll()
{
    if (saved_.IsEmpty())
        return;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display_, root_);
    if (resources) {
        for (SavedCrtc& saved : saved_)
            SetCrtc(*resources, saved.crtc, saved.x, saved.y, saved.mode, saved.rotation, saved.outputs.begin(),
                    saved.outputs.count);
        XRRFreeScreenResources(resources);
    }
    // With the list empty, a second call, such as the destructor's after an explicit restore,
    // returns at once.
    saved_.Free();
}
