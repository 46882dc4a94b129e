#pragma once
// What an overlay draws with: the host's command buffer and 2D canvas and
// the renderer's debug-line program, none of them owned.
class Canvas2D;
class CommandBufferBase;
class RenderProgram;

struct OverlayTargets {
    CommandBufferBase* commandBuffer = nullptr;
    Canvas2D* canvas = nullptr;
    RenderProgram* program = nullptr;
};
