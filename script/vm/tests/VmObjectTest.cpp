// Script objects through the builtins and the context: allocation, the
// strong and weak reference protocol, class tests, the construct and
// destruct paths of engine code, the finaliser, the state resume label and
// the live-object counter. The fixture class Thing derives from Base; its
// constructor and destructor are stubs with C++ bodies.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/memory/ObjectHeap.h"
#include "script/vm/ScriptEngine.h"
#include "script/vm/VmBuiltins.h"
#include "script/vm/VmScriptObject.h"
#include "script/vm/tests/VmBuiltinTestSupport.h"
#include "script/vm/tests/VmStubProgram.h"

namespace {

// Each test drives the real builtins on one stack, while the two stubs log their runs in events_
// and adjust the live-object counter as engine code would. Object counts are taken relative to
// live_, so a test can assert exact numbers. The stack grows downward: sp[0] is the top, and mark
// - sp is the number of words pushed since mark.
class VmObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScriptTestProgram& program = stubs_.Program();
        base_ = program.AddClass("Base");
        thing_ = program.AddClass("Thing", base_);
        // 32 bytes are eight words. ConstructObject must zero-fill up to this size, and the state
        // label test places a two-word delegate at offset 24, which just fits.
        thing_->size = 32;
        // The context is recorded beside the event so that the finaliser test can tell on which
        // context the destructor ran. The decrement balances the increment in the constructor
        // stub.
        dtor_ = stubs_.NewStub([this](VmStack* stack) {
            events_.push_back("dtor");
            contexts_.push_back(stack->context);
            kVmBuiltins[BuiltinDecObjCounter].handler(stack);
        });
        // The destructor goes in slot 0, where ReleaseStrong fetches it. The constructor stub
        // reads vtable_ through this when it runs, so the vtable has to exist before the first
        // construction, not before the stub is made.
        vtable_ = program.AddVtable(thing_, {dtor_});
        ctor_ = stubs_.NewStub([this](VmStack* stack) {
            // The caller pushes the object before the call, and two more words lie above it once
            // the stub runs, hence sp[2]. Until this store the object has no class, so class tests
            // fail on it and slot 0 cannot be read.
            VmObjectAt(stack->sp[2])->scriptVtable = VmAddress(vtable_);
            events_.push_back("ctor");
            kVmBuiltins[BuiltinIncObjCounter].handler(stack);
        });
        thing_->constructorFunction = ctor_;
        thing_->destructorFunction = dtor_;
        // Taken last, so that nothing allocated during the setup counts as a test's object.
        live_ = ObjectHeap::LiveCount();
    }

    VmStack& Stack() { return stubs_.Stack(); }
    void Builtin(VmBuiltin builtin) { kVmBuiltins[builtin].handler(&Stack()); }
    int32_t LiveObjects() { return ObjectHeap::LiveCount() - live_; }
    int32_t Counter() { return stubs_.Compiler().tables.liveObjects; }

    // *NEW, the constructor on one copy, *ADD_STRONG: the object, strong 1.
    ScriptObject* NewThing()
    {
        // *NEW replaces the name by two copies of the object. The constructor call uses the upper
        // one, which Pop drops, and *ADD_STRONG then counts the lower one in place. The last Pop
        // leaves the stack as it was found, so the returned pointer stands for the single strong
        // count.
        Stack().Push(Name("Thing").Index());
        Builtin(BuiltinNew);
        EXPECT_EQ(stubs_.Context().RunFunction(ctor_), 0);
        Stack().Pop(1);
        Builtin(BuiltinAddStrong);
        ScriptObject* object = VmObjectAt(Stack().sp[0]);
        Stack().Pop(1);
        return object;
    }

    // The release protocol of compiled code for a strong reference.
    void ReleaseStrong(ScriptObject* object)
    {
        // The object must have been constructed, because its vtable supplies the destructor.
        // *DEC_STRONG leaves the object's slot where it is and pushes the new count above it, so
        // the first Pop removes the count only.
        Stack().Push(VmAddress(object));
        Builtin(BuiltinDecStrong);
        const uint32_t count = Stack().sp[0];
        Stack().Pop(1);
        if (count == 0) {
            // The destructor gets its own copy of the pointer. It has to run before *STRONG_ZERO,
            // which gives back the weak count held on behalf of the strong references and may free
            // the memory.
            Stack().Push(VmAddress(object));
            stubs_.Context().RunAt(VmPointer(VmPointer<uint32_t>(object->scriptVtable)[0]));
            Stack().Pop(1);
            Builtin(BuiltinStrongZero);
            EXPECT_EQ(Stack().sp[0], 0u);
        }
        Stack().Pop(1);
    }

    // Declared first, so it is built before stubs_ and destroyed after it: members are destroyed
    // in reverse order.
    VmLeakGuard leaks_{{"Thing", "Base", "Other", "Unknown", "Plain", "resume_here", "missing_label"}};
    VmStubProgram stubs_;
    DataType* base_ = nullptr;
    DataType* thing_ = nullptr;
    uint32_t* vtable_ = nullptr;
    int32_t ctor_ = -1;
    int32_t dtor_ = -1;
    int32_t live_ = 0;
    std::vector<std::string> events_;
    std::vector<ScriptContext*> contexts_;
};

TEST_F(VmObjectTest, NewConstructAndTheReferenceProtocol)
{
    uint32_t* mark = Stack().sp;
    Stack().Push(Name("Thing").Index());
    Builtin(BuiltinNew);
    // One word, the class name, is consumed and two are pushed, so the depth is two words from
    // mark.
    ASSERT_EQ(mark - Stack().sp, 2);
    ScriptObject* object = VmObjectAt(Stack().sp[0]);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(Stack().sp[1], VmAddress(object));
    EXPECT_EQ(object->strongCount, 0);
    // This one weak count belongs to the strong references as a group. It keeps the memory until
    // *STRONG_ZERO drops it, which is why a fresh object shows strong 0 and weak 1.
    EXPECT_EQ(object->weakCount, 1);
    EXPECT_EQ(object->scriptVtable, 0u);
    EXPECT_EQ(LiveObjects(), 1);

    EXPECT_EQ(stubs_.Context().RunFunction(ctor_), 0);
    Stack().Pop(1);
    Builtin(BuiltinAddStrong);
    EXPECT_EQ(object->strongCount, 1);
    EXPECT_EQ(object->scriptVtable, VmAddress(vtable_));
    EXPECT_EQ(Counter(), 1);
    Stack().Pop(1);

    // A weak variable takes a weak count.
    Stack().Push(VmAddress(object));
    Builtin(BuiltinAddWeak);
    // The slot's value is copied into a local that plays the script's weak variable; the count
    // just taken is now the local's to give back.
    uint32_t weakVariable = Stack().sp[0];
    Stack().Pop(1);
    EXPECT_EQ(object->weakCount, 2);

    ReleaseStrong(object);
    EXPECT_EQ(events_, (std::vector<std::string>{"ctor", "dtor"}));
    EXPECT_EQ(Counter(), 0);
    // Two weak counts less the one that *STRONG_ZERO gave back.
    EXPECT_EQ(object->weakCount, 1);
    EXPECT_EQ(LiveObjects(), 1);                           // the weak variable keeps the memory

    // Read through *FIX_WEAK_REF: dead, so null, and the count given back.
    Stack().Push(VmAddress(&weakVariable));
    Builtin(BuiltinFixWeakRef);
    EXPECT_EQ(Stack().sp[0], VmAddress(&weakVariable));
    Stack().Pop(1);
    EXPECT_EQ(weakVariable, 0u);
    EXPECT_EQ(LiveObjects(), 0);
    EXPECT_EQ(Stack().sp, mark);
}

TEST_F(VmObjectTest, WeakReferencesOfADeadObject)
{
    // The weak count runs 1 after allocation, 2 after *ADD_WEAK_NULL, 1 after the release, 2 after
    // the plain *ADD_WEAK in the loop, then 1 and 0 through the two decrements. Only the last step
    // frees the memory.
    ScriptObject* object = NewThing();
    Stack().Push(VmAddress(object));
    Builtin(BuiltinAddWeakNull);                           // alive: weak +1
    EXPECT_EQ(Stack().sp[0], VmAddress(object));
    EXPECT_EQ(object->weakCount, 2);
    Builtin(BuiltinTestWeakNull);
    EXPECT_EQ(Stack().sp[0], VmAddress(object));
    const uint32_t weak = Stack().sp[0];
    Stack().Pop(1);

    ReleaseStrong(object);                                 // strong 0, weak 1: the memory stays
    EXPECT_EQ(LiveObjects(), 1);
    struct Case {
        VmBuiltin builtin;
        uint32_t expected;
    };
    // On a dead object the two null-returning forms answer 0, and *ADD_WEAK_NULL takes no count
    // with it. *ADD_WEAK hands the address back and does count, so exactly one extra decrement is
    // owed after the loop.
    for (Case c : {Case{BuiltinTestWeakNull, 0}, Case{BuiltinAddWeakNull, 0}, Case{BuiltinAddWeak, weak}}) {
        Stack().Push(weak);
        Builtin(c.builtin);
        EXPECT_EQ(Stack().sp[0], c.expected) << kVmBuiltinNames[c.builtin];
        Stack().Pop(1);
    }
    EXPECT_EQ(object->weakCount, 2);                       // *ADD_WEAK counts even a dead object
    Stack().Push(weak);
    Builtin(BuiltinDecWeak);                               // weak 1 left: dead, so the slot is null
    EXPECT_EQ(Stack().sp[0], 0u);
    Stack().Pop(1);
    EXPECT_EQ(LiveObjects(), 1);
    Stack().Push(weak);
    Builtin(BuiltinDecWeak);                               // weak 0: freed
    EXPECT_EQ(Stack().sp[0], 0u);
    Stack().Pop(1);
    EXPECT_EQ(LiveObjects(), 0);

    // A null slot stays null through each of these. *DEC_STRONG is not in the list because it
    // pushes a count, which would break the one-slot pattern of the loop.
    for (VmBuiltin nullTolerant : {BuiltinAddStrong, BuiltinAddWeak, BuiltinAddWeakNull, BuiltinDecWeak,
                                   BuiltinTestWeakNull, BuiltinStrongZero, BuiltinFixWeakRef}) {
        Stack().Push(0);
        Builtin(nullTolerant);
        EXPECT_EQ(Stack().sp[0], 0u) << kVmBuiltinNames[nullTolerant];
        Stack().Pop(1);
    }
}

TEST_F(VmObjectTest, ClassTestsAndCheckedCopies)
{
    ScriptObject* object = NewThing();
    // It lives in the test's own frame, so it is only given to builtins that test or copy, not to
    // one that releases.
    ScriptObject unconstructed{0, 0, 1, 1};                // no script vtable yet: no class
    const uint32_t thing = VmAddress(object);
    const uint32_t bare = VmAddress(&unconstructed);
    struct Case {
        uint32_t object;
        const char* className;
        uint32_t isA;
    };
    const Case cases[] = {
        {thing, "Thing", 1}, {thing, "Base", 1}, {thing, "Other", 0}, {bare, "Thing", 0}, {0, "Thing", 0},
    };
    for (const Case& c : cases) {
        Stack().Push(c.object);
        Stack().Push(Name(c.className).Index());
        // *CONV_ISA consumes both the object and the name and leaves one result word, so a single
        // Pop balances the two pushes.
        Builtin(BuiltinConvIsa);
        EXPECT_EQ(Stack().sp[0], c.isA) << c.className;
        Stack().Pop(1);

        Stack().Push(c.object);
        Stack().Push(Name(c.className).Index());
        // This form consumes the name only: the result lies above the object, and two words have
        // to be popped.
        Builtin(BuiltinIsaNoPop);
        EXPECT_EQ(Stack().sp[0], c.isA) << c.className;
        EXPECT_EQ(Stack().sp[1], c.object);
        Stack().Pop(2);

        // The checked copies consume the name and either keep the object's slot or set it to null.
        // They take no count; the exact counts expected further down, 2 strong and 2 weak, depend
        // on that.
        for (VmBuiltin keep : {BuiltinFixWeak, BuiltinFixStrong}) {
            Stack().Push(c.object);
            Stack().Push(Name(c.className).Index());
            Builtin(keep);
            EXPECT_EQ(Stack().sp[0], c.isA ? c.object : 0u) << c.className;
            Stack().Pop(1);
        }
    }
    // One slot serves all three calls, each of which consumes its name and leaves the object.
    // Strong goes from 1 to 2 and weak from 1 to 2; the failed cast to Other nulls the slot and
    // leaves the counts alone.
    Stack().Push(thing);
    Stack().Push(Name("Base").Index());
    Builtin(BuiltinFixAddStrong);
    EXPECT_EQ(object->strongCount, 2);
    Stack().Push(Name("Base").Index());
    Builtin(BuiltinFixAddWeak);
    EXPECT_EQ(object->weakCount, 2);
    Stack().Push(Name("Other").Index());
    Builtin(BuiltinFixAddStrong);
    EXPECT_EQ(Stack().sp[0], 0u);
    EXPECT_EQ(object->strongCount, 2);
    Stack().Pop(1);

    ReleaseStrong(object);
    EXPECT_EQ(events_.size(), 1u);                         // one strong reference left: no destructor yet
    // Dead now: *FIX_WEAK refuses it, *FIX_STRONG does not look at liveness.
    ReleaseStrong(object);
    Stack().Push(thing);
    Stack().Push(Name("Thing").Index());
    Builtin(BuiltinFixWeak);
    EXPECT_EQ(Stack().sp[0], 0u);
    Stack().Pop(1);
    Stack().Push(thing);
    Stack().Push(Name("Thing").Index());
    // The refusal takes no weak count, so the object still has exactly one to give back.
    Builtin(BuiltinFixAddWeak);
    EXPECT_EQ(Stack().sp[0], 0u);
    Builtin(BuiltinDecWeak);                               // null: nothing
    // The slot is reused for the address, because the null left by the refused cast no longer
    // refers to the object.
    Stack().sp[0] = thing;
    Builtin(BuiltinDecWeak);                               // the weak count taken above; frees
    EXPECT_EQ(Stack().sp[0], 0u);
    Stack().Pop(1);
    EXPECT_EQ(LiveObjects(), 0);
}

TEST_F(VmObjectTest, NewDynamicPushesTheConstructorOnlyWhenThereIsOne)
{
    // Registered without a constructor, so its constructorFunction stays at -1, meaning none.
    DataType* plain = stubs_.Program().AddClass("Plain");
    uint32_t* mark = Stack().sp;
    struct Case {
        const char* className;
        bool constructorPushed;
        bool object;
    };
    for (Case c : {Case{"Thing", true, true}, Case{"Plain", false, true}, Case{"Unknown", false, false}}) {
        Stack().Push(Name(c.className).Index());
        // An entry of -1 covers both a class without a constructor and an unknown class; only the
        // object slots tell them apart. With a constructor, its code address is pushed above the
        // two object copies, which makes three words instead of two.
        const int32_t entry = AllocateScriptObject(&Stack(), true);
        EXPECT_EQ(entry, c.constructorPushed ? ctor_ : -1) << c.className;
        EXPECT_EQ(mark - Stack().sp, c.constructorPushed ? 3 : 2) << c.className;
        if (c.constructorPushed) {
            EXPECT_EQ(Stack().sp[0], stubs_.Program().CodeAddress(ctor_));
            Stack().Pop(1);
        }
        EXPECT_EQ(Stack().sp[0] != 0, c.object) << c.className;
        // Holds for the unknown class as well, where both slots are null.
        EXPECT_EQ(Stack().sp[0], Stack().sp[1]);
        // No strong count was taken and no constructor ran, so dropping the initial weak count is
        // enough to free the object.
        if (ScriptObject* object = VmObjectAt(Stack().sp[0]))
            VmObjectReleaseWeak(object);
        Stack().sp = mark;
    }
    EXPECT_EQ(plain->constructorFunction, -1);
    EXPECT_EQ(LiveObjects(), 0);
}

TEST_F(VmObjectTest, EngineCodeMakesAndDestroysObjects)
{
    uint32_t* mark = Stack().sp;
    ScriptContext& context = stubs_.Context();
    // An unknown name must leave neither a stack word nor a heap object behind.
    EXPECT_EQ(context.NewObjectByName(Name("Unknown")), nullptr);
    EXPECT_EQ(Stack().sp, mark);
    EXPECT_EQ(LiveObjects(), 0);

    auto* object = static_cast<ScriptObject*>(context.NewObjectByName(Name("Thing")));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(Stack().sp, mark);
    EXPECT_EQ(object->strongCount, 0);                     // the caller takes its references
    EXPECT_EQ(object->scriptVtable, VmAddress(vtable_));
    EXPECT_EQ(events_, (std::vector<std::string>{"ctor"}));

    context.DestructObject(Name("Thing"), object);          // $dtor$ runs, the memory stays
    EXPECT_EQ(events_, (std::vector<std::string>{"ctor", "dtor"}));
    EXPECT_EQ(LiveObjects(), 1);
    // The unknown class gives no destructor to run, so the event list stays at two entries.
    context.DestructObject(Name("Unknown"), object);
    EXPECT_EQ(events_.size(), 2u);
    EXPECT_EQ(Stack().sp, mark);
    // The caller took no strong reference, so the weak count from the allocation is the last one
    // and its release frees the memory.
    VmObjectReleaseWeak(object);
    EXPECT_EQ(LiveObjects(), 0);

    // The sevens make the zero fill visible. Eight words match the 32 bytes of Thing, so memory[7]
    // is the last word that construction may touch.
    alignas(16) uint32_t memory[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_TRUE(context.ConstructObject(Name("Thing"), memory));
    EXPECT_EQ(Stack().sp, mark);
    auto* placed = reinterpret_cast<ScriptObject*>(memory);
    EXPECT_EQ(placed->scriptVtable, VmAddress(vtable_));
    EXPECT_EQ(placed->strongCount, 0);
    EXPECT_EQ(placed->weakCount, 1);
    EXPECT_EQ(memory[7], 0u);                              // zero-filled to the class's size
    EXPECT_FALSE(context.ConstructObject(Name("Unknown"), memory));
    EXPECT_EQ(Stack().sp, mark);
    EXPECT_EQ(LiveObjects(), 0);
    EXPECT_EQ(Counter(), 1);                               // the placed object's constructor counted it
    // The placed object lives in this frame and its destructor is not run, so the counter is
    // brought back by hand.
    kVmBuiltins[BuiltinDecObjCounter].handler(&Stack());
}

TEST_F(VmObjectTest, FinaliserRunsTheDestructorOnTheDefaultContext)
{
    ScriptObject* object = NewThing();
    // The call passes no context, only the object, which is why the engine's default one is
    // expected in contexts_.
    ScriptEngine::FinalizeObject(reinterpret_cast<Core::Object*>(object));
    EXPECT_EQ(events_, (std::vector<std::string>{"ctor", "dtor"}));
    ASSERT_EQ(contexts_.size(), 1u);
    EXPECT_EQ(contexts_[0], stubs_.Engine().GetDefaultContext());
    // sp back at top means that the run left nothing on the default context's stack.
    EXPECT_EQ(stubs_.Engine().GetDefaultContext()->stack.sp, stubs_.Engine().GetDefaultContext()->stack.top);
    // The finaliser ran the destructor but left the strong count at 1. The count is given back
    // step by step because ReleaseStrong would run the destructor a second time.
    Stack().Push(VmAddress(object));
    Builtin(BuiltinDecStrong);
    Stack().Pop(1);
    Builtin(BuiltinStrongZero);
    Stack().Pop(1);
    EXPECT_EQ(LiveObjects(), 0);
}

TEST_F(VmObjectTest, StateLabelFillsCurrentStateDelegate)
{
    const int32_t label = stubs_.Stub(VmStubProgram::kStubCount - 1);
    // The label is registered as a function under its own name, which lets the builtin turn the
    // string into a code address.
    stubs_.Program().Info().AddFunction(String("resume_here"), String(), label);
    DataType* delegateType = stubs_.Compiler().BuiltinType(DataType::KindDelegate);
    // Only Thing gets the member, at byte 24, so the delegate occupies words 6 and 7 of the
    // object.
    thing_->members.Add(DataType::Member{String("current_state_delegate"), nullptr, QualType(delegateType), 24});
    ScriptObject* object = NewThing();
    auto* words = reinterpret_cast<uint32_t*>(object);
    struct Case {
        const char* className;
        const char* labelName;
        bool stored;
    };
    // Base fails although the label exists, since it has no delegate member; the second case has
    // the member but no such label. Both must leave the two words at zero.
    for (Case c : {Case{"Base", "resume_here", false}, Case{"Thing", "missing_label", false},
                   Case{"Thing", "resume_here", true}}) {
        words[6] = words[7] = 0;
        uint32_t* mark = Stack().sp;
        void* caller = Stack().thisObject;
        // The builtin writes into the current this object, not into one passed on the stack. The
        // former value is put back after the call.
        Stack().thisObject = object;
        Stack().Push(Name(c.className).Index());
        Stack().PushString(String(c.labelName));
        Builtin(BuiltinSetStateLabel);
        Stack().thisObject = caller;
        EXPECT_EQ(Stack().sp, mark);
        // A stored delegate is the object's address followed by the code address of the label.
        EXPECT_EQ(words[6], c.stored ? VmAddress(object) : 0u) << c.className << " " << c.labelName;
        EXPECT_EQ(words[7], c.stored ? stubs_.Program().CodeAddress(label) : 0u) << c.className;
    }
    ReleaseStrong(object);
    EXPECT_EQ(LiveObjects(), 0);
}

// Word 4 is at byte 16, inside the 24-byte type below. The two functions write different values,
// so the check shows which of them ran.
void VmTestNativeConstruct(void* object) { static_cast<uint32_t*>(object)[4] = 0xC0FFEE; }
void VmTestNativeDestroy(void* object) { static_cast<uint32_t*>(object)[4] = 0xDEAD; }

TEST_F(VmObjectTest, NativePartsProfilerAndCounter)
{
    DataType* native = stubs_.AddType(DataType::KindClass, 24, 4);
    native->nativeConstruct = VmTestNativeConstruct;
    native->nativeDestroy = VmTestNativeDestroy;
    uint32_t object[6] = {};
    for (VmBuiltin builtin : {BuiltinNativeCtor, BuiltinNativeDtor}) {
        Stack().Push(VmAddress(object));
        Stack().Push(uint32_t(native->typeIndex));
        Builtin(builtin);
        // The type index is consumed and the object stays on the stack.
        EXPECT_EQ(Stack().sp[0], VmAddress(object));
        Stack().Pop(1);
        EXPECT_EQ(object[4], builtin == BuiltinNativeCtor ? 0xC0FFEEu : 0xDEADu);
    }
    Stack().Push(0);
    Stack().Push(uint32_t(native->typeIndex));
    Builtin(BuiltinNativeCtor);                            // a null object is left alone
    Stack().Pop(1);

    // Entering makes node 0 current and leaving with the same number returns to -1, meaning no
    // node. The node itself remains in the profile, so the count is still 1 afterwards.
    Stack().Push(3);
    Builtin(BuiltinProfEnter);
    EXPECT_EQ(stubs_.Context().profileCurrent, 0);
    Stack().Push(3);
    Builtin(BuiltinProfExit);
    EXPECT_EQ(stubs_.Context().profileCurrent, -1);
    ASSERT_EQ(stubs_.Context().profile.Count(), 1);

    // Three up and one down gives 2; the last two decrements bring the shared counter back to 0.
    for (int32_t i = 0; i < 3; ++i)
        Builtin(BuiltinIncObjCounter);
    Builtin(BuiltinDecObjCounter);
    EXPECT_EQ(Counter(), 2);
    Builtin(BuiltinDecObjCounter);
    Builtin(BuiltinDecObjCounter);
    EXPECT_EQ(Counter(), 0);
}

}  // namespace
