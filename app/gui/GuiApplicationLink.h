#pragma once
// What a GUI system asks of the running application: its key state, its
// clipboard and its suppress-next-character flag. The application sets the
// link for its lifetime; the GUI reaches it only through this table, so
// programs that use widgets without an application (the converter) do not
// link the application shell and its window system.
#include <cstdint>

#include "core/text/String.h"

struct GuiApplicationLink {
    bool (*isKeyDown)(int32_t key);
    String (*getClipboardText)();
    void (*setClipboardText)(const String& text);
    void (*suppressNextChar)();
};

// Null while no application runs.
extern const GuiApplicationLink* g_guiApplicationLink;

// Sets or clears the link to the global application instance; the
// application calls it as it starts and ends.
void ConnectGuiToApplication(bool connect);
