// GuiSystem: the tick with the tooltip's timing, the draw walk with the
// software pointer, and the translation table.
#include <algorithm>

#include "app/gui/GuiSystem.h"
#include "app/render/CommandBufferBase.h"
#include "core/text/HashedName.h"

// The table is borrowed: no reference is held here, so the caller must keep it alive while it is
// set. The overload below holds one, and translation_ is then a plain pointer to the same table.
void GuiSystem::SetTranslationTable(TranslationTable* table)
{
    translationRef_.Reset();
    translation_ = table;
    root_->RefreshTree();
}

void GuiSystem::SetTranslationTable(const Ref<TranslationTable>& table)
{
    translationRef_ = table;
    translation_ = table.Get();
    root_->RefreshTree();
}

void GuiSystem::Tick(float dt)
{
    if (relayoutRequested_) {
        // Cleared before the layout runs, because a layout may ask again from inside UpdateLayout,
        // as a wrapping HorzLayout does; that request is then served on the next tick.
        relayoutRequested_ = false;
        root_->UpdateLayout();
    }
    Widget* hovered = Find(hoverId_);
    if (hovered && !hovered->tooltipText.IsEmpty() && hovered->HasFlags(WF_VISIBLE) && IsInputAllowed(hovered)) {
        if (tooltipTimer_ >= 0.0f)
            tooltipTimer_ += dt;
        if (tooltipTimer_ >= kTooltipDelay) {
            // Held at the delay, so the tooltip stays up and moving straight to another widget
            // with tooltip text shows that text at once.
            tooltipTimer_ = kTooltipDelay;
            ShowTooltip(hovered->tooltipText);
        }
    } else {
        // Away from such a widget the timer runs back down instead of restarting, so a short gap
        // costs only its own length. A paused timer comes back to 0 here.
        tooltipTimer_ = std::max(tooltipTimer_ - dt, 0.0f);
        ShowTooltip(String());
    }
    PlaceTooltip();
    root_->Tick(dt);
}

void GuiSystem::PlaceTooltip()
{
    if (!tooltip_ || !tooltip_->HasFlags(WF_VISIBLE))
        return;
    tooltip_->SetPosition(mouseX_, mouseY_ + kTooltipDrop);
    Rect screen;
    tooltip_->GetScreenRect(screen);
    // Flips to the left of the pointer when the right edge sticks out. With a root 800 wide at 0,
    // the pointer at 750 and a tooltip 100 wide, 850 is too far, so x becomes 650.
    if (screen.x + screen.w > root_->rect.x + root_->rect.w)
        tooltip_->SetPosition(mouseX_ - screen.w, mouseY_ + kTooltipDrop);
}

void GuiSystem::ShowTooltip(const String& text)
{
    if (!tooltip_) {
        tooltip_ = Ref<Tooltip>(new Tooltip());
        // The tooltip is not a child of the root, so it is told its GUI system directly.
        tooltip_->SetOwner(this);
        tooltip_->SetVisible(false);
    }
    if (text.IsEmpty()) {
        tooltip_->SetVisible(false);
        return;
    }
    tooltip_->SetText(text);
    Rect size;
    // Measured after SetText, since the size comes from the lines built there.
    tooltip_->GetPreferredSize(size);
    tooltip_->SetSize(size.w, size.h);
    tooltip_->SetVisible(true);
}

void GuiSystem::HideTooltip()
{
    if (tooltip_)
        tooltip_->SetVisible(false);
    tooltipTimer_ = -1.0f;
}

bool GuiSystem::ClearDirty()
{
    // The tooltip lies outside the tree, so its change is handed to the root; the root's result
    // then covers both.
    if (tooltip_ && tooltip_->HasFlags(WF_DIRTY)) {
        tooltip_->ClearDirty();
        root_->Invalidate();
    }
    return root_->ClearDirty();
}

void GuiSystem::Draw()
{
    if (translation_) {
        root_->ProcessAdded();
        if (tooltip_)
            tooltip_->ProcessAdded();
    }
    CommandBufferBase* buffer = commandBuffer_;
    if (!buffer)
        return;
    root_->PrepareTree(buffer->GetDevice());
    if (tooltip_)
        tooltip_->PrepareTree(buffer->GetDevice());
    // Later draws cover earlier ones without a depth test, so the order is the stacking: tree,
    // tooltip, pointer.
    buffer->SetDepthTest(false);
    root_->DrawTree(buffer, nullptr);
    if (tooltip_ && tooltip_->HasFlags(WF_VISIBLE))
        tooltip_->DrawTree(buffer, nullptr);
    buffer->SetScissor(Rect(0, 0, 0, 0));
    SelectColorProgram();
    if (drawCursor)
        DrawPointer();
}

void GuiSystem::SelectColorProgram()
{
    commandBuffer_->SetProgram(colorProgram_.Get());
    commandBuffer_->SetUniformMat4(HashedName("proj"), &projection_.rows[0].x);
}

namespace {

// The pointer's outline, from its tip.
constexpr float kPointerShape[4][2] = {{0.0f, 0.0f}, {32.0f, 16.0f}, {20.0f, 20.0f}, {16.0f, 32.0f}};

}  // namespace

void GuiSystem::DrawPointer()
{
    const float x = float(mouseX_);
    const float y = float(mouseY_);
    // A half-transparent black copy, 2 to the left and 4 down, drawn first so that the white shape
    // lies over its shadow.
    FillShape(*commandBuffer_, kPointerShape, x - 2.0f, y + 4.0f, 1.0f, Image::Color(0, 0, 0, 128));
    FillShape(*commandBuffer_, kPointerShape, x, y, 1.0f, Image::Color(255, 255, 255, 255));
}
