// The physics actor's events reaching a script program: an override gets
// its arguments in slot order and the engine operation is not run; a class
// that does not override reaches the engine through the native; a new
// program's indices are found again.
#include <gtest/gtest.h>

#include <bit>
#include <memory>

#include "engine/objects/PhysActorNatives.h"
#include "engine/objects/tests/PhysActorTestSupport.h"
#include "script/module/ScriptModule.h"
#include "script/vm/tests/ScriptTestProgram.h"

using Engine::PhysActor;

namespace {

// Engine::PhysActor's TakeDamage passes its three arguments on to the
// native (a copy of them above the caller's this word); Monster's override
// stores them in globals 0, 4 and 8. The vtable slot of TakeDamage is
// given, so that a second program can move it.
struct DamageProgram {
    VmAssembler code;
    int32_t nativeCall = 0;

    DamageProgram()
    {
        code.Function("Engine::PhysActor::TakeDamage");
        for (int i = 0; i < 3; ++i)
            code.Op(VmOp::lpush32, 4);                // type, amount, instigator: the first ends on top
        code.Op(VmOp::push_iconst, 0);                // the caller's this
        nativeCall = code.Here();
        code.Op(VmOp::ncall, 0);
        code.Op(VmOp::pop, 4);
        code.Op(VmOp::ret, 0);
        code.Function("Monster::TakeDamage");
        for (int slot = 0; slot < 3; ++slot) {
            code.Op(VmOp::lpush32, 2 + slot);         // above the return address and the this word
            code.Op(VmOp::gstore32, 4 * slot);
        }
        code.Op(VmOp::ret, 0);
        code.Function("nothing");
        code.Op(VmOp::ret, 0);
    }
};

struct DamageFixture : DamageProgram {
    ScriptTestProgram program{ScriptEngine::kModeDebug, code};
    DataType* phys = program.AddClass("Engine::PhysActor");
    DataType* monster = program.AddClass("Monster", phys);
    DataType* crate = program.AddClass("Crate", phys);
    uint32_t* monsterVtable = nullptr;
    uint32_t* crateVtable = nullptr;

    explicit DamageFixture(int32_t takeDamageSlot)
    {
        *program.Word(nativeCall) =
            VmWord(VmOp::ncall, program.AddNative("Engine::PhysActor::TakeDamage", &Engine::PhysActorNative::TakeDamage));
        const int32_t base = program.Function("Engine::PhysActor::TakeDamage");
        const int32_t nothing = program.Function("nothing");
        std::vector<int32_t> physSlots(size_t(takeDamageSlot) + 1, nothing);
        physSlots[0] = -1;
        physSlots[size_t(takeDamageSlot)] = base;
        std::vector<int32_t> monsterSlots = physSlots;
        monsterSlots[size_t(takeDamageSlot)] = program.Function("Monster::TakeDamage");
        program.AddVtable(phys, physSlots);
        monsterVtable = program.AddVtable(monster, monsterSlots);
        crateVtable = program.AddVtable(crate, physSlots);
        for (DataType* type : {phys, monster, crate})
            program.AddMethod(type, "TakeDamage", -takeDamageSlot);
    }
};

}  // namespace

class PhysActorScriptEventsTest : public PhysActorTest {
protected:
    void SetUp() override
    {
        PhysActorTest::SetUp();
        module = ScriptModule::Create();
    }
    void TearDown() override
    {
        for (Ref<PhysActor>& actor : actors)
            actor->scriptBinding = nullptr;            // torn down as plain engine objects
        actors.clear();
        ScriptModule::Destroy();
        PhysActorTest::TearDown();
    }

    // A new program becomes the module's, as a build of the scripts does.
    void Install(DamageFixture& fixture)
    {
        module->engine = Ref<ScriptEngine>(&fixture.program.Engine());
        module->threadContexts.Free();
        module->threadContexts.Add(fixture.program.Engine().CreateContext(0));
        PhysActor::ResolveScriptEvents();
    }

    Ref<PhysActor> ScriptActor(uint32_t* vtable)
    {
        Ref<PhysActor> actor = Make();
        actor->scriptBinding = vtable;
        actor->flags |= Core::Object::kFlagScriptClass;
        actors.push_back(actor);
        return actor;
    }

    ScriptModule* module = nullptr;
    std::vector<Ref<PhysActor>> actors;
};

TEST_F(PhysActorScriptEventsTest, OverridesGetTheArgumentsAndOthersReachTheEngine)
{
    for (int32_t slot : {1, 3}) {                       // the second program moves the method
        SCOPED_TRACE(slot);
        auto fixture = std::make_unique<DamageFixture>(slot);
        Install(*fixture);
        EXPECT_EQ(PhysActor::scriptEventIndices[PhysActor::kEventTakeDamage], -slot);

        Ref<PhysActor> instigator = Make();
        Ref<PhysActor> monster = ScriptActor(fixture->monsterVtable);
        monster->CallTakeDamage(instigator.Get(), 30.0f, Name("fire"));
        EXPECT_EQ(monster->health, 100.0f) << "the override replaces the engine operation";
        EXPECT_EQ(fixture->program.GlobalWord(0), VmAddress(instigator.Get()));
        EXPECT_EQ(fixture->program.GlobalWord(4), std::bit_cast<uint32_t>(30.0f));
        EXPECT_EQ(fixture->program.GlobalWord(8), Name("fire").Index());

        Ref<PhysActor> crate = ScriptActor(fixture->crateVtable);
        crate->CallTakeDamage(instigator.Get(), 30.0f, Name("fire"));
        EXPECT_EQ(crate->health, 70.0f) << "through the native";

        for (Ref<PhysActor>& actor : actors)
            actor->scriptBinding = nullptr;
        actors.clear();
        module->threadContexts.Free();
        module->engine.Reset();
    }
}
