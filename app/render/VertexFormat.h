#pragma once
// VertexFormat: a vertex layout described by attribute name, matched against
// the active attributes of the bound program when drawing.
//
// Attributes sit in an insertion-ordered HashMap from name to attribute and
// share one stride in bytes. An attribute is present when its component count
// is above 0; the default attribute (float, 0 components, offset 0) is absent.
#include <cstdint>

#include "app/render/RenderTypes.h"
#include "core/containers/HashMap.h"
#include "core/text/String.h"

struct VertexAttribute {
    int32_t type = Render::kAttribFloat;             // attribute type (RenderTypes.h)
    int32_t components = 0;                          // 0: absent
    int32_t offset = 0;                              // bytes from the vertex start

    bool IsValid() const { return components > 0; }
    bool operator==(const VertexAttribute& other) const = default;
};

class VertexFormat {
public:
    // The attribute of that name, inserted with the default values when new,
    // for the caller to fill. Null only when the table cannot grow.
    VertexAttribute* AddAttribute(const String& name);
    // The attribute, or the shared default (absent) one.
    const VertexAttribute& Find(const String& name) const;
    void SetStride(int32_t bytes) { stride_ = bytes; }
    int32_t GetStride() const { return stride_; }
    const HashMap<String, VertexAttribute>& Attributes() const { return attributes_; }

private:
    HashMap<String, VertexAttribute> attributes_;
    int32_t stride_ = 0;
};
