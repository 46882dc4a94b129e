/*
 * Exercises the object core: strong and weak counts, teardown, numbered names handed out by a
 * package, and the tree of outers and children. The fixture sets up the registry, heap and core
 * classes anew for each test, adds a small test class and creates one package that owns much of
 * what the tests make. Destructors append to a global list, so a test can check both that an
 * object was torn down and in what order. TearDown releases the package and expects the heap to be
 * empty, so an object leaked by a test shows up there.
 */
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "core/reflect/ClassDesc.h"
#include "core/reflect/ClassRegistry.h"
#include "core/object/CoreClasses.h"
#include "core/text/NameTable.h"
#include "core/object/Object.h"
#include "core/memory/ObjectHeap.h"
#include "core/object/Package.h"
#include "core/reflect/PropertyDesc.h"
#include "core/object/ScriptBinding.h"
#include "core/object/WeakRef.h"

namespace {

// The pointers are for comparison and not for reading, since the memory behind them may already
// have been given back.
std::vector<Core::Object*> g_destroyed;   // objects in teardown order
int g_scriptTeardowns = 0;

// The payload's initial value of 7 lets a test see that the constructor really ran on the heap's
// memory.
class Widget : public Core::Object {
public:
    // Valid from SetUp to TearDown; null between tests.
    static ClassDesc* s_class;
    ~Widget() override { g_destroyed.push_back(this); }
    int32_t payload = 7;
};
ClassDesc* Widget::s_class = nullptr;

// Construct callback of the class: builds the widget in memory supplied by the caller. The
// descriptor is set afterwards, because the Widget constructor does not do it.
void ConstructWidget(void* memory)
{
    Widget* w = new (memory) Widget();
    w->classDesc = Widget::s_class;
}
// Runs the destructor through the virtual call and frees nothing. Memory is a separate step, which
// is what lets a weak reference outlast the teardown.
void DestroyWidget(Core::Object* object) { object->~Object(); }

// Script teardown: runs the destructor as the script runtime would.
void ScriptTeardown(Core::Object* object)
{
    // Tells this path apart from DestroyWidget, which leaves the counter alone.
    ++g_scriptTeardowns;
    object->~Object();
}

// The full core class set over a fresh registry, heap and (when needed) name table.
class ObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A name table that already exists is used as it is and left in place; TearDown destroys
        // just the one created here.
        ownsTable_ = NameTable::Global() == nullptr;
        if (ownsTable_)
            NameTable::Create();
        ASSERT_EQ(ClassRegistry::Get(), nullptr);
        ClassRegistry::Create();
        ObjectHeap::Init();
        CoreClasses::RegisterAll();
        Widget::s_class = new ClassDesc("Test::Widget", "Core::Object", sizeof(Widget), alignof(Widget), 0);
        Widget::s_class->construct.BindFunction(&ConstructWidget);
        Widget::s_class->destroy.BindFunction(&DestroyWidget);
        ASSERT_TRUE(ClassRegistry::Get()->AddClass(Widget::s_class));
        // These are globals and outlive the fixture, so entries from an earlier test would spoil
        // the counts.
        g_destroyed.clear();
        g_scriptTeardowns = 0;
        package_ = static_cast<Core::Package*>(ClassRegistry::Get()->CreateObject(Name("Core::Package")));
        ASSERT_NE(package_, nullptr);
        // A created object starts with a strong count of 0. This reference holds the package for
        // the whole test and is the one TearDown gives back.
        package_->AddRef();
    }
    void TearDown() override
    {
        package_->Release();
        EXPECT_EQ(ObjectHeap::LiveCount(), 0);
        // The descriptor may go now that the live count has been checked: no widget is left that
        // points at it.
        delete Widget::s_class;
        Widget::s_class = nullptr;
        CoreClasses::UnregisterAll();
        ObjectHeap::Shutdown();
        ClassRegistry::Destroy();
        if (ownsTable_)
            NameTable::Destroy();
    }

    // The package holds the one strong reference, so a test that just uses the widget has nothing
    // to release.
    Widget* NewWidget() { return static_cast<Widget*>(package_->CreateObject(Name("Test::Widget"), false)); }

    Core::Package* package_ = nullptr;

private:
    bool ownsTable_ = false;
};

TEST_F(ObjectTest, CoreClassesAreRegisteredWithTheirProperties)
{
    ClassDesc* object = Core::Object::StaticClass();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(ClassRegistry::Get()->FindClass(Name("Core::Object")), object);
    ASSERT_EQ(object->properties.count, 2);
    EXPECT_EQ(object->properties[0]->name, Name("flags"));
    EXPECT_EQ(object->properties[0]->type->name, Name("UInt"));
    EXPECT_EQ(object->properties[1]->name, Name("name"));
    EXPECT_EQ(object->properties[1]->flags, 1u);
    // FieldOf turns an instance into the address of the described field, so any instance will do,
    // even one on the stack.
    Core::Object probe;
    EXPECT_EQ(object->properties[1]->FieldOf(&probe), static_cast<void*>(&probe.name));
    EXPECT_NE(ClassRegistry::Get()->GetRootScope()->FindType(Name("Int")), nullptr);
    EXPECT_EQ(package_->classDesc, Core::Package::StaticClass());
    EXPECT_TRUE(package_->IsAName(Name("Core::Object")));
    // The class test follows the chain of bases one way: a package is an object, but an object is
    // not a package.
    EXPECT_FALSE(Core::Object::StaticClass()->IsA(Core::Package::StaticClass()));
    EXPECT_EQ(ClassRegistry::Get()->CreateObject(Name("No::Such")), nullptr);
}

TEST_F(ObjectTest, CreatedObjectStartsUncountedAndTearsDownAtLastRelease)
{
    Core::Object* w = ClassRegistry::Get()->CreateObject(Name("Test::Widget"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->strongCount, 0);
    // The weak count starts at 1, not 0. That one is given back at teardown, so memory goes at
    // once when nobody else holds a weak reference.
    EXPECT_EQ(w->weakCount, 1);
    EXPECT_TRUE(w->IsA(Widget::s_class));
    EXPECT_EQ(static_cast<Widget*>(w)->payload, 7);
    int32_t live = ObjectHeap::LiveCount();
    // The count goes 0, 1, 0, and it is the drop back to 0 that tears the object down. Without
    // this pair the uncounted object would stay in the heap.
    w->AddRef();
    w->Release();
    EXPECT_EQ(g_destroyed.size(), 1u);
    EXPECT_EQ(ObjectHeap::LiveCount(), live - 1);
}

TEST_F(ObjectTest, WeakReferenceKeepsTheMemoryAfterTeardown)
{
    Core::Object* w = ClassRegistry::Get()->CreateObject(Name("Test::Widget"));
    int32_t live = ObjectHeap::LiveCount();
    w->AddRef();
    w->AddWeakRef();
    // The weak count is 2 here, the initial one and the one just added. Teardown gives back the
    // first and leaves 1, which still holds the memory.
    w->Release();
    EXPECT_EQ(g_destroyed.size(), 1u);                // torn down ...
    EXPECT_EQ(ObjectHeap::LiveCount(), live);         // ... but the memory stays
    EXPECT_EQ(Core::Object::WeakCount(w), 1);
    Core::Object::ReleaseWeak(w);
    EXPECT_EQ(ObjectHeap::LiveCount(), live - 1);
}

TEST_F(ObjectTest, WeakRefReadsNullOnceItsTargetIsTornDown)
{
    Widget* w = NewWidget();                          // owned by the package
    const int32_t live = ObjectHeap::LiveCount();
    WeakRef<Widget> weak(w);
    EXPECT_EQ(Core::Object::WeakCount(w), 2);
    WeakRef<Widget> copy = weak;
    EXPECT_EQ(Core::Object::WeakCount(w), 3);
    copy.Reset();
    {
        // Locking takes a strong reference: the package's 1 becomes 2, and the end of the block
        // brings it back to 1.
        Ref<Widget> locked = weak.Lock();
        EXPECT_EQ(locked.Get(), w);
        EXPECT_EQ(w->strongCount, 2);
    }
    EXPECT_EQ(w->strongCount, 1);
    EXPECT_EQ(weak.Get(), w);

    // The copy was reset, so the weak count is 2 before this call and 1 after the teardown.
    w->Destroy();                                     // the package's reference goes
    EXPECT_EQ(g_destroyed.size(), 1u);
    EXPECT_EQ(ObjectHeap::LiveCount(), live) << "the weak reference keeps the memory";
    EXPECT_EQ(weak.Lock().Get(), nullptr);
    EXPECT_EQ(weak.Get(), nullptr);
    EXPECT_EQ(ObjectHeap::LiveCount(), live - 1) << "and gives it back once it reads null";

    Core::Object* unowned = ClassRegistry::Get()->CreateObject(Name("Test::Widget"));
    // With a strong count of 0 the weak reference stays empty and takes no count. The AddRef and
    // Release below can therefore free the object completely.
    WeakRef<Core::Object> none(unowned);
    EXPECT_EQ(none.Peek(), nullptr) << "no weak reference to an object nobody owns";
    unowned->AddRef();
    unowned->Release();
}

TEST_F(ObjectTest, ScriptBindingTearsTheInstanceDown)
{
    // The binding is the address of the third slot, and the teardown function is found two slots
    // below it, at index 0.
    void* table[3] = {reinterpret_cast<void*>(&ScriptTeardown), nullptr, nullptr};
    Widget::s_class->SetInstanceBinding(&table[2]);
    Widget::s_class->SetInstanceFlags(Core::Object::kFlagScriptClass);
    Core::Object* w = ClassRegistry::Get()->CreateObject(Name("Test::Widget"));
    EXPECT_EQ(w->scriptBinding, &table[2]);
    EXPECT_NE(w->flags & Core::Object::kFlagScriptClass, 0u);
    int32_t live = ObjectHeap::LiveCount();
    w->AddRef();
    w->Release();
    EXPECT_EQ(g_scriptTeardowns, 1);
    // One entry shows that the destructor ran just once, so the class's own destroy callback was
    // not used as well.
    EXPECT_EQ(g_destroyed.size(), 1u);
    EXPECT_EQ(ObjectHeap::LiveCount(), live - 1);
    // The table is a local array, so the class must not keep pointing at it after the test; the
    // flag goes with it.
    Widget::s_class->SetInstanceBinding(nullptr);
    Widget::s_class->SetInstanceFlags(0);
}

TEST_F(ObjectTest, UniqueNamesReuseGivenBackNumbers)
{
    Widget* a = NewWidget();
    Widget* b = NewWidget();
    Widget* c = NewWidget();
    EXPECT_EQ(a->name, Name("Test::Widget0"));
    EXPECT_EQ(b->name, Name("Test::Widget1"));
    EXPECT_EQ(c->name, Name("Test::Widget2"));
    EXPECT_EQ(a->strongCount, 1);
    EXPECT_EQ(a->outer, package_);
    EXPECT_EQ(a->package, package_);
    // Number 1 becomes free below the counter, which stands at 3. The next widget takes the freed
    // number instead of 3.
    b->Destroy();
    EXPECT_EQ(package_->children.count, 2);
    Widget* d = NewWidget();
    EXPECT_EQ(d->name, Name("Test::Widget1"));
    // The top number comes back by lowering the counter.
    c->Destroy();
    // Number 2 was the highest one given out, so the counter drops from 3 to 2 and no free name is
    // stored.
    EXPECT_EQ(package_->FindRecord(Name("Test::Widget"))->next, 2u);
    EXPECT_EQ(NewWidget()->name, Name("Test::Widget2"));
    EXPECT_FALSE(package_->IsNameFree(Name("Test::Widget2")));
    EXPECT_TRUE(package_->IsNameFree(Name("Test::Widget3")));
    // Refused: the first name has no number, and no record exists for the base of the second.
    EXPECT_FALSE(package_->ReleaseName(Name("Unnumbered")));
    EXPECT_FALSE(package_->ReleaseName(Name("Other5")));
}

TEST_F(ObjectTest, ReserveNameFillsTheGapWithFreeNames)
{
    NewWidget();
    NewWidget();                                      // next is 2
    // The counter jumps from 2 to 6, and the skipped numbers 2, 3 and 4 become free names.
    package_->ReserveName(Name("Test::Widget5"));
    Core::NameRecord* record = package_->FindRecord(Name("Test::Widget"));
    EXPECT_EQ(record->next, 6u);
    ASSERT_EQ(record->freeNames.count, 3);
    // Free names are taken from the end of the list, hence 4, 3, 2. Once the list is empty the
    // counter supplies 6.
    const char* expected[] = {"Test::Widget4", "Test::Widget3", "Test::Widget2", "Test::Widget6"};
    for (const char* name : expected)
        EXPECT_EQ(NewWidget()->name, Name(name));
    // A free name reserved leaves the free list; one in use changes nothing.
    package_->ReleaseName(Name("Test::Widget3"));
    package_->ReserveName(Name("Test::Widget3"));
    package_->ReserveName(Name("Test::Widget1"));
    EXPECT_EQ(record->freeNames.count, 0);
    EXPECT_EQ(record->next, 7u);
    // This is exactly the next number, so the counter moves from 7 to 8 and leaves no gap to fill.
    package_->ReserveName(Name("Test::Widget7"));
    EXPECT_EQ(record->next, 8u);
    EXPECT_EQ(record->freeNames.count, 0);
}

TEST_F(ObjectTest, DestroyTakesChildrenDownLastFirst)
{
    Widget* parent = NewWidget();
    Widget* kids[3];
    for (Widget*& kid : kids) {
        kid = static_cast<Widget*>(package_->CreateObject(Name("Test::Widget"), true));
        ASSERT_TRUE(parent->AddChild(kid));
        EXPECT_EQ(kid->strongCount, 1);
    }
    parent->AddRef();                                 // keeps the parent readable afterwards
    parent->Destroy();
    // Three and not four: the parent has left the package but lives on through the reference taken
    // above.
    ASSERT_EQ(g_destroyed.size(), 3u);
    EXPECT_EQ(g_destroyed[0], kids[2]);
    EXPECT_EQ(g_destroyed[1], kids[1]);
    EXPECT_EQ(g_destroyed[2], kids[0]);
    EXPECT_EQ(parent->outer, nullptr);
    EXPECT_EQ(parent->children.count, 0);
    EXPECT_EQ(package_->children.count, 0);
    parent->Release();
    EXPECT_EQ(g_destroyed.size(), 4u);
}

TEST_F(ObjectTest, AddChildMovesBetweenOuters)
{
    Widget* a = NewWidget();
    Widget* b = NewWidget();
    Widget* c = NewWidget();
    // The child changes hands without gaining a reference: the old outer's one goes as the new
    // outer's comes, so the count stays 1.
    ASSERT_TRUE(a->AddChild(c));
    EXPECT_EQ(c->strongCount, 1);
    EXPECT_EQ(package_->children.count, 2);
    EXPECT_TRUE(a->AddChild(c));                      // already there
    EXPECT_EQ(a->children.count, 1);
    // Only the current outer can remove a child, and that is still the first widget.
    EXPECT_FALSE(b->RemoveChild(c));
    EXPECT_FALSE(a->AddChild(nullptr));
    EXPECT_FALSE(a->RemoveChild(nullptr));
    ASSERT_TRUE(b->AddChild(c));
    EXPECT_EQ(a->children.count, 0);
    EXPECT_EQ(c->outer, b);
    EXPECT_EQ(c->strongCount, 1);
}

TEST_F(ObjectTest, CollectMarkedIsPreOrder)
{
    Widget* parent = NewWidget();
    Widget* child = NewWidget();
    Widget* grandchild = NewWidget();
    parent->AddChild(child);
    child->AddChild(grandchild);
    grandchild->flags |= Core::Object::kFlagMarked;
    // The middle widget stays unmarked, to show that the walk goes on below an object it does not
    // collect.
    parent->flags |= Core::Object::kFlagMarked;
    Array<Core::Object*> marked;
    package_->CollectMarked(marked);
    ASSERT_EQ(marked.count, 2);
    EXPECT_EQ(marked[0], parent);
    EXPECT_EQ(marked[1], grandchild);
    EXPECT_EQ(parent->strongCount, 2);
    // Collecting took a reference to each object, as the count of 2 shows. Without giving them
    // back, the objects would outlive the package and the heap check would fail.
    ReleaseObjectArray(marked.items, marked.count);
    package_->ClearMarks();
    EXPECT_EQ(parent->flags & Core::Object::kFlagMarked, 0u);
    EXPECT_EQ(grandchild->flags & Core::Object::kFlagMarked, 0u);
}

// A failed package load leaves null child slots; the tree walks must pass
// over them and RemoveNullChildren must take them out, order kept.
TEST_F(ObjectTest, TreeWalksSurviveNullChildSlots)
{
    Widget* a = NewWidget();
    Widget* b = NewWidget();
    package_->children.Add(nullptr);
    a->children.Add(nullptr);
    // The package's slots are now a, b, null, c, and the first widget has a null slot of its own,
    // so removal must also reach below the top level.
    Widget* c = NewWidget();
    a->flags |= Core::Object::kFlagMarked;
    package_->SetPackage(package_);
    package_->ClearMarks();
    Array<Core::Object*> marked;
    package_->CollectMarked(marked);
    EXPECT_EQ(marked.count, 0);
    package_->RemoveNullChildren();
    ASSERT_EQ(package_->children.count, 3);
    EXPECT_EQ(package_->children[0], a);
    EXPECT_EQ(package_->children[1], b);
    EXPECT_EQ(package_->children[2], c);
    EXPECT_EQ(a->children.count, 0);
    package_->children.Add(nullptr);
    package_->Destroy();                              // null slots are dropped during destruction too
    EXPECT_EQ(g_destroyed.size(), 3u);
    EXPECT_EQ(package_->children.count, 0);
}

TEST_F(ObjectTest, DeleteOnlyRequestsDeletion)
{
    Widget* w = NewWidget();
    w->Delete();
    EXPECT_NE(w->flags & Core::Object::kFlagDeleteRequested, 0u);
    // The flag is all that changes; the package still owns the widget and takes it down at the end
    // of the test.
    EXPECT_TRUE(g_destroyed.empty());
}

}  // namespace
