// Native members of a native class, declared by scripts: each sits at the
// offset the host registered, whatever the spelling of its type (a
// qualified struct name, a raw reference among them).
#include <gtest/gtest.h>

#include <cstddef>
#include <new>

#include "core/text/String.h"
#include "script/compiler/DataType.h"
#include "script/vm/tests/ScriptSourceRun.h"

namespace {

// Registers a host struct as a native class and checks that the script compiler lays out its
// declared members by that registration. Gadget is the host type; its size, alignment, member
// offsets and construct and destroy callbacks go to the engine first, then a script declares the
// same four members. The test looks the compiled type up by name and compares its members and size
// with offsetof and sizeof.
struct Gadget {
    int32_t id = 7;
    float position[3] = {1.0f, 2.0f, 3.0f};
    String label{"gadget"};
    void* owner = nullptr;
};

void MakeGadget(void* memory)
{
    // Placement new runs the default member initializers in memory the caller provides, which must
    // be large enough and aligned for a Gadget.
    new (memory) Gadget();
}

void DestroyGadget(void* object)
{
    // Ends the object's lifetime, which destroys label, but leaves the memory itself to the
    // caller.
    static_cast<Gadget*>(object)->~Gadget();
}

const char* const kGadgetProgram = R"(
namespace Geom { struct Vec3 { float x, y, z; } }
namespace Tools
{
    native class Gadget : object
    {
        native int id;
        native Geom::Vec3 position;
        native string label;
        native raw Tools::Gadget owner;
    }
}
int Where(Tools::Gadget gadget) { return gadget.id + cast int gadget.position.z; }
)";

TEST(NativeClassMembers, SitAtTheOffsetsTheHostRegistered)
{
    ScriptSourceRun run(ScriptEngine::kModeRelease);
    run.engine->RegisterNativeClass(String("Tools::Gadget"), int32_t(sizeof(Gadget)), int32_t(alignof(Gadget)),
                                    &MakeGadget, &DestroyGadget)
        .AddField(String("id"), int32_t(offsetof(Gadget, id)))
        .AddField(String("position"), int32_t(offsetof(Gadget, position)))
        .AddField(String("label"), int32_t(offsetof(Gadget, label)))
        .AddField(String("owner"), int32_t(offsetof(Gadget, owner)));
    ASSERT_TRUE(run.CompileAndBuild(kGadgetProgram)) << run.messages;
    const DataType* gadget = nullptr;
    // The compiled type carries its namespace in its name, so the lookup needs the qualified
    // spelling.
    for (const DataType* type : run.engine->compiler->types)
        if (type->kind == DataType::KindClass && type->name == "Tools::Gadget")
            gadget = type;
    ASSERT_NE(gadget, nullptr);
    const struct {
        const char* name;
        size_t offset;
    } fields[] = {{"id", offsetof(Gadget, id)},
                  {"position", offsetof(Gadget, position)},
                  {"label", offsetof(Gadget, label)},
                  {"owner", offsetof(Gadget, owner)}};
    // Asserted rather than expected, because the loop below indexes fields by the member count and
    // would read past the table if there were more.
    ASSERT_EQ(gadget->members.count, int32_t(std::size(fields)));
    for (int32_t i = 0; i < gadget->members.count; ++i) {
        EXPECT_EQ(gadget->members[i].name, fields[i].name);
        EXPECT_EQ(gadget->members[i].offset, int32_t(fields[i].offset)) << fields[i].name;
    }
    EXPECT_EQ(gadget->size, int32_t(sizeof(Gadget)));
}

}  // namespace
