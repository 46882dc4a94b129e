#pragma once
// The message box of a program without a window system: one line on standard
// error, "<caption> <text>".

void ShowMessageBox(const char* caption, const char* text);
