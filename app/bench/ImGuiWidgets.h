#pragma once
// Dear ImGui's side of the GUI frame benchmark (GuiFrameBench.cpp): a window
// of rows, each a Text and an InputText or a Checkbox, built in its own ImGui
// context and drawn by the OpenGL 3 back end on the current GL context. Apart
// from the engine's code because the back end's GL loader defines gl* names
// that clash with the engine's entry-point table.
#include <cstdint>
#include <string>

// Context, font and back end; false with the reason. Leaves the previous
// ImGui context current.
bool StartImGuiWidgets(int32_t width, int32_t height, int32_t rows, std::string& failure);
void StopImGuiWidgets();
// NewFrame with the mouse at x, y and the rows' widget calls, in the
// widgets' own context (current until FinishImGuiWidgetFrame).
void BuildImGuiWidgetFrame(float mouseX, float mouseY);
// ImGui::Render: the draw lists of the frame.
void FinishImGuiWidgetFrame();
// The back end's draw of the frame's lists; then the previous context is current again.
void DrawImGuiWidgetFrame();
// The previous context current again (after a frame drawn some other way).
void LeaveImGuiWidgetContext();
