/*
 * Follows shader text on its way to a linked program: one combined text is split into a vertex and
 * a fragment text, both are compiled and linked, and the shaders then live and die with the
 * program. The splitting tests need no device, while the others run on the fixture's OpenGL
 * device. ShaderSourceCapture replaces entries of the shared gl table to see what reaches the
 * compiler, so it has to be scoped around the load it watches. RegistryDepartures listens to the
 * device's resource manager to check the order of destruction.
 */
#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "app/render/CombinedShaderSource.h"
#include "app/tests/GlTestSupport.h"

namespace {

// One split with the two texts expected from it; what labels a failing case.
struct CombinedSplitCase {
    const char* what;
    const char* text;
    const char* vertex;
    const char* fragment;
};

// The texts that reach glShaderSource while it exists; every compile then
// reports success, so both texts of a program are seen.
struct ShaderSourceCapture {
    // Static because the gl table holds plain function pointers that carry no object. Two captures
    // therefore cannot be alive at once: the second would take over the sink and save the first
    // one's hooks as the originals.
    static inline std::vector<std::string>* sink = nullptr;
    static inline void (*originalSource)(GLuint, GLsizei, const GLchar* const*, const GLint*) = nullptr;
    static inline void (*originalGetShader)(GLuint, GLenum, GLint*) = nullptr;

    static void Source(GLuint shader, GLsizei count, const GLchar* const* texts, const GLint* lengths)
    {
        // OpenGL reads a string up to its terminator when the lengths array is null or its entry
        // is negative, and the copy has to follow the same rule.
        for (GLsizei i = 0; i < count; ++i)
            sink->push_back(lengths && lengths[i] >= 0 ? std::string(texts[i], size_t(lengths[i])) : std::string(texts[i]));
        // The real call is still made, so the shader object holds the text as usual.
        originalSource(shader, count, texts, lengths);
    }
    static void GetShader(GLuint shader, GLenum what, GLint* value)
    {
        originalGetShader(shader, what, value);
        // Other queries keep their real answers. The link status is asked through another entry
        // point, so a link can still fail during a capture.
        if (what == Gl::kCompileStatus)
            *value = 1;
    }

    // The whole table is copied before any entry is replaced, which lets the destructor undo
    // everything with one assignment.
    ShaderSourceCapture() : saved(gl)
    {
        sink = &texts;
        originalSource = gl.glShaderSource;
        originalGetShader = gl.glGetShaderiv;
        gl.glShaderSource = &Source;
        gl.glGetShaderiv = &GetShader;
    }
    ~ShaderSourceCapture()
    {
        // The table is restored before the sink is cleared, so Source is no longer reachable when
        // sink becomes null.
        gl = saved;
        sink = nullptr;
    }

    GlEntryPoints saved;
    std::vector<std::string> texts;
};

// Kind names of the resources that leave the registry, in order.
struct RegistryDepartures {
    std::vector<std::string> kinds;
    // The name is copied into a string while the resource still exists, as the list is read after
    // it is gone.
    void Record(RenderResource* resource) { kinds.emplace_back(resource->GetKindName()); }
};

// Ends in a line feed, so that a section marker appended to it starts on a line of its own.
constexpr const char* kPlainVertexShader =
    "attribute vec2 pos;\n"
    "void main() { gl_Position = vec4(pos, 0.0, 1.0); }\n";
constexpr const char* kPlainFragmentShader = "void main() { gl_FragColor = vec4(1.0, 0.5, 0.0, 1.0); }\n";
// The identifier is declared nowhere, which a GLSL compiler must reject.
constexpr const char* kBrokenFragmentShader = "void main() { gl_FragColor = undefinedThing; }\n";

}  // namespace

TEST(CombinedShaderSourceTest, SectionsAndLineDirectives)
{
    const CombinedSplitCase cases[] = {
        {"plain line feeds", "A\n#vertex\nB\n#fragment\nC\n", "A\n#line 2\nB\n", "A\n#line 4\nC\n"},
        {"carriage return line feeds", "A\r\n#vertex\r\nB\r\n#fragment\r\nC\r\n", "A\n#line 2\nB\n", "A\n#line 4\nC\n"},
        {"lone carriage returns", "A\r#vertex\rB\r#fragment\rC\r", "A\n#line 2\nB\n", "A\n#line 4\nC\n"},
        {"second common section joins both", "A\n#vertex\nB\n#common\nD\n#fragment\nC\n",
         "A\n#line 4\nD\n#line 2\nB\n", "A\n#line 4\nD\n#line 6\nC\n"},
        {"version directive is text", "#version 140\n#vertex  anything here\nB\n#fragment\nC",
         "#version 140\n#line 2\nB\n", "#version 140\n#line 4\nC"},
        {"marker on the first line", "#vertex\nB\n#fragment\nC\n", "#line 1\nB\n", "#line 3\nC\n"},
        {"marker without a line break at the end", "A\n#fragment", "A\n", "A\n#line 1\n"},
        {"empty text", "", "", ""},
        {"only common text", "X\nY", "X\nY", "X\nY"},
    };
    for (const CombinedSplitCase& c : cases) {
        // A null end means the text runs to its terminator.
        const CombinedShaderTexts texts = SplitCombinedShaderSource(c.text, nullptr);
        EXPECT_STREQ(texts.vertex.CStr(), c.vertex) << c.what;
        EXPECT_STREQ(texts.fragment.CStr(), c.fragment) << c.what;
    }
}

TEST(CombinedShaderSourceTest, EndPointerLimitsTheText)
{
    const char text[] = "A\n#vertex\nB\n#fragment\nC\nignored";
    // The 1 takes off the terminator and the 7 the letters of "ignored", so the text ends just
    // after "C" and its line feed.
    const CombinedShaderTexts texts = SplitCombinedShaderSource(text, text + sizeof(text) - 1 - 7);
    EXPECT_STREQ(texts.vertex.CStr(), "A\n#line 2\nB\n");
    EXPECT_STREQ(texts.fragment.CStr(), "A\n#line 4\nC\n");
}

class ProgramBuildingTest : public GlDeviceTest {
protected:
    // Runs after a failed assertion too, so the written files do not pile up in /tmp.
    void TearDown() override
    {
        for (const std::string& path : files_)
            std::remove(path.c_str());
        GlDeviceTest::TearDown();
    }
    // The process id keeps test runs going on side by side from sharing a file. Binary mode
    // preserves carriage returns, and the temporary stream closes at the end of its statement, so
    // the file is complete when the path is returned.
    std::string WriteFile(const char* name, const std::string& text)
    {
        const std::string path = "/tmp/engine-program-" + std::to_string(getpid()) + "-" + name;
        std::ofstream(path, std::ios::binary) << text;
        files_.push_back(path);
        return path;
    }

    std::vector<std::string> files_;
};

TEST_F(ProgramBuildingTest, CombinedSourceReachesTheCompilerAsTwoTexts)
{
    ShaderSourceCapture capture;
    Ref<RenderProgram> program(device_->CreateProgram());
    ASSERT_TRUE(program);
    const char text[] = "A\n#vertex\nB\n#fragment\nC\n";
    program->LoadCombinedSource(*device_, text, nullptr);  // the link fails: the texts are not GLSL
    // Neither text is GLSL. The fragment text is seen because the capture reports the vertex
    // shader as compiled; the vertex text comes first.
    ASSERT_EQ(capture.texts.size(), 2u);
    EXPECT_EQ(capture.texts[0], "A\n#line 2\nB\n");
    EXPECT_EQ(capture.texts[1], "A\n#line 4\nC\n");
}

TEST_F(ProgramBuildingTest, FragmentThatDoesNotCompileLeavesNoShader)
{
    // Taken before the program exists, so the later "+ 1" is the program and anything more would
    // be a shader left behind.
    const int32_t before = device_->GetResourceManager()->GetCount();
    Ref<RenderProgram> program(device_->CreateProgram());
    ASSERT_TRUE(program);
    EXPECT_FALSE(program->CompileAndLink(*device_, kPlainVertexShader, kBrokenFragmentShader));
    bool logged = false;
    // rfind with position 0 can match at the start alone, which makes this a prefix test.
    for (const std::string& line : log_.lines)
        logged |= line.rfind("shader compile error: ", 0) == 0;
    EXPECT_TRUE(logged);
    EXPECT_EQ(device_->GetResourceManager()->GetCount(), before + 1);  // the program alone
    EXPECT_EQ(program->FirstDependent(), nullptr);
}

TEST_F(ProgramBuildingTest, ProgramDiesWithItsShadersFragmentFirst)
{
    RegistryDepartures departures;
    RenderResourceListener listener;
    listener.BindMethod(&departures, &RegistryDepartures::Record);
    {
        Ref<RenderProgram> program(device_->CreateProgram());
        ASSERT_TRUE(program);
        ASSERT_TRUE(program->CompileAndLink(*device_, kPlainVertexShader, kPlainFragmentShader));
        // Added once the program is linked, so what is recorded comes from its destruction. The
        // program dies at the closing brace, when its last reference goes.
        device_->GetResourceManager()->AddListener(listener);
    }
    // The listener holds the address of the local departures and must leave the manager before
    // that goes out of scope.
    device_->GetResourceManager()->RemoveListener(listener);
    const std::vector<std::string> expected = {"fragment shader", "vertex shader", "program"};
    EXPECT_EQ(departures.kinds, expected);
}

// Removing a dependent shader detaches it from the program first; the
// program then dies without it, and the shader lives on its own reference.
TEST_F(ProgramBuildingTest, RemovingAShaderDependentDetachesItFirst)
{
    RegistryDepartures departures;
    RenderResourceListener listener;
    listener.BindMethod(&departures, &RegistryDepartures::Record);
    // Declared outside the block so that the shader outlives the program.
    Ref<RenderShader> vertex;
    {
        Ref<RenderProgram> program(device_->CreateProgram());
        ASSERT_TRUE(program);
        ASSERT_TRUE(program->CompileAndLink(*device_, kPlainVertexShader, kPlainFragmentShader));
        auto* glProgram = static_cast<GlProgram*>(program.Get());
        // This second reference keeps the shader alive: removing an owned dependent that nobody
        // else holds destroys it.
        vertex = Ref<RenderShader>(glProgram->GetShader(RenderShader::kVertex));
        ASSERT_TRUE(vertex);
        ASSERT_EQ(vertex->Programs().count, 1);
        ASSERT_TRUE(program->RemoveDependent(vertex.Get()));
        EXPECT_EQ(glProgram->GetShader(RenderShader::kVertex), nullptr);
        EXPECT_NE(glProgram->GetShader(RenderShader::kFragment), nullptr);
        EXPECT_EQ(vertex->Programs().count, 0);
        EXPECT_EQ(vertex->GetOwner(), nullptr);
        EXPECT_FALSE(vertex->IsOwned());
        GLsizei attached = 0;
        // Room for two names although one is expected, so a vertex shader still attached would
        // show up in the count.
        GLuint names[2] = {};
        gl.glGetAttachedShaders(glProgram->GetGlName(), 2, &attached, names);
        ASSERT_EQ(attached, 1);
        EXPECT_EQ(names[0], static_cast<GlShader*>(glProgram->GetShader(RenderShader::kFragment))->GetGlName());
        device_->GetResourceManager()->AddListener(listener);
    }
    EXPECT_EQ(departures.kinds, (std::vector<std::string>{"fragment shader", "program"}));
    // Drops the last reference, and the vertex shader leaves the registry only now, after its
    // former program.
    vertex.Reset();
    device_->GetResourceManager()->RemoveListener(listener);
    EXPECT_EQ(departures.kinds, (std::vector<std::string>{"fragment shader", "program", "vertex shader"}));
}

TEST_F(ProgramBuildingTest, FilesBuildTheProgramAndAMissingFileFails)
{
    const std::string vertexPath = WriteFile("plain.vs", kPlainVertexShader);
    const std::string fragmentPath = WriteFile("plain.fs", kPlainFragmentShader);
    Ref<RenderProgram> fromFiles(device_->CreateProgram());
    ASSERT_TRUE(fromFiles);
    EXPECT_TRUE(fromFiles->LoadFromFiles(*device_, String(vertexPath.c_str()), String(fragmentPath.c_str())));
    Ref<RenderProgram> missing(device_->CreateProgram());
    ASSERT_TRUE(missing);
    // The vertex file exists and the fragment file does not: one missing half fails the load, and
    // no shader stays behind as a dependent.
    EXPECT_FALSE(missing->LoadFromFiles(*device_, String(vertexPath.c_str()), String("/tmp/no-such-dir/none.fs")));
    EXPECT_EQ(missing->FirstDependent(), nullptr);
    EXPECT_FALSE(missing->LoadCombinedFile(*device_, String("/tmp/no-such-dir/none.glsl")));
}

TEST_F(ProgramBuildingTest, CombinedFileBuildsTheSameProgramAsItsText)
{
    const std::string combined = std::string("#vertex\n") + kPlainVertexShader + "#fragment\r\n" + kPlainFragmentShader;
    const std::string path = WriteFile("plain.glsl", combined);
    std::vector<std::string> fromText, fromFile;
    {
        ShaderSourceCapture capture;
        Ref<RenderProgram> program(device_->CreateProgram());
        ASSERT_TRUE(program->LoadCombinedSource(*device_, combined.c_str(), nullptr));
        fromText = capture.texts;
    }
    {
        ShaderSourceCapture capture;
        Ref<RenderProgram> program(device_->CreateProgram());
        ASSERT_TRUE(program->LoadCombinedFile(*device_, String(path.c_str())));
        fromFile = capture.texts;
    }
    // Without this check two empty captures would compare equal and the test would prove nothing.
    ASSERT_EQ(fromText.size(), 2u);
    EXPECT_EQ(fromText, fromFile);
    EXPECT_EQ(fromText[0], std::string("#line 1\n") + kPlainVertexShader);
}
