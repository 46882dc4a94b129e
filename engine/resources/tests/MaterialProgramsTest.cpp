// Materials' programs through the shader cache, on a device that records
// compilations and links and hands out uniform locations.
#include <algorithm>

#include "engine/resources/tests/MaterialFileTestSupport.h"
#include "engine/resources/tests/ShaderTestDevice.h"

// Runs material programs through the shader cache against a device that records each compilation,
// link and uniform call. CompileProgram fills one pass slot: it takes both stages from tables
// keyed by file name and defines, links them or reuses the cached program, then stores the uniform
// locations for that slot. CompilePrograms builds on it, adding the dynamic-light slot and
// following shadow materials. Most checks count recorded calls, so what an earlier step left in
// the cache matters, and tests clear the cache or the call list where they need a fresh start.
class MaterialProgramsTest : public MaterialFileTest {
protected:
    void SetUp() override
    {
        MaterialFileTest::SetUp();
        folder.Write("Shaders/a.vs", "#version 120\nvoid main() {}\n");
        folder.Write("Shaders/a.fs", "#version 120\nvoid main() {}\n");
        // The text equals that of a.fs, yet it makes a separate stage, because stages are told
        // apart by name and not by content.
        folder.Write("Shaders/b.fs", "#version 120\nvoid main() {}\n");
        folder.Write("Shaders/bad.fs", "#version 120\nFAIL_COMPILE\n");
    }

    // Counts entries equal to the whole string, so the arguments have to be part of the name
    // given, as in "Compile(vertex)".
    int Calls(const char* name) const { return int(std::count(device.calls.begin(), device.calls.end(), name)); }
    Material& Defined(const char* name)
    {
        Material* material = Find(name);
        EXPECT_NE(material, nullptr) << name;
        return *material;
    }

    ShaderTestDevice device;
};

TEST_F(MaterialProgramsTest, EqualShadersAndDefinesShareStagesAndProgram)
{
    // Three ways of writing the same defines all end up as "A,B". m2 also has a constant, which
    // does not affect the program, so it shares with m1. m3 differs only in its fragment file.
    ASSERT_TRUE(Load("material m1 { vertex \"a.vs\" fragment \"a.fs\" define \"B\" define \"A\" }\n"
                     "material m2 { vertex \"a.vs\" fragment \"a.fs\" define \"A\" define \"B\" constant k 1 }\n"
                     "material m3 { vertex \"a.vs\" fragment \"b.fs\" define \"A,B\" }\n"));
    for (const char* name : {"m1", "m2", "m3"})
        EXPECT_TRUE(cache.CompileProgram(device, Defined(name), 0, Defined(name).defines)) << name;
    // Three materials need a single vertex stage, two fragment stages and two programs.
    EXPECT_EQ(Calls("Compile(vertex)"), 1);
    EXPECT_EQ(Calls("Compile(fragment)"), 2);
    EXPECT_EQ(Calls("Link"), 2);
    ShaderCache& shaders = cache.Shaders();
    EXPECT_EQ(shaders.VertexShaderCount(), 1);
    EXPECT_EQ(shaders.FragmentShaderCount(), 2);
    EXPECT_EQ(shaders.ProgramCount(), 2);
    EXPECT_EQ(Defined("m1").programs[0], Defined("m2").programs[0]);
    EXPECT_FALSE(Defined("m3").programs[0] == Defined("m1").programs[0]);
    EXPECT_NE(shaders.FindProgram(String("a.vs"), String("a.fs"), String("A,B")), nullptr);
    // The look-up takes the defines literally. They are sorted before they reach the cache, so
    // "B,A" is a different key that nothing was stored under.
    EXPECT_EQ(shaders.FindProgram(String("a.vs"), String("a.fs"), String("B,A")), nullptr);

    // Each stage has a table of its own, keyed by name and defines as written.
    MatShader* vertex = shaders.FindVertexShader(String("a.vs"), String("A,B"));
    ASSERT_NE(vertex, nullptr);
    EXPECT_EQ(vertex->name, String("a.vs"));
    EXPECT_EQ(vertex->defines, String("A,B"));
    EXPECT_EQ(vertex->kind, RenderShader::kVertex);
    // Asking for an existing key returns the same entry and compiles nothing.
    EXPECT_EQ(shaders.GetVertexShader(String("a.vs"), String("A,B")), vertex);
    MatShader* fragment = shaders.FindFragmentShader(String("b.fs"), String("A,B"));
    ASSERT_NE(fragment, nullptr);
    EXPECT_EQ(fragment->kind, RenderShader::kFragment);
    EXPECT_EQ(shaders.GetFragmentShader(String("b.fs"), String("A,B")), fragment);
    EXPECT_EQ(shaders.FindFragmentShader(String("a.vs"), String("A,B")), nullptr);
    EXPECT_EQ(shaders.FindVertexShader(String("a.fs"), String("A,B")), nullptr);
    EXPECT_EQ(shaders.FindVertexShader(String("a.vs"), String("B,A")), nullptr);
    // The failed look-ups above have added no entries.
    EXPECT_EQ(shaders.VertexShaderCount(), 1);
    EXPECT_EQ(shaders.FragmentShaderCount(), 2);
}

TEST_F(MaterialProgramsTest, PassesWithoutAProgramOrThatCannotCompile)
{
    struct Case {
        const char* entries;
        bool compiled;
        bool hasProgram;
        const char* calls;                           // the device's calls, ';' after each
    };
    // A material with one stage compiles it but never links, and having no program is not a
    // failure. Naming a shader together with vertex and fragment files is refused before the
    // device is touched. With bad.fs both stages are compiled, and the failure shows before any
    // link.
    const Case cases[] = {
        {"vertex \"a.vs\"", true, false, "Compile(vertex);"},
        {"fragment \"a.fs\"", true, false, "Compile(fragment);"},
        {"", true, false, ""},
        {"shader \"x\" vertex \"a.vs\" fragment \"a.fs\"", false, false, ""},
        {"vertex \"a.vs\" fragment \"bad.fs\"", false, false, "Compile(vertex);Compile(fragment);"},
    };
    for (const Case& c : cases) {
        // Without this a.vs would still be cached from the first row, and the last row would
        // record no vertex compilation.
        cache.Clear();
        device.calls.clear();
        ASSERT_TRUE(Load(std::string("material m { ") + c.entries + " }")) << c.entries;
        Material& m = Defined("m");
        // A program is planted in the slot so that an empty slot afterwards proves it was
        // released, also on the failing paths. Creating it records no call, or the rows that
        // expect no calls would fail.
        m.programs[0] = Ref<RenderProgram>(device.CreateProgram());   // released first, whatever happens
        EXPECT_EQ(cache.CompileProgram(device, m, 0, m.defines), c.compiled) << c.entries;
        EXPECT_EQ(bool(m.programs[0]), c.hasProgram) << c.entries;
        std::string calls;
        for (const std::string& call : device.calls)
            calls += call + ";";
        EXPECT_EQ(calls, c.calls) << c.entries;
    }
}

// A stage that failed keeps its entry and is not compiled again: the link of
// the next material decides, and fails again. The failed link is not tried
// again either, and every later material of that pair fails as well, with no
// program for the pass.
TEST_F(MaterialProgramsTest, FailedCompilationIsNotRepeated)
{
    // The materials differ only in render state, so all three ask for the same pair of stages.
    ASSERT_TRUE(Load("material m1 { vertex \"a.vs\" fragment \"bad.fs\" }\n"
                     "material m2 { vertex \"a.vs\" fragment \"bad.fs\" blend add }\n"
                     "material m3 { vertex \"a.vs\" fragment \"bad.fs\" nocull }\n"));
    EXPECT_FALSE(cache.CompileProgram(device, Defined("m1"), 0, String()));
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "^^^ while compiling bad.fs"), 1);
    for (const char* name : {"m2", "m3"}) {
        EXPECT_FALSE(cache.CompileProgram(device, Defined(name), 0, String())) << name;
        EXPECT_EQ(Defined(name).programs[0], nullptr) << name;
    }
    EXPECT_EQ(Calls("Compile(fragment)"), 1);
    // m1 stopped at its failed stage without linking. The one link is that of m2, and m3 finds the
    // failed result already stored.
    EXPECT_EQ(Calls("Link"), 1);
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "^^^ while compiling bad.fs"), 1);
}

TEST_F(MaterialProgramsTest, SamplersParametersAndTimersPerSlot)
{
    std::string units;
    for (int32_t unit = 0; unit < 16; ++unit)
        units += " unit " + std::to_string(unit) + " \"t" + std::to_string(unit) + "\"";
    // The second material uses b.fs so that it gets a program of its own instead of the cached one
    // of the first.
    ASSERT_TRUE(Load("material three { vertex \"a.vs\" fragment \"a.fs\" unit 0 \"t0\" unit 1 \"t1\" unit 2 \"t2\""
                     " constant k 1 2 variable v constant absent_c 1 time t 1 1 }\n"
                     "material sixteen { vertex \"a.vs\" fragment \"b.fs\"" + units + " }\n"));
    Material& three = Defined("three");
    ASSERT_TRUE(cache.CompileProgram(device, three, 0, String()));
    auto* program = static_cast<ShaderTestDevice::Program*>(three.programs[0].Get());
    ASSERT_NE(program, nullptr);
    const std::vector<std::string> expected = {"SetProgram(p2)", "SetUniformInt(0, 0)", "SetUniformInt(1, 1)",
                                               "SetUniformInt(2, 2)"};
    // The first three calls are the two compilations and the link. What remains must be the
    // program being made current and then one call per sampler, setting it to its unit number.
    std::vector<std::string> uniformCalls(device.calls.begin() + 3, device.calls.end());
    EXPECT_EQ(uniformCalls, expected);
    // Unit 0 is called "tex" in the shader and unit n is "tex" followed by n + 1, so unit 15
    // becomes "tex16".
    EXPECT_EQ(program->locations.at("tex"), 0);
    EXPECT_EQ(program->locations.at("tex2"), 1);
    EXPECT_EQ(program->locations.at("tex3"), 2);
    // The device hands out locations in the order they are asked for. The samplers take 0 to 2, k
    // gets 3 and v gets 4. absent_c gets -1 and uses up no number, so the timer follows with 5.
    EXPECT_EQ(three.params[0].location[0], 3);       // k
    EXPECT_EQ(three.params[1].location[0], 4);       // v
    EXPECT_EQ(three.params[2].location[0], -1);      // absent_c
    EXPECT_EQ(three.timers[0].location[0], 5);
    EXPECT_EQ(three.params[0].location[1], -1) << "slot 1 is not compiled";

    // Slot 1 stores its own locations from its own program.
    ASSERT_TRUE(cache.CompileProgram(device, three, 1, String("L")));
    // The locations start again from 0 in the new program, so k is at 3 here as well.
    EXPECT_EQ(three.params[0].location[1], 3);
    EXPECT_FALSE(three.programs[1] == three.programs[0]);

    device.calls.clear();
    Material& sixteen = Defined("sixteen");
    ASSERT_TRUE(cache.CompileProgram(device, sixteen, 0, String()));
    auto* last = static_cast<ShaderTestDevice::Program*>(sixteen.programs[0].Get());
    EXPECT_EQ(last->locations.size(), 16u);
    EXPECT_EQ(last->locations.at("tex16"), 15);
    EXPECT_EQ(device.calls.back(), "SetUniformInt(15, 15)");
}

// A slot outside the material's programs is refused before anything is
// compiled or stored.
TEST_F(MaterialProgramsTest, SlotsOutsideThePassSlotsAreRefused)
{
    ASSERT_TRUE(Load("material m { vertex \"a.vs\" fragment \"a.fs\" constant k 1 2 }\n"));
    Material& m = Defined("m");
    // These are one below the range, the first slot past its end, and one far beyond it.
    for (int32_t slot : {-1, kMaterialPassSlots, 1000}) {
        device.calls.clear();
        EXPECT_FALSE(cache.CompileProgram(device, m, slot, String())) << slot;
        EXPECT_TRUE(device.calls.empty()) << slot;
    }
    ASSERT_TRUE(cache.CompileProgram(device, m, 0, String()));
    // The direct calls below need a valid program entry, so that only the slot number can be the
    // reason for their doing nothing.
    RefHolder* entry = cache.Shaders().FindProgram(String("a.vs"), String("a.fs"), String());
    ASSERT_NE(entry, nullptr);
    device.calls.clear();
    cache.SetupProgramUniforms(device, m, -1, *entry);
    cache.SetupProgramUniforms(device, m, kMaterialPassSlots, *entry);
    EXPECT_TRUE(device.calls.empty());
    // Slot 1 was never compiled, so its location must still have the initial -1 after the refused
    // calls.
    EXPECT_EQ(m.params[0].location[1], -1);
}

TEST_F(MaterialProgramsTest, DynamicLightDefinesCompileTheSecondSlot)
{
    struct Case {
        const char* defines;
        const char* slot1Defines;
    };
    // Slot 0 uses the material's own defines, and slot 1 adds those of world_dynamic_light after a
    // comma. Without own defines the key is just "L", with no comma in front.
    const Case cases[] = {{"define \"D\"", "D,L"}, {"", "L"}};
    for (const Case& c : cases) {
        // The cache is emptied so that the program found at the end belongs to this case.
        cache.Clear();
        ASSERT_TRUE(Load(std::string("material m { vertex \"a.vs\" fragment \"a.fs\" world_dynamic_light \"L\" ") +
                         c.defines + " }"));
        Material& m = Defined("m");
        ASSERT_TRUE(cache.CompilePrograms(device, m, false));
        EXPECT_TRUE(m.programs[0]);
        EXPECT_TRUE(m.programs[1]);
        EXPECT_FALSE(m.programs[2]);
        EXPECT_NE(cache.Shaders().FindProgram(String("a.vs"), String("a.fs"), String(c.slot1Defines)), nullptr)
            << c.defines;
    }
}

// The text reaching the device: the defines right after "#version", line
// directives counting from 0 with file numbers, includes resolved.
TEST_F(MaterialProgramsTest, PreprocessedSourceReachesTheDevice)
{
    folder.Write("Shaders/lit.vs", "#version 120\n#include \"common.h\"\nvoid main() {}\n");
    folder.Write("Shaders/common.h", "float k;\n");
    ASSERT_TRUE(Load("material m { vertex \"lit.vs\" fragment \"a.fs\" define \"B=2\" define \"A\" }"));
    ASSERT_TRUE(cache.CompileProgram(device, Defined("m"), 0, Defined("m").defines));
    ASSERT_EQ(device.sources.size(), 2u);
    EXPECT_EQ(device.sources[0], "#version 120\n#define A\n#line 1\n#define B 2\n#line 1\n#line 0 1\nfloat k;\n"
                                 "#line 2 0\nvoid main() {}\n");
}

TEST_F(MaterialProgramsTest, PreprocessorReportsAreLoggedAndFailuresStillCompiled)
{
    folder.Write("Shaders/warn.vs", "#version 120\nfloat s = \"open\n;\n");
    folder.Write("Shaders/inc.vs", "#version 120\n#include \"nowhere.h\"\n");
    ASSERT_TRUE(Load("material missing { vertex \"x.vs\" fragment \"a.fs\" }\n"
                     "material warned { vertex \"warn.vs\" fragment \"a.fs\" }\n"
                     "material included { vertex \"inc.vs\" fragment \"a.fs\" }\n"));
    // A file that cannot be read is logged, and its empty text still goes to the device. The
    // result therefore depends on the device alone, which accepts it here.
    EXPECT_TRUE(cache.CompileProgram(device, Defined("missing"), 0, String()));
    EXPECT_EQ(log.Count("error: cannot open file at line 1 in file Shaders/x.vs"), 1) << LogText();
    EXPECT_EQ(log.Count("failed to preprocess shader `x.vs'"), 1) << LogText();
    // One source is the vertex text and the other is a.fs, which the next two materials reuse from
    // the cache.
    ASSERT_EQ(device.sources.size(), 2u);
    EXPECT_EQ(device.sources[0], "");

    EXPECT_TRUE(cache.CompileProgram(device, Defined("warned"), 0, String()));
    EXPECT_EQ(log.Count("warning: newline in string constant at line 2 in file Shaders/warn.vs"), 1) << LogText();
    // A warning is logged but does not count as a failed preprocessing.
    EXPECT_EQ(log.Count("failed to preprocess shader `warn.vs'"), 0) << LogText();

    EXPECT_TRUE(cache.CompileProgram(device, Defined("included"), 0, String()));
    EXPECT_EQ(log.Count("error: cannot open file at line 1 in file nowhere.h"), 1) << LogText();
    EXPECT_EQ(log.Count("failed to preprocess shader `inc.vs'"), 1) << LogText();
    // rfind with position 0 tests for a prefix. The last source is the one from inc.vs, because
    // a.fs is already cached and not sent again.
    EXPECT_EQ(device.sources.back().rfind("#version 120\n", 0), 0u) << "what came out before the failure";
}

TEST_F(MaterialProgramsTest, ShadowMaterialsAreFollowedOnceEach)
{
    // a and b name each other and self names itself, so following the names without a stop would
    // never end.
    ASSERT_TRUE(Load("material a { vertex \"a.vs\" fragment \"a.fs\" shadow_material \"b\" }\n"
                     "material b { vertex \"a.vs\" fragment \"b.fs\" shadow_material \"a\" }\n"
                     "material self { vertex \"a.vs\" fragment \"a.fs\" shadow_material \"self\" }\n"
                     "material lost { vertex \"a.vs\" fragment \"a.fs\" shadow_material \"none\" }\n"));
    // Compiling a also compiles b and links the two to each other.
    EXPECT_TRUE(cache.CompilePrograms(device, Defined("a"), false));
    EXPECT_EQ(Defined("a").shadowMaterial, &Defined("b"));
    EXPECT_EQ(Defined("b").shadowMaterial, &Defined("a"));
    EXPECT_TRUE(Defined("b").programs[0]);
    EXPECT_TRUE(cache.CompilePrograms(device, Defined("self"), false));

    // A shadow material that cannot be found is logged, but the material's own programs still
    // decide the result.
    EXPECT_TRUE(cache.CompilePrograms(device, Defined("lost"), false));
    EXPECT_EQ(log.Count("failed to find shadow map material for `lost'"), 1) << LogText();
    EXPECT_EQ(Defined("lost").shadowMaterial, nullptr);

    // Skipped: no look-up, no message, no shadow material.
    Defined("a").shadowMaterial = nullptr;
    // The count below stays at 1 from the earlier call, which shows that the name was not looked
    // up this time.
    EXPECT_TRUE(cache.CompilePrograms(device, Defined("lost"), true));
    EXPECT_EQ(log.Count("failed to find shadow map material for `lost'"), 1);
}

TEST_F(MaterialProgramsTest, RecompileReadsEveryFileAgainForLoadedMaterialsOnly)
{
    ASSERT_TRUE(Load("material on { vertex \"a.vs\" fragment \"a.fs\" }\n"
                     "material off { vertex \"a.vs\" fragment \"b.fs\" }\n"));
    // Set by hand because this test does not go through LoadMaterial. RecompilePrograms goes by
    // this flag, so "off" is passed over.
    Defined("on").loaded = true;
    ASSERT_TRUE(cache.CompilePrograms(device, Defined("on"), false));
    // Holding a reference keeps the old program alive, so the new one cannot get the same address
    // and compare equal by accident.
    const Ref<RenderProgram> before = Defined("on").programs[0];
    device.calls.clear();
    cache.RecompilePrograms(device, false);
    // One call of each kind shows that the old entries were dropped before compiling, as cached
    // ones would have given none.
    EXPECT_EQ(Calls("Compile(vertex)"), 1);
    EXPECT_EQ(Calls("Compile(fragment)"), 1);
    EXPECT_EQ(Calls("Link"), 1);
    EXPECT_FALSE(Defined("on").programs[0] == before);
    EXPECT_FALSE(Defined("off").programs[0]);
    // Only a.fs is counted, because b.fs belongs to the material that is not loaded.
    EXPECT_EQ(cache.Shaders().FragmentShaderCount(), 1);

    // A cleared cache leaves materials their programs.
    cache.Shaders().Clear();
    EXPECT_EQ(cache.Shaders().ProgramCount(), 0);
    // The material holds its own reference to the program, so emptying the cache drops only the
    // cache's share. The program leaves the material when its device resources are released.
    EXPECT_TRUE(Defined("on").programs[0]);
    Defined("on").ReleaseDeviceResources();
    EXPECT_FALSE(Defined("on").programs[0]);
}
