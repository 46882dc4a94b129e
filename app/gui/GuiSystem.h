#pragma once
// GuiSystem: runs one widget tree and holds what its widgets draw with. This
// header holds the drawing side: the element names and default styles, the
// four programs, the skin with its atlas textures and one Canvas2D per skin
// font file, and the drawing of icons, nine-slice frames and filled
// rectangles into the GUI's command buffer.
//
// Drawing vertices are the 32-byte PosColorUv2Vertex; a quad is one
// four-vertex fan, top-left, top-right, bottom-right, bottom-left, in GUI
// pixels through the GUI projection. Texture coordinates of atlas tiles
// divide by the page width on both axes (pages are square).
//
// Programs (uniform "proj", sampler "tex"):
//   colorProgram      the vertex colour
//   textureProgram    texture x colour
//   alphaTestProgram  as textureProgram, fragments of alpha below 0.5 discarded
//   greyProgram       as textureProgram, then r, g, b = (r + g + b) / 3
//
// The audio object plays skin sounds; while it is null sounds are skipped.
// Main thread only.
#include <cstdint>

#include "app/gui/Canvas2D.h"
#include "app/gui/GuiSkin.h"
#include "app/gui/GuiStyles.h"
#include "app/gui/Widget.h"
#include "app/render/RenderResourceKinds.h"
#include "core/containers/Array.h"
#include "core/containers/HashMap.h"
#include "core/object/RefCounted.h"
#include "core/text/NameTable.h"
#include "geom/Mat4.h"
#include "image/Rect.h"

class CommandBufferBase;
class HighLevelAudio;

class GuiSystem : public RefCounted {
public:
    explicit GuiSystem(bool freeSkinImages);              // element names set and interned
    ~GuiSystem() override;

    // Set-up.
    void Init(CommandBufferBase* commandBuffer, Canvas2D* defaultFont, HighLevelAudio* audio);
    bool LoadSkin(const Path& file);                      // the load result; a loaded skin replaces the old
    void UploadSkin();
    void SetProjection(const Geom::Mat4& projection) { projection_ = projection; }
    void InternName(String& name) { nameTable_.InternString(name); }

    // Look-ups; all find nothing without a skin.
    Canvas2D* FindFont(const String& name);              // spacing, colour and projection set
    const SkinIcon* FindIcon(const String& name) const;
    const SkinFrame* FindFrame(const String& name) const;
    String FindSoundFile(const String& name) const;       // "" when none

    // Drawing.
    void DrawIcon(const SkinIcon* icon, int32_t x, int32_t y, float angle, bool grey);
    const SkinIcon* DrawIconByName(const String& name, int32_t x, int32_t y, float angle, bool grey);
    bool GetIconUV(const SkinIcon* icon, float uv0[2], float uv1[2]) const;
    void BindIconTexture(CommandBufferBase& buffer, const SkinIcon* icon);
    // The alpha of the icon's atlas pixel at fractions fx, fy of its tile;
    // 0 when the icon or its page is not there.
    uint8_t IconAlphaAt(const String& name, float fx, float fy) const;
    const SkinFrame* DrawFrame(const SkinFrame* frame, const Rect& r, uint32_t edges, uint32_t pieces);
    const SkinFrame* DrawFrameByName(const String& name, const Rect& r, uint32_t edges, uint32_t pieces);
    // The common step: a tile (page -1: plain colour) stretched over r, turned
    // by angle degrees about the middle of r's left edge.
    void DrawImageQuad(const AtlasTile& tile, const Rect& r, Image::Color color, float angle, bool grey);

    // State, for the widgets and for inspection.
    const String& GetElementName(int32_t element) const { return elementNames_[element]; }
    GuiStyles styles;
    GuiSkin* GetSkin() const { return skin_.Get(); }
    CommandBufferBase* GetCommandBuffer() const { return commandBuffer_; }
    Canvas2D* GetDefaultFont() const { return defaultFont_; }
    const Geom::Mat4& GetProjection() const { return projection_; }
    const Array<Ref<RenderTexture>>& SkinTextures() const { return skinTextures_; }
    const HashMap<String, Ref<Canvas2D>>& Fonts() const { return fonts_; }
    RenderProgram* GetColorProgram() const { return colorProgram_.Get(); }
    RenderProgram* GetTextureProgram() const { return textureProgram_.Get(); }
    RenderProgram* GetAlphaTestProgram() const { return alphaTestProgram_.Get(); }
    RenderProgram* GetGreyProgram() const { return greyProgram_.Get(); }

private:
    void BuildPrograms(RenderDevice& device);
    RenderTexture* PageTexture(int32_t page) const;      // null for a page without a texture
    float AtlasPageWidth() const;

    NameTable nameTable_;
    String elementNames_[kGuiElementCount];
    Array<Ref<RenderTexture>> skinTextures_;
    HashMap<String, Ref<Canvas2D>> fonts_;
    Ref<GuiSkin> skin_;
    Ref<RenderProgram> colorProgram_;
    Ref<RenderProgram> textureProgram_;
    Ref<RenderProgram> alphaTestProgram_;
    Ref<RenderProgram> greyProgram_;
    Geom::Mat4 projection_ = Geom::Mat4::Identity;
    CommandBufferBase* commandBuffer_ = nullptr;
    Canvas2D* defaultFont_ = nullptr;
    HighLevelAudio* audio_ = nullptr;
    bool freeSkinImages_;
};

// One quad over r in colour c with texture coordinates 0; nothing for an
// empty r. The caller has selected the plain-colour program.
bool FillRect(CommandBufferBase* buffer, const Rect& r, Image::Color c);
