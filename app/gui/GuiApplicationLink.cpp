/*
 * Holds the application link, null until an application sets it.
 */
#include "app/gui/GuiApplicationLink.h"

const GuiApplicationLink* g_guiApplicationLink = nullptr;
