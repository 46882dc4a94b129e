// The GUI's link to the running application: each entry forwards to the
// global instance.
#include "app/application/GameApplication.h"
#include "app/gui/GuiApplicationLink.h"

namespace {

// Without a running application every key reads as up.
bool GuiLinkIsKeyDown(int32_t key)
{
    GameApplication* app = GameApplication::Instance();
    return app && app->IsKeyDown(key);
}

// Gives an empty string when there is no instance.
String GuiLinkGetClipboardText()
{
    GameApplication* app = GameApplication::Instance();
    return app ? app->GetClipboardText() : String();
}

void GuiLinkSetClipboardText(const String& text)
{
    if (GameApplication* app = GameApplication::Instance())
        app->SetClipboardText(text);
}

void GuiLinkSuppressNextChar()
{
    if (GameApplication* app = GameApplication::Instance())
        app->SuppressNextChar();
}

// The initialisers are positional and must follow the member order of GuiApplicationLink. Static
// storage keeps the pointer handed out below valid.
constexpr GuiApplicationLink kGameApplicationGuiLink = {GuiLinkIsKeyDown, GuiLinkGetClipboardText,
                                                        GuiLinkSetClipboardText, GuiLinkSuppressNextChar};

}  // namespace

// Disconnecting stores null, so code using g_guiApplicationLink has to expect it.
void ConnectGuiToApplication(bool connect) { g_guiApplicationLink = connect ? &kGameApplicationGuiLink : nullptr; }
