/*
 * Chooses the monitor and video mode of the main window and switches it between windowed and
 * fullscreen. The selected index is merely stored and takes effect when SetFullscreen next reads
 * it, with -1 standing for no particular display. Entering fullscreen restyles the window first,
 * then searches the modes for the current size, and returns to the windowed style if no mode
 * matches or the change fails. After a switch appliedFlags_ is made equal to flags_.
 */
#include "app/application/GameApplication.h"

#include "core/system/Log.h"

// Reports at least 1, even while the display list is empty, so index 0 stays selectable.
int32_t GameApplication::GetDisplayCount() const
{
    return Displays().count > 1 ? Displays().count : 1;
}

bool GameApplication::SelectDisplay(int32_t index)
{
    if (index >= GetDisplayCount())
        return false;
    // All negative values collapse to -1; SelectDisplay(-5) succeeds and stores -1.
    displayIndex_ = index < -1 ? -1 : index;
    return true;
}

bool GameApplication::GetDisplaySize(int32_t& width, int32_t& height, int32_t index) const
{
    // Index 0 and negative ones ask the window for the desktop size; the list answers from 1
    // upwards.
    if (index < 1) {
        return window_ && window_->GetDesktopSize(width, height);
    }
    if (index >= Displays().count)
        return false;
    width = Displays()[index].width;
    height = Displays()[index].height;
    return true;
}

void GameApplication::SetStayFullscreenWhenInactive(bool stay)
{
    // Both words change together, so that they do not differ over this bit.
    if (stay) {
        flags_ |= AppFlag::kStayFullscreenWhileInactive;
        appliedFlags_ |= AppFlag::kStayFullscreenWhileInactive;
    } else {
        flags_ &= ~AppFlag::kStayFullscreenWhileInactive;
        appliedFlags_ &= ~AppFlag::kStayFullscreenWhileInactive;
    }
}

// Refresh is merely a tie-breaker. Asked for 75 Hz, a 24-bit mode at 75 loses to a 32-bit one at
// 60, which a later 32-bit mode at 75 then replaces. When nothing is found, mode is left as it
// was.
bool GameApplication::ChooseDisplayMode(const Array<DisplayMode>& modes, int32_t width, int32_t height,
                                        int32_t refresh, bool allowRotated, DisplayMode& mode)
{
    bool found = false;
    for (const DisplayMode& candidate : modes) {
        if (candidate.rotated && !allowRotated)
            continue;
        if (candidate.width != width || candidate.height != height)
            continue;
        // The deepest mode wins whatever its refresh; at equal depth the
        // wanted refresh (or, with none wanted, the later mode) replaces it.
        const bool deeper = !found || candidate.bitsPerPixel > mode.bitsPerPixel;
        const bool sameDepth = found && candidate.bitsPerPixel == mode.bitsPerPixel;
        const bool refreshFits = refresh == 0 || (refresh > 0 && candidate.refresh == refresh);
        if (deeper || (sameDepth && refreshFits)) {
            mode = candidate;
            found = true;
        }
    }
    if (!found && refresh != 60)
        return ChooseDisplayMode(modes, width, height, 60, allowRotated, mode);
    return found;
}

bool GameApplication::FindDisplayMode(int32_t width, int32_t height, int32_t refresh, DisplayMode& mode,
                                      bool allowRotated)
{
    if (!window_)
        return false;
    const int32_t display = displayIndex_ >= 0 && displayIndex_ < Displays().count ? displayIndex_ : -1;
    Array<DisplayMode> modes;
    window_->EnumerateDisplayModes(display, modes);
    return ChooseDisplayMode(modes, width, height, refresh, allowRotated, mode);
}

void GameApplication::ApplyWindowedStyle()
{
    if (window_)
        window_->ApplyWindowedStyle((flags_ & AppFlag::kResizable) != 0, width_, height_);
}

bool GameApplication::SetFullscreen(bool on)
{
    if (on == IsFullscreen())
        return true;
    if (IsFullscreen() && window_)
        window_->RestoreDisplayMode(displayIndex_);
    bool entered = false;
    if (on && window_) {
        const bool validIndex = displayIndex_ >= 0 && displayIndex_ < Displays().count;
        const int32_t x = validIndex ? Displays()[displayIndex_].x : 0;
        const int32_t y = validIndex ? Displays()[displayIndex_].y : 0;
        window_->EnterFullscreenStyle(x, y, width_, height_);
        DisplayMode mode;
        // A rotated mode is considered only when no unrotated one has the size.
        const bool found = FindDisplayMode(width_, height_, refreshRate_, mode, false) ||
                           FindDisplayMode(width_, height_, refreshRate_, mode, true);
        if (found) {
            width_ = mode.width;
            height_ = mode.height;
            entered = window_->ChangeDisplayMode(displayIndex_, mode);
        }
        if (!entered)
            LogLine::Print("Failed to enter fullscreen mode, falling back to windowed");
    }
    if (entered) {
        flags_ |= AppFlag::kFullscreen;
        window_->Activate();
    } else {
        flags_ &= ~AppFlag::kFullscreen;
        // Serves both leaving fullscreen and a failed attempt to enter, whose style change it
        // undoes.
        ApplyWindowedStyle();
    }
    appliedFlags_ = flags_;
    // True even after falling back to windowed; callers learn the outcome from IsFullscreen().
    return true;
}
