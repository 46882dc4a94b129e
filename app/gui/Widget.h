#pragma once
// Widget: the base of every GUI element, one node of a widget tree.
//
// A widget holds its tree links, its rectangle (pixels, relative to the
// parent's content origin), state flags, a layout stretch factor and the
// virtual operations through which a GUI system and the layouts talk to it.
//
// Ownership: a parent owns its children and deletes them (through the
// virtual destructor) when it is destroyed or they are detached; children are
// not reference-counted by the tree. A GUI system, when one owns the root,
// holds that root by strong reference (RefCounted), refers to widgets by
// identifier and looks them up with FindById at each use.
//
// The GUI system of a widget is the owner of the nearest widget on the way
// to the root (itself included) that has one. Every widget also works
// without a GUI system, as the converter's option panel does: it is then
// never drawn or focused, and the services of a GUI system answer as
// WidgetServices.cpp states (no capture, no focus, no keys down, an empty
// clipboard, no sound, no modal stack).
//
// Deletions requested from event handlers (SetVisible(false) with
// WF_DELETE_ON_HIDE) go through the core's deferred-call queue
// (PostDeferredCall); a parent destroyed before the call runs leaves the
// call nothing to delete.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/HashMap.h"
#include "core/object/RefCounted.h"
#include "core/text/Name.h"
#include "core/text/String.h"
#include "app/gui/GuiAction.h"
#include "image/Rect.h"

class CommandBufferBase;
class GuiSystem;
class RenderDevice;
struct InputEvent;
struct TranslationTable;
struct WidgetDeletionTicket;

// State bits of Widget::flags.
constexpr uint32_t WF_VISIBLE = 0x2;                  // drawn, hit-testable, laid out
constexpr uint32_t WF_DISABLED = 0x4;                 // disabled style; no keyboard broadcast
constexpr uint32_t WF_READONLY = 0x8;                 // an Edit refuses edits
constexpr uint32_t WF_LAYOUT = 0x10;                  // pure layout container: never hit itself
constexpr uint32_t WF_FOCUSABLE = 0x40;               // takes the focus when clicked
constexpr uint32_t WF_CLOSE_ON_OUTSIDE = 0x100;       // a modal closed by a press outside it
constexpr uint32_t WF_DELETE_ON_MODAL_END = 0x200;    // deleted (deferred) when it leaves the modal stack
constexpr uint32_t WF_CENTER_X = 0x400;               // text centred horizontally
constexpr uint32_t WF_CENTER_Y = 0x800;               // text centred vertically
constexpr uint32_t WF_JOIN_TOP = 0x1000;              // the four join bits: the edge style
constexpr uint32_t WF_JOIN_BOTTOM = 0x2000;
constexpr uint32_t WF_JOIN_LEFT = 0x4000;
constexpr uint32_t WF_JOIN_RIGHT = 0x8000;
constexpr uint32_t WF_PART_OF_FOCUS = 0x10000;        // a click on it keeps the enclosing focus
constexpr uint32_t WF_KEEP_FOCUS = 0x20000;           // a click on it never moves the focus
constexpr uint32_t WF_MODAL_EXEMPT = 0x40000;         // gets input while a modal is open elsewhere
constexpr uint32_t WF_DELETE_ON_HIDE = 0x80000;       // deleted (deferred) when hidden
constexpr uint32_t WF_NO_WHEEL_DESCENT = 0x100000;    // the wheel hit test stops here
constexpr uint32_t WF_HOVERED = 0x200000;
constexpr uint32_t WF_FOCUSED = 0x400000;
constexpr uint32_t WF_DIRTY = 0x800000;               // needs redrawing
constexpr uint32_t WF_MODAL = 0x1000000;              // on the modal stack
constexpr uint32_t WF_ADDED = 0x2000000;              // added to a parent since the last text refresh
constexpr uint32_t WF_PREPARED = 0x4000000;
constexpr uint32_t WF_STATE = 0x8000000;              // a free boolean for the application

constexpr uint32_t kWidgetEdgeStyleMask = WF_JOIN_TOP | WF_JOIN_BOTTOM | WF_JOIN_LEFT | WF_JOIN_RIGHT;
constexpr uint32_t kWidgetTextAlignMask = WF_CENTER_X | WF_CENTER_Y;

// Modifier bits of Widget::GetModifiers.
constexpr int32_t kModifierShift = 1;
constexpr int32_t kModifierControl = 2;
constexpr int32_t kModifierAlt = 4;
constexpr int32_t kModifierWin = 8;

struct WidgetOffset {
    int32_t x = 0;
    int32_t y = 0;
};

class Widget : public RefCounted {
public:
    Widget();                                             // visible, unparented, a fresh identifier
    ~Widget() override;                                   // Detach, which deletes the children

    // Virtual operations, with the base behaviour.
    virtual int32_t SetEdgeStyle(int32_t mask);           // keeps the join bits; returns the old ones
    virtual bool HitTest(int32_t x, int32_t y);           // rect contains the point moved by offset
    virtual void GetMinSize(Rect& out);                   // 0, 0, 0, 0
    virtual void GetPreferredSize(Rect& out);             // GetMinSize
    virtual void UpdateLayout();                          // of every child
    virtual void Prepare(RenderDevice* device) {}         // once, before the first draw
    virtual void Draw(CommandBufferBase* buffer) {}
    virtual void PreDraw(CommandBufferBase* buffer) {}    // every frame while visible, even clipped away
    // Releases the capture and the focus it holds and takes its subtree off
    // the modal stack; leaves the parent; deletes the children.
    virtual void Detach();
    virtual void Tick(float dt);                          // OnTick, the actions' polls, every child's Tick
    virtual bool HandleEvent(const InputEvent& event) { return false; }
    virtual void Invalidate();                            // WF_DIRTY here and on every ancestor
    virtual void OnTick(float dt) {}
    virtual void OnKeyDown(int32_t key, bool pressed) {}
    virtual void OnChar(int32_t codePoint) {}
    virtual void OnMouseButton(int32_t button, bool pressed) {}
    virtual void OnWheel(int32_t delta) {}
    virtual void OnMouseMove(int32_t x, int32_t y) {}     // local to the screen rectangle
    virtual void OnMouseDelta(int32_t dx, int32_t dy) {}
    virtual void OnHoverEnter();                          // sets WF_HOVERED
    virtual void OnHoverLeave();                          // clears WF_HOVERED
    virtual void OnClick(int32_t index, int32_t x, int32_t y, bool pressed) {}
    virtual void OnDoubleClick(int32_t index, int32_t x, int32_t y) {}
    virtual void OnModalBegin() {}
    virtual void OnModalEnd() {}
    virtual void OnFocusGained();                         // sets WF_FOCUSED
    virtual void OnFocusLost();                           // clears WF_FOCUSED
    virtual void SetSize(int32_t w, int32_t h);
    virtual void SetPosition(int32_t x, int32_t y);       // ignored while smaller than 1 x 1
    virtual void OnPressElsewhere() {}
    virtual void GetRect(Rect& out);
    virtual void SetVisible(bool visible);                // hiding a WF_DELETE_ON_HIDE widget deletes it later
    virtual void ShowModal();
    virtual void SetStretch(float factor);                // no invalidation
    virtual void SetTooltip(const String& text);
    virtual void OnTextChanged() {}                       // derived widgets recompute their shown text

    // Flags.
    uint32_t SetFlags(uint32_t newFlags);                 // returns the old flags
    bool HasFlags(uint32_t mask) const { return (flags & mask) != 0; }   // any of the bits
    void AddFlags(uint32_t mask);                         // nothing when any bit is already set
    void RemoveFlags(uint32_t mask);                      // clears all when any bit is set
    uint32_t SetTextAlign(uint32_t mask);                 // keeps the centring bits; returns the old ones
    void SetStateBit(bool state);
    bool GetStateBit() const { return HasFlags(WF_STATE); }
    int64_t SetUserTag(int64_t tag);                      // returns the old value
    int32_t SetUserWord(int32_t word);
    void SetOffset(int32_t x, int32_t y) { offset = {x, y}; }
    void SetOwner(GuiSystem* system) { owner = system; }

    // Tree.
    // Takes child from its old parent, sets its stretch, and inserts it: index
    // < 0 (or past the children) appends, else it goes after the child at index.
    Widget* AddChild(Widget* child, float childStretch, int32_t index);
    bool RemoveChild(Widget* child);                      // the child is not deleted
    void DeleteChildren();
    int32_t IndexOfChild(const Widget* child) const;
    Widget* GetSibling(const Widget* child, bool next) const;
    bool IsTopmost() const;
    bool BringToFront();
    bool IsWithin(const Widget* ancestor) const;          // this widget or one of its ancestors
    bool IsWithinId(int32_t ancestorId) const;
    Widget* FindById(int32_t widgetId);                   // depth-first; null for 0
    // The topmost visible non-layout widget at x, y (the parent's content
    // coordinates); subtrees with any excludeMask bit are not entered.
    Widget* FindWidgetAt(int32_t x, int32_t y, uint32_t excludeMask);
    void FindByTypeName(const char* name, Array<Widget*>& out);   // pre-order
    GuiSystem* GetGuiSystem() const;
    TranslationTable* GetTranslationTable() const;        // the GUI system's, or null

    // Geometry.
    void GetScreenRect(Rect& out) const;
    void GetOffsetRect(Rect& out) const;
    bool GetMouseLocal(int32_t& x, int32_t& y) const;

    // Tree walks.
    void DrawTree(CommandBufferBase* buffer, const Rect* clip);
    void PrepareTree(RenderDevice* device);               // Prepare once per widget
    void RefreshTree();                                   // OnTextChanged, children, UpdateLayout
    void ProcessAdded();                                  // RefreshTree of the widgets added since
    bool ClearDirty();                                    // whether any widget was dirty
    void BroadcastPressElsewhere();

    // Services of the GUI system (WidgetServices.cpp).
    bool HasCapture() const;
    void Capture(int32_t mode);
    void ReleaseCapture();
    // Button 1 captures the pointer on its press and releases it on its
    // release; true only for that release (the click of buttons and labels).
    bool TrackButtonOneClick(int32_t button, bool pressed);
    bool HasFocus() const;
    void SetFocus();
    void ClearFocus();
    bool IsKeyDown(int32_t key) const;
    int32_t GetModifiers() const;                         // kModifier... bits
    void GetPressedKeys(Array<int32_t>& out) const;
    bool IsMouseButtonDown(int32_t button) const;
    String GetClipboardText() const;
    void SetClipboardText(const String& text);
    void SuppressNextChar();
    void PlaySound(const char* file);
    bool PlaySkinSound(int32_t element);
    bool EndModal();

    // Actions and shortcuts (WidgetActions.cpp).
    void AddAction(const GuiAction& prototype);           // a copy, replacing one of the same name
    void AddGlobalAction(const GuiAction& prototype);     // the same, global set in the copy
    GuiAction* FindAction(const String& actionName);      // here, then upwards
    // The key against this widget's shortcuts alone; true when an action ran.
    bool HandleShortcut(int32_t key, bool pressed, bool globalOnly);
    // To the eligible children (visible, neither disabled nor focusable)
    // first, then to this widget when it is eligible too.
    void BroadcastKey(int32_t key, bool pressed);
    void BroadcastChar(int32_t codePoint);

    // Names.
    void SetAlias(const String& aliasName, const String& value);
    void SetNamePrefix(const String& prefix) { namePrefix = prefix; }
    String ResolveName(const String& aliasName) const;    // prefix + (alias or name)

    int32_t id = 0;                                       // unique, from 1; never 0
    GuiSystem* owner = nullptr;                           // set on a root only
    Name typeName;                                        // set by the derived constructor
    uint32_t flags = WF_VISIBLE;
    Rect rect;
    Widget* parent = nullptr;
    Array<Widget*> children;                              // owned, in drawing order (last = topmost)
    float stretch = 0.0f;                                 // > 0 share, < 0 fixed pixels, 0 minimum size
    int64_t userTag = 0;
    int32_t userWord = 0;
    HashMap<String, String> aliases;
    String namePrefix;
    String tooltipText;
    HashMap<String, Ref<GuiAction>> actions;
    Array<ShortcutEntry> shortcuts;
    WidgetOffset offset;

    // Deletes the widget when the deferred calls next run (never inside this
    // call); a parent that deletes it first leaves the call nothing to do.
    void PostDeletion();
    // Its widget reads null once this widget is destroyed.
    Ref<WidgetDeletionTicket> LifeTicket();

private:
    void TakeOutOfParent();                               // out of the parent's children, parent invalidated
    bool MatchShortcut(int32_t key, bool pressed, bool globalOnly);   // true when an action ran

    Ref<WidgetDeletionTicket> deletionTicket_;            // set on first use
};
