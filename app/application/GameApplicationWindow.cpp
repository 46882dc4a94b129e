/*
 * Forwards size, state and focus requests to the main window, failing quietly when there is none.
 */
#include "app/application/GameApplication.h"

#include "app/os/OsShell.h"

void GameApplication::SetSize(int32_t width, int32_t height)
{
    if (window_)
        window_->SetClientSize(width, height);
    // Stored even without a window, for later use by fullscreen switching.
    width_ = width;
    height_ = height;
}

bool GameApplication::Minimize()
{
    return window_ && window_->Minimize();
}

bool GameApplication::Maximize()
{
    return window_ && window_->Maximize();
}

bool GameApplication::Restore()
{
    return window_ && window_->Restore();
}

bool GameApplication::BringToFront()
{
    if (!window_)
        return false;
    // Restoring takes the place of activation for a minimised window.
    if (window_->IsMinimized())
        return window_->Restore();
    if (!window_->HasFocus())
        window_->Activate();
    return true;
}

bool GameApplication::OpenWithShell(const String& target)
{
    return OsShell::Open(target.CStr());
}
