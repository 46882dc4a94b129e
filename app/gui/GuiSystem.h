#pragma once
// GuiSystem: runs one widget tree and holds what its widgets draw with.
//
// Running the tree: the root (created with the system, its owner), input
// routing (hover, mouse capture, keyboard focus, the modal stack, the key
// broadcast and shortcuts), the tick with the tooltip's hover delay, and the
// draw walk with a software pointer. Hover, capture and focus are widget
// identifiers looked up at each use, so a deleted widget behaves as none.
// Widget deletions asked for inside event handlers run as deferred calls
// after the dispatch. Key state, the clipboard and the suppress-next-
// character flag belong to the running application (GuiApplicationLink.h);
// without one no key is down and the clipboard is empty.
//
// Drawing side: the element names and default styles, the four programs,
// the skin with its atlas textures and one Canvas2D per skin font file, and
// the drawing of icons, nine-slice frames and filled rectangles into the
// GUI's command buffer.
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
// The audio object loads the skin's sounds with the skin and plays them;
// while it is null sounds are skipped.
// Main thread only.
#include <cstdint>

#include "app/gui/Canvas2D.h"
#include "app/gui/GuiSkin.h"
#include "app/gui/GuiStyles.h"
#include "app/gui/Tooltip.h"
#include "app/gui/TranslationTable.h"
#include "app/gui/Widget.h"
#include "app/input/InputEvent.h"
#include "core/containers/Delegate.h"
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
    static constexpr float kTooltipDelay = 1.0f;          // seconds of hover before the tooltip shows
    static constexpr int32_t kTooltipDrop = 24;           // pixels below the pointer

    explicit GuiSystem(bool freeSkinImages);              // element names set and interned; a root
    ~GuiSystem() override;

    // The tree.
    Widget* GetRoot() const { return root_.Get(); }
    Tooltip* GetTooltip() const { return tooltip_.Get(); }   // null before the first use
    void Resize(int32_t w, int32_t h) { root_->SetSize(w, h); }
    void SetTranslationTable(TranslationTable* table);    // not owned; every text refreshed
    void SetTranslationTable(const Ref<TranslationTable>& table);   // held
    TranslationTable* GetTranslationTable() const { return translation_; }
    void RequestRelayout() { relayoutRequested_ = true; }
    bool IsRelayoutRequested() const { return relayoutRequested_; }
    Array<Widget*> FindWidgetsByType(const char* name);
    bool IsMenuOpen() const;                              // a visible child of the root of type "Menu"

    // Per frame.
    void HandleEvent(const InputEvent& event);
    void Tick(float dt);
    bool ClearDirty();                                    // whether anything must be redrawn
    void Draw();

    // Hover, capture and focus. Unless raw, an identifier whose widget has
    // left the tree reads 0.
    int32_t GetHoverId() const { return hoverId_; }
    int32_t GetCaptureId(bool raw) const;
    int32_t GetFocusId(bool raw) const;
    void SetCapture(int32_t id, int32_t mode);
    void ReleaseCapture(int32_t id);                      // 0: whoever holds it
    void SetFocus(int32_t id);
    void ClearFocus(int32_t id);                          // 0: nobody is told
    void DropFocus();
    void SendMouseDelta(int32_t dx, int32_t dy);

    // The modal stack, topmost last.
    void PushModal(Widget* widget);
    bool PopModal();
    bool RemoveModal(Widget* widget);
    bool HasModal() const { return modalStack_.count > 0; }
    Widget* TopModal() const { return HasModal() ? modalStack_.Last() : nullptr; }
    const Array<Widget*>& ModalStack() const { return modalStack_; }
    bool IsInputAllowed(const Widget* widget) const;
    // Takes every widget of a subtree that is deleted or leaves the tree off
    // the stack: flag cleared, no hooks called.
    void ForgetModalSubtree(Widget* subtree);

    // The tooltip.
    void ShowTooltip(const String& text);                 // empty: hides it
    void HideTooltip();
    float GetTooltipTimer() const { return tooltipTimer_; }

    // Input state; keys and the clipboard are the application's.
    bool GetMousePosition(int32_t& x, int32_t& y) const;
    bool IsKeyDown(int32_t key) const;
    bool IsMouseButtonDown(int32_t button) const;
    void SwallowButton(int32_t button) { swallowMask_ |= ButtonBit(button); }
    uint32_t GetSwallowMask() const { return swallowMask_; }
    void SuppressNextChar();
    String GetClipboardText() const;
    void SetClipboardText(const String& text);
    HighLevelAudio* GetAudio() const { return audio_; }

    // Actions on the root.
    void AddAction(const GuiAction& prototype) { root_->AddAction(prototype); }
    void AddGlobalAction(const GuiAction& prototype) { root_->AddGlobalAction(prototype); }
    GuiAction* FindAction(const String& name) { return root_->FindAction(name); }
    void BroadcastPressElsewhere() { root_->BroadcastPressElsewhere(); }

    Delegate<void(int32_t)> captureChanged;               // the mode of SetCapture
    Delegate<bool()> captureReleased;
    Delegate<void(int32_t)> notify3;                      // not fired by the system
    bool drawCursor = true;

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
    void SelectColorProgram();                            // the plain-colour program with "proj"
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
    // Bit of button 1 to 3 in swallowMask_; 0 for the others.
    static uint32_t ButtonBit(int32_t button) { return button >= 1 && button <= 3 ? 1u << (button - 1) : 0u; }
    Widget* Find(int32_t id) const { return root_->FindById(id); }
    void UpdateHover();
    void FinishModal(Widget* widget);                     // OnModalEnd and the clean-up, once off the stack
    void HandleClick(const InputEvent& event);
    void HandleWheel(const InputEvent& event);
    bool HandleButton(const InputEvent& event, bool& pressElsewhere);   // false: handling ends
    bool MoveFocusOnPress(Widget* target);                              // false: the target is gone
    void HandleKeyboard(const InputEvent& event);
    void PlaceTooltip();
    void DrawPointer();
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

    TranslationTable* translation_ = nullptr;
    Ref<TranslationTable> translationRef_;
    Ref<Widget> root_;
    Ref<Tooltip> tooltip_;
    int32_t mouseX_ = 0;
    int32_t mouseY_ = 0;
    int32_t hoverId_ = 0;
    int32_t captureId_ = 0;
    int32_t focusId_ = 0;
    uint32_t swallowMask_ = 0;                            // bits of buttons 1 to 3 whose next event is dropped
    float tooltipTimer_ = 0.0f;                           // hover seconds; -1 after a button press
    uint32_t buttons_ = 0;                                // buttons held, bit per button number
    Array<Widget*> modalStack_;
    bool relayoutRequested_ = false;
};

// One quad over r in colour c with texture coordinates 0; nothing for an
// empty r. The caller has selected the plain-colour program.
bool FillRect(CommandBufferBase* buffer, const Rect& r, Image::Color c);

// One fan of the four points of shape, each scaled by scale and moved by
// (x, y), in colour c with texture coordinates 0: the check mark, the
// pointer. The caller has selected the plain-colour program.
bool FillShape(CommandBufferBase& buffer, const float (&shape)[4][2], float x, float y, float scale, Image::Color c);

// The look of a box where the skin has no frame: r shrunk by 1 on every
// side filled, and a one-pixel border around it. The caller has selected
// the plain-colour program.
void DrawFallbackBox(CommandBufferBase* buffer, const Rect& r, Image::Color fill, Image::Color border);
