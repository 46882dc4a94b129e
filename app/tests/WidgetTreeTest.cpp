/*
 * Builds small trees of widgets and checks parent links, child order, flags, geometry, name lookup
 * and deletion through the widgets' own members. Children are created with new and belong to the
 * parent that AddChild puts them in, whose destruction destroys them; roots mostly live on the
 * stack. Several tests call ClearDirty before a step, so that WF_DIRTY afterwards can only come
 * from that step. The tests of deletion on hiding work through the fixture's queue: hiding posts a
 * call, and the widget stays alive until RunDeferredCalls runs it.
 */
#include <gtest/gtest.h>

#include "app/gui/Layout.h"
#include "app/gui/Widget.h"
#include "app/tests/WidgetTestSupport.h"
#include "image/tests/RectPrinter.h"

namespace {

struct AddChildCase {
    int32_t index;
    // Follows from "after the child at index": index 0 puts the new child between a and b, at
    // position 1.
    int32_t expectedPosition;   // of the new child among three
};

// A parent with children a and b gets c at index: the new child goes after
// the child at index; an index at or past the last child (or negative) appends.
TEST_F(WidgetTest, AddChildPositions)
{
    // With two children, index 1 is already the last, so 1, 2 and 99 all append at position 2, as
    // -1 does. Only index 0 gives the order a, c, b.
    const AddChildCase kCases[] = {{-1, 2}, {0, 1}, {1, 2}, {2, 2}, {99, 2}};
    for (const AddChildCase& c : kCases) {
        SCOPED_TRACE(c.index);
        Widget parent;
        Widget* a = parent.AddChild(new Widget, 0.0f, -1);
        Widget* b = parent.AddChild(new Widget, 0.0f, -1);
        Widget* added = parent.AddChild(new Widget, 2.5f, c.index);
        ASSERT_EQ(parent.children.count, 3);
        EXPECT_EQ(parent.children[c.expectedPosition], added);
        EXPECT_EQ(parent.IndexOfChild(a), 0) << "the first child never moves";
        // b moves from 1 to 2 only when c was put in front of it.
        EXPECT_EQ(parent.IndexOfChild(b), c.expectedPosition == 1 ? 2 : 1);
        EXPECT_EQ(added->parent, &parent);
        EXPECT_EQ(added->stretch, 2.5f);
        EXPECT_TRUE(added->HasFlags(WF_ADDED));
        EXPECT_TRUE(parent.HasFlags(WF_DIRTY)) << "the child's invalidation reaches the parent";
    }
    Widget parent;
    // A null child is refused and handed back as null, so callers may pass on a failed creation.
    EXPECT_EQ(parent.AddChild(nullptr, 1.0f, -1), nullptr);
}

TEST_F(WidgetTest, ReparentingLeavesTheOldParentInvalidated)
{
    Widget oldParent, newParent;
    Widget* first = oldParent.AddChild(new Widget, 0.0f, -1);
    Widget* moved = oldParent.AddChild(new Widget, 0.0f, -1);
    Widget* last = oldParent.AddChild(new Widget, 0.0f, -1);
    // Adding the three children invalidated this parent too; without the reset the WF_DIRTY check
    // below would prove nothing.
    oldParent.ClearDirty();
    // moved is still a child of oldParent here: AddChild takes it out of its old parent itself, so
    // the caller need not call RemoveChild first.
    newParent.AddChild(moved, 1.0f, -1);
    EXPECT_EQ(moved->parent, &newParent);
    ASSERT_EQ(oldParent.children.count, 2);
    EXPECT_EQ(oldParent.children[0], first);
    EXPECT_EQ(oldParent.children[1], last) << "the others keep their order";
    EXPECT_TRUE(oldParent.HasFlags(WF_DIRTY));
    EXPECT_EQ(newParent.children.count, 1);
}

TEST_F(WidgetTest, IdentifiersAreUniqueAndNeverZero)
{
    Widget root;
    Widget* a = root.AddChild(new Widget, 0.0f, -1);
    Widget* b = a->AddChild(new Widget, 0.0f, -1);
    Widget* c = root.AddChild(new Widget, 0.0f, -1);
    const Widget* all[] = {&root, a, b, c};
    for (const Widget* w : all) {
        EXPECT_GT(w->id, 0);
        for (const Widget* other : all) {
            if (other != w) {
                EXPECT_NE(w->id, other->id);
            }
        }
    }
    // As ids start above 0, 0 can stand for "no widget" and must not match one.
    EXPECT_EQ(root.FindById(0), nullptr);
    EXPECT_EQ(root.FindById(b->id), b);
    EXPECT_EQ(root.FindById(c->id), c);
    EXPECT_EQ(a->FindById(c->id), nullptr) << "only the subtree";
    EXPECT_TRUE(b->IsWithin(&root));
    EXPECT_TRUE(b->IsWithinId(a->id));
    EXPECT_FALSE(c->IsWithin(a));
}

TEST_F(WidgetTest, SiblingsFrontAndRemoval)
{
    Widget root;
    Widget* a = root.AddChild(new Widget, 0.0f, -1);
    Widget* b = root.AddChild(new Widget, 0.0f, -1);
    Widget stranger;
    EXPECT_EQ(root.GetSibling(a, true), b);
    EXPECT_EQ(root.GetSibling(a, false), nullptr);
    // A widget that is no child of root has no siblings there; the answer is null, as it is past
    // either end.
    EXPECT_EQ(root.GetSibling(&stranger, true), nullptr);
    EXPECT_TRUE(b->IsTopmost());
    // The front is the end of the children array: a, b becomes b, a. The result tells whether
    // anything moved.
    EXPECT_TRUE(a->BringToFront());
    EXPECT_EQ(root.children[1], a);
    EXPECT_FALSE(a->BringToFront()) << "already last";
    EXPECT_FALSE(root.RemoveChild(&stranger));
    // RemoveChild only detaches. The caller owns the widget from then on, which is why b is
    // deleted by hand here.
    EXPECT_TRUE(root.RemoveChild(b));
    EXPECT_EQ(b->parent, nullptr);
    delete b;
    EXPECT_EQ(root.children.count, 1);
}

TEST_F(WidgetTest, FlagsAndPosition)
{
    Widget w;
    EXPECT_EQ(w.flags, WF_VISIBLE);
    EXPECT_EQ(w.rect, Rect(0, 0, 0, 0));
    w.SetPosition(5, 5);
    EXPECT_EQ(w.rect, Rect(0, 0, 0, 0)) << "ignored while smaller than 1 x 1";
    w.SetSize(10, 4);
    w.SetPosition(5, 6);
    EXPECT_EQ(w.rect, Rect(5, 6, 10, 4));
    // The setters return the previous value. 0xFFFF holds more bits than the edge style may use,
    // and the surplus must not reach other flags.
    EXPECT_EQ(w.SetEdgeStyle(0xFFFF), 0);
    EXPECT_EQ(w.flags & 0xFFFFu, WF_VISIBLE | kWidgetEdgeStyleMask) << "only the join bits are kept";
    EXPECT_EQ(w.SetTextAlign(0xFFFF), 0);
    EXPECT_EQ(w.flags & kWidgetTextAlignMask, kWidgetTextAlignMask);
    w.ClearDirty();
    // WF_VISIBLE is already set, and one such bit turns the whole call into nothing: WF_STATE is
    // not added and no redraw is asked for. Add flags one at a time when some may be set.
    w.AddFlags(WF_VISIBLE | WF_STATE);
    EXPECT_FALSE(w.GetStateBit()) << "one bit already set: nothing added";
    EXPECT_FALSE(w.HasFlags(WF_DIRTY));
    // WF_STATE is clear at this point, yet the call still takes effect and invalidates; a partial
    // match does not stop it as it stops AddFlags.
    w.RemoveFlags(WF_STATE | WF_CENTER_X);
    EXPECT_FALSE(w.HasFlags(WF_CENTER_X));
    EXPECT_TRUE(w.HasFlags(WF_DIRTY));
    w.ClearDirty();
    const uint32_t before = w.flags;
    EXPECT_EQ(w.SetFlags(before), before);
    EXPECT_FALSE(w.HasFlags(WF_DIRTY)) << "the same flags: nothing to redraw";
    // The old flags come back, WF_VISIBLE included, and none of them survive in the widget.
    EXPECT_EQ(w.SetFlags(WF_STATE), before);
    EXPECT_EQ(w.flags, WF_STATE | WF_DIRTY) << "replaced whole, then invalidated";
    w.SetStateBit(true);
    EXPECT_EQ(w.flags, WF_STATE | WF_DIRTY);
    w.ClearDirty();
    w.SetStateBit(false);
    EXPECT_FALSE(w.GetStateBit());
    EXPECT_TRUE(w.HasFlags(WF_DIRTY));
    EXPECT_EQ(w.SetUserTag(7), 0);
    EXPECT_EQ(w.SetUserTag(8), 7);
    EXPECT_EQ(w.SetUserWord(3), 0);
}

TEST_F(WidgetTest, ScreenRectAndHitTesting)
{
    Widget root;
    root.SetSize(200, 200);
    root.SetPosition(1, 2);
    Widget* middle = root.AddChild(new Widget, 0.0f, -1);
    middle->SetSize(100, 100);
    middle->SetPosition(10, 20);
    middle->SetOffset(3, 4);
    Widget* leaf = middle->AddChild(new Widget, 0.0f, -1);
    leaf->SetSize(10, 10);
    leaf->SetPosition(5, 5);
    Rect screen;
    leaf->GetScreenRect(screen);
    // The parts are root's position, middle's position, middle's offset and the leaf's position: x
    // is 1 + 10 + 3 + 5 = 19 and y is 2 + 20 + 4 + 5 = 31.
    EXPECT_EQ(screen, Rect(1 + 10 + 3 + 5, 2 + 20 + 4 + 5, 10, 10));

    // In the root's parent coordinates; the offset only moves what is inside.
    middle->SetOffset(0, 0);
    // The point is (17, 28). The leaf begins at (16, 27) and is 10 x 10, so the point lies one
    // pixel inside its corner.
    EXPECT_EQ(root.FindWidgetAt(1 + 10 + 5 + 1, 2 + 20 + 5 + 1, 0), leaf);
    EXPECT_EQ(root.FindWidgetAt(1 + 10 + 50, 2 + 20 + 50, 0), middle);
    // The third argument excludes children that carry the given flags. The widget asked is not
    // tested against it, so root, visible itself, is still the answer.
    EXPECT_EQ(root.FindWidgetAt(1 + 10 + 5 + 1, 2 + 20 + 5 + 1, WF_VISIBLE), &root) << "excluded subtrees are not entered";
    EXPECT_EQ(root.FindWidgetAt(500, 500, 0), nullptr);
    leaf->SetVisible(false);
    EXPECT_EQ(root.FindWidgetAt(1 + 10 + 5 + 1, 2 + 20 + 5 + 1, 0), middle);
}

// Three ancestors, each with a position and an offset, then the widget's own
// offset: every one of them moves the screen rectangle.
TEST_F(WidgetTest, ScreenRectAddsEveryAncestorsPositionAndOffset)
{
    // Each position and offset above the leaf fills a decimal digit of its own, so a wrong sum
    // shows which one was left out: 1 + 10 + 100 + 1000 + 10000 + 100000 = 111111.
    Widget top;
    top.SetSize(500, 500);
    top.SetPosition(1, 2);
    top.SetOffset(10, 20);
    Widget* middle = top.AddChild(new Widget, 0.0f, -1);
    middle->SetSize(300, 300);
    middle->SetPosition(100, 200);
    middle->SetOffset(1000, 2000);
    Widget* inner = middle->AddChild(new Widget, 0.0f, -1);
    inner->SetSize(200, 200);
    inner->SetPosition(10000, 20000);
    inner->SetOffset(100000, 200000);
    Widget* leaf = inner->AddChild(new Widget, 0.0f, -1);
    leaf->SetSize(7, 8);
    leaf->SetPosition(3, 4);
    leaf->SetOffset(-1, -2);
    Rect screen;
    leaf->GetScreenRect(screen);
    // The leaf's own offset counts as well: x is 111111 + 3 - 1 = 111113 and y is 222222 + 4 - 2 =
    // 222224.
    EXPECT_EQ(screen, Rect(111111 + 3 - 1, 222222 + 4 - 2, 7, 8));
}

// A layout is never the widget under the pointer: a point on it but on no
// child falls through to the widget below it.
TEST_F(WidgetTest, FindWidgetAtLooksThroughLayouts)
{
    Widget root;
    root.SetSize(100, 100);
    VertLayout* column = static_cast<VertLayout*>(root.AddChild(new VertLayout(0, 0), 0.0f, -1));
    column->SetSize(50, 100);
    // Stretch 0 takes the widget's minimum size, here 10 high. A negative stretch is a fixed size:
    // the row gets 20 pixels of height and its item 15 of width.
    Widget* cell = column->AddChild(new SizedWidget(0, 10), 0.0f, -1);
    HorzLayout* row = static_cast<HorzLayout*>(column->AddChild(new HorzLayout(0, 0), -20.0f, -1));
    Widget* item = row->AddChild(new Widget, -15.0f, -1);
    // The rectangles are only right after this call, which also lays out the nested row.
    column->UpdateLayout();
    ASSERT_EQ(cell->rect, Rect(0, 0, 50, 10));
    // The row is as wide as its one item, 15, and not as wide as the column. It ends at y 30, so
    // (40, 50) is on no child.
    ASSERT_EQ(row->rect, Rect(0, 10, 15, 20));
    ASSERT_EQ(item->rect, Rect(0, 0, 15, 20));
    EXPECT_EQ(root.FindWidgetAt(5, 5, 0), cell);
    EXPECT_EQ(root.FindWidgetAt(5, 15, 0), item);
    EXPECT_EQ(root.FindWidgetAt(40, 50, 0), &root) << "on the column below its children";
    // Asked directly, a layout does not return itself even for a point inside it.
    EXPECT_EQ(column->FindWidgetAt(40, 50, 0), nullptr);
}

TEST_F(WidgetTest, NamesResolveThroughAliasAndPrefix)
{
    Widget w;
    EXPECT_EQ(w.ResolveName("ok"), String("ok"));
    // The alias is looked up first and the prefix put before the result. A name without an alias,
    // like "cancel", gets the prefix alone.
    w.SetAlias("ok", "button_ok");
    EXPECT_EQ(w.ResolveName("ok"), String("button_ok"));
    w.SetNamePrefix("dlg_");
    EXPECT_EQ(w.ResolveName("ok"), String("dlg_button_ok"));
    EXPECT_EQ(w.ResolveName("cancel"), String("dlg_cancel"));
}

TEST_F(WidgetTest, WithoutAGuiSystemQueriesAnswerNothing)
{
    // This root belongs to no GUI system, so each call below must cope with GetGuiSystem being
    // null.
    Widget root;
    Widget* child = root.AddChild(new Widget, 0.0f, -1);
    EXPECT_EQ(child->GetGuiSystem(), nullptr);
    child->Capture(0);
    EXPECT_FALSE(child->HasCapture());
    child->SetFocus();
    EXPECT_FALSE(child->HasFocus());
    EXPECT_EQ(child->GetModifiers(), 0);
    EXPECT_FALSE(child->IsKeyDown(1));
    EXPECT_TRUE(child->GetClipboardText().IsEmpty());
    EXPECT_FALSE(child->PlaySkinSound(0));
    EXPECT_FALSE(child->EndModal());
    int32_t x = -1, y = -1;
    EXPECT_FALSE(child->GetMouseLocal(x, y));
}

// The walks: ProcessAdded refreshes only what was added since, once.
TEST_F(WidgetTest, ProcessAddedRefreshesAddedWidgetsOnce)
{
    // Counts its refreshes through OnTextChanged, which both walks call.
    struct TextCounter : Widget {
        int refreshed = 0;
        void OnTextChanged() override { ++refreshed; }
    };
    Widget root;
    auto* added = static_cast<TextCounter*>(root.AddChild(new TextCounter, 0.0f, -1));
    // The walk clears WF_ADDED as it refreshes, and that is what makes the second walk pass the
    // widget by. RefreshTree does not look at the flag.
    root.ProcessAdded();
    EXPECT_EQ(added->refreshed, 1);
    EXPECT_FALSE(added->HasFlags(WF_ADDED));
    root.ProcessAdded();
    EXPECT_EQ(added->refreshed, 1);
    root.RefreshTree();
    EXPECT_EQ(added->refreshed, 2);
    // Returns whether the widget was dirty, so a second call in a row answers false.
    EXPECT_TRUE(root.ClearDirty());
    EXPECT_FALSE(root.ClearDirty());
}

TEST_F(WidgetTest, DeleteOnHideWaitsForTheDeferredCalls)
{
    int destroyed = 0;
    Widget root;
    Widget* hidden = root.AddChild(new CountedWidget(&destroyed), 0.0f, -1);
    hidden->AddFlags(WF_DELETE_ON_HIDE);
    hidden->SetVisible(false);
    EXPECT_EQ(destroyed, 0) << "alive until the deferred calls run";
    EXPECT_EQ(root.children.count, 1) << "still a child";
    hidden->SetVisible(false);
    EXPECT_EQ(queue_.calls.size(), 1u) << "already hidden: nothing posted";
    // The fixture bound this delegate to the queue's Drain, which runs the posted deletion.
    RunDeferredCalls.Invoke();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(root.children.count, 0) << "it left its parent";
}

TEST_F(WidgetTest, DeleteOnHideAfterTheParentIsGone)
{
    int destroyed = 0;
    // On the heap, so that the test can destroy the tree while the deletions are still waiting.
    auto* parent = new Widget;
    Widget* hidden = parent->AddChild(new CountedWidget(&destroyed), 0.0f, -1);
    hidden->AddFlags(WF_DELETE_ON_HIDE);
    hidden->SetVisible(false);
    hidden->SetVisible(true);
    hidden->SetVisible(false);              // two posted deletions, one widget
    delete parent;
    EXPECT_EQ(destroyed, 1);
    // Both calls are still queued for a widget that no longer exists; running them must neither
    // touch nor delete it.
    RunDeferredCalls.Invoke();
    EXPECT_EQ(destroyed, 1) << "nothing is deleted twice";
}

TEST_F(WidgetTest, DeleteOnHideTwiceDeletesOnce)
{
    int destroyed = 0;
    Widget root;
    Widget* hidden = root.AddChild(new CountedWidget(&destroyed), 0.0f, -1);
    hidden->AddFlags(WF_DELETE_ON_HIDE);
    hidden->SetVisible(false);
    hidden->SetVisible(true);
    hidden->SetVisible(false);
    // Showing the widget again did not withdraw the first call. One drain runs both: the first
    // deletes, and the second must find nothing left to do.
    RunDeferredCalls.Invoke();
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
