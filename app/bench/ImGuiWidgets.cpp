/*
 * Builds and draws a panel of label and input rows with Dear ImGui, in a context of its own that
 * is current only while a frame is in progress. Building a frame remembers the caller's context
 * and switches to the panel's; finishing produces the draw lists; drawing submits them and
 * switches back. A frame rendered by other means has to be followed by the explicit leave call
 * instead. Edit texts and check states live in one global between frames, because ImGui's widgets
 * work on storage the caller owns.
 */
#include "app/bench/ImGuiWidgets.h"

#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <cstdio>
#include <vector>

namespace {

struct ImGuiWidgetRows {
    ImGuiContext* context = nullptr;
    ImGuiContext* previous = nullptr;
    int32_t rows = 0;
    float width = 0.0f;
    float height = 0.0f;
    std::vector<char> editTexts;                         // 32 bytes per row
    std::vector<bool> checks;
    std::vector<std::string> labels;
};

constexpr int kImGuiEditBytes = 32;

ImGuiWidgetRows gImGuiRows;

}  // namespace

bool StartImGuiWidgets(int32_t width, int32_t height, int32_t rows, std::string& failure)
{
    ImGuiWidgetRows& s = gImGuiRows;
    s.previous = ImGui::GetCurrentContext();
    s.context = ImGui::CreateContext();
    ImGui::SetCurrentContext(s.context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(float(width), float(height));
    io.DeltaTime = 1.0f / 60.0f;
    ImFontConfig config;
    config.SizePixels = 16.0f;
    io.Fonts->AddFontDefault(&config);
    const bool started = ImGui_ImplOpenGL3_Init("#version 150");
    if (!started) {
        failure = "the ImGui OpenGL 3 back end did not start";
        // A null context marks the failed start, which turns a later StopImGuiWidgets into a
        // no-op.
        ImGui::DestroyContext(s.context);
        s.context = nullptr;
    }
    s.rows = rows;
    s.width = float(width);
    s.height = float(height);
    // One block holds all edit buffers: row i starts at byte i * 32, so row 3 occupies bytes 96 to
    // 127, terminator included.
    s.editTexts.assign(size_t(rows) * kImGuiEditBytes, '\0');
    s.checks.assign(size_t(rows), false);
    s.labels.clear();
    for (int32_t i = 0; i < rows; ++i) {
        char text[32];
        std::snprintf(text, sizeof(text), "Option %d", i);
        s.labels.emplace_back(text);
        std::snprintf(&s.editTexts[size_t(i) * kImGuiEditBytes], kImGuiEditBytes, "value %d", i);
    }
    ImGui::SetCurrentContext(s.previous);
    return started;
}

void StopImGuiWidgets()
{
    ImGuiWidgetRows& s = gImGuiRows;
    if (!s.context)
        return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(s.context);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(s.context);
    s.context = nullptr;
    ImGui::SetCurrentContext(previous == s.context ? nullptr : previous);
}

void BuildImGuiWidgetFrame(float mouseX, float mouseY)
{
    ImGuiWidgetRows& s = gImGuiRows;
    // Saved anew each frame, so every build needs its matching leave; a second build before that
    // would save the panel's own context as the previous one.
    s.previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(s.context);
    // Set before NewFrame, which works out the hover from it.
    ImGui::GetIO().MousePos = ImVec2(mouseX, mouseY);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(s.width, s.height));
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    for (int32_t i = 0; i < s.rows; ++i) {
        // Rows repeat the labels "##value" and "Enabled"; the row index on the ID stack keeps
        // their widget IDs distinct.
        ImGui::PushID(i);
        ImGui::TextUnformatted(s.labels[size_t(i)].c_str());
        ImGui::SameLine(s.width * 0.5f);
        if (i % 2 == 0) {
            ImGui::InputText("##value", &s.editTexts[size_t(i) * kImGuiEditBytes], kImGuiEditBytes);
        } else {
            // vector<bool> packs its elements, so there is no bool to point at; the value goes
            // through a local and back.
            bool checked = s.checks[size_t(i)];
            ImGui::Checkbox("Enabled", &checked);
            s.checks[size_t(i)] = checked;
        }
        ImGui::PopID();
    }
    ImGui::End();
}

void FinishImGuiWidgetFrame() { ImGui::Render(); }

void DrawImGuiWidgetFrame()
{
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    LeaveImGuiWidgetContext();
}

void LeaveImGuiWidgetContext() { ImGui::SetCurrentContext(gImGuiRows.previous); }
