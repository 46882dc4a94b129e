// Material::Bind over the recording device: what a bind records, seen as the
// device calls of a keep-state replay.
#include <algorithm>
#include <string>
#include <vector>

#include "app/render/CommandBufferBase.h"
#include "engine/resources/tests/MaterialFileTestSupport.h"
#include "engine/resources/tests/ShaderTestDevice.h"

// A command buffer without vertex storage: nothing to upload.
class MaterialBindBuffer : public CommandBufferBase {
protected:
    void UploadVertices() override {}
};

// Drives Material::Bind against a device that writes its calls down as text. Compiled supplies a
// material with its programs, and BindCalls turns one bind into the list of call strings that the
// tests compare.
class MaterialBindTest : public MaterialFileTest {
protected:
    void SetUp() override
    {
        MaterialFileTest::SetUp();
        folder.Write("Shaders/a.vs", "#version 120\nvoid main() {}\n");
        folder.Write("Shaders/a.fs", "#version 120\nvoid main() {}\n");
        buffer.SetDevice(&device, false);
        // A program that belongs to no material. BindCalls sets it beforehand, so that the
        // material's own SetProgram is a change and gets recorded.
        otherProgram = Ref<RenderProgram>(device.CreateProgram());
    }
    void TearDown() override
    {
        buffer.SetDevice(nullptr, false);
        // The cache lives in the base class and so outlives the device member of this class.
        // Clearing it here drops the materials' references to programs and textures while the
        // device that made them still exists.
        cache.Clear();
        MaterialFileTest::TearDown();
    }

    Material& Compiled(const char* name)
    {
        Material* material = Find(name);
        EXPECT_NE(material, nullptr) << name;
        EXPECT_TRUE(cache.CompilePrograms(device, *material, true)) << name;
        return *material;
    }
    // The calls one bind makes the device replay, after a keep-state flush
    // left depthWrite and states that the bind never sets current, so that
    // the buffer skips none of the bind's own.
    std::vector<std::string> BindCalls(Material& material, int32_t pass, const Material* source,
                                       bool depthWriteBefore, bool* bound = nullptr)
    {
        // These are values that no bind in these tests asks for: cull mode 1 where materials use 0
        // or 2, offset 5 where they use 0 or -10, mask 5 where they use 0 or 15, depth function 3
        // where they use 1 or 2.
        buffer.SetCullMode(1);
        buffer.SetPolygonOffset(5.0f, 5.0f);
        buffer.SetBlendMode(MaterialBlend::kMod);
        buffer.SetColorMask(5);
        // Depth write has only two values, so no neutral one exists. A caller that checks this
        // call passes the opposite of what it expects the bind to set.
        buffer.SetDepthWrite(depthWriteBefore);
        buffer.SetDepthFunc(3);
        buffer.SetProgram(otherProgram.Get());
        // The first flush sends the preset states to the device, and clearing its list afterwards
        // leaves only what the bind adds. Without the flush the presets would replay together with
        // the bind's calls.
        EXPECT_TRUE(buffer.Flush(true));
        device.calls.clear();
        const bool result = material.Bind(buffer, pass, source);
        if (bound)
            *bound = result;
        EXPECT_TRUE(buffer.Flush(true));
        return device.TakeCalls();
    }
    static std::string NameOf(const RenderResource* resource) { return resource->GetName().CStr(); }

    ShaderTestDevice device;
    MaterialBindBuffer buffer;
    Ref<RenderProgram> otherProgram;
};

// The rows show how the pass changes a material's own states. Pass 0 takes them as defined. Pass 1
// forces additive blending, no depth write and the equal depth test. Passes 2 and 3 switch an
// opaque material to the equal test, and pass 3 also stops its depth write. The alpha material
// keeps its blend, its less test and no depth write in passes 0, 2 and 3.
TEST_F(MaterialBindTest, RenderStatesPerPassAndFlags)
{
    ASSERT_TRUE(Load("material opaque { vertex \"a.vs\" fragment \"a.fs\" world_dynamic_light \"L\" }\n"
                     "material alpha : opaque { blend alpha }\n"
                     "material nodepth : opaque { nodepthwrite }\n"
                     "material nocull : opaque { nocull draw_buffer_mask 3 }\n"
                     "material offset : opaque { polygonoffset }\n"
                     "material nocolor : opaque { nocolorwrite }\n"));
    struct Case {
        const char* material;
        int32_t pass;
        const char* drawBuffers;
        const char* cull;
        const char* offset;
        const char* blend;
        const char* colorMask;
        bool depthWrite;
        const char* depthFunc;
    };
    const char* none = "SetBlend(0, 0, 0, 0)";
    const char* alpha = "SetBlend(5, 6, 5, 6)";
    const char* add = "SetBlend(2, 2, 2, 2)";
    const char* back = "SetCullMode(2)";
    const char* zero = "SetPolygonOffset(0, 0)";
    const char* all = "SetColorMask(15)";
    const char* one = "SetDrawBuffers(1)";
    const char* less = "SetDepthFunc(1)";
    const char* equal = "SetDepthFunc(2)";
    const Case cases[] = {
        {"opaque", 0, one, back, zero, none, all, true, less},
        {"opaque", 1, one, back, zero, add, all, false, equal},
        {"opaque", 2, one, back, zero, none, all, true, equal},
        {"opaque", 3, one, back, zero, none, all, false, equal},
        {"alpha", 0, one, back, zero, alpha, all, false, less},
        {"alpha", 1, one, back, zero, add, all, false, equal},
        {"alpha", 2, one, back, zero, alpha, all, false, less},
        {"alpha", 3, one, back, zero, alpha, all, false, less},
        {"nodepth", 0, one, back, zero, none, all, false, less},
        {"nodepth", 1, one, back, zero, add, all, false, equal},
        {"nodepth", 2, one, back, zero, none, all, false, equal},
        {"nodepth", 3, one, back, zero, none, all, false, equal},
        {"nocull", 0, "SetDrawBuffers(3)", "SetCullMode(0)", zero, none, all, true, less},
        {"nocull", 1, "SetDrawBuffers(3)", "SetCullMode(0)", zero, add, all, false, equal},
        {"offset", 0, one, back, "SetPolygonOffset(-10, -10)", none, all, true, less},
        {"offset", 2, one, back, "SetPolygonOffset(-10, -10)", none, all, true, equal},
        {"offset", 3, one, back, "SetPolygonOffset(-10, -10)", none, all, false, equal},
        {"nocolor", 0, one, back, zero, none, "SetColorMask(0)", true, less},
        {"nocolor", 1, one, back, zero, add, "SetColorMask(0)", false, equal},
    };
    for (const Case& c : cases) {
        Material& material = Compiled(c.material);
        const int32_t slot = c.pass == 1 ? 1 : 0;
        ASSERT_TRUE(material.programs[slot]) << c.material;
        // The comparison covers order as well as content: seven states, then the program. These
        // materials have no units, parameters or timers, so an extra call of any kind fails the
        // row.
        const std::vector<std::string> expected = {
            c.drawBuffers, c.cull, c.offset, c.blend, c.colorMask,
            c.depthWrite ? "SetDepthWrite(true)" : "SetDepthWrite(false)",
            c.depthFunc, "SetProgram(" + NameOf(material.programs[slot].Get()) + ")"};
        bool bound = false;
        EXPECT_EQ(BindCalls(material, c.pass, nullptr, !c.depthWrite, &bound), expected)
            << c.material << " pass " << c.pass;
        EXPECT_TRUE(bound) << c.material << " pass " << c.pass;
    }
}

// Passes 0, 2 and 3 draw with the program of slot 0, pass 1 with slot 1's.
TEST_F(MaterialBindTest, PassesPickTheirProgram)
{
    ASSERT_TRUE(Load("material lit { vertex \"a.vs\" fragment \"a.fs\" world_dynamic_light \"L\" }\n"));
    Material& lit = Compiled("lit");
    ASSERT_TRUE(lit.programs[0] && lit.programs[1]);
    // With equal programs the loop below could not tell which slot a pass used.
    ASSERT_FALSE(lit.programs[0] == lit.programs[1]);
    const RenderProgram* expected[] = {lit.programs[0].Get(), lit.programs[1].Get(), lit.programs[0].Get(),
                                       lit.programs[0].Get()};
    for (int32_t pass = 0; pass < 4; ++pass) {
        const std::vector<std::string> calls = BindCalls(lit, pass, nullptr, true);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), "SetProgram(" + NameOf(expected[pass]) + ")") << pass;
    }
}

TEST_F(MaterialBindTest, WithoutTheProgramNothingIsRecorded)
{
    ASSERT_TRUE(Load("material plain { unit 0 \"t\" }\n"
                     "material unlit { vertex \"a.vs\" fragment \"a.fs\" }\n"));
    struct Case {
        const char* material;
        int32_t pass;
    };
    // plain has no shaders at all, so no pass finds a program. unlit has one for pass 0 but lacks
    // world_dynamic_light, which leaves slot 1 empty, and -1 and 4 lie outside the passes 0 to 3.
    const Case cases[] = {{"plain", 0}, {"plain", 2}, {"plain", 3}, {"unlit", 1}, {"unlit", 4}, {"unlit", -1}};
    for (const Case& c : cases) {
        Material& material = Compiled(c.material);
        // plain has a unit 0, so a bind that went on without a program would record this texture.
        material.unitTextures[0] = Ref<RenderTexture>(device.CreateTexture(0, 4, 4, 1));
        // Called directly, since BindCalls would put its preset states into the stream that must
        // stay empty.
        EXPECT_FALSE(material.Bind(buffer, c.pass, nullptr)) << c.material << " pass " << c.pass;
        EXPECT_TRUE(buffer.Stream().IsEmpty()) << c.material << " pass " << c.pass;
    }
}

// Textures come from the source material when one is given, for as many
// units as the bound material has; null units are the caller's to bind.
TEST_F(MaterialBindTest, UnitTexturesOfTheMaterialOrTheSource)
{
    ASSERT_TRUE(Load("material m { vertex \"a.vs\" fragment \"a.fs\" unit 0 \"a\" unit 1 \"*lightmap\" unit 2 \"b\" }\n"
                     "material source { unit 0 \"c\" }\n"));
    Material& m = Compiled("m");
    Material& source = *Find("source");
    ASSERT_EQ(m.unitCount, 3);
    ASSERT_EQ(source.unitCount, 1);
    // Unit 1 stays null and must produce no call. The first argument of CreateTexture comes back
    // as the first number of the recorded BindTexture, so the texture of unit 2 shows as (1, 2,
    // name).
    m.unitTextures[0] = Ref<RenderTexture>(device.CreateTexture(0, 4, 4, 1));
    m.unitTextures[2] = Ref<RenderTexture>(device.CreateTexture(1, 4, 4, 1));
    m.unitTextures[3] = Ref<RenderTexture>(device.CreateTexture(0, 4, 4, 1));   // beyond the unit count
    source.unitTextures[0] = Ref<RenderTexture>(device.CreateTexture(0, 4, 4, 1));
    source.unitTextures[2] = Ref<RenderTexture>(device.CreateTexture(1, 4, 4, 1));  // beyond the source's count

    std::vector<std::string> own = BindCalls(m, 0, nullptr, false);
    // Skips the seven states and the program. This needs a start with depth write off: the opaque
    // bind turns it on, and a skipped call would leave only seven and shift the slice.
    const std::vector<std::string> ownTextures(own.begin() + 8, own.end());
    EXPECT_EQ(ownTextures, (std::vector<std::string>{"BindTexture(0, 0, " + NameOf(m.unitTextures[0].Get()) + ")",
                                                     "BindTexture(1, 2, " + NameOf(m.unitTextures[2].Get()) + ")"}));

    buffer.BindTexture(0, 0, nullptr);
    buffer.BindTexture(0, 2, nullptr);
    // The unit count comes from m and the textures from source: source counts one unit, yet its
    // texture in slot 2 is bound because m has three.
    std::vector<std::string> sourced = BindCalls(m, 0, &source, false);
    const std::vector<std::string> sourcedTextures(sourced.begin() + 8, sourced.end());
    EXPECT_EQ(sourcedTextures,
              (std::vector<std::string>{"BindTexture(0, 0, " + NameOf(source.unitTextures[0].Get()) + ")",
                                        "BindTexture(1, 2, " + NameOf(source.unitTextures[2].Get()) + ")"}));
}

// Parameters in order by kind, variables read at each bind, then timers.
TEST_F(MaterialBindTest, ParametersVariablesAndTimers)
{
    ASSERT_TRUE(Load("material m { vertex \"a.vs\" fragment \"a.fs\" constant k1 0.5 constant k2 1 2"
                     " constant k3 1 2 3 constant k4 1 2 3 4 constant silent variable v time t 2 10 }\n"));
    Material& m = Compiled("m");
    ASSERT_EQ(m.params.count, 6);
    ASSERT_EQ(m.params[4].kind, 0);                 // sets nothing
    // The uniform exists in the program, so the absence of a call for it below comes from kind 0
    // and not from a missing location.
    ASSERT_GE(m.params[4].location[0], 0);
    // Rate 2 over 1.5 seconds gives 3, below the period of 10.
    m.AdvanceTimers(1.5f);
    auto location = [&](int32_t index) { return std::to_string(m.params[index].location[0]); };
    const std::string timer = std::to_string(m.timers[0].location[0]);

    // The variable exists only because the material above named it; setting it before the load
    // would return false.
    ASSERT_TRUE(cache.SetVariable(HashedName("v"), 1, 2, 3, 4));
    std::vector<std::string> first = BindCalls(m, 0, nullptr, false);
    const std::vector<std::string> uniforms(first.begin() + 8, first.end());
    EXPECT_EQ(uniforms, (std::vector<std::string>{
                            "SetUniformFloat(" + location(0) + ", 0.5)",
                            "SetUniformVec2(" + location(1) + ", [1, 2])",
                            "SetUniformVec3(" + location(2) + ", [1, 2, 3])",
                            "SetUniformVec4(" + location(3) + ", [1, 2, 3, 4])",
                            "SetUniformVec4(" + location(5) + ", [1, 2, 3, 4])",
                            "SetUniformFloat(" + timer + ", 3)",
                        }));

    ASSERT_TRUE(cache.SetVariable(HashedName("v"), 5, 6, 7, 8));
    std::vector<std::string> second = BindCalls(m, 0, nullptr, false);
    EXPECT_NE(std::find(second.begin(), second.end(), "SetUniformVec4(" + location(5) + ", [5, 6, 7, 8])"), second.end());
    EXPECT_EQ(m.params[5].value[3], 8.0f) << "the value stays in the parameter";
}
