// Instances of native classes made by scripts: a native class deriving
// straight from `object` is constructed and destroyed through its
// registered functions exactly once, and its memory goes back to the object
// heap, when its last reference goes, whatever its constructor wrote over
// the object header.
#include <gtest/gtest.h>

#include <new>

#include "core/memory/ObjectHeap.h"
#include "script/vm/VmScriptObject.h"
#include "script/vm/tests/ScriptSourceRun.h"

namespace {

int32_t g_made = 0;
int32_t g_destroyed = 0;

// Value-initialised by its factory, so its constructor zeroes the header,
// weak count included.
struct Counted {
    ScriptObject header;
    int32_t serial = 0;
};

void MakeCounted(void* memory)
{
    ++g_made;
    new (memory) Counted();
}

void DestroyCounted(void* object)
{
    ++g_destroyed;
    static_cast<Counted*>(object)->~Counted();
}

const char* const kCountedProgram = R"(
namespace Tools { native class Counted : object { } }
class Holder { Tools::Counted held; }
void Scope() { Tools::Counted counted = new Tools::Counted; }
void Member() { Holder holder = new Holder; holder.held = new Tools::Counted; }
void Reassigned() { Tools::Counted counted = new Tools::Counted; counted = new Tools::Counted; }
Tools::Counted kept;
void Keep() { kept = new Tools::Counted; }
)";

TEST(NativeClassLifetime, ObjectsDerivingFromObjectGoWithTheirLastReference)
{
    const struct {
        const char* function;
        int32_t made;
        int32_t destroyedByTheCall;
    } rows[] = {
        {"Scope", 1, 1},
        {"Member", 1, 1},
        {"Reassigned", 2, 2},
        {"Keep", 1, 0},   // the global holds it until the global destructors
    };
    for (int32_t mode : {ScriptEngine::kModeJit, ScriptEngine::kModeRelease, ScriptEngine::kModeDebug}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(testing::Message() << row.function << " in mode " << mode);
            g_made = g_destroyed = 0;
            ScriptSourceRun run(mode);
            run.engine->RegisterNativeClass(String("Tools::Counted"), int32_t(sizeof(Counted)),
                                            int32_t(alignof(Counted)), &MakeCounted, &DestroyCounted);
            ASSERT_TRUE(run.CompileAndBuild(kCountedProgram)) << run.messages;
            ASSERT_EQ(run.RunGlobalConstructors(), 0) << run.vmErrors;
            const int32_t heapBefore = ObjectHeap::LiveCount();
            EXPECT_EQ(run.Call(row.function), 0) << run.vmErrors;
            EXPECT_EQ(g_made, row.made);
            EXPECT_EQ(g_destroyed, row.destroyedByTheCall);
            EXPECT_EQ(run.RunGlobalDestructors(), 0) << run.vmErrors;
            EXPECT_EQ(g_destroyed, row.made);
            EXPECT_EQ(run.LiveObjects(), 0);
            EXPECT_EQ(ObjectHeap::LiveCount(), heapBefore) << "every object's memory is back";
        }
    }
}

}  // namespace
