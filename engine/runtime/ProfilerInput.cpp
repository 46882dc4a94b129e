// The profiler view's keys and mouse. Keys work whenever the Runtime offers
// them (the view is shown); the mouse only while the view is shown and
// paused, so a running game keeps its pointer.
#include <algorithm>
#include <cmath>

#include "app/input/KeyCodes.h"
#include "engine/runtime/ProfilerView.h"

bool ProfilerView::OnKey(int32_t keyCode, bool pressed)
{
    if (!pressed)
        return false;
    switch (keyCode) {
    case Key::kTab:
        mode = (mode + 1) % 3;
        RebuildSelected();
        return true;
    case Key::kEnter:
    case Key::kNumEnter:
        panX = panY = 0.0f;
        return true;
    case Key::kUp:
        firstRow = firstRow <= 4 ? 0 : firstRow - 4;
        return true;
    case Key::kDown:
        firstRow += 4;
        if (firstRow >= rows.count)
            firstRow = std::max(rows.count - 1, 0);
        return true;
    case Key::kLeft:
        SetZoom(zoom / 1.1);
        return true;
    case Key::kRight:
        SetZoom(zoom * 1.1);
        return true;
    case Key::kSpace:
        paused = !paused;
        return true;
    case Key::kPageUp:
        if (!paused || !frames || frames->IsEmpty())
            return false;
        selectedFrame = std::max(0, selectedFrame - 1);
        RebuildSelected();
        return true;
    case Key::kPageDown: {
        if (!paused || !frames || frames->IsEmpty())
            return false;
        const int32_t next = std::min(frames->Count() - 2, selectedFrame + 1);
        if (next >= 0) {                             // one stamp holds no frame to select
            selectedFrame = next;
            RebuildSelected();
        }
        return true;
    }
    default:
        if (keyCode >= '0' && keyCode <= '9') {
            Profiler::SetMode(keyCode - '0');
            return true;
        }
        return false;
    }
}

bool ProfilerView::OnMouseMove(int32_t dx, int32_t dy)
{
    if (targetAlpha <= 0.0f || !paused)
        return false;
    if (rightButton) {
        panX += float(dx);
        panY += float(dy);
    }
    cursorX = std::clamp(cursorX + dx, 0, std::max(width - 1, 0));
    cursorY = std::clamp(cursorY + dy, 0, std::max(height - 1, 0));
    return true;
}

// The time under the pointer stays under it: its distance from the
// timeline's origin scales with the zoom.
bool ProfilerView::OnMouseWheel(float delta)
{
    if (targetAlpha <= 0.0f || !paused)
        return false;
    const double before = zoom;
    SetZoom(zoom * std::pow(1.3, double(delta)));
    const double k = zoom / before;
    const double origin = 136.0 * double(textScale);
    panX = float(double(cursorX) - origin - (double(cursorX) - double(panX) - origin) * k);
    return true;
}

bool ProfilerView::OnMouseButton(int32_t button, bool pressed)
{
    if (targetAlpha <= 0.0f || !paused)
        return false;
    if (button == 1)
        leftButton = pressed;
    else if (button == 2)
        rightButton = pressed;
    return true;
}

// Kept within a range where a frame's pixel positions stay finite.
void ProfilerView::SetZoom(double newZoom)
{
    zoom = std::isnan(newZoom) ? zoom : std::clamp(newZoom, kMinZoom, kMaxZoom);
}
