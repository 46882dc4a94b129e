#pragma once
// The two command buffers of the engine, one per immediate-mode vertex
// layout (ImmediateGeometry.h): 32-byte PosColorUv2Vertex and 20-byte
// PosColorUvVertex. Each uploads the vertices written since the last flush
// into its current dynamic vertex buffer.
#include "app/render/CommandBufferBase.h"

class CommandBufferPosColorUv2 : public CommandBufferBase {
public:
    CommandBufferPosColorUv2() { SetVertexFormat(PosColorUv2VertexFormat()); }

protected:
    void UploadVertices() override;
};

class CommandBufferPosColorUv : public CommandBufferBase {
public:
    CommandBufferPosColorUv() { SetVertexFormat(PosColorUvVertexFormat()); }

protected:
    void UploadVertices() override;
};
